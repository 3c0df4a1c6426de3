// Statement lines as the bank screen reads them: CSV splitting, the column mapper's guesses and preview, keys, sentences.
import type { BankRule } from "../../api/answers";
import { centsOf, centsText } from "../../money/cents";
import type { Account } from "./books";
import { grouped, plural } from "./helpers";

export interface BankLine {
  key: string;
  rid: number;
  date: string;
  description: string;
  memo: string;
  amount: string;
  cents: bigint;
  state: string;
  matched: string;
}

export interface Suggestion {
  kind: string;
  key: string;
  label: string;
  amount: number;
  score: number;
  why: string;
}

export interface Figures {
  cleared: number;
  statement: number;
  difference: number;
  ticked: number;
  outstanding: number;
  /** With the ledger: what the books hold in the account at the statement date, and the statement less that. */
  books?: number;
  books_difference?: number;
  /** Ticked lines up to the date that nothing was recorded for, and their sum. */
  unbooked?: number;
  unbooked_cents?: number;
}

export type { BankRule };

/** Accounts a statement can belong to: assets, liabilities and accounts of no kind. */
export const statementAccounts = (accounts: readonly Account[]): Account[] =>
  accounts.filter((a) => {
    const k = a.kind.toLowerCase();
    return k.trim() === "" || k.includes("asset") || k.includes("liab");
  });

export const lineCents = (amount: string): bigint => centsOf(amount);
export const isReconciled = (l: Pick<BankLine, "state">) => l.state.trim().toLowerCase() === "reconciled";
export const isUnmatchedState = (l: Pick<BankLine, "state">) => l.state.trim().toLowerCase() === "unmatched";
/** Nothing recorded for it yet, ticked off or not: what is still to sort out. */
export const isUnsorted = (l: BankLine) => l.matched.trim() === "";
/** Ticked off, yet nothing was recorded for it: on the statement, not in the books. */
export const isUnbooked = (l: BankLine) => isReconciled(l) && l.matched.trim() === "";
/** The line to start on: the first not yet ticked, else the first ticked one the books lack. */
export const firstToSort = (lines: readonly BankLine[]): BankLine | undefined =>
  lines.find((l) => isUnsorted(l) && !isReconciled(l)) ?? lines.find(isUnsorted);

/** CSV or tab-separated text as rows of cells; rows of nothing but blanks are dropped. */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  let pending = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += c;
      continue;
    }
    if (c === '"') {
      quoted = true;
      pending = true;
    } else if (c === "," || c === "\t") {
      row.push(cell);
      cell = "";
      pending = true;
    } else if (c === "\n") {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      pending = false;
    } else if (c !== "\r") {
      cell += c;
      pending = true;
    }
  }
  if (pending) {
    row.push(cell);
    rows.push(row);
  }
  return rows.filter((r) => r.some((x) => x.trim() !== ""));
}

/** A statement cell's date as YYYY-MM-DD, or null when it doesn't read as one. */
export function csvDate(cell: string, dayFirst: boolean): string | null {
  const t = cell.trim();
  if (t.length >= 10 && t[4] === "-") return t.slice(0, 10);
  const parts = t.split(/[/.-]/);
  if (parts.length !== 3 || !parts.every((p) => /^\d+$/.test(p))) return null;
  const [a, b, y0] = parts.map(Number) as [number, number, number];
  const y = y0 < 100 ? y0 + 2000 : y0;
  let day: number;
  let month: number;
  if (a > 12) [day, month] = [a, b];
  else if (b > 12) [day, month] = [b, a];
  else if (dayFirst) [day, month] = [a, b];
  else [day, month] = [b, a];
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const p2 = (n: number) => String(n).padStart(2, "0");
  return `${String(y).padStart(4, "0")}-${p2(month)}-${p2(day)}`;
}

export interface CsvChoice {
  date: number;
  description: number;
  amount: number;
  paidIn: number;
  paidOut: number;
  separate: boolean;
  dayFirst: boolean;
  skip: number;
}

const WORDS = {
  date: ["date"],
  description: ["description", "payee", "details", "narrative", "memo", "name"],
  amount: ["amount", "value"],
  paidIn: ["paid in", "credit", "money in", "deposit"],
  paidOut: ["paid out", "debit", "withdraw", "money out"],
};

/** The mapper's first guess from the header row. */
export function guessColumns(header: readonly string[]): CsvChoice {
  const low = header.map((h) => h.toLowerCase());
  const find = (words: string[]) => low.findIndex((h) => words.some((w) => h.includes(w)));
  const pick = (words: string[], fallback: number) => {
    const i = find(words);
    return i >= 0 ? i : fallback;
  };
  const out = find(WORDS.paidOut);
  return {
    date: pick(WORDS.date, 0),
    description: pick(WORDS.description, 1),
    amount: pick(WORDS.amount, 2),
    paidIn: pick(WORDS.paidIn, 3),
    paidOut: out >= 0 ? out : 2,
    separate: out >= 0,
    dayFirst: false,
    skip: 1,
  };
}

export const columnLabel = (heading: string, i: number) => `${i + 1}. ${heading.trim() ? heading : "(no heading)"}`;

const noCommas = (s: string) => s.replaceAll(",", "");

/** A row's amount as it will import: money out made negative when the columns are separate. */
export function previewAmount(row: readonly string[], c: CsvChoice): string {
  if (!c.separate) return noCommas(row[c.amount] ?? "").trim();
  const out = noCommas(row[c.paidOut] ?? "").trim();
  const n = Number(out);
  if (out !== "" && Number.isFinite(n) && n !== 0) return `-${out.replace(/^-/, "")}`;
  return noCommas(row[c.paidIn] ?? "").trim();
}

export interface PreviewRow {
  date: string | null;
  description: string;
  amount: string;
}

/** Five rows after the skipped ones, read as the import will read them. */
export function previewRows(rows: readonly string[][], c: CsvChoice): PreviewRow[] {
  return rows.slice(Math.max(0, c.skip), Math.max(0, c.skip) + 5).map((r) => ({
    date: csvDate(r[c.date] ?? "", c.dayFirst),
    description: r[c.description] ?? "",
    amount: previewAmount(r, c),
  }));
}

export function noDateWarning(n: number): string {
  return `⚠ ${n} of these ${n === 1 ? "rows has" : "rows have"} no readable date. Check the date column and whether the dates are day first — importing now would leave those lines out.`;
}

/** The map the native import takes, with column indexes from 0. */
export function csvMap(c: CsvChoice) {
  return {
    date: c.date,
    description: c.description,
    amount: c.separate ? null : c.amount,
    paid_in: c.separate ? c.paidIn : null,
    paid_out: c.separate ? c.paidOut : null,
    memo: null,
    skip: Math.max(0, c.skip),
    day_first: c.dayFirst,
  };
}

/** The keys after a first one: its trailing number counted on at the same width, else "-2", "-3"… appended. */
export function keysFrom(first: string, n: number): string[] {
  const out: string[] = [];
  let k = first;
  for (let i = 0; i < n; i++) {
    out.push(k);
    const m = /^(.*?)(\d+)$/.exec(k);
    if (m) k = `${m[1]}${String(BigInt(m[2]!) + 1n).padStart(m[2]!.length, "0")}`;
    else k = `${k}-2`;
  }
  return out;
}

export interface Imported {
  added: number;
  skipped: number;
  unreadable: number;
  first_date: string;
  last_date: string;
}

/** "{n} transactions from {oldest} to {newest}": by the dates themselves, whichever order the file lists them in. */
export function statementRange(dates: readonly string[], count: number = dates.length): string {
  const known = dates.filter((d) => d.trim() !== "").sort();
  return `${count} transactions from ${known[0] ?? ""} to ${known[known.length - 1] ?? ""}`;
}

export function importSentence(r: Imported): string {
  const parts = [`${r.added} added`];
  if (r.skipped) parts.push(`${r.skipped} already here`);
  if (r.unreadable) parts.push(`${r.unreadable} couldn't be read`);
  return parts.join(" · ") + (r.first_date ? ` — ${r.first_date} to ${r.last_date}` : "");
}

const abs = (n: number) => BigInt(Math.abs(n));
const money = (n: number) => grouped(abs(n));

/** The ticked lines agree with the statement, and so do the books when they were asked. */
export const agrees = (f: Figures | null): boolean => !!f && f.difference === 0 && (f.books_difference ?? 0) === 0;

/** How far apart the figures are: the ticked lines first, then the books. */
export const outBy = (f: Figures): number => (f.difference !== 0 ? f.difference : (f.books_difference ?? 0));

export function bankTitle(lines: readonly BankLine[], f: Figures | null): string {
  if (lines.length === 0) return "Nothing here for this account yet.";
  const n = lines.filter(isUnmatchedState).length;
  if (n > 0) return `${plural(n, "line")} to sort out, of ${lines.length}.`;
  const unbooked = lines.filter(isUnbooked).length;
  if (unbooked > 0) return `${plural(unbooked, "line")} on the statement, not in the books.`;
  if (f) {
    if (agrees(f)) return "Everything is sorted, and it agrees with the bank.";
    if (f.difference !== 0) return `Everything is sorted, but it's out by ${money(f.difference)}.`;
    return `Everything is ticked off, but the books are out by ${money(outBy(f))} from the bank.`;
  }
  return `All ${lines.length} sorted. Say what the bank says, and it can be reconciled.`;
}

export function reconcileHint(f: Figures | null): string {
  if (!f)
    return "Type what the bank says and the difference appears here. Nothing can be reconciled until it is nought.";
  if (agrees(f))
    return "Everything ticked off adds up to what the bank says. Finishing marks these lines reconciled and fixes the date.";
  const tail = "Tick or untick until it is nought — that is the whole of what makes a reconciliation one.";
  if (f.difference !== 0)
    return f.statement > f.cleared
      ? `${money(f.difference)} more on the statement than ticked off here. ${tail}`
      : `${money(f.difference)} more ticked off here than the statement says. ${tail}`;
  const gap = f.books_difference ?? 0;
  const where = gap < 0 ? "more in the books than on the statement" : "more on the statement than in the books";
  const u = f.unbooked ?? 0;
  const why =
    u > 0
      ? `${plural(u, "ticked line")} ${u === 1 ? "is" : "are"} on the statement, not in the books — pick ${u === 1 ? "it" : "each"} and take a match to put ${u === 1 ? "it" : "them"} in.`
      : "Something in the books for this account isn't on the statement — look through its entries in the ledger.";
  return `${money(gap)} ${where}. ${why}`;
}

export const finishable = (f: Figures | null) => agrees(f);

export function reconciledSentence(date: string, f: Figures): string {
  return `Reconciled to ${date} — ${f.ticked} lines, ${centsText(BigInt(f.statement))}.`;
}

export function ruleAmount(r: Pick<BankRule, "min" | "max">): string {
  const parts = [r.min.trim() ? `over ${r.min.trim()}` : "", r.max.trim() ? `under ${r.max.trim()}` : ""].filter(
    Boolean,
  );
  return parts.length ? parts.join(", ") : "any";
}

export const ruleDirection = (d: string) => (d === "in" ? "money in" : d === "out" ? "money out" : "either");

/** The line after `key` still to sort out, else the first, else none. */
export function nextUnsorted(lines: readonly BankLine[], key: string): string {
  const at = lines.findIndex((l) => l.key === key);
  const after = lines.slice(at + 1).find((l) => l.key !== key && isUnsorted(l));
  return after?.key ?? lines.find((l) => l.key !== key && isUnsorted(l))?.key ?? "";
}

/** Which key handles a key press; null leaves the key to the page. */
export function keyAction(
  key: string,
  hasSelection: boolean,
): "next" | "prev" | "deselect" | "take" | "tick" | "undo" | null {
  if (key === "ArrowDown" || key === "j") return "next";
  if (key === "ArrowUp" || key === "k") return "prev";
  if (key === "Escape") return "deselect";
  if (!hasSelection) return null;
  if (key === "Enter") return "take";
  if (key === " ") return "tick";
  if (key === "u" || key === "U") return "undo";
  return null;
}

/** Whether a key press comes from a place that types: inputs, text areas, selects and editable elements. */
export function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName) || el.isContentEditable === true;
}
