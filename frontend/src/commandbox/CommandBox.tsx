// The command box, "Tell Kelvra what to do…": suggestions as the user types, picked with the keys or the mouse.
import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactElement } from "react";
import { type CommandContext, type CommandSuggestion, EXAMPLES, parseCommand, warmContext } from "./parse";
import "./commandbox.css";

const ICONS: Record<CommandSuggestion["icon"], string> = {
  search: "🔎",
  clean: "🧹",
  split: "✂️",
  compare: "⚖️",
  bulk: "📋",
  history: "🕑",
  table: "▦",
};

export interface CommandBoxHandle {
  focus(): void;
}

interface Props {
  ctx: CommandContext;
  pick: (s: CommandSuggestion) => void;
  /** The box was left (Escape, a pick, or the focus went elsewhere). */
  left?: () => void;
  /** Measures a suggestion on the shown table; null (or a failure) shows nothing extra. */
  measure?: (s: CommandSuggestion) => Promise<string | null>;
}

/** The measure waits this long after the last keystroke. */
export const MEASURE_MS = 250;

export const CommandBox = forwardRef<CommandBoxHandle, Props>(function CommandBox(p, ref): ReactElement {
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [hi, setHi] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The names are squashed once per context, after the box is drawn, rather than on a keystroke.
  useEffect(() => {
    const t = setTimeout(() => warmContext(p.ctx), 0);
    return () => clearTimeout(t);
  }, [p.ctx]);
  const list = useMemo(() => parseCommand(text, p.ctx), [text, p.ctx]);
  // The best line's measure, for the text it was taken on; a newer keystroke drops one under way.
  const [measured, setMeasured] = useState<{ text: string; value: string } | null>(null);
  const measureSeq = useRef(0);
  const best = list[0];
  useEffect(() => {
    const seq = ++measureSeq.current;
    setMeasured(null);
    if (!best?.seed || !p.measure) return;
    const t = setTimeout(() => {
      p.measure!(best).then(
        (value) => {
          if (seq === measureSeq.current && value) setMeasured({ text, value });
        },
        () => undefined,
      );
    }, MEASURE_MS);
    return () => clearTimeout(t);
  }, [list]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: best, p.measure, text are read as they stand then
  const detailOf = (sgg: CommandSuggestion, i: number) => {
    const m = i === 0 && measured?.text === text ? measured.value : null;
    return m ? (sgg.detail ? `${m} · ${sgg.detail}` : m) : sgg.detail;
  };
  useImperativeHandle(ref, () => ({
    focus: () => {
      input.current?.focus();
      input.current?.select();
    },
  }));

  const change = (t: string) => {
    setText(t);
    setHi(0);
  };
  const choose = (sgg: CommandSuggestion | undefined) => {
    if (!sgg) return;
    setText("");
    setOpen(false);
    input.current?.blur();
    p.pick(sgg);
    p.left?.();
  };
  return (
    <div className="command-box">
      <input
        ref={input}
        placeholder="Tell Kelvra what to do…"
        value={text}
        onChange={(e) => change(e.target.value)}
        onFocus={() => {
          if (closing.current) clearTimeout(closing.current);
          setOpen(true);
        }}
        onBlur={() =>
          (closing.current = setTimeout(() => {
            setOpen(false);
            p.left?.();
          }, 150))
        }
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") setHi((h) => Math.min(h + 1, Math.max(0, list.length - 1)));
          else if (e.key === "ArrowUp") setHi((h) => Math.max(0, h - 1));
          else if (e.key === "Enter") choose(list[hi]);
          else if (e.key === "Escape") {
            change("");
            setOpen(false);
            input.current?.blur();
            p.left?.();
          } else return;
          e.preventDefault();
          e.stopPropagation();
        }}
      />
      <span className="kbd">/</span>
      {open && (
        <div className="command-list" role="listbox">
          {text.trim() === "" ? (
            <>
              <h5>You can type things like</h5>
              {EXAMPLES.map((x) => (
                <button key={x} className="example" onMouseDown={(e) => e.preventDefault()} onClick={() => change(x)}>
                  {x}
                </button>
              ))}
              <p className="muted">
                Worked out here, on your computer. It opens the tool ready to check — nothing changes until you press
                its button.
              </p>
            </>
          ) : (
            <>
              <h5>{list.length > 1 ? "Best match first" : "It reads as"}</h5>
              {list.map((sgg, i) => (
                <button
                  key={i}
                  role="option"
                  aria-selected={i === hi}
                  className={`suggestion${i === hi ? " on" : ""}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => choose(sgg)}
                >
                  <span className="icon">{ICONS[sgg.icon]}</span>
                  <span className="title">{sgg.title}</span>
                  {detailOf(sgg, i) && <small>{detailOf(sgg, i)}</small>}
                  {i === hi && <span className="kbd">Enter</span>}
                </button>
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
});

/** "/" opens the box: no Ctrl, Alt or Meta, and not while typing anywhere. */
export function slashOpens(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey">,
  target: Element | null,
): boolean {
  if (e.key !== "/" || e.ctrlKey || e.altKey || e.metaKey) return false;
  if (!target) return true;
  const tag = target.tagName;
  return !(tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (target as HTMLElement).isContentEditable);
}
