// A person's deductions in the pay settings dialog: the presets, how each running one reads, moving one
// onto a plan, and the checks on "Add" with the row it writes.
import { centsGrouped, centsText } from "../../money/cents";
import { microText, runCents } from "./decimal";
import type { Deduction, Flags, Plan } from "./pay";

export interface Preset {
  label: string;
  imputed: boolean;
  fit: boolean;
  fica: boolean;
  futa: boolean;
  note: string;
}

const p = (label: string, imputed: boolean, fit: boolean, fica: boolean, futa: boolean, note: string): Preset => ({
  label,
  imputed,
  fit,
  fica,
  futa,
  note,
});

export const PRESETS: Preset[] = [
  p(
    "Health premium (Section 125)",
    false,
    true,
    true,
    true,
    "A cafeteria plan premium is out of income tax and out of FICA.",
  ),
  p(
    "HSA (through the cafeteria plan)",
    false,
    true,
    true,
    true,
    "Same treatment as the premium, so long as it goes through the plan.",
  ),
  p(
    "401(k) — traditional",
    false,
    true,
    false,
    false,
    "Out of income tax, but Social Security and Medicare are still charged on it. This is the one people get wrong.",
  ),
  p("401(k) — Roth", false, false, false, false, "Taken after tax, which is the whole point of a Roth."),
  p(
    "Garnishment or child support",
    false,
    false,
    false,
    false,
    "Comes out of pay after tax, and is owed to a court rather than to you.",
  ),
  p("Union dues, or anything else after tax", false, false, false, false, "Reduces take-home and nothing else."),
  p(
    "S-corp shareholder health premium",
    true,
    true,
    false,
    false,
    "For a more-than-2% shareholder: it's income-tax wages, but not Social Security or Medicare wages.",
  ),
  p(
    "Group term life over the limit",
    true,
    true,
    true,
    false,
    "Cover above the tax-free limit is taxable for income tax and FICA.",
  ),
  p(
    "Personal use of a company car",
    true,
    true,
    true,
    true,
    "Taxable everywhere unless you have chosen not to withhold income tax on it.",
  ),
];

export interface DeductionDraft {
  /** A plan key, or "" for a person's own. */
  plan: string;
  preset: string;
  code: string;
  amount: string;
  percent: string;
  match: string;
}

const positive = (t: string) => /^(\d+\.?\d*|\.\d+)$/.test(t) && Number(t) > 0;

/** Why "Add" can't write it, or "". */
export function deductionRefusal(d: DeductionDraft, plans: readonly Plan[]): string {
  const amount = d.amount.replace(/[$,\s]/g, "");
  const percent = d.percent.replace(/[%\s]/g, "");
  const plan = plans.find((x) => x.key === d.plan);
  if (!plan) {
    if (!d.code.trim()) return "Give it a name — it prints on their payslip and sorts the register.";
    if (!amount && !percent) return "How much — an amount each period, or a percentage of gross?";
  } else if (!amount && !percent) {
    return plan.amount <= 0n && plan.percent <= 0n
      ? `${plan.code} has no amount on it, so this would take nothing. Put one on the plan, or name one here just for them.`
      : "";
  }
  if (amount && percent) return "One or the other: a fixed amount, or a percentage. Not both.";
  if (amount && !positive(amount)) return "That isn't an amount.";
  if (percent && !positive(percent)) return "That isn't a percentage.";
  if (percent && Number(percent) > 100) return "A deduction can't be more than all of their pay.";
  return "";
}

/** The Deductions row "Add" writes, and what it says. */
export function deductionRow(
  key: string,
  emp: string,
  d: DeductionDraft,
  plans: readonly Plan[],
): { row: Record<string, string>; said: string } {
  const amount = d.amount.replace(/[$,\s]/g, "");
  const cents = amount ? centsText(runCents(amount)) : "";
  const percent = d.percent.replace(/[%\s]/g, "");
  const plan = plans.find((x) => x.key === d.plan);
  if (plan)
    return {
      row: { deduction_no: key, emp_no: emp, plan: plan.key, amount: cents, percent, active: "Yes" },
      said: `${plan.code} added, following the company plan. Change the plan and it changes for everyone on it.`,
    };
  const pre = PRESETS.find((x) => x.label === d.preset) ?? PRESETS[5]!;
  const yn = (b: boolean) => (b ? "Yes" : "No");
  return {
    row: {
      deduction_no: key,
      emp_no: emp,
      code: d.code.trim(),
      pre_tax_income: yn(pre.fit),
      pre_tax_fica: yn(pre.fica),
      pre_tax_futa: yn(pre.futa),
      kind: pre.imputed ? "Taxed but not paid" : "Comes off their pay",
      amount: cents,
      percent,
      employer_match: pre.imputed ? "" : d.match.trim(),
      active: "Yes",
    },
    said: `${d.code.trim()} added. It comes off from the next run you build.`,
  };
}

/** The preset whose treatment this is, else "Custom". */
export function treatmentLabel(imputed: boolean, f: Flags): string {
  return (
    PRESETS.find((x) => x.imputed === imputed && x.fit === f.fit && x.fica === f.fica && x.futa === f.futa)?.label ??
    "Custom"
  );
}

/** A running deduction's line: `raw` as stored, `d` with its plan's terms filled in. */
export function deductionLine(raw: Deduction, d: Deduction): string {
  const own = raw.plan.trim() !== "" && (raw.amount > 0n || raw.percent > 0n);
  const size = d.percent > 0n ? `${microText(d.percent)}% of gross` : centsGrouped(d.amount);
  return [
    `${raw.plan.trim() ? "company plan · " : ""}${treatmentLabel(d.imputed, d.flags)}${d.imputed ? " · taxed, not paid" : ""}`,
    size,
    own ? "theirs, not the plan's" : "",
    d.limit > 0n ? `stops at ${centsGrouped(d.limit)}` : "",
    d.match > 0n ? `you match ${microText(d.match)}%` : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

/** Why a person's own deduction can't move onto this plan, or "". */
export function planMoveRefusal(code: string, plan: Plan, takenThisYear: boolean): string {
  if (!takenThisYear || code.trim() === plan.code.trim()) return "";
  return `They've already had ${code.trim()} taken this year. Moving them onto a plan that calls it "${plan.code.trim()}" would start their annual limit again from nothing and put a second column in the register beside the first. Put them on it at the start of next year, or use a plan whose name matches what their payslips already say.`;
}

/** The cells moving a person's own deduction onto a plan writes, and what it says. */
export function planMove(d: Deduction, plan: Plan): { cells: Record<string, string>; said: string } {
  const own = d.amount > 0n || d.percent > 0n;
  const differs = d.amount !== plan.amount || d.percent !== plan.percent;
  const cells: Record<string, string> =
    own && differs ? { plan: plan.key } : { plan: plan.key, amount: "", percent: "" };
  const same = d.code.trim() === plan.code.trim();
  return {
    cells,
    said: same
      ? `Now following ${plan.code.trim()}. Their year-to-date carries over — it's the same word on the payslip.`
      : `Now following ${plan.code.trim()}, from the next run you build.`,
  };
}

export const NO_PLAN_COLUMN =
  "This workspace's Deductions table has no plan column yet — run the payroll setup again to add it.";
