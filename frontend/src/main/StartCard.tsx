// The empty main area's card: how to bring data in; every choice waits for the file tools.
import type { ReactElement } from "react";
import { Icon } from "../ui/icons";

export function StartCard({ error, say }: { error: string | null; say: (t: string) => void }): ReactElement {
  const soon = () => say("Opening files comes with the next update of this screen.");
  return (
    <div className="start-card app-look">
      <h2>Drop a data file to begin</h2>
      <p>Everything runs locally on your machine — nothing is uploaded.</p>
      {error && <p className="loaderr" role="alert">{error}</p>}
      <div className="row">
        <button className="primary" onClick={soon}><Icon name="open" /> Open a file</button>
        <button onClick={soon}><Icon name="table" /> Start a blank table</button>
        <button onClick={soon}><Icon name="sparkle" /> Try sample data</button>
      </div>
      <div className="row formats">
        {["CSV", "Excel", "TSV", "XML", "JSON"].map((f) => <span key={f}>{f}</span>)}
      </div>
      <p>
        Used Kelvra on another computer? Bring your workspaces back.{" "}
        <button className="link" onClick={soon}>From GitHub</button> · <button className="link" onClick={soon}>From your own server</button>
      </p>
    </div>
  );
}
