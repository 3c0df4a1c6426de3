// Profit and loss and the balance sheet from account totals, with sub-accounts rolled up under their parents.
import { centsGrouped } from "../../../money/forgiving";
import { type AccountTotal, type LedgerTotals, type Section, sectionOf } from "./ledger";

export interface StatementLine {
  label: string;
  value?: bigint;
  value2?: bigint;
  depth?: number;
  heading?: boolean;
  total?: boolean;
  subtotal?: boolean;
  /** A warning line. */
  note?: boolean;
}

const byNumber = (a: AccountTotal, b: AccountTotal) => (a.account < b.account ? -1 : a.account > b.account ? 1 : 0);

/** The lines of one section's accounts: kept accounts under their parents, a total after each family, a note on loops. */
export function rollUp(accounts: AccountTotal[]): StatementLine[] {
  const sorted = [...accounts].sort(byNumber);
  const known = new Map(sorted.map((a) => [a.account, a]));
  const parent = new Map<string, string>();
  for (const a of sorted) {
    const p = a.parent.trim();
    if (p !== "" && p !== a.account && known.has(p)) parent.set(a.account, p);
  }
  // A chain that leads back into itself is cut where it first does.
  const broken = new Set<string>();
  for (const a of sorted) {
    const walked = new Set<string>([a.account]);
    for (let at = a.account; parent.has(at);) {
      const up = parent.get(at)!;
      if (walked.has(up)) {
        parent.delete(at);
        broken.add(at);
        break;
      }
      walked.add(up);
      at = up;
    }
  }
  const children = new Map<string, AccountTotal[]>();
  const tops: AccountTotal[] = [];
  for (const a of sorted) {
    const p = parent.get(a.account);
    if (p === undefined) tops.push(a);
    else {
      const list = children.get(p);
      if (list) list.push(a);
      else children.set(p, [a]);
    }
  }
  const lines: StatementLine[] = [];
  // Answers the subtotal, or null when nothing under this account is kept.
  const walk = (a: AccountTotal, depth: number): bigint | null => {
    const at = lines.length;
    const kids = children.get(a.account) ?? [];
    const label = `${a.account} ${a.name}`.trim();
    lines.push({ label, value: a.balance, depth });
    let sub = a.balance;
    let keptKids = 0;
    for (const k of kids) {
      const s = walk(k, depth + 1);
      if (s !== null) {
        sub += s;
        keptKids++;
      }
    }
    if (keptKids === 0) {
      if (a.balance === 0n) {
        lines.length = at;
        return null;
      }
      if (depth === 0) delete lines[at]!.depth;
      return sub;
    }
    lines.push({ label: `Total ${a.name}`.trim(), value: sub, depth, subtotal: true });
    return sub;
  };
  for (const t of tops) walk(t, 0);
  if (broken.size > 0) {
    const nums = [...broken].sort();
    const one = nums.length === 1;
    lines.push({
      label: `${nums.join(", ")}${one ? " is under an account that is already under it" : " are under an account that is already under them"} — shown at the top level until that's untangled`,
      note: true,
    });
  }
  return lines;
}

function split(totals: LedgerTotals): Record<Section, AccountTotal[]> {
  const out: Record<Section, AccountTotal[]> = {
    Income: [],
    Expense: [],
    Asset: [],
    Liability: [],
    Equity: [],
    Unclassified: [],
  };
  for (const a of totals.accounts) out[sectionOf(a.kind)].push(a);
  return out;
}

const sum = (accounts: AccountTotal[]) => accounts.reduce((s, a) => s + a.balance, 0n);
const notesLast = (lines: StatementLine[]) => [lines.filter((l) => !l.note), lines.filter((l) => l.note)] as const;

/** Profit and loss: income, expenses, and the profit or loss between them. */
export function profitAndLoss(totals: LedgerTotals): StatementLine[] {
  const s = split(totals);
  const [income, incomeNotes] = notesLast(rollUp(s.Income));
  const [expense, expenseNotes] = notesLast(rollUp(s.Expense));
  const ti = sum(s.Income);
  const te = sum(s.Expense);
  const profit = ti - te;
  return [
    { label: "Income", heading: true },
    ...income,
    { label: "Total income", value: ti, total: true },
    { label: "Expenses", heading: true },
    ...expense,
    { label: "Total expenses", value: te, total: true },
    { label: profit < 0n ? "Loss" : "Profit", value: profit, total: true },
    ...incomeNotes,
    ...expenseNotes,
  ];
}

/** The balance sheet: assets against liabilities and equity, with the period's profit in equity. */
export function balanceSheet(totals: LedgerTotals): StatementLine[] {
  const s = split(totals);
  const [assets, aNotes] = notesLast(rollUp(s.Asset));
  const [liab, lNotes] = notesLast(rollUp(s.Liability));
  const [equity, eNotes] = notesLast(rollUp(s.Equity));
  const ta = sum(s.Asset);
  const tl = sum(s.Liability);
  const profit = sum(s.Income) - sum(s.Expense);
  const te = sum(s.Equity) + profit;
  const lines: StatementLine[] = [
    { label: "Assets", heading: true },
    ...assets,
    { label: "Total assets", value: ta, total: true },
    { label: "Liabilities", heading: true },
    ...liab,
    { label: "Total liabilities", value: tl, total: true },
    { label: "Equity", heading: true },
    ...equity,
    { label: "Profit for the period", value: profit },
    { label: "Total equity", value: te, total: true },
    { label: "Liabilities and equity", value: tl + te, total: true },
  ];
  const out = ta - (tl + te);
  if (out !== 0n)
    lines.push({ label: `Out by ${centsGrouped(out < 0n ? -out : out)} — the trial balance will say why`, note: true });
  return [...lines, ...aNotes, ...lNotes, ...eNotes];
}
