// What the updater shows: the checking and result bars, and the offer dialog with its progress.
import type { ReactElement } from "react";
import { readyLine } from "./state";
import "./updater.css";
import type { Updater } from "./useUpdater";

export function UpdaterView({ u }: { u: Updater }): ReactElement | null {
  const { s } = u;
  if (s.phase === "checking" && s.asked)
    return (
      <div className="update-bar" role="status">
        Checking for updates…
      </div>
    );
  if (s.phase === "uptodate")
    return (
      <div className="update-bar" role="status">
        ✓ You're on the latest version.
      </div>
    );
  if (s.phase === "error")
    return (
      <div className="update-bar error" role="alert">
        <span>Couldn't check for updates: {s.error}</span>
        <button className="icon" aria-label="Dismiss" onClick={u.dismiss}>
          ✕
        </button>
      </div>
    );
  if ((s.phase === "available" || s.phase === "downloading" || s.phase === "ready") && s.update) {
    return (
      <div className="backdrop">
        <div className="dialog base update-dialog" role="dialog" aria-label="Update available">
          <h3>⬆ Update available</h3>
          <p>{readyLine(s.update)}</p>
          {s.update.body && (
            <>
              <h4>What's new</h4>
              {/* Release notes are text: line breaks kept, never markup. */}
              <div className="update-notes" style={{ whiteSpace: "pre-wrap", maxHeight: "40vh", overflow: "auto" }}>
                {s.update.body}
              </div>
            </>
          )}
          {s.phase === "available" ? (
            <div className="buttons">
              <button onClick={u.later}>Later</button>
              <button className="primary" onClick={u.install}>
                Install &amp; restart
              </button>
            </div>
          ) : (
            <>
              <p>{s.phase === "ready" ? "Restarting…" : `Downloading… ${s.percent}%`}</p>
              <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={s.percent}>
                <span style={{ width: `${s.percent}%` }} />
              </div>
            </>
          )}
        </div>
      </div>
    );
  }
  return null;
}
