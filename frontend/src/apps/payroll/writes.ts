// The rows creating a run writes: the run, one payslip per person, its itemized lines and the time-off rows.
import { centsText } from "../../money/cents";
import { type Micro, microText, timesMicro } from "./decimal";
import type { Applied, Flags } from "./pay";
import type { Draft, PreviewRow } from "./build";

type Row = Record<string, string>;

/** A three-digit (or longer) count: 001, 999, 1000. */
export const seq = (n: number, width: number): string => String(n).padStart(width, "0");

const cents = (c: bigint) => centsText(c);
const hoursText = (h: Micro) => (h === 0n ? "" : microText(h));

const listOf = (f: Flags, words: [string, string, string]) =>
  [f.fit ? words[0] : "", f.fica ? words[1] : "", f.futa ? words[2] : ""].filter(Boolean).join(", ");

export function appliedNote(a: Applied): string {
  if (a.imputed) {
    const l = listOf(a.flags, ["income tax", "Social Security and Medicare", "unemployment tax"]);
    return l ? `Taxed for ${l} — no money changes hands` : "Recorded, and taxed for nothing";
  }
  const l = listOf(a.flags, ["before income tax", "before FICA", "before unemployment tax"]);
  return l ? `Taken ${l}` : "Taken after tax";
}

export interface RunWrites {
  run: Row;
  slips: Row[];
  lines: Row[];
  timeOff: Row[];
  /** Each commission paid, with the payslip that pays it. */
  paid: { rid: number; payslip: string }[];
}

export function runWrites(key: string, d: Draft, payDate: string, rows: readonly PreviewRow[]): RunWrites {
  const run: Row = {
    run_no: key,
    period_start: d.from,
    period_end: d.to,
    pay_date: payDate,
    state: "Draft",
    schedule_no: d.schedule?.key ?? "",
    frequency: d.schedule?.frequency ?? "",
    tax_tables: rows.find((r) => r.stamp)?.stamp ?? "",
  };
  const slips: Row[] = [];
  const lines: Row[] = [];
  const timeOff: Row[] = [];
  const paid: { rid: number; payslip: string }[] = [];
  let pto = 0;
  rows.forEach((r, i) => {
    const slip = `${key}-${seq(i + 1, 3)}`;
    for (const c of r.commissions ?? []) paid.push({ rid: c.rid, payslip: slip });
    const deducted = r.applied.filter((a) => !a.imputed).reduce((s, a) => s + a.amount, 0n);
    slips.push({
      slip_no: slip,
      run_no: key,
      emp_no: r.key,
      hours: hoursText(r.hours),
      gross: cents(r.gross),
      fit_wages: cents(r.bases.fit),
      fica_wages: cents(r.bases.fica),
      futa_wages: cents(r.bases.futa),
      deducted: cents(deducted),
      taken: cents(r.withholding + deducted),
      employer_benefit: cents(r.applied.reduce((s, a) => s + a.match, 0n)),
      imputed: cents(r.applied.filter((a) => a.imputed).reduce((s, a) => s + a.amount, 0n)),
      reimbursed: "0.00",
      total_pay: cents(r.gross),
      withholding: cents(r.withholding),
      employer_tax: cents(r.employer),
      net: cents(r.net),
    });
    let n = 0;
    const line = (v: Row) => lines.push({ line_no: `${slip}-L${++n}`, slip_no: slip, ...v });
    for (const e of r.earnings) {
      if (e.cents === 0n && e.hours === 0n) continue;
      const priced = r.rate > 0n && e.hours > 0n;
      const rate = e.code === "Overtime" ? timesMicro(r.rate, 1_500_000n) : r.rate;
      line({
        kind: "Earning",
        code: e.code,
        ...(priced ? { hours: microText(e.hours), rate: cents(rate) } : {}),
        amount: cents(e.cents),
        department: e.department,
      });
    }
    for (const a of r.applied) {
      line({
        kind: a.imputed ? "Imputed income" : "Other deduction",
        code: a.code,
        amount: cents(a.amount),
        note: appliedNote(a),
      });
      if (!a.imputed && a.match > 0n)
        line({
          kind: "Employer contribution",
          code: `${a.code} — employer`,
          amount: cents(a.match),
          note: "Paid by the employer on top. Not part of their pay and not withheld from it.",
        });
    }
    if (r.lines) for (const t of r.lines) line({ kind: t.kind, code: t.code, amount: cents(t.amount), note: t.note });
    else {
      if (r.withholding > 0n) line({ kind: "Deduction", code: "Withholding", amount: cents(r.withholding) });
      if (r.employer > 0n) line({ kind: "Employer tax", code: "Employer taxes", amount: cents(r.employer) });
    }
    const toff = (v: Row) => timeOff.push({ toff_no: `${key}-PTO-${seq(++pto, 2)}`, emp_no: r.key, on: payDate, ...v });
    if (r.accrual > 0n) toff({ kind: "Accrued", hours: microText(r.accrual), note: `Accrued by ${key}` });
    for (const l of r.leaveTaken)
      toff({ kind: "Taken", hours: microText(l.hours), note: `${l.code} on the timesheet, paid by ${key}` });
  });
  return { run, slips, lines, timeOff, paid };
}
