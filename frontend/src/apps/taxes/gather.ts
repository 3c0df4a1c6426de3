// Reading each screen's inputs from the workspace and folding them into its figures.
import { api } from "../../api";
import { leadingCents } from "../../money/leading";
import { detailFrom, totalsFrom, type LedgerAccount, type LedgerTotals } from "../shared/statements";
import { type Contractors, contractorsOf } from "./contractors";
import { SHAPE, TABLE, LEDGER } from "./declaration";
import type { Deadline } from "./deadlines";
import { type Slip, runCounts, slipOf } from "./employment";
import { type Threshold, type Watch, WatchFold } from "./nexus";
import type { BoundTable } from "../frame/workspace";
import { type Books, type Live, Superseded, customerStates, eachRow, rowsOf, vendorsOf } from "./read";
import { type Credit, type SkipWhy, type SumGroup, type Worksheet, WorksheetFold } from "./worksheet";
import { bestEffort } from "../../api/bestEffort";

export async function readDeadlines(w: Books): Promise<Deadline[] | null> {
  const t = w.byName(TABLE.deadlines);
  if (!t) return null;
  return rowsOf(t, (c, rid) => ({
    rid: rid ?? -1,
    key: c("deadline_no"),
    what: c("what"),
    due: c("due"),
    repeats: c("repeats"),
    agency: c("agency"),
    notes: c("notes"),
    done: c("done"),
  }));
}

async function readCredits(w: Books, live: Live): Promise<Credit[]> {
  const t = w.byShape(SHAPE.credit);
  if (!t) return [];
  const [key, date, against, sub, tax] = [
    t.role("key", "credit_no"),
    t.role("date", "credit_date"),
    t.role("settles", "against"),
    t.role("subtotal", "subtotal"),
    t.role("tax", "tax"),
  ];
  return rowsOf(t, (c) => ({ key: c(key), date: c(date), against: c(against), subtotal: c(sub), tax: c(tax) }), live);
}

/** The invoices' columns by role, as the engine's sums take them. */
const invoiceCols = (t: BoundTable) => ({
  id: t.info.id,
  key: t.role("key", "invoice_no"),
  date: t.role("date", "invoice_date"),
  subtotal: t.role("subtotal", "subtotal"),
  tax: t.role("tax", "tax"),
  customer: t.role("customer", "customer_id"),
  rate: "tax_rate",
  status: "status",
});

/** The customers' columns when they carry a state, else null: the invoices then have no place. */
function customerCols(w: Books): { id: string; key: string; state: string } | null {
  const t = w.byShape(SHAPE.customer);
  return t && t.has("state") ? { id: t.info.id, key: t.role("key", "customer_id"), state: "state" } : null;
}

type Summed = {
  state: string;
  rate: string;
  zero: boolean;
  count: number;
  subtotal: string;
  tax: string;
  rids?: string;
};
const sumGroup = (g: Summed): SumGroup => ({
  state: g.state,
  rate: g.rate,
  zero: g.zero,
  count: g.count,
  subtotal: BigInt(g.subtotal),
  tax: BigInt(g.tax),
  rids: g.rids ? g.rids.split(",").map(Number) : [],
});

/** The worksheet added up by the engine: one grouped read instead of every invoice brought to the page. */
async function summedWorksheet(w: Books, t: BoundTable, from: string, to: string, rids: boolean): Promise<Worksheet> {
  const cust = customerCols(w);
  const cr = w.byShape(SHAPE.credit);
  const credits = cr
    ? {
        id: cr.info.id,
        key: cr.role("key", "credit_no"),
        date: cr.role("date", "credit_date"),
        against: cr.role("settles", "against"),
        subtotal: cr.role("subtotal", "subtotal"),
        tax: cr.role("tax", "tax"),
      }
    : null;
  const got = (await api.taxesWorksheet({ invoices: invoiceCols(t), customers: cust, credits, from, to, rids })) as {
    groups: Summed[];
    skipped: { key: string; why: SkipWhy }[];
    credits: Summed[];
    unmatched: { key: string; against: string }[];
  };
  const fold = new WorksheetFold(from, to, cust ? new Map() : null);
  for (const g of got.groups) fold.addSum(sumGroup(g));
  for (const s of got.skipped) fold.skip(s.key, s.why);
  for (const g of got.credits) fold.creditSum(sumGroup(g));
  for (const u of got.unmatched) fold.unmatched(u.key, u.against);
  return fold.finish();
}

/**
 * The worksheet over a period; null without an invoices table. `rids: false` leaves out the row ids a filing
 * locks (a year holds about a million) where the engine adds up: the figures are the same, and `recordFiling`
 * asks for them again.
 */
export async function readWorksheet(
  w: Books,
  from: string,
  to: string,
  live: Live = () => true,
  rids = true,
): Promise<Worksheet | null> {
  const t = w.byShape(SHAPE.invoice);
  if (!t) return null;
  // The engine's sums when it can give them exactly; otherwise every invoice is read and folded here.
  // The engine's sums failing falls back to the fold below.
  const summed = await bestEffort("summing the sales-tax worksheet natively", summedWorksheet(w, t, from, to, rids));
  if (!live()) throw new Superseded();
  if (summed) return summed;
  const credits = await readCredits(w, live);
  const fold = new WorksheetFold(
    from,
    to,
    await customerStates(w, live),
    new Set(credits.map((c) => c.against.trim()).filter(Boolean)),
  );
  const [key, date, sub, tax, cust] = [
    t.role("key", "invoice_no"),
    t.role("date", "invoice_date"),
    t.role("subtotal", "subtotal"),
    t.role("tax", "tax"),
    t.role("customer", "customer_id"),
  ];
  // One invoice object filled afresh for each row: a year is a million of them, and the fold keeps none.
  const inv = {
    rid: null as number | null,
    key: "",
    date: "",
    subtotal: "",
    tax: "",
    customer: "",
    rate: "",
    status: "",
  };
  await eachRow(
    t,
    (c, rid) => {
      inv.rid = rid;
      inv.key = c(key);
      inv.date = c(date);
      inv.subtotal = c(sub);
      inv.tax = c(tax);
      inv.customer = c(cust);
      inv.rate = c("tax_rate");
      inv.status = c("status");
      fold.add(inv);
    },
    [],
    live,
  );
  for (const c of credits) fold.credit(c);
  return fold.finish();
}

export interface BooksBlock {
  opening: bigint;
  collected: bigint;
  paid: bigint;
  closing: bigint;
  truncated: boolean;
}

/** Account 2100 over the period, with what credit notes raised taken out of both sides. */
export async function readBooksBlock(w: Books, from: string, to: string): Promise<BooksBlock | null> {
  if (!w.ledger || !w.chart) return null;
  const all = await api.ledgerDetail(w.ledger, w.chart, from, to, null);
  const raw = (Array.isArray(all) ? all : []) as { account?: unknown; truncated?: unknown }[];
  const acc: LedgerAccount | undefined = detailFrom(all).find((a) => a.account === LEDGER.payable);
  if (!acc) return { opening: 0n, collected: 0n, paid: 0n, closing: 0n, truncated: false };
  const credits = w.byShape(SHAPE.credit)?.info.name ?? "";
  const adj = acc.rows
    .filter((r) => credits && r.source.trim() === credits)
    .reduce((s, r) => s + r.debit - r.credit, 0n);
  const credit = acc.rows.reduce((s, r) => s + r.credit, 0n);
  const debit = acc.rows.reduce((s, r) => s + r.debit, 0n);
  const cut = raw.find((x) => String(x.account) === LEDGER.payable)?.truncated;
  return {
    opening: acc.opening,
    collected: credit - adj,
    paid: debit - adj,
    closing: acc.closing,
    truncated: typeof cut === "number" ? cut > 0 : !!cut,
  };
}

export async function readThresholds(w: Books): Promise<Threshold[]> {
  return rowsOf(w.byName(TABLE.nexus), (c) => ({
    state: c("state"),
    sales: c("sales_threshold"),
    txns: c("txn_threshold"),
  }));
}

/** This year's sales by state; a sentence when the inputs aren't there. */
export async function readWatch(w: Books, today: string, live: Live = () => true): Promise<Watch | string> {
  const inv = w.byShape(SHAPE.invoice);
  if (!inv) return "There's no invoices table yet — the watch reads the ones the CRM or Accounting raise.";
  const cust = w.byShape(SHAPE.customer);
  if (!cust) return "There's no customers table yet, so sales can't be placed in a state.";
  const cols = customerCols(w);
  if (!cols)
    return `${cust.info.name} has no state column, so sales can't be placed in a state. Running the CRM's or Accounting's setup again brings one.`;
  const year = today.slice(0, 4);
  const summed = await bestEffort(
    "summing each state's sales natively",
    api
      .taxesWatch({ invoices: invoiceCols(inv), customers: cols, year, today })
      .then((got) => (got as { groups: { state: string; count: number; subtotal: string }[] }).groups),
  );
  if (!live()) throw new Superseded();
  if (summed) {
    const fold = new WatchFold(year, today, new Map());
    for (const g of summed) fold.addSum({ state: g.state, count: g.count, subtotal: BigInt(g.subtotal) });
    return fold.finish(await readThresholds(w));
  }
  const states = (await customerStates(w, live)) ?? new Map<string, string>();
  const fold = new WatchFold(year, today, states);
  const [date, sub, c] = [
    inv.role("date", "invoice_date"),
    inv.role("subtotal", "subtotal"),
    inv.role("customer", "customer_id"),
  ];
  await eachRow(
    inv,
    (cell) => fold.add({ date: cell(date), subtotal: cell(sub), customer: cell(c), status: cell("status") }),
    [],
    live,
  );
  return fold.finish(await readThresholds(w));
}

/** Payslips of the runs that count, with their lines summed by code; contractors left out unless asked for. */
export async function readSlips(w: Books, contractors = false): Promise<Slip[] | null> {
  const runs = w.byShape(SHAPE.run);
  const slipsT = w.byShape(SHAPE.slip);
  if (!runs || !slipsT) return null;
  const pay = new Map<string, string>();
  const [rk, rd, rs] = [runs.role("key", "run_no"), runs.role("date", "pay_date"), runs.role("state", "state")];
  await eachRow(runs, (c) => {
    if (runCounts(c(rs))) pay.set(c(rk).trim(), c(rd).trim());
  });
  const people = new Map<string, { name: string; contractor: boolean }>();
  const emp = w.byShape(SHAPE.employee);
  if (emp) {
    const [ek, en] = [emp.role("key", "emp_no"), emp.role("display", "full_name")];
    await eachRow(emp, (c) =>
      people.set(c(ek).trim(), {
        name: c(en).trim(),
        contractor: c("worker_type").trim().toLowerCase() === "contractor",
      }),
    );
  }
  const codes = new Map<string, Map<string, bigint>>();
  const lines = w.byShape(SHAPE.line);
  if (lines)
    await eachRow(lines, (c) => {
      const kind = c("kind").trim();
      if (kind !== "Deduction" && kind !== "Employer tax") return;
      const slip = c("slip_no").trim();
      const m = codes.get(slip) ?? new Map<string, bigint>();
      const code = c("code").trim();
      m.set(code, (m.get(code) ?? 0n) + leadingCents(c("amount")));
      codes.set(slip, m);
    });
  const out: Slip[] = [];
  const [sk, sr, se] = [slipsT.role("key", "slip_no"), slipsT.role("run", "run_no"), slipsT.role("employee", "emp_no")];
  await eachRow(slipsT, (c) => {
    const run = c(sr).trim();
    const payDate = pay.get(run);
    if (payDate === undefined) return;
    const e = c(se).trim();
    const who = people.get(e);
    if (!!who?.contractor !== contractors) return;
    const key = c(sk).trim();
    out.push(
      slipOf(
        {
          key,
          run,
          emp: e,
          name: who?.name ?? "",
          payDate,
          gross: c("gross"),
          fit: c("fit_wages"),
          fica: c("fica_wages"),
        },
        codes.get(key) ?? new Map(),
      ),
    );
  });
  return out;
}

/** The Social Security wage base rows of Payroll's tax table. */
export async function readTaxRows(w: Books): Promise<{ tax: string; cap: string; effective: string }[]> {
  return rowsOf(w.byShape("payroll.tax_table"), (c) => ({
    tax: c("tax"),
    cap: c("annual_cap"),
    effective: c("effective"),
  }));
}

export async function readContractors(w: Books, year: number): Promise<Contractors | null> {
  const v = vendorsOf(w);
  if (!v) return null;
  const [vk, vn] = [v.role("key", "vendor_id"), v.role("display", "vendor_name")];
  const vendors = await rowsOf(v, (c) => ({ key: c(vk), name: c(vn), gets1099: c("gets_1099") }));
  const ex = w.byShape(SHAPE.expense);
  const expenses = await rowsOf(ex, (c) => ({
    date: c(ex!.role("date", "spent_on")),
    vendor: c(ex!.role("vendor", "vendor_id")),
    total: c(ex!.role("total", "total")),
  }));
  const pt = w.byShape(SHAPE.payment);
  const payments = await rowsOf(pt, (c) => ({
    date: c(pt!.role("date", "paid_on")),
    direction: c(pt!.role("direction", "direction")),
    settles: c(pt!.role("settles", "settles")),
    amount: c(pt!.role("total", "amount")),
  }));
  const bt = w.byShape(SHAPE.bill);
  const bills = await rowsOf(bt, (c) => ({
    key: c(bt!.role("key", "bill_no")),
    vendor: c(bt!.role("vendor", "vendor_id")),
  }));
  const thresholds = await rowsOf(w.byName(TABLE.thresholds), (c) => ({
    value: c("amount"),
    effective: c("effective"),
  }));
  const slips = (await readSlips(w, true)) ?? [];
  const by = new Map<string, { key: string; name: string; gross: bigint; slips: number }>();
  for (const s of slips) {
    if (s.payDate.slice(0, 4) !== String(year)) continue;
    const p = by.get(s.emp) ?? { key: s.emp, name: s.name, gross: 0n, slips: 0 };
    p.gross += s.gross;
    p.slips++;
    by.set(s.emp, p);
  }
  return contractorsOf({
    year,
    thresholds,
    vendors,
    vendorsTable: v.info.name,
    expenses,
    payments,
    bills,
    people: [...by.values()],
  });
}

export async function readTotals(w: Books, from: string, to: string): Promise<LedgerTotals | null> {
  if (!w.ledger || !w.chart) return null;
  return totalsFrom(await api.ledgerReport(w.ledger, w.chart, from, to));
}
