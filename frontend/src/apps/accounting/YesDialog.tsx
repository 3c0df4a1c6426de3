// "They said yes" on a quote that names no deposit and no optional lines: the whole job, some of its lines, or a deposit first.
import { useState, type ReactElement } from "react";
import { Dialog } from "./CycleDialogs";
import { grouped } from "./helpers";

export interface YesRoads {
  quote: string;
  total: bigint;
  /** Lines to pick from, when the quote has more than one and the lines can be marked taken. */
  lines: number;
  /** Whether the quote can carry a deposit (its table has the column). */
  canDeposit: boolean;
}

/** What a typed deposit says: "" when it reads, else why not. */
export const depositTrouble = (text: string, amount: bigint | null, total: bigint): string =>
  !text.trim()
    ? "How much down — an amount, or a percentage like 30%?"
    : amount === null || amount <= 0n
      ? "That isn't an amount or a percentage."
      : amount >= total
        ? "A deposit is less than the whole job — invoice it in full instead."
        : "";

export function YesDialog(
  p: YesRoads & {
    amountOf: (text: string) => bigint | null;
    full: () => void;
    someLines: () => void;
    deposit: (text: string, amount: bigint) => void;
    close: () => void;
  },
): ReactElement {
  const [asking, setAsking] = useState(false);
  const [text, setText] = useState("");
  const amount = p.amountOf(text);
  const trouble = depositTrouble(text, amount, p.total);
  return (
    <Dialog title="They've said yes. How do you invoice it?" close={p.close}>
      <p>
        {p.quote} comes to {grouped(p.total)}. One invoice for the whole job, one for only the lines they took, or a
        deposit now and the balance when the work is done.
      </p>
      {asking && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (!trouble && amount !== null) p.deposit(text.trim(), amount);
          }}
        >
          <label>
            Deposit{" "}
            <input
              autoFocus
              aria-label="Deposit"
              placeholder="30% or 500.00"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
          </label>
          <p className={text.trim() && trouble ? "acct-error" : "muted"}>
            {text.trim() && !trouble && amount !== null ? `${grouped(amount)} down, the rest later.` : trouble}
          </p>
          <button type="submit" className="primary" disabled={!!trouble}>
            Invoice the deposit{amount !== null && !trouble ? ` — ${grouped(amount)}` : ""}
          </button>
        </form>
      )}
      <div className="acct-buttons">
        <button type="button" onClick={p.close}>
          Cancel
        </button>
        {p.canDeposit && !asking && (
          <button type="button" onClick={() => setAsking(true)}>
            A deposit first…
          </button>
        )}
        {p.lines > 1 && (
          <button type="button" onClick={p.someLines}>
            Only some lines…
          </button>
        )}
        <button type="button" className={asking ? "" : "primary"} autoFocus={!asking} onClick={p.full}>
          Invoice the whole job
        </button>
      </div>
    </Dialog>
  );
}
