// "How your company works": who gets the credit, whether steps go in order, and which tickets show a crew; each choice stored at once.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import type { CrmSettings } from "./settings";
import { useEscape } from "./dialogs";
import "./mailbox.css";

export interface CompanyProps {
  settings: CrmSettings;
  /** Stores the whole record at once. */
  setSettings: (s: CrmSettings) => void;
  close: () => void;
}

/** The record with one choice changed; a choice back at its default is dropped from the record. */
export function choose(
  s: CrmSettings,
  patch: Partial<Pick<CrmSettings, "credit" | "stepsInOrder" | "crewOn">>,
): CrmSettings {
  const out: CrmSettings = { ...s, ...patch };
  for (const k of ["credit", "stepsInOrder", "crewOn"] as const)
    if (k in patch && patch[k] === undefined) delete out[k];
  return out;
}

export const CREDIT_NOTE =
  "Covers the \"it's done\" email, and Hourloom's proof PDF, the customer's job page and \"On my way\". The customer's own signer is always named.";
export const creditNote = (s: CrmSettings): string =>
  CREDIT_NOTE + (s.credit ? "" : " Until you choose, Hourloom keeps its own setting.");

function Choice({
  label,
  hint,
  on,
  pick,
}: {
  label: string;
  hint: string;
  on: boolean;
  pick: () => void;
}): ReactElement {
  return (
    <button type="button" aria-pressed={on} onClick={pick}>
      <span>{label}</span> <small>{hint}</small>
    </button>
  );
}

export function CompanyDialog({ settings: s, setSettings, close }: CompanyProps): ReactElement {
  const [business, setBusiness] = useState("");
  useEffect(() => {
    api.businessGet().then(
      (b: unknown) => setBusiness(String((b as { name?: unknown } | null)?.name ?? "").trim()),
      () => undefined,
    );
  }, []);
  useEscape(close);
  const put = (patch: Parameters<typeof choose>[1]) => setSettings(choose(s, patch));
  return (
    <div className="crm-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="crm-dialog mset" role="dialog" aria-label="How your company works">
        <h3>How your company works</h3>
        <p className="muted">Your choice, for every ticket.</p>

        <h4>Who gets the credit</h4>
        <p className="muted">
          What your customers see when a job is done. Inside Kelvra and Hourloom's office screens, the crew is always
          named.
        </p>
        <div className="mset-tiles">
          <Choice
            label="Name the techs"
            hint="“Sam and Alex finished your job.”"
            on={s.credit === "people"}
            pick={() => put({ credit: "people" })}
          />
          <Choice
            label="Just the company"
            hint={`“${business || "your company"} finished your job.”`}
            on={s.credit === "company"}
            pick={() => put({ credit: "company" })}
          />
        </div>
        <p className="muted">{creditNote(s)}</p>

        <h4>Steps must be done in order</h4>
        <p className="muted">
          Off: the crew ticks steps in any order. On: a step can't be ticked until the ones above it are. Each job keeps
          the rule it was sent with.
        </p>
        <div className="mset-tiles">
          <Choice
            label="Any order"
            hint="just boxes to tick"
            on={!s.stepsInOrder}
            pick={() => put({ stepsInOrder: undefined })}
          />
          <Choice
            label="In order"
            hint="one after another"
            on={!!s.stepsInOrder}
            pick={() => put({ stepsInOrder: true })}
          />
        </div>
        <p className="muted">
          Hourloom holds every phone to it. The updated phone app greys out steps that aren't next and asks before every
          tick; on the old app a tick out of order is turned back with a message, so it's kinder to switch this on once
          your crew has the update. Jobs already sent keep the rule they went with.
        </p>

        <h4>Crew on which tickets</h4>
        <p className="muted">Where the Crew row shows. Only Field tickets ever go to Hourloom.</p>
        <div className="mset-tiles">
          <Choice
            label="Field tickets"
            hint="the jobs that go out"
            on={s.crewOn !== "all"}
            pick={() => put({ crewOn: undefined })}
          />
          <Choice
            label="Every ticket"
            hint="helping on anything"
            on={s.crewOn === "all"}
            pick={() => put({ crewOn: "all" })}
          />
        </div>
        <div className="mset-row">
          <span style={{ flex: 1 }} />
          <button type="button" className="primary" onClick={close}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
