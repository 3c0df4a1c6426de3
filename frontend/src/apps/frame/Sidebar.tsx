// The app sidebar: back to the tables, one block per app with its navigation groups, "Keep it safe", and the squeeze switch.
import type { CSSProperties, ReactElement } from "react";
import { Icon } from "../../ui/icons";
import "./frame.css";
import { navMark, type AppEntry } from "./catalogue";
import type { Plugins } from "./usePlugins";
import { useShownScreen, useWaitingScreen } from "./screenHold";

/** What the main screen knows of the workspace's back-ups, and what its buttons open. */
export interface KeepSafe {
  /** Kept somewhere: the button backs up rather than choosing a place. */
  kept: boolean;
  busy: boolean;
  /** The status line, "" for none. */
  status: string;
  bad: boolean;
  teamCount: number;
  backUp: () => void;
  openSync: () => void;
  openTeam: () => void;
}

interface Props {
  entries: readonly AppEntry[];
  p: Plugins;
  /** The colour of each app's tab group, where it has one. */
  colors: Record<string, string>;
  keep?: KeepSafe;
}

function KeepSafeBlock({ k }: { k: KeepSafe }): ReactElement {
  return (
    <div className="side-keep">
      <small className="side-caption">Keep it safe</small>
      <button
        type="button"
        className="side-backup"
        disabled={k.busy}
        title={
          k.kept ? "Back this workspace up to everywhere it's kept" : "This workspace isn't backed up anywhere yet"
        }
        onClick={k.kept ? k.backUp : k.openSync}
      >
        <Icon name="cloud" /> <span>{k.busy ? "Backing up…" : k.kept ? "Back up now" : "Choose where to keep it"}</span>
      </button>
      {k.status && <small className={`side-status${k.bad ? " is-bad" : ""}`}>{k.status}</small>}
      <button type="button" title="Where it's kept, every back-up, and restoring" onClick={k.openSync}>
        <Icon name="history" /> <span>Sync &amp; history</span>
      </button>
      <button type="button" title="Work on this workspace with other people" onClick={k.openTeam}>
        <Icon name="user" /> <span>Team</span>
        {k.teamCount > 0 && <span className="badge">{k.teamCount}</span>}
      </button>
    </div>
  );
}

export function Sidebar({ entries, p, colors, keep }: Props): ReactElement {
  // A change waiting on its read for more than a moment is marked, so the press shows it was taken.
  const waiting = useWaitingScreen(p.changes);
  const current = useShownScreen(p.changes);
  const shown = waiting || current;
  return (
    <nav className={`side${p.narrow ? " narrow" : ""}`} aria-label="Go to">
      <button
        type="button"
        className={`side-tables${p.open ? "" : " on"}`}
        data-tour="side-tables"
        title="Your tables — the grid is still the right tool for bulk edits"
        onClick={p.close}
      >
        <Icon name="table" />
        <span>Tables</span>
      </button>
      {entries.map((e) => {
        const here = p.open === e.id;
        const shut = !p.unfolded.has(e.id);
        const style = colors[e.id] ? ({ "--plugin": colors[e.id] } as CSSProperties) : undefined;
        return (
          <div key={e.id} className={`side-app${here ? " here" : ""}`} style={style}>
            <button
              type="button"
              className="side-head"
              title={e.blurb}
              aria-expanded={!shut}
              onClick={() => (here ? p.fold(e.id) : p.openPlugin(e.id, ""))}
            >
              <Icon name={e.icon} />
              <span>{e.name}</span>
              <span className="fold" aria-hidden="true">
                {shut ? "▸" : "▾"}
              </span>
            </button>
            {!shut &&
              e.nav.map((g, i) => (
                <div key={i} className="side-group" data-tour={navMark(e.id, g, i)}>
                  {g.label && <small className="side-caption">{g.label}</small>}
                  {g.items.map((it) => (
                    <button
                      type="button"
                      key={it.id}
                      className={here && (shown === it.id || shown.startsWith(`${it.id}/`)) ? "on" : undefined}
                      onClick={() => p.openPlugin(e.id, it.id)}
                    >
                      {it.label}
                    </button>
                  ))}
                </div>
              ))}
          </div>
        );
      })}
      <div className="side-spacer" />
      {keep && <KeepSafeBlock k={keep} />}
      <button
        type="button"
        className="side-squeeze"
        title={p.narrow ? "Open the sidebar" : "Squeeze the sidebar to icons"}
        onClick={() => p.setNarrow(!p.narrow)}
      >
        {p.narrow ? "»" : "«"} <span>Squeeze</span>
      </button>
    </nav>
  );
}
