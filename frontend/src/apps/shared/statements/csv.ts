// The reports' CSV: statements, the general ledger, and the read-me of an accountant's pack.
import { centsText } from "../../../money/cents";
import { basisWords } from "./cash";
import type { Amendment, LedgerAccount } from "./ledger";
import type { StatementLine } from "./statements";

const NEEDS_QUOTES = /[",\r\n]/;
// A spreadsheet would run these as formulas.
const FORMULA_START = /^[=+\-@\t\r]/;
// Most cells need neither: one test lets them through as they are.
const SPECIAL = /^[=+\-@\t\r]|[",\r\n]/;

/** A text cell: a formula's first character is defused with "'", then quoted when needed. */
export function csvText(v: string): string {
  if (!SPECIAL.test(v)) return v;
  const t = FORMULA_START.test(v) ? `'${v}` : v;
  return NEEDS_QUOTES.test(t) ? `"${t.replaceAll('"', '""')}"` : t;
}

/** A figure cell: cents as currency units, never defused ("-12.50" stays a number). */
export const csvCents = (v: bigint) => centsText(v);

/** Rows already made of cells as a file for other programs: a byte-order mark and CR LF line ends. */
export function csvFile(lines: string[]): string {
  return `\uFEFF${lines.join("\r\n")}\r\n`;
}
const row = (cells: string[]) => cells.join(",");

/** A statement as "Account,Amount" (or "Account,Debit,Credit") rows; warning lines are left out. */
export function statementCsv(lines: StatementLine[], twoFigures = false): string {
  const fig = (v: bigint | undefined) => (v === undefined ? "" : csvCents(v));
  const out = [twoFigures ? "Account,Debit,Credit" : "Account,Amount"];
  for (const l of lines) {
    if (l.note) continue;
    out.push(row(twoFigures ? [csvText(l.label), fig(l.value), fig(l.value2)] : [csvText(l.label), fig(l.value)]));
  }
  return csvFile(out);
}

/** Every ledger row with its account and running balance. */
export function generalLedgerCsv(accounts: LedgerAccount[]): string {
  const out = ["Date,Entry,Account,Account name,Type,Description,Raised by,Debit,Credit,Balance"];
  for (const a of accounts) {
    const [acc, name, kind] = [csvText(a.account), csvText(a.name), csvText(a.kind)];
    for (const r of a.rows)
      // A joined list is one flat string; a long template stays a rope until the final join.
      out.push(
        [
          csvText(r.date),
          csvText(r.entry),
          acc,
          name,
          kind,
          csvText(r.memo),
          csvText(r.source),
          r.debit === 0n ? "" : centsText(r.debit),
          r.credit === 0n ? "" : centsText(r.credit),
          centsText(r.running),
        ].join(","),
      );
  }
  return csvFile(out);
}

export interface PackFacts {
  books: string;
  from: string;
  to: string;
  now?: Date;
  /** The profit-and-loss basis, when the pack has one. */
  basis?: string;
  untraced?: bigint;
  /** A sentence on what the basis could not place, under the basis. */
  caveat?: string;
  amended: Amendment[];
  drafts: number;
  files: string[];
}

const utc = (d: Date) => d.toISOString().slice(0, 19).replace("T", " ");

/** The pack's read-me: what the books are, the period, the basis, what was changed or left out, and the files. */
export function packReadme(p: PackFacts): string {
  const rows: string[][] = [
    ["Books", p.books],
    ["Period", p.from ? `${p.from} to ${p.to}` : `everything up to ${p.to}`],
    ["Produced", utc(p.now ?? new Date())],
    ["Produced by", "Kelvra — figures are computed here, not filed anywhere"],
    [],
  ];
  if (p.basis !== undefined) {
    const cash = p.basis === "cash";
    rows.push(["Profit and loss basis", basisWords(p.basis)]);
    rows.push([
      "",
      cash
        ? "Income counted when the money arrived and costs when the money left. Unpaid invoices and unpaid bills are NOT in these figures."
        : "Income counted when it was invoiced and costs when the bill arrived, whether or not the money has moved yet.",
    ]);
    rows.push([
      "",
      "The balance sheet, trial balance and general ledger in this folder are on the accrual basis, as the ledger records them.",
    ]);
    if (p.untraced !== undefined && p.untraced !== 0n) rows.push(["Not accounted for", centsText(p.untraced)]);
    if (p.caveat) rows.push(["Caveat", p.caveat]);
    rows.push([]);
  }
  if (p.amended.length > 0) {
    const one = p.amended.length === 1;
    rows.push([
      "WARNING",
      `${p.amended.length} posted ${one ? "entry has" : "entries have"} been amended outside the ledger and ${one ? "is" : "are"} included in these figures`,
    ]);
    for (const a of p.amended) rows.push(["Amended", a.entry, a.date, a.note]);
  } else rows.push(["Amendments", "None. No posted entry in this period was unlocked."]);
  rows.push([]);
  if (p.drafts > 0) {
    const one = p.drafts === 1;
    rows.push([
      "Drafts",
      `${p.drafts} ${one ? "entry is" : "entries are"} still in draft and ${one ? "is" : "are"} NOT counted in any of these figures`,
    ]);
    rows.push([]);
  }
  p.files.forEach((f, i) => rows.push([i === 0 ? "Files" : "", f]));
  if (p.files.length === 0) rows.push(["Files"]);
  rows.push([]);
  rows.push([
    "Note",
    "The trial balance and the general ledger are produced by the same query, so the detail and the totals cannot disagree.",
  ]);
  return csvFile(rows.map((r) => row(r.map(csvText))));
}
