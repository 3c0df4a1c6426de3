// The own-server computers page: who can use the server, link codes being made and watched, removals, activity.
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { Ask } from "../ui/ask";
import {
  ACTIVITY_FILTERS,
  activityTime,
  asAccess,
  codeRanOut,
  codeUsed,
  filterActivity,
  hostOf,
  initials,
  type Access,
  type ActivityEntry,
  type NewCode,
} from "./ownServer";

interface Props {
  workspace: string;
  address: string;
  startWithCode: boolean;
  close: () => void;
  say: (t: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
}

const WATCH_MS = 3000;

function dayText(v: number | string | undefined, withTime = false): string {
  if (v === undefined || v === "") return "";
  const d = typeof v === "number" ? new Date(v * 1000) : new Date(v);
  if (Number.isNaN(d.getTime())) return String(v);
  const day = d.toLocaleDateString([], { month: "short", day: "numeric" });
  return withTime ? `${day}, ${d.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}` : day;
}

export function Computers({ workspace, address, startWithCode, close, say, askYesNo }: Props): ReactElement {
  const [access, setAccess] = useState<Access | null>(null);
  const [loadError, setLoadError] = useState("");
  const [activity, setActivity] = useState<ActivityEntry[] | null>(null);
  const [filter, setFilter] = useState("Everything");
  const [making, setMaking] = useState(startWithCode);
  const [forName, setForName] = useState("");
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState<NewCode | null>(null);
  const [linked, setLinked] = useState(false);
  const [now, setNow] = useState(() => Date.now() / 1000);
  const codeRef = useRef<NewCode | null>(null);
  codeRef.current = code;

  const reload = useCallback(async () => {
    try {
      const a = asAccess(await api.syncServerAccess());
      setAccess(a);
      setLoadError("");
      return a;
    } catch (e) {
      setLoadError(errorText(e));
      return null;
    }
  }, []);

  useEffect(() => {
    void reload();
    api.syncServerActivity(300).then(
      (v: unknown) => setActivity(Array.isArray(v) ? (v as ActivityEntry[]) : []),
      () => setActivity(null),
    );
  }, [reload]);

  // While a code waits, look every few seconds whether its computer has used it.
  useEffect(() => {
    if (!code || linked) return;
    const t = setInterval(() => {
      setNow(Date.now() / 1000);
      void reload().then((a) => {
        const c = codeRef.current;
        if (a && c && codeUsed(a, c.name)) setLinked(true);
      });
    }, WATCH_MS);
    return () => clearInterval(t);
  }, [code, linked, reload]);

  const ranOut = code !== null && !linked && codeRanOut(code, now);

  const make = async () => {
    setBusy(true);
    try {
      const c = (await api.syncServerCode(forName)) as NewCode;
      setCode({ code: String(c.code ?? ""), name: String(c.name ?? forName.trim()), expires: Number(c.expires ?? 0) });
      setLinked(false);
      setNow(Date.now() / 1000);
      setMaking(false);
      void reload();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (name: string) => {
    const ok = await askYesNo({
      title: "Remove a computer",
      body: `Stop “${name}” using this server? It's cut off at once. What it already backed up stays.`,
      ok: "Remove",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.syncServerRemove(name);
      if (code && code.name === name) setCode(null);
      say(`“${name}” can't use the server any more.`);
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const cancelCode = async (name: string) => {
    try {
      await api.syncServerCancelCode(name);
      if (code && code.name === name) setCode(null);
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const title = code
    ? linked
      ? `${code.name} is linked.`
      : ranOut
        ? "That code ran out."
        : "Enter this code on the other computer."
    : "Who can use this server";
  const note = code
    ? linked
      ? "It backs up to this server from now on, under its own name."
      : ranOut
        ? "Make another — it takes a second."
        : `It works once, until ${dayText(code.expires, true)}. There: Sync › Your own server › Yes — link this computer.`
    : "Computers with their own key to it. Removing one cuts it off at once; what it backed up stays.";

  return (
    <div className="own-server computers app-look">
      <div className="crumbs">
        Kelvra › {workspace} › Sync › {hostOf(address)}
        <button onClick={close}>Done</button>
      </div>
      <div className="kicker">{code ? "Link another computer" : "Your own server"}</div>
      <h2>{title}</h2>
      <p className="note">{note}</p>
      {code && !linked && !ranOut && (
        <div className="code-box">
          <code className="code">{code.code}</code>
          <button onClick={() => void navigator.clipboard?.writeText(code.code)}>Copy</button>
          <span> with the address </span>
          <code>{address}</code>
          <p className="note">Waiting for {code.name} to use it…</p>
        </div>
      )}
      {code && (linked || ranOut) && (
        <button
          onClick={() => {
            setCode(null);
            setMaking(true);
          }}
        >
          {linked ? "Link another computer" : "Make another code"}
        </button>
      )}
      {making && (
        <div className="make-code">
          <label>
            Which computer is it?
            <input
              value={forName}
              placeholder="Front desk, Anna’s laptop"
              onChange={(e) => setForName(e.target.value)}
            />
          </label>
          <p className="note">What it backs up is credited to this name.</p>
          <button className="primary" disabled={busy} onClick={() => void make()}>
            {busy ? "Making it…" : "Make a link code"}
          </button>
        </div>
      )}
      {loadError && <p className="note">{loadError}</p>}
      {access && (
        <ul className="people">
          {access.people.map((p) => (
            <li key={`p-${p.name}`}>
              <span className="initials">{initials(p.name)}</span>
              <span>{p.you ? `${p.name} — this computer` : p.name}</span>
              {p.role === "owner" && <span className="role">owner</span>}
              <small>
                {p.created !== undefined ? `Linked ${dayText(p.created)}` : ""}
                {p.last_seen !== undefined && p.last_seen !== "" ? ` · last used ${dayText(p.last_seen, true)}` : ""}
              </small>
              {!p.you && <button onClick={() => void remove(p.name)}>Remove</button>}
            </li>
          ))}
          {access.pending.map((c) => (
            <li key={`c-${c.name}`} className="pending">
              <span>{c.name || "The first computer"}</span>
              <small>code not used yet{c.expires ? ` · Good until ${dayText(c.expires, true)}` : ""}</small>
              <button onClick={() => void cancelCode(c.name)}>Cancel code</button>
            </li>
          ))}
        </ul>
      )}
      {access && !making && !code && <button onClick={() => setMaking(true)}>Link another computer</button>}
      {activity && (
        <section className="activity">
          <h3>Activity</h3>
          <div className="tabs">
            {ACTIVITY_FILTERS.map(([n]) => (
              <button key={n} className={filter === n ? "on" : ""} onClick={() => setFilter(n)}>
                {n}
              </button>
            ))}
          </div>
          {filterActivity(activity, filter).length === 0 ? (
            <p className="note">Nothing yet.</p>
          ) : (
            <ul>
              {filterActivity(activity, filter).map((e, i) => (
                <li key={i}>
                  <small>{activityTime(e.at)}</small> {e.who} {e.action}
                  {e.detail ? ` — ${e.detail}` : ""}
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
    </div>
  );
}
