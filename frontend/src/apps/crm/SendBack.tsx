// The panel that sends a ticket done in the field back to the crew: what still needs doing, when, and which steps.
import { useState, type ReactElement } from "react";
import { type WhichSteps, sentBackLine, stepsBack } from "./fieldBack";
import { type Step, dueText } from "./ticketRules";

interface Props {
  steps: Step[];
  visit: number;
  owner: string;
  cancel: () => void;
  send: (steps: Step[], due: string, note: string) => void;
}

const at9 = (days: number) => {
  const d = new Date();
  d.setDate(d.getDate() + days);
  d.setHours(9, 0, 0, 0);
  return dueText(d);
};

export function SendBackPanel(p: Props): ReactElement {
  const [note, setNote] = useState("");
  const [due, setDue] = useState("");
  const [picking, setPicking] = useState(false);
  const [which, setWhich] = useState<WhichSteps>("left");
  const left = p.steps.filter((s) => !s.done).length;
  const whens: [string, number][] = [
    ["Tomorrow 9am", 1],
    ["In 2 days", 2],
    ["Next week", 7],
  ];
  return (
    <section className="crm-card tk-panel" aria-label="Send back to the crew">
      <h4>What still needs doing?</h4>
      <input aria-label="What still needs doing?" value={note} onChange={(e) => setNote(e.target.value)} />
      <small className="muted">The crew sees this as a step on the job.</small>
      <div className="crm-pills" role="group" aria-label="When">
        {whens.map(([label, days]) => (
          <button
            type="button"
            key={label}
            aria-pressed={!picking && due === at9(days)}
            onClick={() => (setPicking(false), setDue(at9(days)))}
          >
            {label}
          </button>
        ))}
        <button type="button" aria-pressed={picking} onClick={() => setPicking(true)}>
          Pick a date
        </button>
      </div>
      {picking && (
        <input
          type="datetime-local"
          aria-label="Back on"
          value={due.replace(" ", "T")}
          onChange={(e) => setDue(e.target.value.replace("T", " "))}
        />
      )}
      <div role="radiogroup" aria-label="Which steps">
        <label>
          <input type="radio" checked={which === "left"} onChange={() => setWhich("left")} /> Only what's not done{" "}
          <small className="muted">{left} left, plus the note</small>
        </label>
        <label>
          <input type="radio" checked={which === "all"} onChange={() => setWhich("all")} /> All of them again{" "}
          <small className="muted">every step unticked</small>
        </label>
      </div>
      <small className="muted">{sentBackLine(p.visit, p.owner)}</small>
      <div>
        <button type="button" onClick={p.cancel}>
          Not yet
        </button>
        <button
          type="button"
          className="primary"
          disabled={!due.trim()}
          onClick={() => p.send(stepsBack(p.steps, which, note), due, note)}
        >
          Send it back
        </button>
      </div>
    </section>
  );
}
