// One change that waits for a person: what it changes table by table, and bringing it in, sending it back, dropping or taking it back.
import { type ReactElement, useEffect, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { TableChanges } from "../backuphistory/BackupHistory";
import "../backuphistory/backups.css";
import type { Ask } from "../ui/ask";
import { ago } from "../base/words";
import { shownName } from "./people";
import type { ReviewItem, TeamOverview } from "./records";
import { bankLike, cellsInAll, guardedCells, guardedTouched, heldTitle, noteShown } from "./sayings";
import type { Detail, TeamLink } from "./types";

interface Props {
  number: number;
  item: ReviewItem | null;
  overview: TeamOverview;
  detail: Detail | undefined;
  fetch: () => void;
  now: number;
  team: TeamLink;
  back: () => void;
  /** Finished: the message to flash; home again. */
  done: (message: string) => void;
  say: (text: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
  firstName: (login: string) => string;
  /** The workspace's name, for the crumbs. */
  workspace: string;
}

export const QUICK_NOTES = [
  "Please check the numbers",
  "Wrong row",
  "Ask me first about this one",
  "Needs a note saying why",
];
const CONFIRM = "NEEDS_CONFIRMATION:";
const s = (n: number) => (n === 1 ? "" : "s");

export function ChangeView(p: Props): ReactElement {
  const { detail, overview: o } = p;
  const [busy, setBusy] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);

  useEffect(() => {
    if (detail === undefined) p.fetch();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: detail, p are read as they stand then

  const d = detail && typeof detail !== "string" ? detail : null;
  const mine = d ? d.mine : (p.item?.mine ?? false);
  const who = d?.who ?? p.item?.who ?? "";
  const first = p.firstName(who);
  const when = d?.when || p.item?.when || 0;
  const withOthers = o.mode !== "solo" && !o.alone;

  const act = async (text: string | null, run: () => Promise<void>) => {
    if (busy) return;
    if (text) setBusy(text);
    try {
      await run();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const bringIn = () =>
    void act("Bringing it in…", async () => {
      let confirmed = false;
      for (;;) {
        const startedIn = p.team.gen();
        try {
          p.team.apply(await api.teamBringIn(p.number, confirmed), startedIn);
          return p.done(`${first}’s change is in, for everyone.`);
        } catch (e) {
          const text = errorText(e).replace(/^Error: /, "");
          if (confirmed || !text.startsWith(CONFIRM)) throw e;
          const yes = await p.askYesNo({
            title: "Bring it in",
            body: text.slice(CONFIRM.length).trim(),
            ok: "Bring it in",
            danger: true,
          });
          if (!yes) return;
          confirmed = true;
        }
      }
    });

  const sendBack = () =>
    void act("Sending it back…", async () => {
      const text = (note ?? "").trim();
      if (text === "") return;
      await api.ghRequestChanges(p.number, text);
      p.done(`Sent back to ${first} with your note.`);
    });

  const drop = () =>
    void act(null, async () => {
      const yes = await p.askYesNo({
        title: "Drop it",
        body: `Drop ${first}’s change for good? It stays on their computer; it just won’t come in.`,
        ok: "Drop it",
        danger: true,
      });
      if (!yes) return;
      await api.ghClosePr(p.number, (note ?? "").trim() || "Dropped.");
      p.done("Dropped.");
    });

  const takeBack = () =>
    void act(null, async () => {
      const yes = await p.askYesNo({
        title: "Take it back",
        body: "Take this back? The request goes, and the cells it changed go back to what everybody has. Anything you’ve changed since stays yours.",
        ok: "Take it back",
        danger: true,
      });
      if (!yes) return;
      setBusy("Taking it back…");
      const startedIn = p.team.gen();
      p.team.apply(await api.teamTakeBack(p.number), startedIn);
      p.done("Taken back.");
    });

  const touched = d ? guardedTouched(d.tables) : [];
  const guardedN = d ? guardedCells(d.tables) : 0;
  const cells = d ? cellsInAll(d.tables) : 0;
  const explain = !d
    ? typeof detail === "string"
      ? detail
      : "Reading what changed…"
    : touched.length
      ? `It changes ${touched.join(" and ")}, which ${touched.length === 1 ? "is" : "are"} guarded, so it waits for someone other than ${mine ? "you" : first}.`
      : d.reasons.length
        ? `It waited because: ${d.reasons.join("; ")}.`
        : "It waited for somebody to look at it.";
  const shownNote = d ? noteShown(d.note) : "";

  return (
    <section className="team-screen change" aria-label="A waiting change">
      <header className="team-head">
        <div className="crumbs">
          {/* A server keeps the team under a space id nobody knows it by: the workspace's name stands there. */}
          {o.kind === "relay" ? p.workspace : o.repo} › Team › {mine ? "Waiting on someone else" : "Waiting for you"}
        </div>
        <span className="grow" />
        <button type="button" onClick={p.back}>
          Back
        </button>
      </header>
      <p className="kicker">
        From {mine ? "you" : shownName(who, o.names)}
        {when > 0 && ` · ${ago(p.now - when)}`}
      </p>
      <h2 className="team-title">{busy ?? ((d && heldTitle(d.tables)) || d?.title || "A change")}</h2>
      <p className={typeof detail === "string" ? "note team-error" : "note"}>{explain}</p>
      {d && (
        <>
          <div className="figures">
            {guardedN > 0 && (
              <span>
                <b>{guardedN.toLocaleString()}</b> guarded cell{s(guardedN)}
              </span>
            )}
            <span>
              <b>{cells.toLocaleString()}</b> cells in all
            </span>
            <span>
              <b>{d.tables.length}</b> table{s(d.tables.length)}
            </span>
          </div>
          {!mine && touched.some(bankLike) && (
            <p className="bank-warning" role="alert">
              A changed bank account is the most common way invoice fraud works. Check it with them on a phone number
              you already have before approving.
            </p>
          )}
          <div className="backup-history change-tables">
            {d.tables.length ? (
              d.tables.map((t) => <TableChanges key={t.name} name={t.name} diff={t.diff} guarded={t.guarded} />)
            ) : (
              <p className="small">No tables differ — the change may already be in.</p>
            )}
          </div>
          {shownNote !== "" && (
            <div className="card note-card">
              <h3>{mine ? "Your note" : `${first}’s note`}</h3>
              <p className="said">{shownNote}</p>
            </div>
          )}
        </>
      )}
      {note !== null && (
        <div className="card send-back">
          <h3>What needs fixing? {first} sees this.</h3>
          <div className="quick">
            {QUICK_NOTES.map((q) => (
              <button type="button" key={q} onClick={() => setNote(q)}>
                {q}
              </button>
            ))}
          </div>
          <textarea value={note} placeholder="Add your note…" onChange={(e) => setNote(e.target.value)} />
          <div className="actions">
            <button type="button" className="primary" disabled={note.trim() === "" || busy !== null} onClick={sendBack}>
              Send it back
            </button>
            <button type="button" onClick={() => setNote(null)}>
              Cancel
            </button>
            <button type="button" className="link" onClick={drop}>
              or drop it entirely…
            </button>
          </div>
        </div>
      )}
      <footer className="team-foot">
        {mine ? (
          <>
            <span className="small">
              {withOthers
                ? "Waiting for somebody else to look at it."
                : o.mode !== "solo"
                  ? "You’re the only one on the team so far, so you can bring your own change in — you’ll be asked to confirm."
                  : "You can bring your own change in — you’ll be asked to confirm."}
            </span>
            <button type="button" disabled={busy !== null} onClick={takeBack}>
              Take it back
            </button>
            {!withOthers && (
              <button type="button" className="primary" disabled={busy !== null} onClick={bringIn}>
                Bring it in
              </button>
            )}
          </>
        ) : (
          <>
            <span className="small">
              Approving brings all {cells.toLocaleString()} change{s(cells)} in for everyone.
            </span>
            <button type="button" disabled={busy !== null} onClick={() => setNote((n) => n ?? "")}>
              Send back with a note
            </button>
            <button type="button" className="primary" disabled={busy !== null} onClick={bringIn}>
              Approve and bring it in
            </button>
          </>
        )}
      </footer>
    </section>
  );
}
