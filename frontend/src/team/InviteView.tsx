// The team screen's invite view: a GitHub user found by login, or a one-time code for the user's own server.
import { type ReactElement, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { copyText } from "../api/shell";
import { Avatar } from "./Avatar";
import { clockTime, firstWord, seconds } from "./people";
import type { TeamOverview } from "./records";
import type { Person } from "../api/answers";

export const LOOKUP_MS = 450;

interface Props {
  workspace: string;
  overview: TeamOverview;
  back: () => void;
  /** An invitation went out: home again. */
  sent: () => void;
  /** The team's state changed here (a code made). */
  changed: () => void;
  say: (text: string) => void;
}

export type { Person } from "../api/answers";

/** The login typed, as it is looked up. */
export const lookupLogin = (typed: string): string => typed.trim().replace(/^@/, "");

function readPerson(v: unknown): Person | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  const login = typeof o.login === "string" ? o.login : "";
  if (login === "") return null;
  return {
    login,
    name: typeof o.name === "string" && o.name.trim() ? o.name.trim() : login,
    since: typeof o.since === "string" ? o.since : "",
  };
}

interface Code {
  code: string;
  name: string;
  expires: number;
}

export function InviteView(p: Props): ReactElement {
  const o = p.overview;
  const github = o.kind !== "relay";
  const [typed, setTyped] = useState("");
  // undefined while looking, null when nobody was found.
  const [person, setPerson] = useState<Person | null | undefined>(null);
  const [missing, setMissing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [lookOnly, setLookOnly] = useState(false);
  const [name, setName] = useState("");
  const [code, setCode] = useState<Code | null>(null);
  const seq = useRef(0);

  useEffect(() => {
    const login = lookupLogin(typed);
    const mine = ++seq.current;
    setPerson(null);
    setMissing(false);
    if (!github || login === "") return;
    const found = (r: Person | null) => {
      if (mine !== seq.current) return;
      setPerson(r);
      setMissing(!r);
    };
    const t = setTimeout(() => {
      setPerson(undefined);
      api.teamLookup(login).then(
        (v: unknown) => found(readPerson(v)),
        () => found(null),
      );
    }, LOOKUP_MS);
    return () => clearTimeout(t);
  }, [typed, github]);

  const already = !!person && o.people.some((m) => m.login.toLowerCase() === person.login.toLowerCase());
  const first = person ? firstWord(person.name) : "";

  const invite = async () => {
    if (!person || already || busy) return;
    setBusy(true);
    try {
      const went = await api.teamInvite(person.login, lookOnly);
      p.say(
        went === true
          ? `Invite sent to ${person.name}. GitHub emails them too.`
          : `${person.name} is already on this workspace.`,
      );
      p.sent();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const makeCode = async () => {
    const n = name.trim();
    if (n === "" || busy) return;
    setBusy(true);
    try {
      const v = (await api.teamInviteCode(n)) as Record<string, unknown>;
      setCode({
        code: String(v?.code ?? ""),
        name: typeof v?.name === "string" ? v.name : n,
        expires: seconds(v?.expires),
      });
      p.changed();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const joined = o.people.filter((m) => m.role !== "invited");
  return (
    <section className="team-screen invite" aria-label="Invite someone">
      <header className="team-head">
        <p className="kicker">
          Invite someone · kept on <b>{github ? "GitHub" : "your server"}</b>
        </p>
        <span className="grow" />
        <button type="button" onClick={p.back}>
          Back
        </button>
      </header>
      <h2>Who should work on {p.workspace} with you?</h2>
      {github ? (
        <div className="card">
          <label>
            Their GitHub username
            <span className="at-field">
              @<input value={typed} placeholder="their-username" onChange={(e) => setTyped(e.target.value)} />
            </span>
          </label>
          {person === undefined && <p className="small">Looking…</p>}
          {missing && (
            <p className="small found-none">Nobody on GitHub is called that. Check the spelling with them.</p>
          )}
          {person && (
            <div className="person">
              <Avatar login={person.login} name={person.name} />
              <div>
                <b>{person.name}</b>
                <div className="small">
                  @{person.login}
                  {person.since && ` · on GitHub since ${person.since.slice(0, 4)}`}
                </div>
              </div>
              <span className="badge">{already ? "Already in" : "Found"}</span>
            </div>
          )}
          {o.org ? (
            <fieldset>
              <legend>What can {first || "they"} do?</legend>
              <label>
                <input type="radio" checked={!lookOnly} onChange={() => setLookOnly(false)} /> <b>Work on it</b>
                <span className="small">
                  Changes go in the way yours do. A change to a guarded column still waits for a second person.
                </span>
              </label>
              <label>
                <input type="radio" checked={lookOnly} onChange={() => setLookOnly(true)} /> <b>Look only</b>
                <span className="small">Sees every table and gets everyone’s changes. Can’t send any back.</span>
              </label>
            </fieldset>
          ) : (
            <p className="small">
              Everyone you invite can see and change every table — a change to a guarded column, or to more than 25
              rows, still waits for a second person. (GitHub only offers look-only access on workspaces kept by a GitHub
              organisation.)
            </p>
          )}
          <button type="button" className="primary" disabled={!person || already || busy} onClick={() => void invite()}>
            {busy ? "Sending…" : "Send the invite"}
          </button>
          <p className="small">
            GitHub emails {first || "them"} too. Nothing is shared until {first ? `${first} presses` : "they press"}{" "}
            Join. {first || "They"} will need a Kelvra account of their own to open it.
          </p>
        </div>
      ) : (
        <div className="card">
          <label>
            Their name
            <input
              value={name}
              placeholder="Sam Carter"
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && void makeCode()}
            />
          </label>
          <p className="small">It goes on everything they change, so use the one the team knows them by.</p>
          <button
            type="button"
            className="primary"
            disabled={name.trim() === "" || busy}
            onClick={() => void makeCode()}
          >
            Make a code
          </button>
          {code && (
            <div className="code-made">
              <span className="code">{code.code}</span>
              <button type="button" onClick={() => void copyText(code.code).then(() => p.say("Copied."))}>
                Copy
              </button>
              <p>
                {code.name} types this into Kelvra on their computer (Sync › Your own server › Link this computer), with
                your server’s address: <b>{o.url}</b>. It works once, until {clockTime(code.expires)}.
              </p>
            </div>
          )}
        </div>
      )}
      {joined.length > 0 && (
        <div className="card">
          <h3>Already in</h3>
          <ul>
            {joined.map((m) => (
              <li key={m.login}>
                <Avatar login={m.login} name={m.name || m.login} small /> {m.name || m.login}
                {m.you && " (you)"}
                {github && <span className="small"> @{m.login}</span>}
                <span className="badge">{m.role === "owner" ? "Owner" : "Works on it"}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
