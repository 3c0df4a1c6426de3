// The year-end folder's own files: the profit and loss on the return's lines, sales tax by state, the payroll summary.
import { leadingCents } from "../../money/leading";
import { csvCents, csvFile, csvText } from "../shared/statements";
import { type AccountTotal, type LedgerTotals, sectionOf } from "../shared/statements";
import type { StatementLine } from "../shared/statements";
import type { RunRow } from "./employment";
import { runCounts } from "./employment";
import { NO_STATE, type Worksheet } from "./worksheet";

export const UNMAPPED = "Not mapped — decide with your accountant";

/** The number after "line" in a return line's text, 999 without one. */
function lineNumber(text: string): number {
  const m = /line\s*(\d+)/i.exec(text);
  return m ? Number(m[1]) : 999;
}

function groups(accounts: readonly AccountTotal[], map: Map<string, string>): [string, AccountTotal[]][] {
  const by = new Map<string, AccountTotal[]>();
  for (const a of accounts) {
    if (a.balance === 0n) continue;
    const g = map.get(a.account.trim()) || UNMAPPED;
    const list = by.get(g);
    if (list) list.push(a);
    else by.set(g, [a]);
  }
  return [...by.entries()].sort(([x], [y]) => {
    if ((x === UNMAPPED) !== (y === UNMAPPED)) return x === UNMAPPED ? 1 : -1;
    return lineNumber(x) - lineNumber(y) || x.localeCompare(y);
  });
}

/** The profit and loss folded onto return lines; also how many accounts have none. */
export function mappedProfitAndLoss(
  totals: LedgerTotals,
  mapping: readonly { account: string; category: string }[],
): { lines: StatementLine[]; unmapped: number } {
  const map = new Map(
    mapping.filter((m) => m.account.trim() && m.category.trim()).map((m) => [m.account.trim(), m.category.trim()]),
  );
  const lines: StatementLine[] = [];
  let unmapped = 0;
  const section = (kind: "Income" | "Expense", head: string, foot: string): bigint => {
    lines.push({ label: head, heading: true });
    let total = 0n;
    for (const [g, accs] of groups(
      totals.accounts.filter((a) => sectionOf(a.kind) === kind),
      map,
    )) {
      let sub = 0n;
      for (const a of accs) {
        lines.push({ label: `  ${a.account} ${a.name}`, value: a.balance, depth: 1 });
        sub += a.balance;
      }
      if (g === UNMAPPED) unmapped += accs.length;
      lines.push({ label: g, value: sub, subtotal: true });
      total += sub;
    }
    lines.push({ label: foot, value: total, total: true });
    return total;
  };
  const income = section("Income", "Income, by return line", "Total income");
  const expense = section("Expense", "Expenses, by return line", "Total expenses");
  const profit = income - expense;
  lines.push({ label: profit < 0n ? "Loss" : "Profit", value: profit, total: true });
  return { lines, unmapped };
}

/** " {n} account is not mapped to a return line — file 1 lists it under "Not mapped"." or "". */
export function unmappedNote(n: number): string {
  if (n === 0) return "";
  return n === 1
    ? ' 1 account is not mapped to a return line — file 1 lists it under "Not mapped".'
    : ` ${n.toLocaleString("en-US")} accounts are not mapped to a return line — file 1 lists them under "Not mapped".`;
}

/** The read-me's caveat when the cash basis left money it could not date; "" when it left none. */
export function untracedCaveat(cents: bigint, accounts: number): string {
  if (cents === 0n) return "";
  const n = accounts.toLocaleString("en-US");
  return `${csvCents(cents)} across ${n} account${accounts === 1 ? "" : "s"} could not be dated by when its money moved and is counted as posted.`;
}

/** The year's worksheet as "State,Rate %,Invoices,Taxable sales,Tax collected". */
export function salesTaxCsv(w: Worksheet): string {
  const out = ["State,Rate %,Invoices,Taxable sales,Tax collected"];
  for (const p of w.places) {
    const name = csvText(p.code ? p.name : NO_STATE);
    for (const l of p.lines) out.push([name, l.rate, String(l.count), csvCents(l.taxable), csvCents(l.tax)].join(","));
    if (p.untaxed.count || p.untaxed.subtotal !== 0n)
      out.push([name, "exempt", String(p.untaxed.count), csvCents(p.untaxed.subtotal), "0.00"].join(","));
  }
  out.push(["Total", "", String(w.total.count), csvCents(w.total.taxable), csvCents(w.total.tax)].join(","));
  for (const s of w.skipped) out.push(["Skipped", csvText(s)].join(","));
  return csvFile(out);
}

export interface PayRun extends RunRow {
  start: string;
  end: string;
  gross: string;
  withheld: string;
  employer: string;
  net: string;
}

/** Every run paid in the year, then the total of those that count. */
export function payrollSummaryCsv(runs: readonly PayRun[], year: number): string {
  const out = ["Run,Period start,Period end,Pay date,State,Gross,Withheld,Employer taxes,Net"];
  const inY = runs
    .filter((r) => r.payDate.trim().slice(0, 4) === String(year))
    .sort((a, b) => a.payDate.localeCompare(b.payDate));
  const t = { gross: 0n, withheld: 0n, employer: 0n, net: 0n };
  let n = 0;
  for (const r of inY) {
    const [g, w, e, net] = [
      leadingCents(r.gross),
      leadingCents(r.withheld),
      leadingCents(r.employer),
      leadingCents(r.net),
    ];
    out.push([r.key, r.start, r.end, r.payDate, r.state].map(csvText).concat([g, w, e, net].map(csvCents)).join(","));
    if (!runCounts(r.state)) continue;
    n++;
    t.gross += g;
    t.withheld += w;
    t.employer += e;
    t.net += net;
  }
  out.push(
    [
      `Total — ${n} run${n === 1 ? "" : "s"}`,
      "",
      "",
      "",
      "",
      csvCents(t.gross),
      csvCents(t.withheld),
      csvCents(t.employer),
      csvCents(t.net),
    ].join(","),
  );
  return csvFile(out);
}
