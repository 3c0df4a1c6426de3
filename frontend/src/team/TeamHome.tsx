// The team screen's home view: who works on the workspace, what waits, what came in, clashes, people and rules.
import type { ReactElement, ReactNode } from "react";
import { Avatar } from "./Avatar";
import { ago } from "../base/words";
import { feedTime, firstName, sameDay, shownName } from "./people";
import type { PendingClash, ReviewItem, TeamOverview } from "./records";
import { blankShown, heldTitle, reviewTag, withoutFrom } from "./sayings";
import type { Detail } from "./types";

interface Props {
  workspace: string;
  o: TeamOverview;
  details: Record<number, Detail>;
  now: number;
  busy: string | null;
  crumbs: ReactNode;
  close: () => void;
  check: () => void;
  send: () => void;
  start: () => void;
  invite: () => void;
  open: (n: number) => void;
  settle: (c: PendingClash, index: number, takeTheirs: boolean) => void;
  resend: (login: string, id: string) => void;
  cancelInvite: (login: string, id: string) => void;
  remove: (login: string) => void;
  setReviewMode: (mode: "team" | "solo") => void;
  setAutoMerge: () => void;
  setEvery: (every: number) => void;
  setAutoSend: (on: boolean) => void;
}

const EVERY: [number, string][] = [
  [1, "Every minute"],
  [5, "Every 5 minutes"],
  [15, "Every 15 minutes"],
  [60, "Every hour"],
  [0, "Only when I check"],
];

const ROLE: Record<string, string> = { owner: "Owner", invited: "Not joined yet", looks: "Looks only" };

export function TeamHome(p: Props): ReactElement {
  const { o, now } = p;
  const names = o.names;
  const nameOf = (login: string) => shownName(login, names);
  const joined = o.people.filter((m) => m.role !== "invited");
  // A change sent back waits on its author until they send it again.
  const theirs = o.reviews.filter((r) => !r.mine && !r.sentBackBy);
  const mine = o.reviews.filter((r) => r.mine && !r.sentBackBy);
  const backToMe = o.reviews.filter((r) => r.mine && r.sentBackBy);
  const backToThem = o.reviews.filter((r) => !r.mine && r.sentBackBy);
  const today = o.feed.filter((f) => f.when > 0 && sameDay(new Date(f.when * 1000), new Date(now * 1000)));
  const cameToday = today.filter((f) => f.who.toLowerCase() !== o.me.toLowerCase()).length;
  const feed = (today.length > 0 ? today : o.feed.slice(0, 6)).slice(0, 14);

  const title = p.busy
    ? p.busy
    : !o.on
      ? `${p.workspace} isn’t shared with anyone yet.`
      : joined.length > 1
        ? `${joined.length} people work on ${p.workspace}.`
        : `Just you on ${p.workspace} so far.`;
  const note = !o.on
    ? "Invite someone and it’s shared from then on. Nobody sees anything until they join."
    : o.every > 0
      ? `Everyone’s changes come in on their own.${o.lastChecked > 0 ? ` Last checked ${ago(now - o.lastChecked)}.` : ""}`
      : "The team’s changes come in when you check.";

  const tablesOf = (r: ReviewItem): string => {
    const d = p.details[r.number];
    return d && typeof d !== "string" && d.tables.length ? ` · ${d.tables.map((t) => t.name).join(", ")}` : "";
  };

  const heldOf = (r: ReviewItem): string => {
    const d = p.details[r.number];
    return d && typeof d !== "string" ? heldTitle(d.tables) : "";
  };

  const change = (r: ReviewItem) => {
    const d = p.details[r.number];
    const tag = reviewTag(d && typeof d !== "string" ? d : undefined);
    return (
      <li key={r.number} className="change" data-number={r.number}>
        <Avatar login={r.who} name={r.mine ? "You" : nameOf(r.who)} />
        <div>
          <b>{heldOf(r) || r.title || (r.mine ? "Your changes" : "Changes")}</b>
          {tag && <span className="tag">{tag}</span>}
          <div className="small">
            {r.mine ? "You" : nameOf(r.who)}
            {tablesOf(r)}
            {r.when > 0 && ` · sent ${ago(now - r.when)}`}
          </div>
          {r.sentBackBy && (
            <div className="small sent-back">
              {r.mine
                ? `Sent back by ${nameOf(r.sentBackBy)}`
                : `Sent back to ${nameOf(r.who)} — it comes back when they send it again`}
              {r.sentBack ? `: “${r.sentBack}”` : ""}
            </div>
          )}
        </div>
        <button type="button" onClick={() => p.open(r.number)}>
          {r.mine ? "Look" : "Look at it"}
        </button>
      </li>
    );
  };

  return (
    <section className="team-screen home" aria-label="Team">
      <header className="team-head">
        {p.crumbs}
        <span className="grow" />
        {o.on && (
          <button type="button" title="Look for the team's changes now" disabled={p.busy !== null} onClick={p.check}>
            Check now
          </button>
        )}
        {o.canInvite && (
          <button type="button" onClick={p.invite}>
            Invite someone
          </button>
        )}
        <button type="button" onClick={p.close}>
          Close
        </button>
      </header>
      <p className="kicker">
        Team · kept on <b>{o.kind === "relay" ? "your server" : "GitHub"}</b>
      </p>
      <h2 className="team-title">{title}</h2>
      <p className="note">{note}</p>
      <div className="figures">
        <span>
          <b>{theirs.length}</b> waiting for you
        </span>
        <span>
          <b>{mine.length}</b> waiting on others
        </span>
        <span>
          <b>{cameToday}</b> came in today
        </span>
      </div>

      {!o.on && (
        <div className="card start">
          <h3>Work on this with other people</h3>
          <p>
            Each person uses Kelvra on their own account. Everyone’s changes come into everybody’s tables as they work,
            cell by cell — and a change to a guarded column, or to more than 25 rows, waits for somebody else to look at
            it first.
          </p>
          <button type="button" onClick={p.invite}>
            Invite someone
          </button>
          <button
            type="button"
            title="For a workspace you joined, or to start before inviting anybody"
            disabled={p.busy !== null}
            onClick={p.start}
          >
            Start working as a team
          </button>
        </div>
      )}

      {o.clashes.length > 0 && (
        <div className="card clashes">
          <h3>You and a teammate both changed {o.clashes.length === 1 ? "a cell" : `${o.clashes.length} cells`}</h3>
          <p className="small">
            Yours stays until you choose. Nothing you change goes to the team until these are settled.
          </p>
          <ul>
            {o.clashes.map((c, i) => (
              <li key={`${c.table}\u0000${c.key}\u0000${c.nth}\u0000${c.column}`} className="clash">
                <div>
                  <b>{[c.table, c.key !== "" ? c.key : `row ${c.nth}`, c.column].join(" › ")}</b>
                  <div className="small">
                    Yours {blankShown(c.mine)} · {firstName(c.who, names)}’s {blankShown(c.theirs)}
                    {c.base !== "" && ` · it was ${c.base}`}
                  </div>
                </div>
                <button type="button" onClick={() => p.settle(c, i, false)}>
                  Keep mine
                </button>
                <button type="button" onClick={() => p.settle(c, i, true)}>
                  Take {firstName(c.who, names)}’s
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}

      {o.on && o.clashes.length === 0 && o.held && (
        <div className="card held">
          <h3>Your changes are waiting for you to send them</h3>
          <p>
            {o.held.length > 0 ? `${o.held.join(" · ")}.` : "They need somebody to look at them first."} Small changes
            go on their own; these stop until you say.
          </p>
          <button type="button" disabled={p.busy !== null} onClick={p.send}>
            Send them
          </button>
        </div>
      )}

      <div className="card waiting">
        <h3>Waiting for you</h3>
        {theirs.length ? (
          <ul>{theirs.map(change)}</ul>
        ) : (
          <p className="small">Nothing. Changes small enough to be safe go in on their own; only the rest stop here.</p>
        )}
      </div>
      {backToMe.length > 0 && (
        <div className="card sent-back-to-you">
          <h3>Sent back to you</h3>
          <ul>{backToMe.map(change)}</ul>
        </div>
      )}
      {mine.length > 0 && (
        <div className="card waiting-others">
          <h3>Waiting on someone else</h3>
          <ul>{mine.map(change)}</ul>
        </div>
      )}
      {backToThem.length > 0 && (
        <div className="card sent-back">
          <h3>Sent back</h3>
          <ul>{backToThem.map(change)}</ul>
        </div>
      )}

      <div className="card feed">
        <h3>{today.length > 0 ? "Came in today" : "Recently"}</h3>
        {feed.length ? (
          <ul>
            {feed.map((f, i) => {
              const you = f.who.toLowerCase() === o.me.toLowerCase();
              return (
                <li key={f.id || i}>
                  <span className="time">{feedTime(f.when, now)}</span>
                  <Avatar login={f.who} name={you ? "You" : nameOf(f.who)} small />
                  <b>{you ? "You" : firstName(f.who, names)}</b> <span>{withoutFrom(f.message)}</span>
                </li>
              );
            })}
          </ul>
        ) : (
          <p className="small">Nothing yet.</p>
        )}
      </div>

      <div className="card people">
        <h3>People</h3>
        <ul>
          {o.people.map((m) => {
            const name = m.name.trim() || nameOf(m.login);
            const invited = m.role === "invited";
            return (
              <li key={m.login} data-login={m.login}>
                <Avatar login={m.login} name={name} />
                <div>
                  <b>{name}</b>
                  {m.you && " (you)"}
                  <span className="badge">{ROLE[m.role] ?? "Works on it"}</span>
                  <div className="small">
                    {invited
                      ? o.kind === "relay"
                        ? "Code not used yet"
                        : `Invited ${ago(now - m.last)}`
                      : [
                          ...(o.kind !== "relay" && name !== m.login ? [`@${m.login}`] : []),
                          ...(m.last > 0 ? [ago(now - m.last)] : []),
                          ...(m.doing ? [withoutFrom(m.doing)] : []),
                        ].join(" · ")}
                  </div>
                </div>
                {invited && o.canInvite && m.invite !== null && (
                  <>
                    <button type="button" onClick={() => p.resend(m.login, m.invite!)}>
                      Resend
                    </button>
                    <button type="button" onClick={() => p.cancelInvite(m.login, m.invite!)}>
                      Cancel
                    </button>
                  </>
                )}
                {!invited && o.kind !== "relay" && o.canInvite && !m.you && m.role !== "owner" && (
                  <button type="button" onClick={() => p.remove(m.login)}>
                    Remove
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      </div>

      <div className="card rules">
        <h3>When a change stops for a person</h3>
        <dl>
          <dt>Guarded columns</dt>
          <dd>{o.guarded}</dd>
          <dt>A guarded change waits for</dt>
          <dd>
            <select
              value={o.mode === "solo" ? "solo" : "team"}
              onChange={(e) => p.setReviewMode(e.target.value === "solo" ? "solo" : "team")}
            >
              <option value="team">Someone else</option>
              <option value="solo">Just me</option>
            </select>
            {o.alone && o.mode !== "solo" && (
              <div className="small">Until somebody joins, that’s you — you’re asked to confirm instead.</div>
            )}
          </dd>
          <dt>More than 25 rows changed</dt>
          <dd>Waits</dd>
          <dt>Everything waits for a person</dt>
          <dd>
            <label className="switch">
              <input type="checkbox" checked={o.noAutoMerge} onChange={p.setAutoMerge} />
            </label>
          </dd>
        </dl>
        <h3>Keeping up with each other</h3>
        <dl>
          <dt>Look for the team’s changes</dt>
          <dd>
            <select
              value={String(EVERY.some(([m]) => m === o.every) ? o.every : 5)}
              onChange={(e) => p.setEvery(Number(e.target.value))}
            >
              {EVERY.map(([m, label]) => (
                <option key={m} value={m}>
                  {label}
                </option>
              ))}
            </select>
          </dd>
          <dt>Your changes go to everyone</dt>
          <dd>
            <select value={o.autoSend ? "work" : "backup"} onChange={(e) => p.setAutoSend(e.target.value === "work")}>
              <option value="work">As you work</option>
              <option value="backup">When you back up</option>
            </select>
          </dd>
        </dl>
        <p className="small">
          Everything else goes in on its own. Who may change the workspace at all is decided when you invite someone.
        </p>
      </div>
    </section>
  );
}
