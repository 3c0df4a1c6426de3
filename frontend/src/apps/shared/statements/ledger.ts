// The ledger's answers as the statements read them: account totals and general-ledger rows, in whole cents.
import type { Amendment } from "../../../api/answers";

export interface AccountTotal {
  account: string;
  name: string;
  /** The account type: "Income", "Expense", "Asset", "Liability", "Equity", else unclassified. */
  kind: string;
  parent: string;
  /** Cents, positive on the account's normal side. */
  balance: bigint;
}

export type { Amendment } from "../../../api/answers";

export interface LedgerTotals {
  accounts: AccountTotal[];
  amended: Amendment[];
  unposted: number;
}

export interface LedgerRow {
  entry: string;
  date: string;
  memo: string;
  source: string;
  debit: bigint;
  credit: bigint;
  running: bigint;
}

export interface LedgerAccount {
  account: string;
  name: string;
  kind: string;
  opening: bigint;
  rows: LedgerRow[];
  closing: bigint;
}

const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
/** Whole cents from the answer's integers (or their text); anything else is 0. */
export function centsFrom(v: unknown): bigint {
  if (typeof v === "bigint") return v;
  if (typeof v === "number" && Number.isSafeInteger(v)) return BigInt(v);
  if (typeof v === "string" && /^-?\d+$/.test(v.trim())) return BigInt(v.trim());
  return 0n;
}
const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x) => typeof x === "object" && x !== null) : [];

/** `ledger_report`'s answer as totals. */
export function totalsFrom(answer: unknown): LedgerTotals {
  const a = (answer ?? {}) as Record<string, unknown>;
  return {
    accounts: list(a.accounts).map((x) => ({
      account: text(x.account),
      name: text(x.name),
      kind: text(x.kind),
      parent: text(x.parent),
      balance: centsFrom(x.balance),
    })),
    amended: list(a.amended).map((x) => ({ entry: text(x.entry), note: text(x.note), date: text(x.date) })),
    unposted: typeof a.unposted === "number" ? a.unposted : 0,
  };
}

/** `ledger_detail`'s answer as accounts with their rows. */
export function detailFrom(answer: unknown): LedgerAccount[] {
  return list(answer).map((x) => ({
    account: text(x.account),
    name: text(x.name),
    kind: text(x.kind),
    opening: centsFrom(x.opening),
    closing: centsFrom(x.closing),
    rows: list(x.rows).map((r) => ({
      entry: text(r.entry),
      date: text(r.date),
      memo: text(r.memo),
      source: text(r.source),
      debit: centsFrom(r.debit),
      credit: centsFrom(r.credit),
      running: centsFrom(r.running),
    })),
  }));
}

export type Section = "Income" | "Expense" | "Asset" | "Liability" | "Equity" | "Unclassified";
const SECTIONS: Section[] = ["Income", "Expense", "Asset", "Liability", "Equity"];

export function sectionOf(kind: string): Section {
  const k = kind.trim().toLowerCase();
  return SECTIONS.find((s) => s.toLowerCase() === k) ?? "Unclassified";
}
