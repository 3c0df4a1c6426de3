// Payroll taxes from the dated tables: choosing the rows, wage-base taxes, federal income tax, and a person's taxes.
import { type Micro, bigMax, bigMin, divRoundCents, microText, noteMoney, percentOf, sum } from "./decimal";

export interface TaxRow {
  tax: string;
  rate: Micro;
  cap: bigint;
  floor: bigint;
  paidBy: "Employee" | "Employer" | "Both";
  effective: string;
}

export interface Bracket {
  status: string;
  over: bigint;
  base: bigint;
  rate: Micro;
  effective: string;
}

export interface TaxLine {
  kind: "Deduction" | "Employer tax";
  code: string;
  amount: bigint;
  note: string;
}

export interface Bases {
  fit: bigint;
  fica: bigint;
  futa: bigint;
}

/** Year-to-date taxable wages: FICA's count for the wage-base rows, unemployment's for the unemployment rows. */
export interface YtdWages {
  fica: bigint;
  futa: bigint;
}

/** A row about unemployment tax is charged on the unemployment base. */
export const isUnemployment = (tax: string): boolean => /futa|unemployment/i.test(tax);

export interface Chosen {
  rows: TaxRow[];
  refusal: string;
  stamp: string;
}

export function chooseTaxRows(all: readonly TaxRow[], payDate: string): Chosen {
  const latest = new Map<string, TaxRow>();
  for (const r of all) {
    if (!r.tax.trim() || r.rate <= 0n || !r.effective || r.effective > payDate) continue;
    const had = latest.get(r.tax);
    if (!had || r.effective > had.effective) latest.set(r.tax, r);
  }
  const rows = [...latest.values()];
  if (rows.length === 0)
    return {
      rows: [],
      stamp: "",
      refusal: `No tax table row covers ${payDate} — the tables are rows in Payroll tax tables, and typing the year's figures is the fix.`,
    };
  const year = payDate.slice(0, 4);
  const stale = rows.filter((r) => r.effective.slice(0, 4) < year);
  if (stale.length)
    return {
      rows: [],
      stamp: "",
      refusal: `The ${year} figures aren't in the tables yet (${stale.map((r) => r.tax).join(", ")} still carry ${stale[0]!.effective.slice(0, 4)} rows). Refusing beats quietly computing last year's tax — add the ${year} rows to Payroll tax tables (the same figures, dated ${year}-01-01, if nothing changed) and run it again.`,
    };
  const stamp = [...new Set(rows.map((r) => r.effective))].sort().join(" · ");
  return { rows, stamp, refusal: "" };
}

/** The wage-base taxes of one period, each row on its own base and its own year-to-date. */
export function tableTaxes(bases: Bases, ytd: YtdWages, rows: readonly TaxRow[]): TaxLine[] {
  const out: TaxLine[] = [];
  for (const r of rows) {
    const futa = isUnemployment(r.tax);
    const base = futa ? bases.futa : bases.fica;
    const used = futa ? ytd.futa : ytd.fica;
    const rate = `${microText(r.rate)}%`;
    let taxable = base;
    let working = `${rate} of ${noteMoney(base)}`;
    let reached = false;
    if (r.cap > 0n) {
      const room = bigMax(0n, r.cap - used);
      taxable = bigMin(base, room);
      const cap = noteMoney(r.cap);
      if (taxable <= 0n) {
        reached = true;
        working = `the ${cap} base was reached earlier this year (${noteMoney(used)} used) — nothing more until January`;
      } else if (taxable < base)
        working = `${rate} of the ${noteMoney(taxable)} left under the ${cap} base (${noteMoney(used)} already used)`;
      else working = `${rate} of ${noteMoney(base)} — ${noteMoney(used)} of the ${cap} base used before this run`;
    }
    if (r.floor > 0n) {
      const before = bigMax(0n, used - r.floor);
      const after = bigMax(0n, used + base - r.floor);
      taxable = bigMin(taxable, after - before);
      if (taxable <= 0n) continue;
      working = `${rate} of the ${noteMoney(taxable)} above the ${noteMoney(r.floor)} year-to-date threshold`;
    }
    const amount = bigMax(0n, percentOf(taxable, r.rate));
    if (amount === 0n && !reached) continue;
    const note = amount > 0n ? `${working} = ${noteMoney(amount)} · table dated ${r.effective}` : working;
    if (r.paidBy !== "Employer") out.push({ kind: "Deduction", code: r.tax, amount, note });
    if (r.paidBy !== "Employee")
      out.push({ kind: "Employer tax", code: r.paidBy === "Both" ? `${r.tax} (employer)` : r.tax, amount, note });
  }
  return out;
}

const FIT = "Federal income tax";

/** Federal income tax by the annualized brackets of one filing status, or null when nothing covers it. */
export function federalIncomeTax(
  fitBase: bigint,
  periods: number,
  status: string,
  brackets: readonly Bracket[],
  payDate: string,
): TaxLine | null {
  if (periods <= 0 || !status.trim()) return null;
  const year = payDate.slice(0, 4);
  const rows = brackets
    .filter(
      (b) => b.status === status.trim() && b.effective && b.effective <= payDate && b.effective.slice(0, 4) === year,
    )
    .sort((a, b) => (a.over === b.over ? 0 : a.over < b.over ? -1 : 1));
  if (rows.length === 0) return null;
  const n = BigInt(periods);
  const annual = fitBase * n;
  const head = `Annualized ${noteMoney(annual)} over ${periods} periods`;
  const line = (amount: bigint, note: string): TaxLine => ({ kind: "Deduction", code: FIT, amount, note });
  if (annual <= rows[0]!.over)
    return line(0n, `${head} sits under the first bracket (${noteMoney(rows[0]!.over)}) — nothing to withhold`);
  let at = 0;
  rows.forEach((r, i) => {
    if (r.over < annual) at = i;
  });
  const b = rows[at]!;
  if (b.rate === 0n) {
    const next = rows[at + 1];
    return line(
      0n,
      `${head} sits in the 0% band${next ? ` (up to ${noteMoney(next.over)})` : ""} — nothing to withhold · brackets dated ${b.effective}`,
    );
  }
  const yearly = b.base + percentOf(annual - b.over, b.rate);
  const amount = bigMax(0n, divRoundCents(yearly, n));
  return line(
    amount,
    `${head} — ${noteMoney(b.base)} plus ${microText(b.rate)}% of the excess over ${noteMoney(b.over)}, brought back to the period = ${noteMoney(amount)} · brackets dated ${b.effective}`,
  );
}

export interface TaxPerson {
  withholdPercent: Micro;
  employerPercent: Micro;
  filingStatus: string;
  contractor: boolean;
}

export interface TaxContext {
  rows: readonly TaxRow[];
  brackets: readonly Bracket[];
  payDate: string;
  periods: number;
  frequency: string;
}

export interface Taxed {
  withholding: bigint;
  employer: bigint;
  /** Only in tables mode. */
  lines?: TaxLine[];
}

export function taxesFor(bases: Bases, ytd: YtdWages, p: TaxPerson, c: TaxContext): Taxed {
  if (p.contractor) return { withholding: 0n, employer: 0n, lines: [] };
  if (!p.filingStatus.trim())
    return { withholding: percentOf(bases.fit, p.withholdPercent), employer: percentOf(bases.fica, p.employerPercent) };
  const lines = tableTaxes(bases, ytd, c.rows);
  const fit = federalIncomeTax(bases.fit, c.periods, p.filingStatus, c.brackets, c.payDate);
  if (fit) lines.push(fit);
  else {
    const flat = percentOf(bases.fit, p.withholdPercent);
    if (flat > 0n) {
      const pct = microText(p.withholdPercent);
      const note = c.frequency.trim()
        ? `your flat ${pct}% — no ${p.filingStatus.trim()} bracket rows cover ${c.payDate}. Pub 15-T's annual percentage method fills Withholding brackets`
        : `your flat ${pct}% — the brackets need a pay frequency, and this run has ad-hoc dates`;
      lines.push({ kind: "Deduction", code: FIT, amount: flat, note });
    }
  }
  return {
    withholding: sum(lines.filter((l) => l.kind === "Deduction").map((l) => l.amount)),
    employer: sum(lines.filter((l) => l.kind === "Employer tax").map((l) => l.amount)),
    lines,
  };
}
