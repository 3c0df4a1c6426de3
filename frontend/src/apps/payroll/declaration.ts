// Payroll's fifteen tables as the shape machinery takes them: columns, kinds, links, totals, views and starting values.
import { DEPARTMENT, EMPLOYEE, TIME_ENTRY } from "../frame/core";
import { choice, field, key, yesno } from "../frame/fields";
import type { AppDecl, FieldDecl, TableDecl } from "../frame/shapes";
import { BRACKET_ROWS, TAX_ROWS } from "./reference";

export const PAYROLL_APP = "payroll";
export const PAYROLL_NAME = "Payroll";

export const SHAPES = {
  employee: EMPLOYEE.shape,
  entry: TIME_ENTRY.shape,
  department: DEPARTMENT.shape,
  schedule: "payroll.schedule",
  deduction: "payroll.deduction",
  plan: "payroll.plan",
  deposit: "payroll.deposit",
  ach: "payroll.ach",
  timeOff: "payroll.time_off",
  position: "payroll.position",
  taxTable: "payroll.tax_table",
  bracket: "payroll.bracket",
  run: "payroll.run",
  slip: "payroll.payslip",
  line: "payroll.slip_line",
} as const;

type Opt = [string, string];
const active = () => yesno("active", undefined, "#1a7f4b", "#6b7280");
const activeView = (label: string) => [{ label, where: [{ column: "active", op: "is", value: "Yes" }] }];

const STATUSES: Opt[] = [
  ["Single", "#0369a1"],
  ["Married filing jointly", "#6d28d9"],
  ["Head of household", "#b45309"],
];
const FREQS: Opt[] = [
  ["Weekly", "#0369a1"],
  ["Biweekly", "#6d28d9"],
  ["Semi-monthly", "#b45309"],
  ["Monthly", "#1a7f4b"],
];
const KINDS: Opt[] = [
  ["Comes off their pay", "#b45309"],
  ["Taxed but not paid", "#0f766e"],
];
const LINE_KINDS: Opt[] = [
  ["Earning", "#1a7f4b"],
  ["Deduction", "#b45309"],
  ["Other deduction", "#b45309"],
  ["Employer tax", "#6d28d9"],
  ["Employer contribution", "#6d28d9"],
  ["Reimbursement", "#0369a1"],
  ["Imputed income", "#0f766e"],
];

/** Columns a deduction and a company plan share. */
const deductionTerms = (): FieldDecl[] => [
  choice("kind", "Which way", KINDS),
  yesno("pre_tax_income", "Before income tax", "#1a7f4b", "#6b7280"),
  yesno("pre_tax_fica", "Before Social Security and Medicare", "#1a7f4b", "#6b7280"),
  yesno("pre_tax_futa", "Before unemployment tax", "#1a7f4b", "#6b7280"),
];
const deductionStarts = {
  kind: "Comes off their pay",
  active: "Yes",
  pre_tax_income: "No",
  pre_tax_fica: "No",
  pre_tax_futa: "No",
};

const employees = EMPLOYEE.extend({
  provides: "requires",
  group: "People",
  startsAt: { status: "Active", pay_basis: "Hourly", ot_exempt: "No", pay_method: "Check" },
  fields: [
    ...EMPLOYEE.cols("emp_no", "full_name", "email", "status"),
    choice(
      "pay_basis",
      "Paid",
      [
        ["Salary", "#2b6cb0"],
        ["Hourly", "#6d28d9"],
      ],
      { hint: "A salary is a fixed amount per pay period; hourly reads the hours recorded in the period." },
    ),
    field("pay_rate", "money", "Pay rate", { hint: "Per hour for hourly people, per pay period for salaried ones." }),
    field("withhold_percent", "number", "Withholding %", {
      hint: "The flat percentage withheld when there is no filing status.",
    }),
    field("employer_percent", "number", "Employer taxes %", {
      hint: "What employing them costs on top of gross, as a percentage.",
    }),
    choice("filing_status", "Filing status", STATUSES, {
      hint: "Set, the run computes Social Security, Medicare and federal income tax from the dated tables; blank keeps the flat percentage.",
    }),
    yesno("ot_exempt", "Exempt from overtime", "#6b7280", "#1a7f4b", {
      hint: "Blank counts as No, because the mistake that costs you is the unpaid premium, not the paid one.",
    }),
    choice(
      "pay_method",
      "Paid by",
      [
        ["Check", "#6b7280"],
        ["Direct deposit", "#1a7f4b"],
      ],
      { hint: "Blank counts as Check — money must never ride a route nobody typed." },
    ),
    field("pto_accrual", "number", "Time off accrues", {
      hint: "Hours added each pay period, or per hour worked; blank means no accrual.",
    }),
    choice(
      "pto_basis",
      "Accrues",
      [
        ["Per period", "#2b6cb0"],
        ["Per hour worked", "#6d28d9"],
      ],
      { hint: "0.04 per hour is roughly one hour off per twenty-five worked." },
    ),
    field("pto_cap", "number", "Carryover cap (hours)", {
      hint: "What a year-end balance may carry over; the screen flags hours above it and never writes the forfeit itself.",
    }),
    choice(
      "worker_type",
      "Worker type",
      [
        ["Employee", "#0369a1"],
        ["Contractor", "#b45309"],
      ],
      { hint: "Blank counts as Employee, because withholding by mistake is refundable and NOT withholding isn't." },
    ),
    field("department", "link", "Department", {
      hint: "Where this person's pay lands when nothing more specific says otherwise.",
    }),
  ],
  links: [{ column: "department", to: "Departments" }],
});

const timeEntries = TIME_ENTRY.extend({
  provides: "requires",
  group: "People",
  startsToday: ["worked_on"],
  startsWithMe: ["who"],
  fields: [
    ...TIME_ENTRY.cols("entry_no", "worked_on", "who", "hours"),
    TIME_ENTRY.col("ticket_no", { hint: "The CRM ticket this time was spent on, when there is one." }),
    TIME_ENTRY.col("department", {
      hint: "What these hours were spent on; blank falls back to the person's own department.",
    }),
    TIME_ENTRY.col("what"),
    TIME_ENTRY.col("billable", { hint: "Whether the time goes on a customer's invoice — nothing to do with pay." }),
    TIME_ENTRY.col("pay_code", {
      colors: { Worked: "#0369a1", Vacation: "#1a7f4b", Holiday: "#6d28d9", Sick: "#b45309", Unpaid: "#6b7280" },
    }),
    TIME_ENTRY.col("approved", { colors: { Approved: "#1a7f4b", Rejected: "#b03030" } }),
    TIME_ENTRY.col("source", { hint: "The system that sent these hours; blank means typed here." }),
    TIME_ENTRY.col("source_ref", {
      hint: "What the sending system calls this record; stops the same shift arriving twice.",
    }),
    TIME_ENTRY.col("clock_in", {
      group: "Clock",
      hint: "The moment with its time zone; blank for hours entered as a number.",
    }),
    TIME_ENTRY.col("clock_out", { group: "Clock", hint: "Blank while still clocked in." }),
    TIME_ENTRY.col("in_where", { group: "Clock", hint: "Latitude and longitude joined by a comma." }),
    TIME_ENTRY.col("out_where", { group: "Clock", hint: "Latitude and longitude joined by a comma." }),
    TIME_ENTRY.col("in_accuracy", { group: "Clock" }),
    TIME_ENTRY.col("out_accuracy", { group: "Clock" }),
  ],
  links: [
    { column: "who", to: "Employees" },
    { column: "department", to: "Departments" },
  ],
});

const departments = DEPARTMENT.extend({
  provides: "owns",
  group: "Payroll",
  startsAt: { kind: "Department", status: "Active" },
  views: [{ label: "Open", where: [{ column: "status", op: "is", value: "Active" }] }],
  fields: [
    ...DEPARTMENT.cols("dept_no", "name"),
    choice(
      "kind",
      "What it is",
      [
        ["Department", "#2b6cb0"],
        ["Job", "#6d28d9"],
      ],
      { hint: "Only the grouping of the labor report treats them differently." },
    ),
    DEPARTMENT.col("status"),
    field("expense_account", "text", "Wages post to", {
      hint: "An account number of the chart; the run's journal entry splits wages along it.",
    }),
    field("note", "text"),
  ],
});

const schedules: TableDecl = {
  name: "Pay schedules",
  shape: SHAPES.schedule,
  provides: "owns",
  group: "Payroll",
  key: "schedule_no",
  display: "name",
  startsAt: { frequency: "Biweekly", pay_lag: "5", workweek_start: "Sunday", active: "Yes" },
  views: [{ label: "In use", where: [{ column: "active", op: "is", value: "Yes" }] }],
  fields: [
    key("schedule_no", "Ref"),
    field("name", "text", "Name", { required: true, core: "display" }),
    choice("frequency", "Frequency", FREQS, {
      required: true,
      hint: "Semi-monthly means the 15th and the last day of the month.",
    }),
    field("anchor", "date", "A period end you know", {
      required: true,
      hint: "Every other period is counted from it.",
    }),
    field("pay_lag", "number", "Days until payday", {
      hint: "From the period end to the money going out; a payday on a weekend moves back to Friday.",
    }),
    choice(
      "workweek_start",
      "Workweek starts",
      [
        ["Sunday", "#0369a1"],
        ["Monday", "#6d28d9"],
      ],
      { hint: "Blank counts as Sunday." },
    ),
    field("notes", "text"),
    active(),
  ],
};

const deductions: TableDecl = {
  name: "Deductions",
  shape: SHAPES.deduction,
  provides: "owns",
  group: "Payroll",
  key: "deduction_no",
  display: "code",
  startsAt: deductionStarts,
  views: activeView("Running now"),
  fields: [
    key("deduction_no", "Ref"),
    field("emp_no", "link", "Employee", { required: true, core: "employee" }),
    field("plan", "link", "Company plan", {
      hint: "Set, the classification, tax treatment, ceiling and match come from the plan; blank for anything about one person only.",
    }),
    {
      ...deductionTerms()[0]!,
      hint: "Taxed but not paid is imputed value: it raises taxable wages and never the bank transfer.",
    },
    field("code", "text", "What it is", {
      required: true,
      hint: "Prints on the payslip and becomes a register column.",
    }),
    ...deductionTerms().slice(1),
    field("amount", "money", "Amount each period", {
      hint: "A fixed amount; one or the other with the percent, never both.",
    }),
    field("percent", "number", "Or a percent of gross", { hint: "Of gross pay, not of the reduced taxable figure." }),
    field("annual_limit", "money", "Stop after", {
      hint: "A ceiling for the year; the run that would pass it takes only what is left; blank means no limit.",
    }),
    field("employer_match", "number", "You match", {
      hint: "A percentage of what they put in (50 adds half as much again); the employer's cost.",
    }),
    field("liability_account", "link", "Owed to", { hint: "The account the money sits in until handed over." }),
    active(),
    field("starts_on", "date", "From"),
    field("ends_on", "date", "Until"),
    field("note", "text"),
  ],
  links: [
    { column: "emp_no", to: "Employees" },
    { column: "plan", to: "Benefit plans" },
  ],
};

const plans: TableDecl = {
  name: "Benefit plans",
  shape: SHAPES.plan,
  provides: "owns",
  group: "Payroll",
  key: "plan_no",
  display: "code",
  startsAt: deductionStarts,
  views: activeView("Running now"),
  fields: [
    key("plan_no", "Ref"),
    field("code", "text", "What it is", {
      required: true,
      hint: "The word that prints on every payslip, heads the register column and carries the year-to-date behind the ceiling, so once a payslip has it, it stops being editable.",
    }),
    ...deductionTerms(),
    field("amount", "money", "Amount each period", {
      hint: "What it costs somebody on this plan unless their own row says otherwise.",
    }),
    field("percent", "number", "Or a percent of gross"),
    field("annual_limit", "money", "Stop after", { hint: "A ceiling for the year, per person." }),
    field("employer_match", "number", "You match"),
    field("liability_account", "link", "Owed to"),
    active(),
    field("note", "text"),
  ],
};

const deposits: TableDecl = {
  name: "Deposit accounts",
  shape: SHAPES.deposit,
  provides: "owns",
  group: "Payroll",
  key: "deposit_no",
  display: "deposit_no",
  startsAt: { account_type: "Checking", active: "Yes" },
  views: [{ label: "In use", where: [{ column: "active", op: "is", value: "Yes" }] }],
  fields: [
    key("deposit_no", "Ref"),
    field("emp_no", "link", "Employee", { required: true, core: "employee" }),
    field("routing", "sensitive", "Routing number", {
      required: true,
      hint: "Nine digits; the bank file refuses one that fails the checksum, by name.",
    }),
    field("account", "sensitive", "Account number", { required: true }),
    choice(
      "account_type",
      "Type",
      [
        ["Checking", "#0369a1"],
        ["Savings", "#6d28d9"],
      ],
      { required: true },
    ),
    field("fixed_amount", "money", "Fixed amount", {
      hint: "For a split: this much to this account every payday; blank takes whatever is left (exactly one blank row per person).",
    }),
    active(),
  ],
  links: [{ column: "emp_no", to: "Employees" }],
};

const ach: TableDecl = {
  name: "ACH settings",
  shape: SHAPES.ach,
  provides: "owns",
  group: "Payroll",
  key: "ach_no",
  display: "bank_name",
  fields: [
    key("ach_no", "Ref"),
    field("company_name", "text", "Company name", {
      required: true,
      hint: "As the bank knows it; sixteen characters of it print on every employee's statement.",
    }),
    field("company_id", "sensitive", "Company ID", {
      required: true,
      hint: "Ten characters, usually a 1 followed by the EIN.",
    }),
    field("bank_name", "text", "Bank", { required: true }),
    field("bank_routing", "text", "Bank routing number", {
      required: true,
      hint: "The file's destination and originating institution both come from it.",
    }),
    field("notes", "text"),
  ],
};

const timeOff: TableDecl = {
  name: "Time off",
  shape: SHAPES.timeOff,
  provides: "owns",
  group: "Payroll",
  key: "toff_no",
  display: "toff_no",
  opened: "on",
  startsToday: ["on"],
  startsAt: { kind: "Taken" },
  fields: [
    key("toff_no", "Ref"),
    field("emp_no", "link", "Employee", { required: true, core: "employee" }),
    field("on", "date", "When", { required: true }),
    choice(
      "kind",
      "What happened",
      [
        ["Accrued", "#1a7f4b"],
        ["Taken", "#b45309"],
      ],
      {
        required: true,
        hint: "Accrued adds to the balance; Taken comes off it, also a year-end forfeit with a note saying so.",
      },
    ),
    field("hours", "number", undefined, { required: true, hint: "Always positive — the kind carries the direction." }),
    field("note", "text"),
  ],
  links: [{ column: "emp_no", to: "Employees" }],
};

const positions: TableDecl = {
  name: "Positions",
  shape: SHAPES.position,
  provides: "owns",
  group: "Payroll",
  key: "pos_no",
  display: "pos_no",
  fields: [
    key("pos_no", "Ref"),
    field("entry", "text", "Shift", { required: true, hint: "The shift's reference on Time entries." }),
    field("who", "link", "Who", { core: "employee" }),
    field("at", "text", "When", { required: true, hint: "The moment with its time zone." }),
    field("lat", "number", "Latitude", { required: true }),
    field("lon", "number", "Longitude", { required: true }),
    field("accuracy", "number", "Accuracy (m)"),
    field("source", "text", "Came from"),
  ],
  links: [{ column: "who", to: "Employees" }],
};

const taxTables: TableDecl = {
  name: "Payroll tax tables",
  shape: SHAPES.taxTable,
  provides: "owns",
  group: "Payroll",
  reference: true,
  key: "table_no",
  display: "tax",
  views: [{ label: "This year's", where: [{ column: "effective", op: "within_days", value: "370" }] }],
  fields: [
    key("table_no", "Ref"),
    field("tax", "text", "Tax", { required: true, hint: "As the payslip line says it; the run keys on this word." }),
    field("rate", "number", "Rate %", { required: true }),
    field("annual_cap", "money", "Annual wage base", {
      hint: "The year's wages the tax stops at; blank means every dollar.",
    }),
    field("annual_floor", "money", "Starts above", {
      hint: "The year-to-date wages the tax begins after; blank means from the first dollar.",
    }),
    choice(
      "paid_by",
      "Paid by",
      [
        ["Employee", "#b45309"],
        ["Employer", "#6d28d9"],
        ["Both", "#0369a1"],
      ],
      { required: true, hint: "Both makes two lines." },
    ),
    field("effective", "date", "For pay dates from", {
      required: true,
      hint: "The figures are annual, and a row from last year does not answer for this one.",
    }),
    field("notes", "text"),
  ],
  examples: TAX_ROWS,
};

const brackets: TableDecl = {
  name: "Withholding brackets",
  shape: SHAPES.bracket,
  provides: "owns",
  group: "Payroll",
  reference: true,
  key: "bracket_no",
  display: "filing_status",
  fields: [
    key("bracket_no", "Ref"),
    choice("filing_status", "Filing status", STATUSES, { required: true }),
    field("annual_over", "money", "Annual wages over", {
      required: true,
      hint: "The bracket's lower edge, annualized (one row per bracket line).",
    }),
    field("base_amount", "money", "Base tax", { hint: "The flat amount the bracket starts from." }),
    field("rate", "number", "Rate %", { required: true, hint: "The rate on the excess." }),
    field("effective", "date", "For pay dates from", { required: true }),
    field("notes", "text"),
  ],
  examples: BRACKET_ROWS,
};

const rollup = (column: string, field: string, kind?: string) => ({
  column,
  from: "Payslip lines",
  via: "slip_no",
  op: "sum",
  field,
  ...(kind ? { where: [{ column: "kind", op: "is", value: kind }] } : {}),
});
const runRollup = (column: string, field: string) => ({ column, from: "Payslips", via: "run_no", op: "sum", field });

const runs: TableDecl = {
  name: "Pay runs",
  shape: SHAPES.run,
  provides: "owns",
  group: "Payroll",
  key: "run_no",
  display: "run_no",
  opened: "pay_date",
  keyFormat: { style: "dated", prefix: "RUN" },
  startsToday: ["pay_date"],
  startsAt: { state: "Draft" },
  views: [{ label: "Not yet posted", where: [{ column: "posted_as", op: "blank", value: "" }] }],
  fields: [
    key("run_no", "Run no"),
    field("period_start", "date", "From", { required: true }),
    field("period_end", "date", "To", { required: true }),
    field("pay_date", "date", "Pay date", {
      required: true,
      core: "date",
      hint: "The ledger entry is dated this day.",
    }),
    choice(
      "state",
      "State",
      [
        ["Draft", "#6b7280"],
        ["Approved", "#1a7f4b"],
        ["Voided", "#be123c"],
      ],
      { core: "state" },
    ),
    field("total_gross", "money", "Gross"),
    field("total_withheld", "money", "Withheld"),
    field("total_employer", "money", "Employer taxes"),
    field("total_reimbursed", "money", "Reimbursements"),
    field("total_deducted", "money", "Other deductions"),
    field("total_benefit", "money", "Employer contributions"),
    field("total_to_plans", "money", "Owed to plans and courts"),
    field("total_net", "money", "Net pay"),
    field("total_due", "money", "Owed to agencies"),
    field("posted_as", "text", "Posted as", {
      core: "posted",
      hint: "The journal entry raised for this run; blank means not in the books.",
    }),
    field("schedule_no", "link", "Schedule", { hint: "Blank means ad-hoc dates." }),
    choice("frequency", "Frequency", FREQS, { hint: "Copied from the schedule when the run is made, and kept." }),
    field("tax_tables", "text", "Tables used", {
      hint: "The effective dates of the tax-table rows the run computed from, stamped when it was made; blank means every slip ran in flat mode.",
    }),
    field("reversed_as", "text", "Reversed as", { hint: "The mirror entry that took the run back out of the books." }),
  ],
  links: [{ column: "schedule_no", to: "Pay schedules" }],
  rollups: [
    runRollup("total_gross", "gross"),
    runRollup("total_withheld", "withholding"),
    runRollup("total_employer", "employer_tax"),
    runRollup("total_reimbursed", "reimbursed"),
    runRollup("total_deducted", "deducted"),
    runRollup("total_benefit", "employer_benefit"),
    runRollup("total_net", "net"),
  ],
  derived: [
    { column: "total_due", op: "sum", field: "total_withheld", field2: "total_employer" },
    { column: "total_to_plans", op: "sum", field: "total_deducted", field2: "total_benefit" },
  ],
};

const slips: TableDecl = {
  name: "Payslips",
  shape: SHAPES.slip,
  provides: "owns",
  group: "Payroll",
  key: "slip_no",
  itemize: { table: "Payslip lines", via: "slip_no", label: "Lines", add: "Add a line" },
  fields: [
    key("slip_no", "Slip no"),
    field("run_no", "link", "Pay run", { required: true, core: "run" }),
    field("emp_no", "link", "Employee", { required: true, core: "employee" }),
    field("hours", "number", undefined, { hint: "Blank for salaried people." }),
    field("gross", "money", undefined, { hint: "Nobody types it." }),
    field("withholding", "money"),
    field("employer_tax", "money", "Employer taxes", { hint: "Never part of the person's pay." }),
    field("fit_wages", "money", "Taxable — income tax", {
      hint: "Gross plus imputed income, less the deductions taken before income tax.",
    }),
    field("fica_wages", "money", "Taxable — Social Security and Medicare", { hint: "The same sum by FICA's rules." }),
    field("futa_wages", "money", "Taxable — unemployment"),
    field("deducted", "money", "Other deductions", { hint: "Everything taken out that is not tax." }),
    field("taken", "money", "Taken out", { hint: "Tax withheld plus everything else taken out." }),
    field("employer_benefit", "money", "Employer contributions"),
    field("imputed", "money", "Imputed income"),
    field("reimbursed", "money", "Reimbursements", { hint: "Reaches the bank account with the pay, but is not pay." }),
    field("total_pay", "money", "Total pay", { hint: "Gross plus reimbursements." }),
    field("net", "money", undefined, { hint: "Total pay less what was taken out." }),
    field("note", "text"),
  ],
  links: [
    { column: "run_no", to: "Pay runs" },
    { column: "emp_no", to: "Employees" },
  ],
  rollups: [
    rollup("hours", "hours", "Earning"),
    rollup("gross", "amount", "Earning"),
    rollup("withholding", "amount", "Deduction"),
    rollup("employer_tax", "amount", "Employer tax"),
    rollup("reimbursed", "amount", "Reimbursement"),
    rollup("deducted", "amount", "Other deduction"),
    rollup("employer_benefit", "amount", "Employer contribution"),
    rollup("imputed", "amount", "Imputed income"),
  ],
  derived: [
    { column: "total_pay", op: "sum", field: "gross", field2: "reimbursed" },
    { column: "taken", op: "sum", field: "withholding", field2: "deducted" },
    { column: "net", op: "difference", field: "total_pay", field2: "taken" },
  ],
};

const lines: TableDecl = {
  name: "Payslip lines",
  shape: SHAPES.line,
  provides: "owns",
  group: "Payroll",
  key: "line_no",
  display: "code",
  startsAt: { kind: "Earning" },
  fields: [
    key("line_no", "Line no"),
    field("slip_no", "link", "Payslip", { required: true, core: "slip" }),
    choice("kind", "What it is", LINE_KINDS, { required: true }),
    field("code", "text", "Code", {
      required: true,
      hint: "Regular, Overtime, Bonus, Withholding, 401(k), Health premium … the W-2 and the 941 sort by these words.",
    }),
    field("hours", "number", undefined, { hint: "For hourly earning lines." }),
    field("rate", "money", undefined, { hint: "Per hour, for hourly earning lines." }),
    field("amount", "money", undefined, { required: true, core: "total" }),
    field("note", "text"),
    field("department", "link", "Department or job", {
      hint: "What this line's money is charged to; set from the hours when the run is built. Deduction and employer-tax lines leave it blank.",
    }),
  ],
  links: [
    { column: "slip_no", to: "Payslips" },
    { column: "department", to: "Departments" },
  ],
};

/** The tables in the order of their shape ids. */
export const PAYROLL_DECL: AppDecl = {
  tables: [
    employees,
    timeEntries,
    departments,
    schedules,
    deductions,
    plans,
    deposits,
    ach,
    timeOff,
    positions,
    taxTables,
    brackets,
    runs,
    slips,
    lines,
  ],
};

/** The bound declared table of a shape, in a (renamed) declaration of the same order. */
export function declOf(d: AppDecl, shape: string): TableDecl | undefined {
  return d.tables[PAYROLL_DECL.tables.findIndex((t) => t.shape === shape)];
}
