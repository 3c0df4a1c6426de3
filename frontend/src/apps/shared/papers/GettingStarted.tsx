// The getting-started list: steps ticked off as they are done, the next one offered, gone when all are.
import type { ReactElement } from "react";
import "./papers.css";

export interface StartStep {
  id: string;
  what: string;
  why: string;
  done: boolean;
}

export function GettingStarted({
  steps,
  go,
}: {
  steps: readonly StartStep[];
  go: (id: string) => void;
}): ReactElement | null {
  if (steps.length === 0 || steps.every((s) => s.done)) return null;
  const done = steps.filter((s) => s.done).length;
  const next = steps.find((s) => !s.done)?.id;
  return (
    <section className="papers-start" aria-label="Getting started">
      <h3>Getting started</h3>
      <p className="muted">
        {done} of {steps.length} done — it disappears when you've finished.
      </p>
      <ol>
        {steps.map((s) => (
          <li key={s.id} className={s.done ? "is-done" : s.id === next ? "is-next" : ""}>
            <button
              type="button"
              className="papers-start-step"
              disabled={s.done}
              aria-current={s.id === next ? "step" : undefined}
              onClick={() => go(s.id)}
            >
              <span className="papers-tick" aria-hidden="true">
                {s.done ? "✓" : "○"}
              </span>
              <span>{s.what}</span>
            </button>
            {s.id === next && (
              <div className="papers-start-next">
                <span className="muted">{s.why}</span>{" "}
                <button type="button" className="link" onClick={() => go(s.id)}>
                  Do it →
                </button>
              </div>
            )}
          </li>
        ))}
      </ol>
    </section>
  );
}
