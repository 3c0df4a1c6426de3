// Reading another program's exports: chart of accounts, trial balance and party lists, and placing the balances on the chart.
import { centsText } from "../../money/cents";
import { grouped } from "./helpers";

export type Kind = "Asset" | "Liability" | "Equity" | "Income" | "Expense" | "";

export interface ChartAccount {
  name: string;
  qbType: string;
  kind: Kind;
  number: string;
}
export interface TbRow {
  name: string;
  debit: bigint;
  credit: bigint;
}
export interface TrialBalance {
  asOf: string;
  rows: TbRow[];
  debit: bigint;
  credit: bigint;
}
export interface Party {
  name: string;
  email: string;
  phone: string;
}
export interface Read<T> {
  parsed: T | null;
  issues: string[];
}
export interface Placement {
  balances: { account: string; amount: string }[];
  yearToDate: string[];
  unplaced: string[];
}

/** An export's money cell: "$", "," and spaces dropped, parentheses negative, anything unreadable 0. */
export function exportCents(cell: string): bigint {
  let t = cell.replace(/[$,\s]/g, "");
  if (t === "" || t === "-") return 0n;
  let neg = false;
  if (t.startsWith("(") && t.endsWith(")")) {
    neg = true;
    t = t.slice(1, -1);
  }
  const m = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(t);
  if (!m || (m[2] === "" && (m[3] ?? "") === "")) return 0n;
  const frac = m[3] ?? "";
  let v = BigInt(m[2] || "0") * 100n + BigInt((frac + "00").slice(0, 2)) + ((frac[2] ?? "0") >= "5" ? 1n : 0n);
  if (m[1] === "-") v = -v;
  return neg ? -v : v;
}

const MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
const p2 = (n: number) => String(n).padStart(2, "0");

/** An export's date as YYYY-MM-DD, or "". */
export function exportDate(text: string): string {
  const t = text.trim();
  if (/^\d{4}-\d{2}-\d{2}/.test(t)) return t.slice(0, 10);
  let m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(t);
  if (m) return `${m[3]}-${p2(Number(m[1]))}-${p2(Number(m[2]))}`;
  m = /^([A-Za-z]{3})[A-Za-z]*\.?\s+(\d{1,2}),?\s+(\d{4})$/.exec(t);
  if (m) {
    const i = MONTHS.indexOf(m[1]!.toLowerCase());
    if (i >= 0) return `${m[3]}-${p2(i + 1)}-${p2(Number(m[2]))}`;
  }
  return "";
}

/** The type an export's account type maps to, or "" when none does. */
export function kindOf(qbType: string): Kind {
  const t = qbType.toLowerCase();
  const any = (...w: string[]) => w.some((x) => t.includes(x));
  if (any("receivable", "a/r", "bank", "other current asset", "fixed asset", "other asset", "inventory", "undeposited"))
    return "Asset";
  if (any("payable", "a/p", "credit card", "liabilit", "loan")) return "Liability";
  if (any("equity")) return "Equity";
  if (any("income", "revenue")) return "Income";
  if (any("expense", "cost of goods")) return "Expense";
  if (any("asset")) return "Asset";
  return "";
}

const cells = (r: readonly string[]) => r.map((c) => (c ?? "").trim());

/** The first of the first 20 rows in which every pattern matches some cell; -1 when none. */
export function headerRow(rows: readonly string[][], patterns: RegExp[]): number {
  for (let i = 0; i < Math.min(20, rows.length); i++) {
    const c = cells(rows[i]!);
    if (patterns.every((p) => c.some((x) => p.test(x)))) return i;
  }
  return -1;
}

/** The column of the first pattern some header cell matches; -1 when none. */
export function findColumn(header: readonly string[], patterns: RegExp[], except: number[] = []): number {
  const c = cells(header);
  for (const p of patterns) {
    const i = c.findIndex((x, j) => !except.includes(j) && p.test(x));
    if (i >= 0) return i;
  }
  return -1;
}

const START: Record<string, number> = {
  Asset: 1000,
  Liability: 2000,
  Equity: 3000,
  Income: 4000,
  Expense: 6000,
  "": 9000,
};

export function readChart(rows: readonly string[][]): Read<ChartAccount[]> {
  const h = headerRow(rows, [/account|name/i, /type/i]);
  if (h < 0)
    return {
      parsed: null,
      issues: [
        "This doesn't look like a chart of accounts export — there's no row with an account column and a type column.",
      ],
    };
  const header = rows[h]!;
  const num = findColumn(header, [/^(accnt|account)\.?\s*(#|no\.?|number)$/i, /^number$/i]);
  const name = findColumn(
    header,
    [/^account name$/i, /^account$/i, /^name$/i, /full name/i, /account/i],
    num >= 0 ? [num] : [],
  );
  const type = findColumn(header, [/^type$/i, /account type/i]);
  if (name < 0 || type < 0)
    return { parsed: null, issues: ["Couldn't tell which columns hold the account names and types."] };
  const out: ChartAccount[] = [];
  const issues: string[] = [];
  const seen = new Set<string>();
  for (const r of rows.slice(h + 1)) {
    const n = (r[name] ?? "").trim();
    if (!n) continue;
    if (/^total/i.test(n)) break;
    if (seen.has(n.toLowerCase())) {
      issues.push(`"${n}" appears twice — the second one was skipped.`);
      continue;
    }
    seen.add(n.toLowerCase());
    const qbType = (r[type] ?? "").trim();
    const kind = kindOf(qbType);
    if (qbType && !kind)
      issues.push(
        `"${n}" is a "${qbType}", which isn't a type we recognize — it'll show on the trial balance but the P&L and balance sheet can't place it until you set its type.`,
      );
    out.push({ name: n, qbType, kind, number: num >= 0 ? (r[num] ?? "").trim() : "" });
  }
  if (out.length === 0) return { parsed: null, issues: [...issues, "The file had a header but no accounts under it."] };
  return { parsed: numbered(out), issues };
}

/** Accounts without a number get the next free one of their type's series, in steps of 10. */
export function numbered(accounts: ChartAccount[]): ChartAccount[] {
  const used = new Set(accounts.map((a) => a.number).filter(Boolean));
  const next: Record<string, number> = { ...START };
  return accounts.map((a) => {
    if (a.number) return a;
    let n = next[a.kind]!;
    while (used.has(String(n))) n += 10;
    used.add(String(n));
    next[a.kind] = n + 10;
    return { ...a, number: String(n) };
  });
}

/** The Accounts table's rows by declared column: number, name, type, normal side, parent, active. */
export function chartRows(accounts: ChartAccount[]): Record<string, string>[] {
  return accounts.map((a) => ({
    account_no: a.number,
    account_name: a.name,
    account_type: a.kind || a.qbType,
    normal_side: a.kind === "Asset" || a.kind === "Expense" ? "Debit" : a.kind ? "Credit" : "",
    parent_account: "",
    active: "Yes",
  }));
}

export function readParties(rows: readonly string[][], kind: "customer" | "vendor"): Read<Party[]> {
  const head = kind === "customer" ? /customer|client|name/i : /vendor|supplier|name/i;
  const h = headerRow(rows, [head]);
  if (h < 0) return { parsed: null, issues: [`This doesn't look like a ${kind} list export.`] };
  const header = rows[h]!;
  const name = findColumn(header, [
    kind === "customer" ? /^customer( full name)?$/i : /^(vendor|supplier)( full name)?$/i,
    /^(display )?name$/i,
    /company/i,
    head,
  ]);
  const company = findColumn(header, [/^company( name)?$/i]);
  const email = findColumn(header, [/e-?mail/i]);
  const phone = findColumn(header, [/phone/i]);
  if (name < 0) return { parsed: null, issues: [`Couldn't tell which column holds the ${kind} names.`] };
  const out: Party[] = [];
  const seen = new Set<string>();
  for (const r of rows.slice(h + 1)) {
    const n = ((r[name] ?? "").trim() || (company >= 0 ? (r[company] ?? "").trim() : "")).trim();
    if (!n || /^total/i.test(n) || seen.has(n.toLowerCase())) continue;
    seen.add(n.toLowerCase());
    out.push({
      name: n,
      email: email >= 0 ? (r[email] ?? "").trim() : "",
      phone: phone >= 0 ? (r[phone] ?? "").trim() : "",
    });
  }
  if (out.length === 0) return { parsed: null, issues: [`The file had a header but no ${kind}s under it.`] };
  return { parsed: out, issues: [] };
}

const units = (c: bigint) => centsText(c);

export function readTrialBalance(rows: readonly string[][]): Read<TrialBalance> {
  let h = -1;
  for (let i = 0; i < Math.min(20, rows.length) && h < 0; i++) {
    const c = cells(rows[i]!).map((x) => x.toLowerCase());
    if (c.includes("debit") && c.includes("credit")) h = i;
  }
  if (h < 0)
    return {
      parsed: null,
      issues: ["This doesn't look like a trial balance export — there's no Debit and Credit header."],
    };
  const header = cells(rows[h]!).map((x) => x.toLowerCase());
  const dr = header.indexOf("debit");
  const cr = header.indexOf("credit");
  const nameAt = header.findIndex((_, i) => i !== dr && i !== cr);
  let asOf = "";
  for (const r of rows.slice(0, h))
    for (const c of r) {
      const m = /as of\s+(.+)$/i.exec(c ?? "");
      const d = m ? exportDate(m[1]!) : "";
      if (d) asOf = d;
    }
  const tb: TrialBalance = { asOf, rows: [], debit: 0n, credit: 0n };
  let fileTotals: [bigint, bigint] | null = null;
  let formula = false;
  for (const r of rows.slice(h + 1)) {
    const name = (r[nameAt] ?? "").trim();
    const d = (r[dr] ?? "").trim();
    const c = (r[cr] ?? "").trim();
    if (/^total/i.test(name)) {
      const figure = (x: string) => /\d/.test(x) && !x.startsWith("=");
      if (figure(d) || figure(c)) fileTotals = [exportCents(d), exportCents(c)];
      else if (d || c) formula = true;
      break;
    }
    const row = { name, debit: exportCents(d), credit: exportCents(c) };
    if (!name && row.debit === 0n && row.credit === 0n) continue;
    tb.rows.push(row);
    tb.debit += row.debit;
    tb.credit += row.credit;
  }
  const issues: string[] = [];
  if (fileTotals && (fileTotals[0] !== tb.debit || fileTotals[1] !== tb.credit))
    issues.push(
      `The rows add to ${units(tb.debit)} / ${units(tb.credit)} but the file's own TOTAL says ${units(fileTotals[0])} / ${units(fileTotals[1])} — some rows weren't read. Don't import this.`,
    );
  if (formula)
    issues.push(
      "The file's TOTAL row holds a formula rather than a figure, so it couldn't be cross-checked — the two columns were checked against each other instead.",
    );
  if (tb.debit !== tb.credit)
    issues.push(
      `This trial balance is out by ${units(tb.debit > tb.credit ? tb.debit - tb.credit : tb.credit - tb.debit)} — the two columns should agree.`,
    );
  if (tb.rows.length === 0) issues.push("The file had a header but no balances under it.");
  return { parsed: tb, issues };
}

/** Each balance onto its chart account: balance-sheet accounts cross, income and expenses stay behind. */
export function place(tb: TrialBalance, chart: ChartAccount[]): Placement {
  const byName = new Map(chart.map((a) => [a.name.toLowerCase(), a]));
  const out: Placement = { balances: [], yearToDate: [], unplaced: [] };
  for (const r of tb.rows) {
    const net = r.debit - r.credit;
    if (net === 0n) continue;
    const n = r.name.toLowerCase();
    const m = /^\d+\s+(.+)$/.exec(r.name);
    const a = byName.get(n) ?? (m ? byName.get(m[1]!.toLowerCase()) : undefined);
    const mag = units(net < 0n ? -net : net);
    if (!a) out.unplaced.push(`${r.name} (${mag}) — not in the chart of accounts file`);
    else if (a.kind === "Income" || a.kind === "Expense") out.yearToDate.push(`${r.name} ${mag}`);
    else if (!a.kind) out.unplaced.push(`${r.name} (${mag}) — its type "${a.qbType}" isn't one we can place`);
    else out.balances.push({ account: a.number, amount: units(a.kind === "Asset" ? net : -net) });
  }
  return out;
}

/** The account the opening entry's difference goes to. */
export function equityFor(chart: ChartAccount[], chosen: string): string {
  if (chosen) return chosen;
  const eq = chart.filter((a) => a.kind === "Equity");
  return (eq.find((a) => /retained|opening|owner/i.test(a.name)) ?? eq[0])?.number ?? "";
}

export function blocked(tb: Read<TrialBalance> | null): boolean {
  return !!tb && tb.issues.some((i) => /don't import/i.test(i));
}

export function readyTitle(chart: Read<ChartAccount[]> | null, tb: Read<TrialBalance> | null): string {
  if (!chart?.parsed?.length) return "The chart of accounts is the one file this can't work without";
  if (blocked(tb)) return "The trial balance didn't read cleanly — fix the file first";
  return "Nothing is written until you press this";
}

export function ready(
  chart: Read<ChartAccount[]> | null,
  tb: Read<TrialBalance> | null,
  start: string,
  equity: string,
): boolean {
  if (!chart?.parsed?.length || blocked(tb)) return false;
  return !tb?.parsed || (!!start && !!equity);
}

/** New keys go on from the highest "{prefix}-{digits}" already there. */
export function partyKeys(existing: string[], prefix: string, n: number): string[] {
  const re = new RegExp(`^${prefix}-(\\d+)$`);
  let top = 0;
  for (const k of existing) {
    const m = re.exec(k.trim());
    if (m) top = Math.max(top, Number(m[1]));
  }
  return Array.from({ length: n }, (_, i) => `${prefix}-${String(top + i + 1).padStart(4, "0")}`);
}

/** The parties not already there by name, ignoring case, and how many were. */
export function newParties(parties: Party[], existing: string[]): { add: Party[]; already: number } {
  const have = new Set(existing.map((x) => x.trim().toLowerCase()));
  const add = parties.filter((p) => !have.has(p.name.toLowerCase()));
  return { add, already: parties.length - add.length };
}

export const partiesPart = (n: number, kind: string, already: number) =>
  `${n} ${kind}${n === 1 ? "" : "s"}${already ? ` (${already} already here)` : ""}`;

export function tbSummary(tb: Read<TrialBalance>): string {
  if (!tb.parsed) return "unreadable";
  return `${tb.parsed.rows.length} balances, ${grouped(tb.parsed.debit)} each side${tb.parsed.asOf ? `, as of ${tb.parsed.asOf}` : ""}`;
}

export function chartSummary(c: Read<ChartAccount[]>): string {
  if (!c.parsed) return "unreadable";
  const odd = c.parsed.filter((a) => !a.kind).length;
  return `${c.parsed.length} accounts${odd ? `, ${odd} of a type we can't place` : ""}`;
}
