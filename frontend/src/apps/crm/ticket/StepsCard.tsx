// The ticket's first steps: ticked off here or on the crew's phones, kept as the default for its kind of issue.
import { useState, type ReactElement } from "react";
import { PHONE_TICK } from "../fieldBack";
import type { Step } from "../ticketRules";

export function StepsCard(p: {
  steps: Step[];
  ticks: string[];
  order: string;
  defaults: string[];
  issueKey: string;
  write: (s: Step[]) => void;
  keep: (key: string, s: Step[]) => void;
}): ReactElement {
  const [adding, setAdding] = useState("");
  const done = p.steps.filter((s) => s.done).length;
  const differs = p.issueKey && p.steps.length > 0 && p.steps.map((s) => s.text).join("\n") !== p.defaults.join("\n");
  return (
    <section className="crm-card" aria-label="First steps">
      <h4>
        First steps{" "}
        <small className="muted">
          {p.steps.length ? `${done} of ${p.steps.length}` : "none yet"}
          {p.order}
        </small>
      </h4>
      {p.steps.map((s, i) => (
        <div key={i} className="tk-step">
          <label>
            <input
              type="checkbox"
              checked={s.done}
              onChange={() => p.write(p.steps.map((x, j) => (j === i ? { ...x, done: !x.done } : x)))}
            />{" "}
            {s.text}
          </label>
          {p.ticks[i] && (
            <small className="muted" title={PHONE_TICK} aria-label={`${PHONE_TICK}: ${p.ticks[i]}`}>
              {p.ticks[i]}
            </small>
          )}
          <button
            type="button"
            aria-label="Remove this step"
            title="Remove this step"
            onClick={() => p.write(p.steps.filter((_, j) => j !== i))}
          >
            ✕
          </button>
        </div>
      ))}
      <input
        aria-label="Add a step"
        placeholder="+ Add a step, then Enter"
        value={adding}
        onChange={(e) => setAdding(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") setAdding("");
          if (e.key !== "Enter" || !adding.trim()) return;
          p.write([...p.steps, { text: adding.trim().replace(/\s+/g, " "), done: false }]);
          setAdding("");
        }}
      />
      {differs && (
        <button type="button" onClick={() => p.keep(p.issueKey, p.steps)}>
          Use these for every {p.issueKey} ticket
        </button>
      )}
    </section>
  );
}
