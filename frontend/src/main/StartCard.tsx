// The empty main area's card: open a file, start a blank table, try sample data; a drop target while files are dragged over.
import type { ReactElement } from "react";
import { Icon } from "../ui/icons";

interface Props {
  error: string | null;
  say: (t: string) => void;
  dropMark: boolean;
  openFiles: () => void;
  blank: () => void;
  sample: () => void;
  /** Opens the own server's set-up to bring a workspace back. */
  restoreOwn?: () => void;
  /** Opens the GitHub page to find a back-up and bring it back. */
  restoreGithub?: () => void;
  /** The business apps, each opened on its own start (it sets its tables up). */
  apps?: readonly { id: string; name: string; blurb: string }[];
  openApp?: (id: string) => void;
}

export function StartCard({
  error,
  say,
  dropMark,
  openFiles,
  blank,
  sample,
  restoreOwn,
  restoreGithub,
  apps,
  openApp,
}: Props): ReactElement {
  const soon = () => say("Bringing workspaces back comes with the sync screen.");
  return (
    <div className={`start-card app-look${dropMark ? " drop-target" : ""}`}>
      <h2>Drop a data file to begin</h2>
      <p>Everything runs locally on your machine — nothing is uploaded.</p>
      {error && (
        <p className="loaderr" role="alert">
          {error}
        </p>
      )}
      <div className="row">
        <button className="primary" onClick={openFiles}>
          <Icon name="open" /> Open a file
        </button>
        <button onClick={blank}>
          <Icon name="table" /> Start a blank table
        </button>
        <button onClick={sample}>
          <Icon name="sparkle" /> Try sample data
        </button>
      </div>
      <div className="row formats">
        {["CSV", "Excel", "TSV", "XML", "JSON"].map((f) => (
          <span key={f}>{f}</span>
        ))}
      </div>
      {apps && openApp && apps.length > 0 && (
        <div className="start-apps" role="group" aria-label="Business apps">
          <p>Or start with a business app — it sets up its own tables.</p>
          <div className="row">
            {apps.map((a) => (
              <button key={a.id} title={a.blurb} onClick={() => openApp(a.id)}>
                {a.name}
              </button>
            ))}
          </div>
        </div>
      )}
      <p>
        Used Kelvra on another computer? Bring your workspaces back.{" "}
        <button className="link" onClick={restoreGithub ?? soon}>
          From GitHub
        </button>{" "}
        ·{" "}
        <button className="link" onClick={restoreOwn ?? soon}>
          From your own server
        </button>
      </p>
    </div>
  );
}
