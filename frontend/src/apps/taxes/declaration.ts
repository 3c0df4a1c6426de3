// The Taxes app's tables: rates, deadlines, thresholds, vendors' 1099 flag, return lines, estimate rates and filings.
import { field, req, rowsOf } from "../frame/fields";
import type { FieldDecl, TableDecl } from "../frame/shapes";

export const TAXES_APP = "taxes";
export const TAXES_NAME = "Taxes";

export const SHAPE = {
  rate: "tax.rate",
  filing: "tax.filing",
  vendor: "acct.vendor",
  invoice: "core.invoice",
  customer: "core.customer",
  credit: "acct.credit_note",
  expense: "acct.expense",
  payment: "acct.payment",
  bill: "acct.bill",
  employee: "core.employee",
  run: "payroll.run",
  slip: "payroll.payslip",
  line: "payroll.slip_line",
} as const;

/** The app's own tables found by these exact names. */
export const TABLE = {
  rates: "Tax rates",
  deadlines: "Tax deadlines",
  nexus: "Nexus thresholds",
  vendors: "Vendors",
  thresholds: "1099 thresholds",
  categories: "Tax categories",
  estimates: "Estimated tax rates",
  filings: "Tax filings",
} as const;

const GROUP = "Taxes";

const rateFields: FieldDecl[] = [
  field("rate_no", "text", "Ref", { core: "key" }),
  field("place", "text", "Place", {
    core: "display",
    ...req,
    hint: 'The jurisdiction as you\'d say it — "Austin, TX", "Michigan statewide".',
  }),
  field("state", "text", "State", { hint: "Two letters — TX, MI. It's what matching goes by." }),
  field("rate", "number", "Combined rate %", {
    core: "rate",
    ...req,
    hint: "State plus city plus county, as one number — the percentage that actually lands on an invoice there.",
  }),
  field("effective", "date", "In effect from", {
    hint: "A changed rate is a new row dated the day it starts, never an edit — old invoices keep the rate they were raised at. Blank means as long as anyone remembers.",
  }),
  field("notes", "text"),
  field("active", "yesno", undefined, { options: ["Yes", "No"], colors: { Yes: "#1a7f4b", No: "#6b7280" } }),
];

const deadlineFields: FieldDecl[] = [
  field("deadline_no", "text", "Ref", { core: "key" }),
  field("what", "text", "What's due", { core: "display", ...req }),
  field("due", "date", "Due", {
    ...req,
    hint: "When a federal date lands on a weekend or holiday it moves to the next business day — the agency's calendar decides, not this table.",
  }),
  field("repeats", "choice", "Repeats", {
    options: ["No", "Monthly", "Quarterly", "Yearly"],
    colors: { No: "#6b7280", Monthly: "#2b6cb0", Quarterly: "#6d28d9", Yearly: "#1a7f4b" },
    hint: "Marking a repeating deadline done moves it to the next date instead of crossing it off.",
  }),
  field("agency", "text", "Who it goes to"),
  field("done", "yesno", undefined, { options: ["Yes", "No"] }),
  field("notes", "text"),
];

const nexusFields: FieldDecl[] = [
  field("nexus_no", "text", "Ref", { core: "key" }),
  field("state", "text", "State", {
    core: "display",
    hint: "Two letters. Blank for the default row that answers for every state without its own.",
  }),
  field("sales_threshold", "money", "Sales threshold"),
  field("txn_threshold", "number", "Transaction threshold", {
    hint: "Some states also count invoices; 200 is the common figure. Blank if the state counts only sales.",
  }),
  field("entered", "date", "Entered on"),
  field("notes", "text"),
];

const vendorFields: FieldDecl[] = [
  field("vendor_id", "text", "Vendor ID", { core: "key" }),
  field("vendor_name", "text", "Vendor", { core: "display", ...req }),
  field("gets_1099", "yesno", "1099 vendor", {
    options: ["Yes", "No"],
    colors: { Yes: "#b45309", No: "#6b7280" },
    hint: "Yes for an unincorporated contractor you pay for services — the January worksheet totals what you paid them. Corporations generally don't get one; whose accountant decides is yours.",
  }),
];

const thresholdFields: FieldDecl[] = [
  field("threshold_no", "text", "Ref", { core: "key" }),
  field("amount", "money", "Reporting threshold", { core: "display", ...req }),
  field("effective", "date", "For payments from"),
  field("notes", "text"),
];

const categoryFields: FieldDecl[] = [
  field("map_no", "text", "Ref", { core: "key" }),
  field("account", "text", "Account no", { ...req, hint: "The ledger account, by number — what survives a rename." }),
  field("category", "text", "Return line", { core: "display", ...req }),
  field("notes", "text"),
];

const estimateFields: FieldDecl[] = [
  field("est_no", "text", "Ref", { core: "key" }),
  field("rate", "number", "Rate %", {
    core: "display",
    ...req,
    hint: "The share of profit set aside for income tax — your accountant's figure. Kelvra multiplies; it never suggests.",
  }),
  field("effective", "date", "For years from"),
  field("notes", "text"),
];

const filingFields: FieldDecl[] = [
  field("filing_no", "text", "Filing no", { core: "key" }),
  field("period_start", "date", "From", req),
  field("period_end", "date", "To", req),
  field("due", "date", "Due"),
  field("jurisdiction", "text", "Filed with"),
  field("taxable_sales", "money", "Taxable sales"),
  field("amount", "money", "Tax owed", { core: "total", ...req }),
  field("filed_on", "date", "Filed on"),
  field("paid_on", "date", "Paid on", { core: "date" }),
  field("posted_as", "text", "Posted as", { core: "posted" }),
  field("notes", "text"),
];

const RATE_EXAMPLES = rowsOf(rateFields, [
  { rate_no: "RATE-0001", place: "Michigan statewide", state: "MI", rate: "6", active: "Yes" },
  {
    rate_no: "RATE-0002",
    place: "Austin, TX",
    state: "TX",
    rate: "8.25",
    effective: "2021-10-01",
    notes: "State 6.25 + city 1 + transit 1",
    active: "Yes",
  },
  {
    rate_no: "RATE-0003",
    place: "Austin, TX",
    state: "TX",
    rate: "8",
    notes: "The earlier rate, kept for old invoices",
    active: "Yes",
  },
  { rate_no: "RATE-0004", place: "Oregon", state: "OR", rate: "0", notes: "No state sales tax", active: "Yes" },
]);

const LINE = {
  sales: "Line 1 — Gross receipts or sales",
  other: "Line 27a — Other expenses",
};
const CATEGORY_EXAMPLES = rowsOf(
  categoryFields,
  (
    [
      ["4000", LINE.sales],
      ["4100", LINE.sales],
      ["5000", "Line 4 — Cost of goods sold"],
      ["6000", "Line 26 — Wages"],
      ["6010", "Line 23 — Taxes and licenses"],
      ["6020", LINE.other],
      ["6030", "Line 14 — Employee benefit programs"],
      ["6100", "Line 20b — Rent (other business property)"],
      ["6200", "Line 18 — Office expense"],
      ["6300", "Line 17 — Legal and professional services"],
      ["6900", LINE.other],
      ["6800", LINE.other],
    ] as const
  ).map(([account, category], i) => ({ map_no: `MAP-${String(i + 1).padStart(4, "0")}`, account, category })),
);

/** The federal deadlines: what, month, day, agency, note. */
const FEDERAL: [string, number, number, string, string][] = [
  ["Estimated tax — payment 1", 4, 15, "IRS", ""],
  ["Estimated tax — payment 2", 6, 15, "IRS", ""],
  ["Estimated tax — payment 3", 9, 15, "IRS", ""],
  ["Estimated tax — payment 4", 1, 15, "IRS", "For the year just ended."],
  ["Form 941 — first quarter", 4, 30, "IRS", "Employer's quarterly payroll return."],
  ["Form 941 — second quarter", 7, 31, "IRS", ""],
  ["Form 941 — third quarter", 10, 31, "IRS", ""],
  ["Form 941 — fourth quarter", 1, 31, "IRS", ""],
  ["W-2 and W-3 to the SSA", 1, 31, "Social Security Administration", "Also to each employee."],
  ["1099-NEC to contractors and the IRS", 1, 31, "IRS", ""],
  ["Form 940 (federal unemployment)", 1, 31, "IRS", ""],
];

const p2 = (n: number) => String(n).padStart(2, "0");

/** A yearly date's next day on or after today: this year's when it hasn't passed, else next year's. */
export function nextYearly(month: number, day: number, today: string): string {
  const year = Number(today.slice(0, 4));
  const here = `${year}-${p2(month)}-${p2(day)}`;
  return here >= today ? here : `${year + 1}-${p2(month)}-${p2(day)}`;
}

function deadlineRows(today: string): string[][] {
  return rowsOf(
    deadlineFields,
    FEDERAL.map(([what, m, d, agency, notes], i) => ({
      deadline_no: `DL-${String(i + 1).padStart(4, "0")}`,
      what,
      due: nextYearly(m, d, today),
      repeats: "Yearly",
      agency,
      done: "No",
      notes,
    })),
  );
}

/** The declaration for a set-up made today; examples are written only when asked for. */
export function taxesDecl(today: string): { tables: TableDecl[] } {
  return {
    tables: [
      {
        name: TABLE.rates,
        shape: SHAPE.rate,
        provides: "owns",
        group: GROUP,
        key: "rate_no",
        display: "place",
        startsAt: { active: "Yes" },
        views: [{ label: "In use", where: [{ column: "active", op: "is", value: "Yes" }] }],
        fields: rateFields,
        examples: RATE_EXAMPLES,
      },
      {
        name: TABLE.deadlines,
        group: GROUP,
        reference: true,
        key: "deadline_no",
        display: "what",
        opened: "due",
        startsAt: { repeats: "No", done: "No" },
        views: [{ label: "Coming up", where: [{ column: "done", op: "is_not", value: "Yes" }] }],
        fields: deadlineFields,
        examples: deadlineRows(today),
      },
      {
        name: TABLE.nexus,
        group: GROUP,
        reference: true,
        key: "nexus_no",
        display: "state",
        fields: nexusFields,
        examples: rowsOf(nexusFields, [
          {
            nexus_no: "NX-0001",
            sales_threshold: "100000.00",
            txn_threshold: "200",
            entered: today,
            notes:
              "The common pattern: 100,000.00 of sales or 200 invoices in a year. Several large states use higher thresholds — give them rows of their own.",
          },
        ]),
      },
      {
        name: TABLE.vendors,
        shape: SHAPE.vendor,
        provides: "requires",
        group: GROUP,
        key: "vendor_id",
        display: "vendor_name",
        fields: vendorFields,
      },
      {
        name: TABLE.thresholds,
        group: GROUP,
        reference: true,
        key: "threshold_no",
        display: "amount",
        fields: thresholdFields,
        examples: rowsOf(thresholdFields, [
          { threshold_no: "TH-0001", amount: "600.00", notes: "The long-standing figure, for payments through 2025." },
          { threshold_no: "TH-0002", amount: "2000.00", effective: "2026-01-01" },
        ]),
      },
      {
        name: TABLE.categories,
        group: GROUP,
        key: "map_no",
        display: "category",
        fields: categoryFields,
        examples: CATEGORY_EXAMPLES,
      },
      { name: TABLE.estimates, group: GROUP, key: "est_no", display: "rate", fields: estimateFields },
      {
        name: TABLE.filings,
        shape: SHAPE.filing,
        provides: "owns",
        group: GROUP,
        key: "filing_no",
        display: "filing_no",
        opened: "period_end",
        keyFormat: { style: "dated", prefix: "FIL" },
        startsToday: ["filed_on", "paid_on"],
        views: [{ label: "Not yet paid", where: [{ column: "posted_as", op: "is", value: "" }] }],
        fields: filingFields,
      },
    ],
  };
}

/** The same declaration with any date: for reading the workspace's names, where the rows don't matter. */
export const TAXES_DECL = taxesDecl("2000-01-01");

export const LEDGER = { payable: "2100", bank: "1000", receivable: "1100", bills: "2000" } as const;
