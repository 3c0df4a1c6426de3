// The employee page's "Pay": their pay lives in Payroll, and what "Bills at" means here.
import type { ReactElement } from "react";

export function PayCard({ openPayroll }: { openPayroll?: () => void }): ReactElement {
  return (
    <section className="crm-card" aria-label="Pay">
      <h4>Pay</h4>
      <p className="muted">
        Their pay, pay runs and time off are kept in Payroll. Bills at is what an hour of theirs is charged — not what
        they're paid.
      </p>
      {openPayroll && (
        <button type="button" onClick={openPayroll}>
          Open in Payroll
        </button>
      )}
    </section>
  );
}
