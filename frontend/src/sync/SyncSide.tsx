// The sync screen's right column: recent back-ups, working with a team, and what a back-up holds.
import type { ReactElement } from "react";
import { placeWord, recentBatches, type Keep, type Kind, type PlaceResult } from "./syncScreen";

interface Props {
  workspace: string;
  history: PlaceResult[][];
  now: Date;
  /** The kind of the set-up main place, or null. */
  mainKind: Kind | null;
  busy: boolean;
  openTeam: () => void;
  keep: (k: Keep) => void;
}

export function SyncSide({ workspace, history, now, mainKind, busy, openTeam, keep }: Props): ReactElement {
  const batches = recentBatches(history, now);
  return (
    <aside className="sync-side">
      <section className="recent">
        <h3>Recent back-ups</h3>
        {batches.length ? (
          <ul>
            {batches.map((b, i) => (
              <li key={i} className={b.ok ? "ok" : "behind"}>
                <span className="day">{b.day}</span> <span className="time">{b.time}</span>{" "}
                <span className="where">{b.places}</span> <span className="mark">{b.ok ? "✓" : "behind"}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="note">None yet from this computer.</p>
        )}
      </section>
      <section className="team-card">
        <h3>Working with a team</h3>
        {mainKind ? (
          <>
            <p>
              Invite people, see what’s waiting for whom, and who changed what. Everyone’s changes come into everybody’s
              tables as they work, through {placeWord(mainKind)}.
            </p>
            <button disabled={busy} onClick={openTeam}>
              Team ›
            </button>
          </>
        ) : (
          <>
            <p>
              A team shares a workspace through GitHub or a server of your own. Keep {workspace} on either, and you can
              invite people from here.
            </p>
            <div className="row">
              <button disabled={busy} onClick={() => keep("github")}>
                Keep it on GitHub
              </button>
              <button disabled={busy} onClick={() => keep("relay")}>
                On your own server
              </button>
            </div>
          </>
        )}
      </section>
      <section className="whats-in">
        <h3>What’s in a back-up</h3>
        <p>
          Every table as a CSV, plus what makes them Kelvra tables: links, forms, saved questions, locks and your
          business details — readable without Kelvra. Files attached to rows are <b>not</b> included; they stay on this
          computer, in the folder shown under any record’s attachments.
        </p>
      </section>
    </aside>
  );
}
