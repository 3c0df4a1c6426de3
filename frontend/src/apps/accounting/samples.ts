// The example books: entries, bank lines and documents anchored on today, in place of the declared examples.
import { rowsOf } from "../frame/fields";
import type { TableDecl } from "../frame/shapes";
import { SHAPE } from "./declaration";
import { cellText, monthDate, pastDate } from "./helpers";

type Rec = Record<string, string>;
interface SampleLine {
  account: string;
  debit: bigint;
  credit: bigint;
}
interface SampleEntry {
  date: string;
  memo: string;
  lines: SampleLine[];
}

const dr = (account: string, cents: bigint): SampleLine => ({ account, debit: cents, credit: 0n });
const cr = (account: string, cents: bigint): SampleLine => ({ account, debit: 0n, credit: cents });
const n4 = (n: number) => String(n).padStart(4, "0");
const money = (c: bigint) => cellText(c);

/** The posted entries of the example books, in key order. */
export function sampleEntries(t: string): SampleEntry[] {
  const P = (back: number, day: number) => pastDate(t, back, day);
  const out: SampleEntry[] = [
    { date: P(3, 1), memo: "Money the owner put in to start", lines: [dr("1000", 1_500_000n), cr("3000", 1_500_000n)] },
  ];
  const sales: [number, bigint, bigint][] = [
    [3, 500_000n, 40_000n],
    [2, 700_000n, 56_000n],
    [1, 600_000n, 48_000n],
    [0, 320_000n, 25_600n],
  ];
  for (const [back, s, tax] of sales)
    out.push({
      date: P(back, 28),
      memo: `Sales banked — ${monthDate(t, back, 1).slice(0, 7)}`,
      lines: [dr("1000", s + tax), cr("4100", s), cr("2100", tax)],
    });
  for (const back of [3, 2, 1]) {
    out.push({ date: P(back, 1), memo: "Office rent", lines: [dr("6100", 120_000n), cr("1000", 120_000n)] });
    out.push({ date: P(back, 3), memo: "Software subscriptions", lines: [dr("6200", 8_900n), cr("1000", 8_900n)] });
  }
  out.push({ date: P(0, 5), memo: "Bank charges", lines: [dr("6900", 1_500n), cr("1000", 1_500n)] });
  for (const back of [2, 1])
    out.push({ date: P(back, 26), memo: "Wages", lines: [dr("6000", 320_000n), cr("1000", 320_000n)] });
  return out;
}

const bankWords = (memo: string): string =>
  /rent/i.test(memo)
    ? "OFFICE LANDLORD DD"
    : /software/i.test(memo)
      ? "CLOUDSTORE SUBSCRIPTION"
      : /wages/i.test(memo)
        ? "PAYROLL BACS"
        : /charge/i.test(memo)
          ? "MONTHLY ACCOUNT FEE"
          : /owner/i.test(memo)
            ? "TRANSFER IN"
            : "CARD SETTLEMENT";

/** Rows by shape for the fourteen tables the example books fill; each record by declared column. */
export function sampleRecords(t: string): Record<string, Rec[]> {
  const P = (back: number, day: number) => pastDate(t, back, day);
  const M = (back: number, day: number) => monthDate(t, back, day);
  const entries = sampleEntries(t);
  const je: Rec[] = [];
  const jl: Rec[] = [];
  const bt: Rec[] = [];
  let btn = 0;
  const bank = (r: Rec) => {
    btn++;
    bt.push({ txn_no: `BT-${n4(btn)}`, bank_account: "1000", bank_ref: `SEED${n4(btn)}`, ...r });
  };
  entries.forEach((e, i) => {
    const key = `JE-${n4(i + 1)}`;
    je.push({ entry_no: key, entry_date: e.date, memo: e.memo, state: "Posted" });
    e.lines.forEach((l, j) =>
      jl.push({
        line_no: `${key}-${String(j + 1).padStart(3, "0")}`,
        entry_no: key,
        account: l.account,
        debit: l.debit ? money(l.debit) : "",
        credit: l.credit ? money(l.credit) : "",
      }),
    );
  });
  entries.forEach((e, i) => {
    const l = e.lines.find((x) => x.account === "1000");
    if (l)
      bank({
        posted_on: e.date,
        description: bankWords(e.memo),
        amount: money(l.debit - l.credit),
        state: "Reconciled",
        matched_to: `JE-${n4(i + 1)}`,
      });
  });
  for (const [date, what, cents] of [
    [P(0, 6), "NORTHWIND TRADING PAYMENT", 129_600n],
    [P(0, 8), "OFFICE LANDLORD DD", -120_000n],
    [P(0, 10), "CLOUDSTORE SUBSCRIPTION", -8_900n],
    [P(0, 11), "CITY PARKING", -2_475n],
  ] as const)
    bank({ posted_on: date, description: what, amount: money(cents), state: "Unmatched" });

  const D = P(0, 4);
  const E = M(0, 28);
  const customers: Rec[] = [
    {
      customer_id: "CUST-0001",
      account_name: "Northwind Trading",
      email: "accounts@northwind.test",
      street: "12 Harbour Road",
      city: "Portland",
      state: "ME",
      zip: "04101",
      tier: "Priority",
      credit_terms: "30",
      income_account: "4100",
    },
    {
      customer_id: "CUST-0002",
      account_name: "Pine Street Dental",
      email: "office@pinestreet.test",
      street: "48 Pine Street",
      city: "Burlington",
      state: "VT",
      zip: "05401",
      tier: "Standard",
      credit_terms: "14",
      income_account: "4100",
    },
    {
      customer_id: "CUST-0003",
      account_name: "Harbour Lane Bakery",
      email: "hello@harbourlane.test",
      street: "3 Harbour Lane",
      city: "Salem",
      state: "MA",
      zip: "01970",
      tier: "Basic",
      credit_terms: "30",
      income_account: "4100",
    },
  ];
  const inv = (no: string, cust: string, date: string, sub: string, tax: string, total: string): Rec => ({
    invoice_no: no,
    customer_id: cust,
    invoice_date: date,
    due_date: E,
    status: "Open",
    tax_rate: "8",
    subtotal: sub,
    tax,
    total,
  });
  const invoices = [
    inv("INV-0001", "CUST-0001", D, "1200.00", "96.00", "1296.00"),
    inv("INV-0002", "CUST-0002", P(0, 6), "450.00", "36.00", "486.00"),
    inv("INV-0003", "CUST-0003", P(0, 9), "2400.00", "192.00", "2592.00"),
  ];
  const items: Rec[] = [
    ["ITEM-0001", "INV-0001", "8"],
    ["ITEM-0002", "INV-0002", "3"],
    ["ITEM-0003", "INV-0003", "16"],
  ].map(([item_no, invoice_no, quantity]) => ({
    item_no: item_no!,
    invoice_no: invoice_no!,
    sku: "SKU-0001",
    quantity: quantity!,
    unit: "hour",
    unit_price: "150.00",
    description: "Consulting",
  }));
  const bills: Rec[] = [
    {
      bill_no: "BILL-0001",
      vendor_id: "VEN-0001",
      bill_date: P(0, 1),
      due_date: E,
      expense_account: "6100",
      subtotal: "1200.00",
      tax: "0.00",
      total: "1200.00",
      vendor_ref: "LL-2291",
      status: "Open",
    },
    {
      bill_no: "BILL-0002",
      vendor_id: "VEN-0002",
      bill_date: P(0, 3),
      due_date: E,
      expense_account: "6200",
      subtotal: "89.00",
      tax: "0.00",
      total: "89.00",
      vendor_ref: "INV-10442",
      status: "Open",
    },
  ];
  const expenses: Rec[] = [
    {
      expense_no: "EXP-0001",
      spent_on: P(0, 8),
      description: "Coffee with a prospective client",
      expense_account: "6300",
      subtotal: "18.40",
      tax: "0.00",
      total: "18.40",
      paid_from: "1000",
      reimbursable: "No",
    },
    {
      expense_no: "EXP-0002",
      spent_on: P(0, 11),
      description: "Train fare to a site visit",
      expense_account: "6300",
      subtotal: "64.00",
      tax: "0.00",
      total: "64.00",
      paid_from: "1000",
      department: "DEP-0002",
      reimbursable: "No",
    },
  ];
  const estimates: Rec[] = [
    {
      estimate_no: "EST-0001",
      customer_id: "CUST-0001",
      title: "Support for the quarter",
      estimate_date: P(0, 5),
      expires_on: M(-1, 5),
      subtotal: "3600.00",
      tax: "288.00",
      total: "3888.00",
      state: "Sent",
      notes: "Three months of support, billed monthly",
    },
    {
      estimate_no: "EST-0002",
      customer_id: "CUST-0003",
      title: "Network survey for the new counter",
      estimate_date: P(0, 10),
      expires_on: M(-1, 10),
      subtotal: "879.00",
      tax: "70.32",
      total: "949.32",
      state: "Draft",
    },
  ];
  const estimateLines: Rec[] = [
    {
      line_no: "EL-0001",
      estimate_no: "EST-0001",
      sku: "SKU-0001",
      details: "Remote and on-site support, up to twenty hours a month.",
      offer: "Included",
      quantity: "3",
      unit_price: "1200.00",
      unit: "months",
    },
    {
      line_no: "EL-0002",
      estimate_no: "EST-0002",
      sku: "SKU-0001",
      details: "A walk through the shop floor, with a written plan for the cabling.",
      offer: "Included",
      quantity: "1",
      unit_price: "750.00",
      unit: "visit",
      section: "Survey",
    },
    {
      line_no: "EL-0003",
      estimate_no: "EST-0002",
      sku: "SKU-0001",
      details: "A wireless access point for the counter, fitted on the day.",
      offer: "Optional",
      quantity: "1",
      unit_price: "129.00",
      unit: "each",
      section: "Equipment",
      cost: "86.00",
    },
  ];
  const notes: Rec[] = [
    {
      note_no: "QN-0001",
      estimate_no: "EST-0001",
      written_on: P(0, 5),
      author: "You",
      visibility: "The customer",
      body: "Sent the quote for the quarter's support.",
      direction: "From us",
    },
    {
      note_no: "QN-0002",
      estimate_no: "EST-0001",
      written_on: P(0, 5),
      author: "Northwind Trading",
      visibility: "The customer",
      body: "Thanks — we'll look it over this week.",
      direction: "From them",
    },
    {
      note_no: "QN-0003",
      estimate_no: "EST-0001",
      written_on: P(0, 5),
      author: "You",
      visibility: "Just us",
      body: "They asked about a longer term last time; offer six months if they hesitate.",
    },
  ];
  const orders: Rec[] = [
    {
      po_no: "PO-0001",
      vendor_id: "VEN-0002",
      order_date: P(0, 7),
      expected_on: M(-1, 7),
      expense_account: "1500",
      subtotal: "890.00",
      tax: "71.20",
      total: "961.20",
      state: "Sent",
      description: "Two standing desks",
      note: "Deliver to the side door.",
    },
  ];
  const credits: Rec[] = [
    {
      credit_no: "CN-0001",
      customer_id: "CUST-0002",
      against: "INV-0002",
      credit_date: P(0, 13),
      subtotal: "50.00",
      tax: "4.00",
      total: "54.00",
      reason: "Goodwill",
    },
  ];
  const recurring: Rec[] = [
    {
      recur_no: "REC-0001",
      what: "Office rent",
      kind: "Bill",
      template: "BILL-0001",
      every: "Monthly",
      next_on: M(-1, 1),
      active: "Yes",
      raised: "0",
    },
    {
      recur_no: "REC-0002",
      what: "Support retainer",
      kind: "Invoice",
      template: "INV-0001",
      every: "Monthly",
      next_on: M(-1, 4),
      active: "Yes",
      raised: "0",
    },
  ];
  return {
    [SHAPE.entry]: je,
    [SHAPE.line]: jl,
    [SHAPE.bankTxn]: bt,
    [SHAPE.customer]: customers,
    [SHAPE.invoice]: invoices,
    [SHAPE.invoiceItem]: items,
    [SHAPE.bill]: bills,
    [SHAPE.expense]: expenses,
    [SHAPE.estimate]: estimates,
    [SHAPE.estimateLine]: estimateLines,
    [SHAPE.quoteNote]: notes,
    [SHAPE.order]: orders,
    [SHAPE.credit]: credits,
    [SHAPE.recurring]: recurring,
  };
}

/** The declaration with the example books in place of the declared examples; Payments and order lines get none. */
export function withSampleBooks(tables: readonly TableDecl[], t: string): TableDecl[] {
  const recs = sampleRecords(t);
  return tables.map((d) => {
    const shape = d.shape ?? "";
    if (shape === SHAPE.payment || shape === SHAPE.orderLine) return { ...d, examples: [] };
    const r = recs[shape];
    return r ? { ...d, examples: rowsOf(d.fields, r) } : d;
  });
}
