// The quarterly estimate: the books' profit so far at the accountant's rate, spread over the four payment dates.
import { divRound } from "../../money/forgiving";
import { leadingMicros, microsPlain } from "../../money/leading";
import type { LedgerTotals } from "../shared/statements";
import { sectionOf } from "../shared/statements";
import { type DatedRow, inForce } from "./dated";
import type { Deadline } from "./deadlines";

export interface EstimatePayment {
  n: number;
  due: string;
  done: boolean;
  share: bigint;
}

export interface Estimate {
  profit: bigint;
  rate: string | null;
  rateFrom: string;
  setAside: bigint;
  payments: EstimatePayment[];
  missing: number[];
}

export const profitOf = (t: LedgerTotals): bigint =>
  t.accounts.reduce(
    (s, a) => s + (sectionOf(a.kind) === "Income" ? a.balance : sectionOf(a.kind) === "Expense" ? -a.balance : 0n),
    0n,
  );

const PAYMENT = /estimated\s*tax\s*[-—–]*\s*payment\s*([1-4])/i;

/** Quarters' shares: set aside ÷ 4 rounded for the first three, the rest on the fourth. */
export function shares(setAside: bigint): bigint[] {
  const q = divRound(setAside, 4n);
  return [q, q, q, setAside - 3n * q];
}

export function estimateOf(a: {
  profit: bigint;
  rates: readonly DatedRow[];
  year: number;
  deadlines: readonly Deadline[];
}): Estimate {
  const row = inForce(a.rates, a.year);
  const rate = row ? leadingMicros(row.value) : null;
  const setAside =
    rate === null
      ? 0n
      : (() => {
          const v = divRound(a.profit * rate, 100_000_000n);
          return v > 0n ? v : 0n;
        })();
  const each = shares(setAside);
  const found = new Map<number, Deadline>();
  for (const d of a.deadlines) {
    const m = PAYMENT.exec(d.what);
    if (m && !found.has(Number(m[1]))) found.set(Number(m[1]), d);
  }
  const payments: EstimatePayment[] = [...found.entries()].map(([n, d]) => ({
    n,
    due: d.due.trim(),
    done: d.done.trim().toLowerCase() === "yes",
    share: each[n - 1]!,
  }));
  payments.sort((x, y) => (!x.due ? 1 : !y.due ? -1 : x.due.localeCompare(y.due)));
  const missing = [1, 2, 3, 4].filter((n) => !found.has(n));
  return {
    profit: a.profit,
    rate: rate === null ? null : microsPlain(rate),
    rateFrom: row?.effective.trim() ?? "",
    setAside,
    payments,
    missing,
  };
}

export function missingLine(missing: readonly number[]): string {
  if (!missing.length) return "";
  const list =
    missing.length === 1 ? String(missing[0]) : `${missing.slice(0, -1).join(", ")} and ${missing[missing.length - 1]}`;
  const one = missing.length === 1;
  return `${one ? "Payment" : "Payments"} ${list} of 4 ${one ? "has" : "have"} no row on the calendar to count down to — setting Taxes up puts all four there; add the missing ${one ? "one" : "ones"} to Tax deadlines and the schedule completes itself.`;
}

export function draftsLine(unposted: number, amended: number): string {
  const d =
    unposted === 0
      ? ""
      : unposted === 1
        ? "1 draft entry isn't in the books' figure yet. "
        : `${unposted} draft entries aren't in the books' figure yet. `;
  const m =
    amended === 0
      ? ""
      : amended === 1
        ? "1 entry in the period was amended outside the ledger."
        : `${amended} entries in the period were amended outside the ledger.`;
  return (d + m).trim();
}
