// Bill the month: the customer's closed, unbilled tickets of the month, ticked into one invoice.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../../api/bridge";
import type { DatasetInfo } from "../../../base/table";
import { centsGrouped } from "../../../money/cents";
import { type NewLine, type Unbilled, draftInvoice, monthName, readBilling, unbilledWork } from "../billing";
import { type Crm } from "../crm";
import { type CrmSettings } from "../settings";
import { closedStatus } from "../ticketRules";

interface MonthTicket {
  key: string;
  subject: string;
  status: string;
  u: Unbilled;
}

export function BillTheMonth(p: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  customer: string;
  name: string;
  settings: CrmSettings;
  today: string;
  payDays: number;
  drafted: (key: string) => void;
  say: (t: string) => void;
  close: () => void;
}): ReactElement {
  const [list, setList] = useState<MonthTicket[] | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const month = monthName(p.today);
  useEffect(() => {
    let live = true;
    readBilling(p.crm, p.settings, { customer: p.customer }).then(
      (d) => {
        if (!live) return;
        const got = d.tickets
          .map((t) => ({
            key: t.key,
            subject: t.subject,
            status: t.status,
            u: unbilledWork(t, d, p.settings, p.today),
          }))
          .filter((x) => !x.u.notBillable && x.u.cents > 0n)
          .sort((a, b) => a.key.localeCompare(b.key, undefined, { numeric: true }));
        setList(got);
        setTicked(new Set(got.filter((x) => closedStatus(x.status)).map((x) => x.key)));
      },
      (e: unknown) => {
        p.say(errorText(e));
        if (live) setList([]);
      },
    );
    return () => {
      live = false;
    };
  }, [p.crm, p.customer, p.settings, p.today]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again only for another customer, settings or day; say is the host's
  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && p.close();
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  }, [p]);
  const chosen = (list ?? []).filter((x) => ticked.has(x.key));
  const total = chosen.reduce((n, x) => n + x.u.cents, 0n);
  const draft = async () => {
    setBusy(true);
    try {
      const lines: NewLine[] = chosen.flatMap((x) => x.u.lines);
      const r = await draftInvoice({
        crm: p.crm,
        tables: p.tables,
        customer: p.customer,
        lines,
        reference: `${month} work`,
        wording: `for ${p.name}'s ${month} work`,
        today: p.today,
        payDays: p.payDays,
      });
      p.say(r.said);
      p.close();
      p.drafted(r.key);
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="crm-overlay">
      <div className="crm-dialog" role="dialog" aria-label="Bill the month">
        <h3>Bill the month</h3>
        <p>
          {p.name}: the {month} invoice
        </p>
        <small className="muted">
          Every ticket with work not yet billed. Finished ones are ticked; tick an open one to bill its time so far.
        </small>
        {list === null ? (
          <p className="muted">Adding it up…</p>
        ) : !list.length ? (
          <p>Nothing to bill — every ticket of theirs is on an invoice, or marked not billable.</p>
        ) : (
          <ul>
            {list.map((x) => (
              <li key={x.key}>
                <label>
                  <input
                    type="checkbox"
                    checked={ticked.has(x.key)}
                    onChange={() =>
                      setTicked((t) =>
                        t.has(x.key) ? new Set([...t].filter((k) => k !== x.key)) : new Set([...t, x.key]),
                      )
                    }
                  />{" "}
                  {x.subject}{" "}
                  <small className="muted">
                    {[x.key, x.status || "Open", ...x.u.lines.map((l) => l.label)].join(" · ")}
                  </small>{" "}
                  <span className="num">{centsGrouped(x.u.cents)}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
        <div className="dialog-bar">
          <span className="muted">
            {chosen.length} {chosen.length === 1 ? "ticket" : "tickets"} · {centsGrouped(total)}
          </span>
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={busy || !chosen.length} onClick={() => void draft()}>
            {busy ? "Drafting…" : "Draft the invoice"}
          </button>
        </div>
      </div>
    </div>
  );
}
