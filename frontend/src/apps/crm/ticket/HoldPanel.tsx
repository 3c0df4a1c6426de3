// Putting a ticket on hold: what it waits on, and a note for the room.
import { useState, type ReactElement } from "react";
import type { HoldWhat } from "../ticketRules";

export function HoldPanel(p: {
  field: boolean;
  cancel: () => void;
  hold: (what: HoldWhat, note: string) => void;
}): ReactElement {
  const [what, setWhat] = useState<HoldWhat>("parts");
  const [note, setNote] = useState("");
  const choices: [HoldWhat, string, string][] = [
    ["parts", "Parts", "ordered or needed"],
    ["materials", "Materials", "stock, supplies"],
    ["something else", "Something else", "say what below"],
  ];
  const needs = what === "something else" && !note.trim();
  return (
    <section className="crm-card tk-panel" aria-label="What's it waiting on?">
      <h4>What's it waiting on?</h4>
      <div className="crm-pills">
        {choices.map(([w, label, hint]) => (
          <button type="button" key={w} aria-pressed={what === w} onClick={() => setWhat(w)}>
            {label} <small className="muted">{hint}</small>
          </button>
        ))}
      </div>
      <input
        aria-label="Hold note"
        placeholder={what === "something else" ? "What it's waiting on" : "e.g. ordered, due Thursday"}
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      <small className="muted">
        A note for the room; the customer never sees it. It doesn't count as late while it's on hold.
        {p.field ? " It comes off the Hourloom schedule now, and goes back on with Back to work." : ""}
      </small>
      <div>
        <button type="button" onClick={p.cancel}>
          Not yet
        </button>
        <button
          type="button"
          className="primary"
          disabled={needs}
          onClick={() => p.hold(what === "something else" ? "something else" : what, note)}
        >
          Put on hold
        </button>
      </div>
    </section>
  );
}
