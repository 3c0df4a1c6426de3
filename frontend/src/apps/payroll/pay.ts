// A person's pay for a gross: deductions against plans, the three taxable bases, taxes, net, and working back from a take-home.
import { type Micro, bigMax, bigMin, percentOf, sum } from "./decimal";
import { type Bases, type TaxContext, type TaxPerson, type Taxed, type YtdWages, taxesFor } from "./taxes";

export interface Flags {
  fit: boolean;
  fica: boolean;
  futa: boolean;
}

export interface Deduction {
  code: string;
  imputed: boolean;
  flags: Flags;
  amount: bigint;
  percent: Micro;
  limit: bigint;
  match: Micro;
  account: string;
  active: boolean;
  from: string;
  until: string;
  /** The plan it follows, "" for one person's own. */
  plan: string;
}

export type Plan = Omit<Deduction, "from" | "until" | "plan"> & { key: string };

export type Resolved = { ok: true; deduction: Deduction } | { ok: false; why: string };

export function resolveDeduction(d: Deduction, plans: readonly Plan[]): Resolved {
  if (!d.plan.trim()) return { ok: true, deduction: d };
  const p = plans.find((x) => x.key === d.plan.trim());
  if (!p) return { ok: false, why: `The plan this follows (${d.plan.trim()}) isn't in the workspace any more.` };
  const own = d.amount > 0n || d.percent > 0n;
  return {
    ok: true,
    deduction: {
      ...d,
      code: p.code,
      imputed: p.imputed,
      flags: p.flags,
      limit: p.limit,
      match: p.match,
      account: p.account,
      amount: own ? d.amount : p.amount,
      percent: own ? d.percent : p.percent,
      active: d.active && p.active,
    },
  };
}

export interface Applied {
  code: string;
  imputed: boolean;
  flags: Flags;
  amount: bigint;
  match: bigint;
  account: string;
}

const liveOn = (d: Deduction, date: string) => d.active && !(d.from && date < d.from) && !(d.until && date > d.until);

export function appliedDeductions(
  ds: readonly Deduction[],
  gross: bigint,
  payDate: string,
  ytdByCode: ReadonlyMap<string, bigint>,
): Applied[] {
  const out: Applied[] = [];
  for (const d of ds) {
    if (!liveOn(d, payDate)) continue;
    let amount = d.percent > 0n ? percentOf(gross, d.percent) : d.amount;
    if (d.limit > 0n) amount = bigMin(amount, bigMax(0n, d.limit - (ytdByCode.get(d.code) ?? 0n)));
    if (amount <= 0n) continue;
    out.push({
      code: d.code,
      imputed: d.imputed,
      flags: d.flags,
      amount,
      match: d.match > 0n ? percentOf(amount, d.match) : 0n,
      account: d.account,
    });
  }
  return out;
}

/** Imputed income raises the bases it is flagged for; a pre-tax deduction lowers them. */
export function taxableBases(
  gross: bigint,
  adjustments: readonly Pick<Applied, "imputed" | "flags" | "amount">[],
): Bases {
  const b = { fit: gross, fica: gross, futa: gross };
  for (const a of adjustments) {
    const by = a.imputed ? a.amount : -a.amount;
    if (a.flags.fit) b.fit += by;
    if (a.flags.fica) b.fica += by;
    if (a.flags.futa) b.futa += by;
  }
  return { fit: bigMax(0n, b.fit), fica: bigMax(0n, b.fica), futa: bigMax(0n, b.futa) };
}

export interface PayContext {
  deductions: readonly Deduction[];
  payDate: string;
  ytdByCode: ReadonlyMap<string, bigint>;
  ytdWages: YtdWages;
  person: TaxPerson;
  taxes: TaxContext;
  reimbursed?: bigint;
}

export interface Pay {
  gross: bigint;
  reimbursed: bigint;
  applied: Applied[];
  bases: Bases;
  taxed: Taxed;
  deducted: bigint;
  taken: bigint;
  net: bigint;
}

export function payFor(gross: bigint, c: PayContext): Pay {
  const applied = appliedDeductions(c.deductions, gross, c.payDate, c.ytdByCode);
  const bases = taxableBases(gross, applied);
  const taxed = taxesFor(bases, c.ytdWages, c.person, c.taxes);
  const deducted = sum(applied.filter((a) => !a.imputed).map((a) => a.amount));
  const taken = taxed.withholding + deducted;
  const reimbursed = c.reimbursed ?? 0n;
  return { gross, reimbursed, applied, bases, taxed, deducted, taken, net: gross + reimbursed - taken };
}

export const NEGATIVE_NET =
  "Their deductions and tax come to more than this pay period covers, so the net would be negative. Which deduction gives way is a decision with rules behind it — priority order, and the cap on what can be taken from disposable earnings — so payroll won't guess. Reduce or pause one on their record, then build the run again.";

export const negativeNet = (gross: bigint, reimbursed: bigint, taken: bigint): string =>
  gross + reimbursed - taken < 0n ? NEGATIVE_NET : "";

const TOP = 100_000_000n;

export type TakeHome = { gross: bigint; net: bigint; exact: boolean; pay: Pay; answer: string } | { why: string };

/** The smallest gross whose net reaches the target. `money` shows cents; `big` shows the 1,000,000 ceiling. */
export function grossForTakeHome(
  target: bigint,
  c: PayContext,
  money: (cents: bigint) => string,
  big: string,
): TakeHome {
  if (target <= 0n) return { why: "Give a take-home figure above nothing." };
  const top = payFor(TOP, c);
  if (top.net < target)
    return {
      why: `Even ${big} of gross only takes home ${money(top.net)}. Something is holding their net down — a fixed deduction bigger than the pay, or one taking a share of everything. Look at what comes off them before grossing up.`,
    };
  let low = 0n;
  let high = TOP;
  while (low < high) {
    const mid = (low + high) / 2n;
    if (payFor(mid, c).net >= target) high = mid;
    else low = mid + 1n;
  }
  const pay = payFor(low, c);
  const exact = pay.net === target;
  const answer = exact
    ? `${money(low)} gross takes home exactly ${money(target)}.`
    : `${money(low)} gross is the closest that doesn't leave them short — it takes home ${money(pay.net)}, which is ${money(pay.net - target)} over. No gross hits ${money(target)} to the cent: the tax and the deductions move in steps, and the target falls between two of them.`;
  return { gross: low, net: pay.net, exact, pay, answer };
}
