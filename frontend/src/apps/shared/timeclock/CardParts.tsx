// Pieces every sharing card on the Connect screen draws: asking Hourloom (again) with the share button, and the confirmation.
import { useState, type ReactElement } from "react";
import { errorOf } from "./state";

/** "See what Hourloom would do" / "Check again with Hourloom", and the share button once a dry run is in. */
/** `blocked` holds the share button back while questions are open. */
export function CheckActions(p: {
  shared: boolean;
  dry: boolean;
  busy: boolean;
  blocked?: boolean;
  check: () => void;
  shareLabel: string;
  share: () => void;
}): ReactElement {
  return (
    <div className="hl-actions">
      <button disabled={p.busy} onClick={p.check}>
        {p.shared || p.dry ? "Check again with Hourloom" : "See what Hourloom would do"}
      </button>
      {p.dry && !p.shared && (
        <button className="primary" disabled={p.busy || !!p.blocked} onClick={p.share}>
          {p.shareLabel}
        </button>
      )}
    </div>
  );
}

/** The confirmation drawn in the card: its question, its summary, yes and "Go back". */
export function Confirm(p: {
  label: string;
  q: { title: string; lines: string[] };
  yes: string;
  busy: boolean;
  onYes: () => void;
  onBack: () => void;
}): ReactElement {
  return (
    <div className="hl-confirm" role="dialog" aria-label={p.label}>
      <h4>{p.q.title}</h4>
      {p.q.lines.map((l) => (
        <p key={l}>{l}</p>
      ))}
      <div className="hl-actions">
        <button className="primary" disabled={p.busy} onClick={p.onYes}>
          {p.yes}
        </button>
        <button onClick={p.onBack}>Go back</button>
      </div>
    </div>
  );
}

/** A card's dry run with its busy flag and message: `check` asks Hourloom, its failure becomes the message. */
export function useDryRun<T>(ask: () => Promise<T>, fresh: () => void = () => undefined) {
  const [dry, setDry] = useState<T | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const check = async () => {
    setBusy(true);
    setMessage("");
    try {
      setDry(await ask());
      fresh();
    } catch (e) {
      setMessage(errorOf(e).message);
    } finally {
      setBusy(false);
    }
  };
  return { dry, setDry, asking, setAsking, busy, setBusy, message, setMessage, check };
}
