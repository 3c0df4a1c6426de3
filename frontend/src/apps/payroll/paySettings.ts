// The pay settings a person's dialog edits, their checks while typing, and the warnings a run would give.
import { micro, microText } from "./decimal";
import type { Person } from "./read";

export interface PayField {
  column: string;
  label: string;
  kind: "choice" | "money" | "percent" | "hours" | "department";
  options?: string[];
  blank?: string;
}

export const PAY_FIELDS: PayField[] = [
  {
    column: "worker_type",
    label: "Worker type",
    kind: "choice",
    options: ["Employee", "Contractor"],
    blank: "Not set — treated as an employee",
  },
  { column: "pay_basis", label: "Paid", kind: "choice", options: ["Salary", "Hourly"], blank: "Not set — paid hourly" },
  {
    column: "pay_rate",
    label: "Pay rate",
    kind: "money",
    blank: "Per hour for hourly people, per pay period for salaried ones. Zero means every run skips them.",
  },
  {
    column: "ot_exempt",
    label: "Exempt from overtime",
    kind: "choice",
    options: ["No", "Yes"],
    blank: "Not set — the premium gets paid",
  },
  {
    column: "filing_status",
    label: "Filing status",
    kind: "choice",
    options: ["Single", "Married filing jointly", "Head of household"],
    blank: "Not set — the flat percentage below",
  },
  {
    column: "withhold_percent",
    label: "Withholding",
    kind: "percent",
    blank: "Only used when there's no filing status.",
  },
  { column: "employer_percent", label: "Employer taxes", kind: "percent" },
  {
    column: "pay_method",
    label: "Paid by",
    kind: "choice",
    options: ["Check", "Direct deposit"],
    blank: "Not set — paid by check",
  },
  { column: "department", label: "Department", kind: "department" },
  { column: "pto_accrual", label: "Time off earned", kind: "hours" },
  {
    column: "pto_basis",
    label: "Earned",
    kind: "choice",
    options: ["Per period", "Per hour worked"],
    blank: "Not set",
  },
  {
    column: "pto_cap",
    label: "Carryover cap",
    kind: "hours",
    blank: "Hours they can carry past year end. Zero means no cap.",
  },
];

/** Why a typed value can't be kept, or "". */
export function fieldCheck(f: PayField, value: string): string {
  const v = value.trim();
  if (!v) return "";
  if (f.kind === "money" || f.kind === "percent" || f.kind === "hours") {
    const t = v.replace(/[$,]/g, "");
    if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t)) return "That isn't a number.";
    const n = micro(t);
    if (n < 0n) return "It can't be less than zero.";
    if (f.kind === "percent" && n > 100_000_000n) return "A percentage can't be over 100.";
    return "";
  }
  if (f.kind === "choice" && !(f.options ?? []).includes(v)) return `Pick one of: ${(f.options ?? []).join(", ")}.`;
  return "";
}

export interface Warning {
  level: "stop" | "watch";
  text: string;
}

export function payWarnings(p: Person, hasDeposit: boolean): Warning[] {
  const out: Warning[] = [];
  if (p.rateCents <= 0n)
    out.push({
      level: "stop",
      text: /salar/i.test(p.basis)
        ? "No salary set — a run will skip them entirely."
        : "No hourly rate set — a run will skip them entirely.",
    });
  if (p.payMethod === "Direct deposit" && !hasDeposit)
    out.push({
      level: "watch",
      text: "Marked for direct deposit with no account on file — they'll fall out of the bank file and need a check.",
    });
  if (!p.contractor && !p.filingStatus) {
    const pct = microText(p.withholdPercent);
    out.push({
      level: "watch",
      text:
        p.withholdPercent > 0n
          ? `No filing status, so tax is a flat ${pct}% rather than from the tables.`
          : "No filing status and no flat rate — nothing will be withheld from their pay.",
    });
  }
  return out;
}

export function payLabel(p: Person): string {
  if (p.contractor) return "Contractor";
  if (p.salaried) return "Salary, per period";
  return `Hourly${p.otExempt ? " · no overtime" : ""}`;
}

export function taxLabel(p: Person): string {
  if (p.contractor) return "None — 1099";
  if (p.filingStatus) return `Tables · ${p.filingStatus}`;
  const pct = microText(p.withholdPercent);
  return p.withholdPercent > 0n ? `Flat ${pct}%` : "Nothing withheld";
}

/** The columns whose trimmed value changed, for one `set_cells`. */
export function changedFields(before: Record<string, string>, after: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const f of PAY_FIELDS)
    if (f.column in after && (after[f.column] ?? "").trim() !== (before[f.column] ?? "").trim())
      out[f.column] = (after[f.column] ?? "").trim();
  return out;
}
