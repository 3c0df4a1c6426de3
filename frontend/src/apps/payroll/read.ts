// Payroll rows read into what the pay arithmetic takes: people, deductions, plans, tax rows and brackets.
import type { Values } from "../frame/records";
import { type Micro, micro, runCents, tableCents } from "./decimal";
import type { Deduction, Flags, Plan } from "./pay";
import type { Bracket, TaxRow } from "./taxes";

const t = (v: Values, c: string) => (v[c] ?? "").trim();
const readsYes = (s: string) => s.trim().toLowerCase() === "yes";

export interface Person {
  key: string;
  name: string;
  salaried: boolean;
  rateCents: bigint;
  withholdPercent: Micro;
  employerPercent: Micro;
  otExempt: boolean;
  filingStatus: string;
  payMethod: string;
  accrual: Micro;
  perHour: boolean;
  cap: Micro;
  contractor: boolean;
  department: string;
  basis: string;
}

export function readPerson(v: Values): Person {
  const basis = t(v, "pay_basis");
  return {
    key: t(v, "emp_no"),
    name: t(v, "full_name") || t(v, "emp_no"),
    basis,
    salaried: /salar/i.test(basis),
    rateCents: runCents(v["pay_rate"]),
    withholdPercent: micro(v["withhold_percent"]),
    employerPercent: micro(v["employer_percent"]),
    otExempt: readsYes(v["ot_exempt"] ?? ""),
    filingStatus: t(v, "filing_status"),
    payMethod: t(v, "pay_method"),
    accrual: micro(v["pto_accrual"]),
    perHour: /hour/i.test(v["pto_basis"] ?? ""),
    cap: micro(v["pto_cap"]),
    contractor: t(v, "worker_type").toLowerCase() === "contractor",
    department: t(v, "department"),
  };
}

export const hasPaySetUp = (p: Person): boolean =>
  p.rateCents > 0n || !!p.basis || !!p.filingStatus || p.withholdPercent > 0n || p.contractor;

/** Active unless it says otherwise: blank or yes. */
const activeOf = (s: string) => !s.trim() || readsYes(s);

const flagsOf = (v: Values): Flags => ({
  fit: readsYes(v["pre_tax_income"] ?? ""),
  fica: readsYes(v["pre_tax_fica"] ?? ""),
  futa: readsYes(v["pre_tax_futa"] ?? ""),
});

/** A Deductions row, read when it has an employee and a code or a plan. */
export function readDeduction(v: Values): (Deduction & { emp: string }) | null {
  const emp = t(v, "emp_no");
  if (!emp || !(t(v, "code") || t(v, "plan"))) return null;
  return {
    emp,
    code: t(v, "code"),
    imputed: /not paid/i.test(v["kind"] ?? ""),
    flags: flagsOf(v),
    amount: runCents(v["amount"]),
    percent: micro(v["percent"]),
    limit: runCents(v["annual_limit"]),
    match: micro(v["employer_match"]),
    account: t(v, "liability_account"),
    active: activeOf(v["active"] ?? ""),
    from: t(v, "starts_on"),
    until: t(v, "ends_on"),
    plan: t(v, "plan"),
  };
}

export function readPlan(v: Values): Plan | null {
  const key = t(v, "plan_no");
  const code = t(v, "code");
  if (!key || !code) return null;
  return {
    key,
    code,
    imputed: /not paid/i.test(v["kind"] ?? ""),
    flags: flagsOf(v),
    amount: tableCents(v["amount"]),
    percent: micro(v["percent"]),
    limit: tableCents(v["annual_limit"]),
    match: micro(v["employer_match"]),
    account: t(v, "liability_account"),
    active: activeOf(v["active"] ?? ""),
  };
}

export function readTaxRow(v: Values): TaxRow {
  const by = t(v, "paid_by").toLowerCase();
  return {
    tax: t(v, "tax"),
    rate: micro(v["rate"]),
    cap: tableCents(v["annual_cap"]),
    floor: tableCents(v["annual_floor"]),
    paidBy: by === "employer" ? "Employer" : by === "employee" ? "Employee" : "Both",
    effective: t(v, "effective"),
  };
}

export function readBracket(v: Values): Bracket | null {
  const status = t(v, "filing_status");
  if (!status) return null;
  return {
    status,
    over: tableCents(v["annual_over"]),
    base: tableCents(v["base_amount"]),
    rate: micro(v["rate"]),
    effective: t(v, "effective"),
  };
}

/** Rows of a page as column → text. */
export function rowsOf(columns: readonly string[], rows: readonly (readonly unknown[])[]): Values[] {
  return rows.map((r) => Object.fromEntries(columns.map((c, i) => [c, String(r[i] ?? "")])));
}
