// Billing tickets: which of a ticket's work is on an invoice, what is left to bill, and drafting the invoice for it.
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { centsText } from "../../money/cents";
import { divRound, microsTo, sheetCents, sheetMicros } from "../../money/forgiving";
import { addDays, daysBetween } from "../../base/dates";
import { nextKey } from "../frame/records";
import { allRows, type Row } from "../shared/papers";
import { rowsWithKeys } from "../shared/schedule";
import { type Crm, byId, keyColumn } from "./crm";
import type { CrmSettings } from "./settings";
import { startingTaxRate } from "./taxRate";
import { closedStatus, MONTH_NAMES } from "./ticketRules";

export interface BTicket {
  key: string;
  subject: string;
  customer: string;
  status: string;
  service: string;
  billing: string;
  assignee: string;
}
export interface BLine {
  invoice: string;
  sku: string;
  /** Hundredths. */
  qty: number;
  description: string;
}
export interface BInvoice {
  key: string;
  state: string;
  due: string;
  sent: string;
  total: bigint;
  owed: bigint;
}
export interface BTime {
  ticket: string;
  who: string;
  /** Hundredths. */
  hours: number;
  billable: string;
}
export interface BProduct {
  sku: string;
  name: string;
  price: bigint;
  unit: string;
}
export interface BillingData {
  tickets: BTicket[];
  lines: BLine[];
  invoices: Map<string, BInvoice>;
  time: BTime[];
  products: Map<string, BProduct>;
  monthly: Set<string>;
  customerNames: Map<string, string>;
  employees: Map<string, { name: string; rate: bigint | null }>;
}

const low = (s: string) => s.trim().toLowerCase();

/** A quantity or hours text in hundredths: everything but digits, "." and "-" dropped; 0 when unreadable. */
export function hundredths(text: string): number {
  const m = sheetMicros(text);
  return m === null ? 0 : Number(microsTo(m, 2));
}

/** Hundredths as the plain number an invoice line stores: 250 → "2.5". */
export const qtyText = (h: number): string => String(h / 100);

/** round(quantity × price). */
export const lineCents = (qty: number, price: bigint): bigint => divRound(BigInt(qty) * price, 100n);

const MARK = /\(([^\s()]+)\)\s*$/;

/** The ticket a line's description names at its end, or "". */
export function ticketMark(description: string): string {
  return MARK.exec(description)?.[1] ?? "";
}

export type Stage = "Draft" | "Paid" | "Late" | "Open";

export function stageOf(inv: BInvoice, today: string): { stage: Stage; late: number } {
  if (low(inv.state).includes("draft")) return { stage: "Draft", late: 0 };
  if (inv.owed <= 0n) return { stage: "Paid", late: 0 };
  const due = inv.due.trim().slice(0, 10);
  if (due && due < today) return { stage: "Late", late: daysBetween(due, today) ?? 0 };
  return { stage: "Open", late: 0 };
}

export interface NewLine {
  sku: string;
  qty: number;
  unit: string;
  price: bigint;
  description: string;
  label: string;
}

export interface Unbilled {
  invoices: { inv: BInvoice; stage: Stage; late: number }[];
  lines: NewLine[];
  cents: bigint;
  /** Hundredths with no price. */
  unpriced: number;
  notBillable: boolean;
}

const NOT_BILLABLE = new Set(["no", "false", "0"]);

/** What of one ticket's work no invoice covers yet. */
export function unbilledWork(t: BTicket, d: BillingData, s: Pick<CrmSettings, "billTime">, today: string): Unbilled {
  const lines = d.lines.filter(
    (l) => ticketMark(l.description) === t.key && !low(d.invoices.get(l.invoice)?.state ?? "").includes("void"),
  );
  const invKeys = [...new Set(lines.map((l) => l.invoice))];
  const invoices = invKeys.flatMap((k) => {
    const inv = d.invoices.get(k);
    return inv ? [{ inv, ...stageOf(inv, today) }] : [];
  });
  const out: NewLine[] = [];
  let unpriced = 0;
  const service = t.service.trim() ? d.products.get(t.service.trim()) : undefined;
  if (service && !lines.some((l) => l.sku.trim() === service.sku))
    out.push({
      sku: service.sku,
      qty: 100,
      unit: service.unit,
      price: service.price,
      description: `${t.subject} (${t.key})`,
      label: service.name,
    });
  const time = d.time.filter((e) => e.ticket === t.key && e.hours > 0 && !NOT_BILLABLE.has(low(e.billable)));
  const total = time.reduce((n, e) => n + e.hours, 0);
  const sku = s.billTime?.sku.trim() ?? "";
  const labour = sku ? d.products.get(sku) : undefined;
  const labourLines = sku ? lines.filter((l) => l.sku.trim() === sku) : [];
  if (s.billTime?.mode === "person") {
    const per = new Map<string, number>();
    for (const e of time) per.set(e.who.trim(), (per.get(e.who.trim()) ?? 0) + e.hours);
    const named = (name: string) => labourLines.filter((l) => l.description.includes(`· ${name} (`));
    const people = [...per.entries()].map(([who, hours]) => ({
      who,
      hours,
      name: d.employees.get(who)?.name || who || "Unassigned",
    }));
    // Labour billed before anyone was named on a line still counts, taken from the people's hours in order.
    let nobody = labourLines
      .filter((l) => !people.some((p) => l.description.includes(`· ${p.name} (`)))
      .reduce((n, l) => n + l.qty, 0);
    for (const p of people) {
      let billed = named(p.name).reduce((n, l) => n + l.qty, 0);
      const take = Math.max(0, Math.min(nobody, p.hours - billed));
      billed += take;
      nobody -= take;
      const left = p.hours - billed;
      if (left <= 0) continue;
      const rate = d.employees.get(p.who)?.rate ?? labour?.price ?? null;
      if (rate === null || !sku) {
        unpriced += left;
        continue;
      }
      out.push({
        sku,
        qty: left,
        unit: labour?.unit || "hour",
        price: rate,
        description: `Time on ${t.subject} · ${p.name} (${t.key})`,
        label: `${qtyText(left)} h · ${p.name}`,
      });
    }
  } else if (!sku) unpriced += total;
  else {
    const left = total - labourLines.reduce((n, l) => n + l.qty, 0);
    if (left > 0 && labour)
      out.push({
        sku,
        qty: left,
        unit: labour.unit || "hour",
        price: labour.price,
        description: `Time on ${t.subject} (${t.key})`,
        label: `${qtyText(left)} h on the clock`,
      });
    else if (left > 0) unpriced += left;
  }
  return {
    invoices,
    lines: out,
    cents: out.reduce((n, l) => n + lineCents(l.qty, l.price), 0n),
    unpriced,
    notBillable: low(t.billing).includes("not billable"),
  };
}

export interface DoneNotBilled {
  key: string;
  subject: string;
  customer: string;
  customerName: string;
  cents: bigint;
  monthly: boolean;
  assignee: string;
}

/** Closed tickets, not marked not billable, with work no invoice covers. */
export function doneNotBilled(d: BillingData, s: Pick<CrmSettings, "billTime">, today: string): DoneNotBilled[] {
  return d.tickets.flatMap((t) => {
    if (!closedStatus(t.status)) return [];
    const u = unbilledWork(t, d, s, today);
    if (u.notBillable || u.cents <= 0n) return [];
    return [
      {
        key: t.key,
        subject: t.subject,
        customer: t.customer,
        customerName: d.customerNames.get(t.customer) || t.customer,
        cents: u.cents,
        monthly: d.monthly.has(t.customer),
        assignee: t.assignee,
      },
    ];
  });
}

// ---- reading ----

const cell = (r: Row, c: string) => (r[c] ?? "").trim();
const READ_CAP = 20_000;

/** The newest rows of a table (its last `cap` by position), for figures that keep a bounded read. */
async function newestRows(
  t: DatasetInfo,
  cap: number,
  conds: { column: string; op: string; value: string }[] = [],
  signal?: AbortSignal,
): Promise<Row[]> {
  const n = Number(await api.countRows({ id: t.id, conds }));
  const cols = t.columns.map((c) => c.name);
  const out: Row[] = [];
  for (let offset = Math.max(0, n - cap); offset < n; offset += 5000) {
    signal?.throwIfAborted();
    const page = (await api.queryPage({ id: t.id, offset, limit: Math.min(5000, n - offset), conds })) as Page;
    page.rids.forEach((rid, i) => {
      const r = page.rows[i];
      if (rid != null && !page.segs?.[i] && r) out.push(Object.fromEntries(cols.map((c, j) => [c, r[j] ?? ""])));
    });
    if (page.rids.length === 0) break;
  }
  return out.reverse();
}

const tableOf = (crm: Crm, id: string) => byId(crm, id) ?? crm.tables.find((x) => x.declared === id);

const asTicket = (r: Row, key: string): BTicket => ({
  key: cell(r, key),
  subject: cell(r, "subject") || cell(r, key),
  customer: cell(r, "customer_id"),
  status: cell(r, "status"),
  service: cell(r, "service"),
  billing: cell(r, "billing"),
  assignee: cell(r, "assigned_to"),
});

/**
 * The billing data. With `ticket` or `customer` every row that concerns them is read, to the end; without, the
 * newest 20,000 of each table, as the overall cards keep.
 */
/** An aborted `signal` stops the board's bounded reads (the newest rows) between pages. */
export async function readBilling(
  crm: Crm,
  s: Pick<CrmSettings, "billTime">,
  scope: { ticket?: string; customer?: string },
  signal?: AbortSignal,
): Promise<BillingData> {
  const d: BillingData = {
    tickets: [],
    lines: [],
    invoices: new Map(),
    time: [],
    products: new Map(),
    monthly: new Set(),
    customerNames: new Map(),
    employees: new Map(),
  };
  const tk = tableOf(crm, "Tickets");
  if (!tk?.info) return d;
  const tKey = keyColumn(crm, tk.info);
  const tCols = tk.info.columns.map((c) => c.name);
  const bounded = !scope.ticket && !scope.customer;
  const ticketRows = scope.ticket
    ? await allRows(tk.info, [{ column: tKey, op: "is", value: scope.ticket }])
    : scope.customer && tCols.includes("customer_id")
      ? await allRows(tk.info, [{ column: "customer_id", op: "is", value: scope.customer }])
      : await newestRows(tk.info, READ_CAP, [], signal);
  d.tickets = ticketRows
    .map((r) => asTicket(r, tKey))
    .filter((t) => t.key && (!scope.ticket || t.key === scope.ticket));
  const keys = new Set(d.tickets.map((t) => t.key));

  // Only the invoices wait on the lines they name; the other reads go out beside them.
  const linesAndInvoices = async (): Promise<void> => {
    const items = tableOf(crm, "core.invoice_item");
    if (items?.info && items.info.columns.some((c) => c.name === "description")) {
      const asLine = (r: Row): BLine => ({
        invoice: cell(r, "invoice_no"),
        sku: cell(r, "sku"),
        qty: hundredths(cell(r, "quantity")),
        description: r["description"] ?? "",
      });
      const rows: Row[] = [];
      if (bounded)
        rows.push(
          ...(await newestRows(items.info, READ_CAP, [{ column: "description", op: "contains", value: "(" }], signal)),
        );
      else
        for (const k of keys)
          rows.push(...(await allRows(items.info, [{ column: "description", op: "contains", value: `(${k})` }])));
      d.lines = rows.map(asLine).filter((l) => keys.has(ticketMark(l.description)));
    }

    const inv = tableOf(crm, "core.invoice");
    if (inv?.info) {
      const iKey = keyColumn(crm, inv.info);
      const wanted = new Set(d.lines.map((l) => l.invoice));
      const rows = scope.customer
        ? await allRows(inv.info, [{ column: "customer_id", op: "is", value: scope.customer }])
        : [];
      const have = new Set(rows.map((r) => cell(r, iKey)));
      rows.push(
        ...(
          await rowsWithKeys(
            inv.info,
            iKey,
            [...wanted].filter((k) => !have.has(k)),
          )
        ).map((r) => r.cells),
      );
      const hasOut = inv.info.columns.some((c) => c.name === "outstanding");
      for (const r of rows) {
        const state = cell(r, "status");
        const total = sheetCents(cell(r, "total"));
        const owed =
          hasOut && cell(r, "outstanding") !== ""
            ? sheetCents(cell(r, "outstanding"))
            : /paid|settled/i.test(state)
              ? 0n
              : total;
        d.invoices.set(cell(r, iKey), {
          key: cell(r, iKey),
          state,
          due: cell(r, "due_date"),
          sent: cell(r, "sent_on"),
          total,
          owed,
        });
      }
    }
  };
  const timeOn = async (): Promise<void> => {
    const te = tableOf(crm, "core.time_entry");
    if (te?.info && te.info.columns.some((c) => c.name === "ticket_no")) {
      const rows: Row[] = [];
      if (bounded)
        rows.push(...(await newestRows(te.info, READ_CAP, [{ column: "ticket_no", op: "filled", value: "" }], signal)));
      else rows.push(...(await rowsWithKeys(te.info, "ticket_no", [...keys])).map((r) => r.cells));
      d.time = rows
        .map((r) => ({
          ticket: cell(r, "ticket_no"),
          who: cell(r, "who"),
          hours: hundredths(cell(r, "hours")),
          billable: cell(r, "billable"),
        }))
        .filter((e) => keys.has(e.ticket));
    }
  };
  const prices = async (): Promise<void> => {
    const pr = tableOf(crm, "core.product");
    if (pr?.info) {
      const pKey = keyColumn(crm, pr.info);
      for (const r of await allRows(pr.info))
        d.products.set(cell(r, pKey), {
          sku: cell(r, pKey),
          name: cell(r, "product_name") || cell(r, pKey),
          price: sheetCents(cell(r, "unit_price")),
          unit: cell(r, "unit"),
        });
    }
  };
  const customers = async (): Promise<void> => {
    const cu = tableOf(crm, "core.customer");
    if (cu?.info) {
      const cKey = keyColumn(crm, cu.info);
      const wanted = new Set(d.tickets.map((t) => t.customer));
      // Only the tickets' own customers: a ticket's page names one, not the whole table.
      const rows = scope.customer
        ? await allRows(cu.info, [{ column: cKey, op: "is", value: scope.customer }])
        : (await rowsWithKeys(cu.info, cKey, [...wanted])).map((r) => r.cells);
      for (const r of rows) {
        const k = cell(r, cKey);
        if (!wanted.has(k)) continue;
        d.customerNames.set(k, cell(r, "account_name") || k);
        if (low(cell(r, "billing")).includes("monthly")) d.monthly.add(k);
      }
    }
  };
  const people = async (): Promise<void> => {
    const em = tableOf(crm, "core.employee");
    if (s.billTime?.mode === "person" && em?.info) {
      const eKey = keyColumn(crm, em.info);
      for (const r of await allRows(em.info)) {
        const rate = cell(r, "bill_rate");
        d.employees.set(cell(r, eKey), {
          name: cell(r, "full_name") || cell(r, eKey),
          rate: rate ? sheetCents(rate) : null,
        });
      }
    }
  };
  await Promise.all([linesAndInvoices(), timeOn(), prices(), customers(), people()]);
  return d;
}

// ---- drafting ----

export const NOTHING_TO_INVOICE = "There's nothing to invoice, or no Invoices table to put it in.";

export const monthName = (today: string): string => MONTH_NAMES[Number(today.slice(5, 7)) - 1] ?? "";

/** Drafts an invoice from lines; answers the invoice key and the sentence to say. */
export async function draftInvoice(a: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  customer: string;
  lines: readonly NewLine[];
  reference: string;
  wording: string;
  today: string;
  payDays: number;
}): Promise<{ key: string; said: string }> {
  const inv = tableOf(a.crm, "core.invoice");
  const items = tableOf(a.crm, "core.invoice_item");
  if (!inv?.info || !items?.info || !a.customer.trim() || !a.lines.length) throw new Error(NOTHING_TO_INVOICE);
  const iKey = keyColumn(a.crm, inv.info);
  const key = await nextKey(inv.t.name, iKey, inv.t.keyFormat);
  // A draft is taxed as any new invoice for this customer would be.
  const { rate } = await startingTaxRate(a.crm, a.tables, a.customer, a.today);
  const v: Record<string, string> = {
    [iKey]: key,
    customer_id: a.customer,
    invoice_date: a.today,
    due_date: addDays(a.today, a.payDays > 0 ? a.payDays : 30),
    status: "Draft",
    reference: a.reference,
    tax_rate: rate,
  };
  await api.appendRows({ id: inv.info.id, rows: [inv.info.columns.map((c) => v[c.name] ?? "")] });
  const itKey = keyColumn(a.crm, items.info);
  for (const l of a.lines) {
    // Each key is drawn after the one before is written, so no two lines share one.
    const k = await nextKey(items.t.name, itKey, items.t.keyFormat);
    const w: Record<string, string> = {
      [itKey]: k,
      invoice_no: key,
      sku: l.sku,
      description: l.description,
      quantity: qtyText(l.qty),
      unit: l.unit,
      unit_price: centsText(l.price),
    };
    await api.appendRows({ id: items.info.id, rows: [items.info.columns.map((c) => w[c.name] ?? "")] });
  }
  return { key, said: `${key} drafted ${a.wording} — check it, then issue it.` };
}
