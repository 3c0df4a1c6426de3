// The business-details dialog, the products starter and the getting-started steps, in one place until the shared ones land.
import { useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";

export interface Step {
  id: string;
  what: string;
  why: string;
  done: boolean;
}

/** The steps list: every step with its mark, the first not done offered. */
export function StepsList({ steps, choose }: { steps: Step[]; choose: (id: string) => void }): ReactElement | null {
  if (steps.length === 0) return null;
  const next = steps.find((s) => !s.done);
  return (
    <section className="acct-card acct-steps" aria-label="Getting started">
      <h3>Getting started</h3>
      <ol>
        {steps.map((s) => (
          <li key={s.id} className={s.done ? "is-done" : s === next ? "is-next" : undefined}>
            <span>{s.done ? "✓ " : ""}{s.what}</span>
            {s === next && (
              <>
                <p className="muted">{s.why}</p>
                <button type="button" onClick={() => choose(s.id)}>
                  {s.what}
                </button>
              </>
            )}
          </li>
        ))}
      </ol>
    </section>
  );
}

/** The business's name, kept in its profile; the fuller details dialog replaces this. */
export function BusinessDetails({ business, saved, close, say }: { business: Record<string, unknown>; saved: (b: Record<string, unknown>) => void; close: () => void; say: (t: string) => void }): ReactElement {
  const [name, setName] = useState(String(business["name"] ?? ""));
  const save = async () => {
    try {
      const b = (await api.businessSet({ ...business, name })) as Record<string, unknown>;
      saved(b && typeof b === "object" ? b : { ...business, name });
      say("Saved. Every invoice and quote from now on carries these.");
      close();
    } catch (e) {
      say(errorText(e));
    }
  };
  return (
    <div className="acct-veil">
      <div className="acct-dialog" role="dialog" aria-label="Business details">
        <h2>Business details</h2>
        <label>
          Business name <input aria-label="Business name" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="acct-buttons">
          <button type="button" className="primary" onClick={() => void save()}>
            Save
          </button>
          <button type="button" onClick={close}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
