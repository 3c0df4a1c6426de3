// The cash basis: which accounts hold cash, the inputs the adjustment needs, and the adjustment of accrual totals.
import { api } from "../../../api";
import type { DatasetInfo } from "../../../base/table";
import { paidCents } from "../../../money/forgiving";
import { type AccountTotal, type LedgerTotals, detailFrom } from "./ledger";
import { cellOf, readRows } from "./pages";
import { type BindingsAnswer, type ChartSpec, type LedgerSpec, tableBoundAs, shapeRoleColumn } from "./specs";

const CASH_WORDS = ["bank", "cash", "checking", "chequing", "savings", "money market"];

/** An asset whose name says it holds money. */
export function isCashAccount(type: string, name: string): boolean {
  const n = name.toLowerCase();
  return type.toLowerCase().includes("asset") && CASH_WORDS.some((w) => n.includes(w));
}

export type BasisKey = "cash" | "accrual";
export const basisKey = (basis: string): BasisKey => (basis === "cash" ? "cash" : "accrual");
export const basisWords = (basis: string): string => (basis === "cash" ? "Cash basis" : "Accrual basis");

export interface Posting {
  entry: string;
  account: string;
  kind: string;
  date: string;
  debit: bigint;
  credit: bigint;
}

/** Money that arrived for a posted entry; a refund is negative. */
export interface Receipt {
  entry: string;
  amount: bigint;
}

export interface CashInputs {
  postings: Posting[];
  receipts: Receipt[];
  receivable: string;
  payable: string;
  cash: string[];
  from: string;
}

const ACCOUNTS_CAP = 5_000;
const ROWS_CAP = 100_000;

export interface GatherArgs {
  bindings: BindingsAnswer | null;
  spec: LedgerSpec | null;
  chart: ChartSpec | null;
  tables: DatasetInfo[];
  from: string;
  to: string;
  /** Shape ids of the document tables whose payments count. */
  documents: string[];
  receivable: string;
  payable: string;
}

/** What the adjustment needs, read from the workspace; null when the ledger or its tables are not there. */
export async function gatherCashInputs(a: GatherArgs): Promise<CashInputs | null> {
  if (!a.spec || !a.chart) return null;
  const open = (name: string) => (name ? a.tables.find((t) => t.name === name) : undefined);
  const accounts = open(a.chart.accounts);
  const payName = tableBoundAs(a.bindings, "acct.payment");
  const payments = open(payName);
  if (!accounts || !payments) return null;

  const acct = await readRows(accounts, ACCOUNTS_CAP);
  const cash = acct.rows
    .filter((r) => isCashAccount(cellOf(acct, r, a.chart!.account_type), cellOf(acct, r, a.chart!.account_name)))
    .map((r) => cellOf(acct, r, a.chart!.account_key).trim())
    .filter((k) => k !== "");

  const detail = detailFrom(await api.ledgerDetail(a.spec, a.chart, "", a.to, 1_000_000));
  const postings: Posting[] = [];
  for (const acc of detail)
    for (const r of acc.rows)
      postings.push({
        entry: r.entry,
        account: acc.account,
        kind: acc.kind,
        date: r.date,
        debit: r.debit,
        credit: r.credit,
      });

  const posted = new Map<string, string>();
  for (const shape of a.documents) {
    const t = open(tableBoundAs(a.bindings, shape));
    const key = shapeRoleColumn(a.bindings, shape, "key");
    const entry = shapeRoleColumn(a.bindings, shape, "posted");
    if (!t || !key || !entry) continue;
    const docs = await readRows(t, ROWS_CAP);
    for (const r of docs.rows) {
      const k = cellOf(docs, r, key).trim();
      const e = cellOf(docs, r, entry).trim();
      if (k && e) posted.set(k, e);
    }
  }

  const P = "acct.payment";
  const settles = shapeRoleColumn(a.bindings, P, "settles") || "settles";
  const total = shapeRoleColumn(a.bindings, P, "total") || "amount";
  const dateCol = shapeRoleColumn(a.bindings, P, "date") || "paid_on";
  const pays = await readRows(payments, ROWS_CAP);
  const receipts: Receipt[] = [];
  for (const r of pays.rows) {
    const date = cellOf(pays, r, dateCol).trim();
    if (date === "" || (a.from && date < a.from) || (a.to && date > a.to)) continue;
    const entry = posted.get(cellOf(pays, r, settles).trim());
    if (!entry) continue;
    const amount = paidCents(cellOf(pays, r, total)) ?? 0n;
    if (amount !== 0n) receipts.push({ entry, amount });
  }
  return { postings, receipts, receivable: a.receivable, payable: a.payable, cash, from: a.from };
}

const isIncome = (kind: string) => kind.toLowerCase().includes("income");
const isExpense = (kind: string) => kind.toLowerCase().includes("expense");
/** A posting signed for its account's kind: income counts credit − debit, everything else debit − credit. */
export const signedOf = (p: Posting) => (isIncome(p.kind) ? p.credit - p.debit : p.debit - p.credit);
const abs = (v: bigint) => (v < 0n ? -v : v);

/**
 * The amount shared in proportion to the weights, in whole units: each takes the whole part
 * of its share, and what is left goes one unit each to the largest remainders (ties to the earlier).
 */
export function largestRemainder(weights: bigint[], amount: bigint): bigint[] {
  const sum = weights.reduce((a, w) => a + w, 0n);
  if (sum <= 0n) return weights.map(() => 0n);
  const neg = amount < 0n;
  const a = abs(amount);
  const shares = weights.map((w) => (w * a) / sum);
  const rems = weights.map((w, i) => ({ i, r: (w * a) % sum }));
  let left = a - shares.reduce((x, s) => x + s, 0n);
  rems.sort((x, y) => (x.r === y.r ? x.i - y.i : x.r > y.r ? -1 : 1));
  for (const { i } of rems) {
    if (left <= 0n) break;
    shares[i]! += 1n;
    left -= 1n;
  }
  return neg ? shares.map((s) => -s) : shares;
}

export interface CashTotals {
  totals: LedgerTotals;
  untraced: bigint;
  untracedAccounts: number;
}

/** Accrual totals in, cash totals out: what was earned or owed but not paid comes out, what was paid goes in. */
export function cashBasis(totals: LedgerTotals, inputs: CashInputs): CashTotals {
  const balances = new Map<string, bigint>(totals.accounts.map((a) => [a.account, a.balance]));
  const controls = new Set([inputs.receivable, inputs.payable].filter((x) => x !== ""));
  const cash = new Set(inputs.cash);
  const byEntry = new Map<string, Posting[]>();
  for (const p of inputs.postings) {
    const list = byEntry.get(p.entry);
    if (list) list.push(p);
    else byEntry.set(p.entry, [p]);
  }
  const touches = (entry: string) => (byEntry.get(entry) ?? []).some((p) => controls.has(p.account));
  const hasCash = (entry: string) => (byEntry.get(entry) ?? []).some((p) => cash.has(p.account));
  const adjust = (account: string, by: bigint) => balances.set(account, (balances.get(account) ?? 0n) + by);

  let untraced = 0n;
  const untracedSet = new Set<string>();
  for (const p of inputs.postings) {
    if (!(isIncome(p.kind) || isExpense(p.kind))) continue;
    if (inputs.from !== "" && p.date < inputs.from) continue;
    const s = signedOf(p);
    if (touches(p.entry)) adjust(p.account, -s);
    else if (!hasCash(p.entry) && s !== 0n) {
      untraced += abs(s);
      untracedSet.add(p.account);
    }
  }
  for (const r of inputs.receipts) {
    const lines = (byEntry.get(r.entry) ?? []).filter((p) => !controls.has(p.account));
    // A refund is spread by its size and its shares negated, so it takes back what the payment brought.
    const shares = largestRemainder(
      lines.map((p) => abs(signedOf(p))),
      abs(r.amount),
    );
    lines.forEach((p, i) => {
      if (!(isIncome(p.kind) || isExpense(p.kind))) return;
      let share = shares[i]!;
      if (signedOf(p) < 0n) share = -share;
      if (r.amount < 0n) share = -share;
      adjust(p.account, share);
    });
  }
  const accounts: AccountTotal[] = totals.accounts.map((a) => ({
    ...a,
    balance: balances.get(a.account) ?? a.balance,
  }));
  return { totals: { ...totals, accounts }, untraced, untracedAccounts: untracedSet.size };
}
