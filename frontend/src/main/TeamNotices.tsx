// The main screen's team notices: the note of what came in, and the clash to settle.
import type { ReactElement } from "react";
import { firstName } from "../team/people";
import { blankShown, clashSentence, takeTheirsLabel } from "../team/sayings";
import type { Team } from "./useTeam";
import "../team/team.css";

export function TeamNotices({ team }: { team: Team }): ReactElement | null {
  const names = team.status?.names ?? {};
  const c = team.clash;
  return (
    <>
      {team.note && (
        <div className="team-note" role="status" key={team.note.n}>
          <span className="text">{team.note.text}</span>
          {team.note.open && (
            <button type="button" className="link" onClick={team.seeArrival}>
              See them
            </button>
          )}
          <button type="button" aria-label="Close" onClick={team.closeNote}>
            ✕
          </button>
        </div>
      )}
      {c && (
        <div className="team-clash" role="alertdialog" aria-label="A clash to settle">
          <p className="what">{clashSentence(c.first, names)}</p>
          <div className="choices">
            <div className="choice">
              <b>Yours</b>
              <span className="value">{blankShown(c.first.mine)}</span>
              <button type="button" disabled={team.settling} onClick={() => team.settle(false)}>
                Keep mine
              </button>
            </div>
            <div className="choice">
              <b>{firstName(c.first.who, names)}’s</b>
              <span className="value">{blankShown(c.first.theirs)}</span>
              <button type="button" disabled={team.settling} onClick={() => team.settle(true)}>
                {takeTheirsLabel(c.first, names)}
              </button>
            </div>
          </div>
          <p className="small">
            Only a cell you’ve both changed stops. Everything else came in row by row.
            {c.more > 0 && ` ${c.more} more after this one. Nothing of yours goes to the team until these are settled.`}
          </p>
          <button type="button" className="link" onClick={team.decideLater}>
            Decide later
          </button>
        </div>
      )}
    </>
  );
}
