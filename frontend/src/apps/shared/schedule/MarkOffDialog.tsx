// The dialog that marks a person off on one day: a reason and how many hours.
import { useState, type ReactElement } from "react";

const REASONS = ["Vacation", "Sick", "Personal", "Day off"] as const;
type Amount = "all" | "half" | "some";

/** The hours a choice stands for; "Some hours…" reads the number typed (0 when it doesn't read). */
export function hoursOf(amount: Amount, typed: string): number {
  if (amount === "all") return 8;
  if (amount === "half") return 4;
  const n = Number(typed.trim());
  return typed.trim() !== "" && Number.isFinite(n) ? n : 0;
}

export function MarkOffDialog(p: {
  person: string;
  day: string;
  mark: (hours: number, note: string) => Promise<void>;
  close: () => void;
}): ReactElement {
  const [reason, setReason] = useState<string>("Vacation");
  const [amount, setAmount] = useState<Amount>("all");
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const hours = hoursOf(amount, typed);
  const title = `Mark ${p.person} off on ${p.day}`;
  return (
    <div className="sched-backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="sched-dialog"
        onKeyDown={(e) => e.key === "Escape" && p.close()}
      >
        <h3>{title}</h3>
        <p className="muted">Written to Payroll's time off, so it comes off their balance like any other day off.</p>
        <fieldset>
          <legend>Why</legend>
          {REASONS.map((r) => (
            <label key={r}>
              <input type="radio" name="sched-reason" checked={reason === r} onChange={() => setReason(r)} /> {r}
            </label>
          ))}
        </fieldset>
        <fieldset>
          <legend>How long</legend>
          {(
            [
              ["all", "All day (8 h)"],
              ["half", "Half a day (4 h)"],
              ["some", "Some hours…"],
            ] as const
          ).map(([k, label]) => (
            <label key={k}>
              <input type="radio" name="sched-amount" checked={amount === k} onChange={() => setAmount(k)} /> {label}
            </label>
          ))}
          {amount === "some" && (
            <input
              type="text"
              inputMode="decimal"
              aria-label="Hours off"
              placeholder="hours"
              value={typed}
              autoFocus
              onChange={(e) => setTyped(e.target.value)}
            />
          )}
        </fieldset>
        <footer>
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            disabled={busy || !(hours > 0)}
            onClick={async () => {
              setBusy(true);
              try {
                await p.mark(hours, reason);
              } finally {
                setBusy(false);
              }
            }}
          >
            Mark off
          </button>
        </footer>
      </div>
    </div>
  );
}
