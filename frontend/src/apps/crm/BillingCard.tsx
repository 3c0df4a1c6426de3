// The ticket page's billing card: its invoices, what is still to bill, the price of an hour, and drafting the invoice.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped } from "../../money/cents";
import { allRows } from "../shared/papers";
import { type Unbilled, draftInvoice, lineCents, monthName, qtyText } from "./billing";
import { type Crm, byId, keyColumn } from "./crm";
import type { CrmSettings } from "./settings";
import { monthDay } from "../../base/dates";
import { sheetCents } from "../../money/forgiving";

interface Props {
  crm: Crm;
  tables: readonly DatasetInfo[];
  ticket: { key: string; subject: string; customer: string };
  unbilled: Unbilled;
  monthly: boolean;
  hasBilling: boolean;
  settings: CrmSettings;
  setSettings: (s: CrmSettings) => void;
  today: string;
  payDays: number;
  commit: (column: string, value: string) => Promise<boolean>;
  drafted: (key: string) => void;
  say: (t: string) => void;
}

const NO_BILLING = "This workspace's Tickets has no Billing column yet — open the CRM again and it's added.";

export function BillingCard(p: Props): ReactElement {
  const u = p.unbilled;
  const [pricing, setPricing] = useState(false);
  const [busy, setBusy] = useState(false);
  const month = monthName(p.today);
  const notBillable = async () => {
    if (!p.hasBilling) return p.say(NO_BILLING);
    await p.commit("billing", "Not billable");
  };
  const draft = async () => {
    setBusy(true);
    try {
      const r = await draftInvoice({
        crm: p.crm,
        tables: p.tables,
        customer: p.ticket.customer,
        lines: u.lines,
        reference: `From ${p.ticket.key}`,
        wording: `from ${p.ticket.key}`,
        today: p.today,
        payDays: p.payDays,
      });
      p.say(r.said);
      p.drafted(r.key);
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  if (u.notBillable)
    return (
      <section className="crm-card" aria-label="Billing">
        <h4>
          Billing <small className="muted">for this ticket</small>
        </h4>
        <p>Not billable</p>
        <small className="muted">Somebody said so — nothing here will offer to invoice it.</small>
        <button type="button" onClick={() => void p.commit("billing", "")}>
          Bill it after all
        </button>
      </section>
    );
  const bt = p.settings.billTime;
  return (
    <section className="crm-card" aria-label="Billing">
      <h4>
        Billing <small className="muted">for this ticket</small>
      </h4>
      {u.invoices.map(({ inv, stage, late }) => (
        <p key={inv.key}>
          {inv.key} {centsGrouped(inv.total)}{" "}
          <small className="crm-note-tag">
            {stage === "Draft"
              ? "Draft — not sent yet"
              : stage === "Open"
                ? inv.due
                  ? `Open · due ${monthDay(inv.due)}`
                  : "Open"
                : stage === "Late"
                  ? `${late} ${late === 1 ? "day" : "days"} late`
                  : "Paid"}
          </small>
        </p>
      ))}
      {u.lines.length > 0 && (
        <>
          {p.monthly ? (
            <p>
              Goes on the {month} invoice{" "}
              <small className="muted">
                about {centsGrouped(u.cents)}. They're billed monthly — this waits for Bill the month on their page.
              </small>
            </p>
          ) : (
            <p>
              {u.invoices.length ? "Still to bill" : "Not billed yet"}{" "}
              <small className="muted">about {centsGrouped(u.cents)}, from what's on the ticket</small>
            </p>
          )}
          <ul className="tk-lines">
            {u.lines.map((l, i) => (
              <li key={i}>
                {l.label}{" "}
                <small className="muted">
                  {qtyText(l.qty)} × {centsGrouped(l.price)}
                </small>{" "}
                <span className="num">{centsGrouped(lineCents(l.qty, l.price))}</span>
              </li>
            ))}
          </ul>
        </>
      )}
      {u.unpriced > 0 && !pricing && (
        <p>
          {qtyText(u.unpriced)} h on the clock has no price yet.{" "}
          <button type="button" onClick={() => setPricing(true)}>
            Say what an hour costs
          </button>
        </p>
      )}
      {pricing && (
        <PriceEditor
          crm={p.crm}
          settings={p.settings}
          save={(s) => (p.setSettings(s), setPricing(false))}
          cancel={() => setPricing(false)}
        />
      )}
      {u.lines.length > 0 && (
        <div>
          <button type="button" className="primary" disabled={busy} onClick={() => void draft()}>
            {busy ? "Drafting…" : p.monthly ? "Invoice it on its own" : "Invoice it"}
          </button>
          {!u.invoices.length && (
            <button type="button" onClick={() => void notBillable()}>
              Not billable
            </button>
          )}
        </div>
      )}
      {!u.lines.length && !u.invoices.length && !u.unpriced && (
        <p className="muted">Nothing to bill yet — choose a Service below, or put time on it.</p>
      )}
      {bt && !pricing && (
        <small className="muted">
          Time is billed {bt.mode === "person" ? "at each person's own rate" : `at ${bt.sku}`} ·{" "}
          <button type="button" className="link" onClick={() => setPricing(true)}>
            change
          </button>
        </small>
      )}
    </section>
  );
}

interface Product {
  sku: string;
  name: string;
  price: bigint;
  unit: string;
  hourly: boolean;
}

function PriceEditor(p: {
  crm: Crm;
  settings: CrmSettings;
  save: (s: CrmSettings) => void;
  cancel: () => void;
}): ReactElement {
  const [mode, setMode] = useState<"one" | "person">(p.settings.billTime?.mode ?? "one");
  const [sku, setSku] = useState(p.settings.billTime?.sku ?? "");
  const [products, setProducts] = useState<Product[]>([]);
  useEffect(() => {
    const pr = byId(p.crm, "core.product");
    if (!pr?.info) return;
    const k = keyColumn(p.crm, pr.info);
    let live = true;
    void allRows(pr.info).then((rows) => {
      if (!live) return;
      const list = rows.map((r) => {
        const unit = (r["unit"] ?? "").trim();
        const name = (r["product_name"] ?? "").trim() || (r[k] ?? "");
        return {
          sku: r[k] ?? "",
          name,
          price: sheetCents(r["unit_price"] ?? ""),
          unit,
          hourly: /hour|hr/i.test(unit) || /hour|labour|labor/i.test(name),
        };
      });
      setProducts(list.sort((a, b) => Number(b.hourly) - Number(a.hourly)));
    });
    return () => {
      live = false;
    };
  }, [p.crm]);
  return (
    <div className="tk-price" aria-label="What an hour costs">
      <h5>What an hour costs</h5>
      <label>
        <input type="radio" checked={mode === "one"} onChange={() => setMode("one")} /> One rate for everybody
      </label>
      <label>
        <input type="radio" checked={mode === "person"} onChange={() => setMode("person")} /> Each person's own rate{" "}
        <small className="muted">
          their "Bills at" in Employees — anyone without one falls back to the product below
        </small>
      </label>
      <select aria-label="Labour product" value={sku} onChange={(e) => setSku(e.target.value)}>
        <option value="">Choose the labour product…</option>
        {products.map((x) => (
          <option key={x.sku} value={x.sku}>
            {x.name} — {centsGrouped(x.price)}
            {x.unit ? ` per ${x.unit}` : ""}
          </option>
        ))}
      </select>
      <button
        type="button"
        className="primary"
        disabled={!sku}
        onClick={() => p.save({ ...p.settings, billTime: { mode, sku } })}
      >
        Save
      </button>
      {p.settings.billTime && (
        <button type="button" onClick={p.cancel}>
          Cancel
        </button>
      )}
    </div>
  );
}
