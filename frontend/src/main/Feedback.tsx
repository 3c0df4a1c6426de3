// The conversation with the makers.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { BUILD_TEXT } from "../base/settings";
import { asList } from "../base/types";

interface Message {
  sender: string;
  body: string;
  meta?: string;
  ts?: number;
}

export function Feedback({ close, setUnread }: { close: () => void; setUnread: (n: number) => void }): ReactElement {
  const [msgs, setMsgs] = useState<Message[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const end = useRef<HTMLDivElement>(null);

  const load = async () => {
    try {
      setMsgs(asList<Message>(await api.feedbackThread()));
      setError(null);
    } catch (e) {
      setMsgs([]);
      setError(errorText(e));
    }
    setLoading(false);
    api.feedbackUnread().then(
      (n: unknown) => typeof n === "number" && setUnread(n),
      () => {},
    );
  };
  useEffect(() => void load(), []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: load is read as it stands then
  useEffect(() => end.current?.scrollIntoView?.(), [msgs]);
  useEffect(() => {
    const esc = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("keydown", esc);
    return () => window.removeEventListener("keydown", esc);
  }, [close]);

  const send = async () => {
    const t = text.trim();
    if (t === "" || sending) return;
    setSending(true);
    try {
      await api.feedbackSend(t, BUILD_TEXT);
      setText("");
      await load();
    } catch (e) {
      setError(errorText(e));
    }
    setSending(false);
  };

  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="dialog base feedback" role="dialog" aria-label="Feedback">
        <div style={{ display: "flex", justifyContent: "space-between" }}>
          <strong>💬 Talk to the developer</strong>
          <button className="ghost" title="Close" onClick={close}>
            ✕
          </button>
        </div>
        <p className="hint">
          Found a bug or have an idea? Send it here — I read every message and reply right in this window. Your build &
          system info are attached automatically.
        </p>
        <div className="msgs">
          {loading ? (
            <p>Loading…</p>
          ) : msgs.length === 0 && !error ? (
            <p>No messages yet. Say hello, or tell me what broke — I’d love the feedback. 🙏</p>
          ) : (
            msgs.map((m, i) => (
              <div key={i} className={`bubble${m.sender === "dev" ? "" : " mine"}`}>
                <div>{m.body}</div>
                <div className="who">
                  {m.sender === "dev" ? "Developer" : "You"}
                  {m.meta ? ` · ${m.meta}` : ""}
                </div>
              </div>
            ))
          )}
          {error && (
            <p className="loaderr" role="alert">
              {error}
            </p>
          )}
          <div ref={end} />
        </div>
        <textarea
          autoFocus
          rows={3}
          placeholder="Describe the bug or share your thoughts…"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) void send();
          }}
        />
        <div className="foot" style={{ justifyContent: "space-between" }}>
          <span className="hint">Ctrl+Enter to send</span>
          <button className="primary" disabled={text.trim() === "" || sending} onClick={() => void send()}>
            {sending ? "Sending…" : "Send"}
          </button>
        </div>
      </div>
    </div>
  );
}
