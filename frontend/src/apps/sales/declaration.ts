// Sales' eight tables as the shape machinery takes them: customers and people it shares, deals, notes, steps, stages, targets, commission.
import { CUSTOMER, EMPLOYEE } from "../frame/core";
import { choice, field, key, req } from "../frame/fields";
import type { AppDecl, FieldDecl, TableDecl } from "../frame/shapes";
import { NOTE_SAID, standardNoteColumns } from "../frame/pieces/notes";

export const SALES_APP = "sales";
export const SALES_NAME = "Sales";

export const SHAPES = {
  customer: CUSTOMER.shape,
  employee: EMPLOYEE.shape,
  deal: "sales.deal",
  note: "sales.deal_note",
  step: "sales.next_step",
  stage: "sales.stage",
  target: "sales.target",
  commission: "sales.commission",
} as const;

export type Shape = (typeof SHAPES)[keyof typeof SHAPES];

/** The six stages every pipeline starts with: name, order, chance, what it counts as. */
export const STANDARD_STAGES: [string, string, string, string][] = [
  ["New", "1", "10", "Open"],
  ["Qualified", "2", "30", "Open"],
  ["Proposal", "3", "50", "Open"],
  ["Quoted", "4", "70", "Open"],
  ["Won", "5", "100", "Won"],
  ["Lost", "6", "0", "Lost"],
];

export const WHY_LOST = ["Price", "Timing", "Went elsewhere", "Went quiet", "Not a fit", "Other"];

const customers = CUSTOMER.extend({
  provides: "requires",
  group: "People",
  fields: [...CUSTOMER.cols("customer_id", "account_name", "first_name", "last_name", "email", "phone", "status")],
});

const employees = EMPLOYEE.extend({
  provides: "requires",
  group: "People",
  startsAt: { status: "Active" },
  fields: [
    ...EMPLOYEE.cols("emp_no", "full_name", "email", "status"),
    field("commission_rate", "number", "Commission %", {
      hint: "What they earn on a deal they win, as a percentage of its value. Blank means no commission.",
    }),
  ],
});

const dates = { group: "Dates" };
const deals: TableDecl = {
  name: "Deals",
  shape: SHAPES.deal,
  provides: "owns",
  group: "Sales",
  key: "deal_no",
  display: "title",
  opened: "opened_on",
  headline: ["stage", "value"],
  summary: ["title", "customer_id", "stage", "value"],
  stream: "Deal notes",
  startsAt: { stage: "New", recurring: "One-off" },
  startsToday: ["opened_on", "stage_since"],
  startsWithMe: ["owner"],
  links: [
    { column: "customer_id", to: "Customers" },
    { column: "owner", to: "Employees" },
    { column: "stage", to: "Stages" },
  ],
  views: [
    {
      label: "Open",
      where: [
        { column: "stage", op: "is_not", value: "Won" },
        { column: "stage", op: "is_not", value: "Lost" },
      ],
    },
    { label: "Won", where: [{ column: "stage", op: "is", value: "Won" }] },
    { label: "Lost", where: [{ column: "stage", op: "is", value: "Lost" }] },
  ],
  fields: [
    key("deal_no", "Deal no"),
    field("title", "text", "What it's for", { ...req, core: "display" }),
    field("customer_id", "link", "Customer", { ...req, core: "customer" }),
    field("contact", "text", "Who you talk to"),
    field("contact_email", "text", "Their email", {
      hint: "Where “Email them” on the deal writes to. Their reply comes back onto the deal.",
    }),
    field("owner", "link", "Whose", {
      core: "employee",
      hint: "Who is working it. When it's won, it counts toward their commission.",
    }),
    field("value", "money", "Value", {
      core: "value",
      hint: "What it's worth if it's won. For a recurring deal, a year of it.",
    }),
    choice("recurring", undefined, [
      ["One-off", "#6b7280"],
      ["Monthly", "#0369a1"],
      ["Yearly", "#6d28d9"],
    ]),
    field("stage", "link", "Stage", { ...req, core: "stage" }),
    field("chance", "number", "Chance %", {
      hint: "Blank uses the stage's chance. Type one only when this deal is plainly better or worse than its stage.",
    }),
    field("expected_close", "date", "Expected to close", { core: "date" }),
    choice("came_from", undefined, [
      ["Referral"],
      ["Website"],
      ["Repeat customer"],
      ["Walk-in"],
      ["Cold call"],
      ["Advert"],
      ["Other"],
    ]),
    field("opened_on", "date", "Opened", dates),
    field("stage_since", "date", "In this stage since", {
      ...dates,
      hint: "Moved on whenever the stage changes, so “24 days in Proposal” is a fact rather than a feeling.",
    }),
    field("closed_on", "date", "Won or lost on", dates),
    choice(
      "why_lost",
      undefined,
      WHY_LOST.map((w) => [w] as [string]),
      dates,
    ),
    field("quote", "text", "Quote", {
      hint: "The quote made from this deal, in Accounting. When the customer accepts it, the deal is won.",
    }),
  ],
};

const notes: TableDecl = {
  name: "Deal notes",
  shape: SHAPES.note,
  provides: "owns",
  group: "Sales",
  key: "note_no",
  links: [{ column: "deal_no", to: "Deals" }],
  startsToday: ["written_on"],
  startsWithMe: ["author"],
  said: NOTE_SAID,
  fields: [
    ...standardNoteColumns("deal_no", "Deal").map((c, i): FieldDecl => ({
      ...(c as FieldDecl),
      ...(i === 0 ? { core: "key" } : {}),
    })),
    choice("kind", "What it was", [
      ["Note", "#6b7280"],
      ["Call", "#0284c7"],
      ["Meeting", "#6d28d9"],
      ["Email", "#2b6cb0"],
      ["Stage", "#9ca3af"],
    ]),
    field("minutes", "number", "How long (minutes)"),
  ],
};

const steps: TableDecl = {
  name: "Next steps",
  shape: SHAPES.step,
  provides: "owns",
  group: "Sales",
  key: "step_no",
  display: "what",
  opened: "due",
  startsAt: { done: "No" },
  startsToday: ["due"],
  startsWithMe: ["whose"],
  links: [
    { column: "deal_no", to: "Deals" },
    { column: "whose", to: "Employees" },
  ],
  views: [{ label: "Still to do", where: [{ column: "done", op: "is_not", value: "Yes" }] }],
  fields: [
    key("step_no", "Step no"),
    field("deal_no", "link", "Deal", { ...req, core: "deal" }),
    field("what", "text", "What", {
      ...req,
      core: "display",
      hint: "Something somebody can do — “Call Priya about the delivery dates”, not “follow up”.",
    }),
    field("due", "date", "When", { core: "date" }),
    field("due_at", "text", "Time", { hint: "2:00 PM, if it's at a time. Blank means any time that day." }),
    field("whose", "link", "Whose"),
    field("done", "yesno", "Done", { colors: { Yes: "#1a7f4b", No: "#6b7280" } }),
    field("done_on", "date", "Done on"),
  ],
};

const stages: TableDecl = {
  name: "Stages",
  shape: SHAPES.stage,
  provides: "owns",
  group: "Sales",
  reference: true,
  key: "stage",
  display: "stage",
  startsAt: { counts_as: "Open" },
  examples: STANDARD_STAGES.map((s) => [...s]),
  fields: [
    field("stage", "text", "Stage", { core: "key" }),
    field("place", "number", "Order", { hint: "Where it sits on the board, left to right." }),
    field("chance", "number", "Chance %", {
      hint: "How likely a deal at this stage is to be won. The forecast counts each open deal as its value times this.",
    }),
    choice(
      "counts_as",
      "Counts as",
      [
        ["Open", "#0284c7"],
        ["Won", "#1a7f4b"],
        ["Lost", "#6b7280"],
      ],
      { hint: "Open stages are the board's lanes. Keep one Won and one Lost." },
    ),
  ],
};

const targets: TableDecl = {
  name: "Sales targets",
  shape: SHAPES.target,
  provides: "owns",
  group: "Sales",
  key: "target_no",
  links: [{ column: "who", to: "Employees" }],
  fields: [
    key("target_no", "Ref"),
    field("month", "date", "Month", { ...req, hint: "Any day in the month — it's the month that counts." }),
    field("who", "link", "Whose", { hint: "Blank is the whole business's target." }),
    field("amount", "money", "Target", req),
  ],
};

const commissions: TableDecl = {
  name: "Commissions",
  shape: SHAPES.commission,
  provides: "owns",
  group: "Sales",
  key: "comm_no",
  keyFormat: { style: "dated", prefix: "COM" },
  links: [
    { column: "who", to: "Employees" },
    { column: "deal_no", to: "Deals" },
  ],
  fields: [
    key("comm_no", "Ref"),
    field("who", "link", "Who", { ...req, core: "employee" }),
    field("deal_no", "link", "Deal", { core: "deal" }),
    field("won_on", "date", "Won on", { core: "date" }),
    field("amount", "money", "Commission", { ...req, core: "amount" }),
    field("rate", "number", "Rate %"),
    field("note", "text", "Note", { core: "note" }),
    field("paid_on", "text", "Paid on payslip", {
      core: "paid",
      hint: "Written by Payroll when a run pays it. Blank means it's still waiting for the next run.",
    }),
  ],
};

export const SALES_DECL: AppDecl = {
  tables: [customers, employees, deals, notes, steps, stages, targets, commissions],
};
