// The set-up prompt "Keep openable copies of your data?".
import type { ReactElement } from "react";
import type { Mirror } from "./useMirror";

export function MirrorPrompt({ mirror }: { mirror: Mirror }): ReactElement | null {
  if (!mirror.prompt) return null;
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && mirror.skip()}>
      <div className="dialog" role="dialog" aria-label="Keep openable copies of your data?">
        <h3>Keep openable copies of your data?</h3>
        <p>
          Kelvra can save a plain <b>CSV copy</b> of every table into a folder you choose. Any program opens them, at
          any size.
        </p>
        <p>Pick a cloud folder and the copies become an automatic backup off this computer.</p>
        <p>You can change the folder or turn this off any time under “Save ▾”.</p>
        <div className="row">
          <button className="primary" onClick={() => void mirror.turnOn()}>
            Choose folder…
          </button>
          <button onClick={mirror.skip}>Skip for now</button>
        </div>
      </div>
    </div>
  );
}
