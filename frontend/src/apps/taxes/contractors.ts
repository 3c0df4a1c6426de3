// The 1099 worksheet: what each vendor and contractor was paid in a calendar year, against the reporting figure.
import { centsGrouped } from "../../money/cents";
import { leadingCents } from "../../money/leading";
import { type DatedRow, inForce } from "./dated";

export interface Vendor {
  key: string;
  name: string;
  gets1099: string;
}

export interface Paid {
  key: string;
  name: string;
  amount: bigint;
  payments: number;
  payroll: boolean;
}

export interface Contractors {
  threshold: bigint | null;
  /** The threshold row's date, "" for an undated one. */
  thresholdFrom: string;
  toFile: Paid[];
  under: Paid[];
  unmarked: Paid[];
  skipped: string[];
}

export interface ContractorInputs {
  year: number;
  thresholds: readonly DatedRow[];
  vendors: readonly Vendor[];
  vendorsTable: string;
  expenses: readonly { date: string; vendor: string; total: string }[];
  payments: readonly { date: string; direction: string; settles: string; amount: string }[];
  bills: readonly { key: string; vendor: string }[];
  /** Contractors paid through payroll: their gross for the year. */
  people: readonly { key: string; name: string; gross: bigint; slips: number }[];
}

const byAmount = (a: Paid, b: Paid) =>
  a.amount === b.amount ? a.name.localeCompare(b.name) : a.amount > b.amount ? -1 : 1;

export function contractorsOf(a: ContractorInputs): Contractors {
  const row = inForce(a.thresholds, a.year);
  const threshold = row ? leadingCents(row.value) : null;
  const year = String(a.year);
  const vendors = new Map(a.vendors.map((v) => [v.key.trim(), v]));
  const paid = new Map<string, Paid>();
  const skipped: string[] = [];
  const credit = (vkey: string, amount: bigint, what: string) => {
    const v = vendors.get(vkey);
    if (!v) {
      skipped.push(`${what} — names a vendor (${vkey}) that isn't in ${a.vendorsTable}`);
      return;
    }
    const p = paid.get(vkey) ?? { key: vkey, name: v.name.trim() || vkey, amount: 0n, payments: 0, payroll: false };
    p.amount += amount;
    p.payments++;
    paid.set(vkey, p);
  };
  for (const e of a.expenses) {
    const vkey = e.vendor.trim();
    if (!vkey) continue;
    const d = e.date.trim();
    if (!d) {
      skipped.push(
        `an expense to ${vendors.get(vkey)?.name.trim() || vkey} has no date, so it can't be placed in a year`,
      );
      continue;
    }
    if (d.slice(0, 4) !== year) continue;
    credit(vkey, leadingCents(e.total), `an expense on ${d}`);
  }
  const bills = new Map(a.bills.map((b) => [b.key.trim(), b.vendor.trim()]));
  for (const p of a.payments) {
    const d = p.date.trim();
    if (p.direction.trim().toLowerCase() !== "paid" || d.slice(0, 4) !== year) continue;
    const key = p.settles.trim();
    const vkey = bills.get(key);
    if (vkey === undefined) {
      skipped.push(`a payment on ${d} settles ${key || "nothing"}, which isn't a bill anyone has`);
      continue;
    }
    credit(vkey, leadingCents(p.amount), `the payment settling ${key}`);
  }
  const toFile: Paid[] = [];
  const under: Paid[] = [];
  const unmarked: Paid[] = [];
  for (const p of paid.values()) {
    const marked = (vendors.get(p.key)?.gets1099 ?? "").trim().toLowerCase() === "yes";
    const over = threshold !== null && p.amount >= threshold;
    if (marked) (over ? toFile : under).push(p);
    else if (over) unmarked.push(p);
  }
  for (const c of a.people) {
    if (c.gross === 0n) continue;
    const p: Paid = { key: c.key, name: c.name || c.key, amount: c.gross, payments: c.slips, payroll: true };
    (threshold !== null && p.amount >= threshold ? toFile : under).push(p);
  }
  toFile.sort(byAmount);
  under.sort(byAmount);
  unmarked.sort(byAmount);
  return { threshold, thresholdFrom: row?.effective.trim() ?? "", toFile, under, unmarked, skipped };
}

export const thresholdLine = (c: Contractors, year: number): string =>
  c.threshold === null
    ? `No threshold row answers for ${year} — add one to 1099 thresholds and the standings appear.`
    : `The reporting figure for ${year} payments: ${centsGrouped(c.threshold)} — a dated row, yours and your accountant's to correct.`;

export const unmarkedLine = (p: Paid, year: number): string =>
  `${p.name} was paid ${centsGrouped(p.amount)} in ${year} — over the figure, but not marked as a 1099 vendor. Worth asking; the flag lives on their vendor record.`;

const s = (n: number) => (n === 1 ? "" : "s");
export const underHead = (c: Contractors): string =>
  `${c.under.length} more 1099 vendor${s(c.under.length)} paid this year, ${c.threshold === null ? "with no figure to compare against" : "under the figure"}`;
export const underLine = (p: Paid): string =>
  `${p.name} — ${centsGrouped(p.amount)} across ${p.payments} payment${s(p.payments)}${p.payroll ? " (paid through payroll runs)" : ""}`;
