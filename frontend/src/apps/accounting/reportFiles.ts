// Writing the reports out: the cash-basis adjustment, one report as CSV or PDF, the whole set into a folder, and reminders.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped, centsText } from "../../money/cents";
import { invoiceDocument, STANDARD_INVOICE_LAYOUT } from "../shared/papers";
import { reminderMail, reminderRefusal } from "../shared/papers";
import { applyTemplate, defaultTemplate, loadStore } from "../shared/papers";
import { renderDocument } from "../shared/render";
import type { Business } from "../shared/render";
import { cashBasis, gatherCashInputs } from "../shared/statements";
import { packReadme, statementCsv } from "../shared/statements";
import { type LedgerAccount, type LedgerTotals, detailFrom, totalsFrom } from "../shared/statements";
import { balanceSheet, profitAndLoss } from "../shared/statements";
import type { Books } from "./books";
import { dayBefore, daysBetween, plural } from "./helpers";
import {
  type AgedRow,
  ageingCsv,
  cashMovement,
  cutAccounts,
  fileDate,
  notExported,
  sidesOf,
  trialLines,
} from "./reports";

export const EXPORT_CAP = 1_000_000;

export interface Cashed {
  totals: LedgerTotals;
  untraced: bigint;
  untracedAccounts: number;
}

/** The period report on the cash basis; null when there is no payments table to trace money by. */
export async function cashTotals(
  books: Books,
  tables: DatasetInfo[],
  from: string,
  to: string,
  period: LedgerTotals,
): Promise<Cashed | null> {
  const inputs = await gatherCashInputs({
    bindings: books.bindings as never,
    spec: books.ledger,
    chart: books.chart,
    tables,
    from,
    to,
    documents: ["core.invoice", "acct.bill", "acct.credit_note"],
    receivable: "1100",
    payable: "2000",
  });
  return inputs ? cashBasis(period, inputs) : null;
}

export const untracedNote = (c: Cashed) =>
  `${centsText(c.untraced)} across ${plural(c.untracedAccounts, "account")} could not be dated by when its money moved — no document, and no cash on the entry. It is counted here as it was posted.`;

/** The general ledger for a document, or the sentence saying why it can't be one. */
export async function ledgerForExport(
  books: Books,
  from: string,
  to: string,
): Promise<{ accounts: LedgerAccount[]; refusal: string }> {
  const answer = await api.ledgerDetail(books.ledger, books.chart, from, to, EXPORT_CAP);
  const cut = cutAccounts(answer);
  return cut.length ? { accounts: [], refusal: notExported(cut) } : { accounts: detailFrom(answer), refusal: "" };
}

/** The general ledger written natively into a file (it can be a million lines: they never come to the page);
 * answers the lines written, or the sentence saying why nothing was. */
export async function writeLedgerCsv(
  books: Books,
  from: string,
  to: string,
  path: string,
  account = "",
): Promise<{ rows: number; refusal: string; cut: string[] }> {
  const answer = (await api.ledgerDetailCsv(books.ledger, books.chart, from, to, path, account, EXPORT_CAP)) as {
    rows?: unknown;
    cut?: unknown;
  };
  const cut = Array.isArray(answer.cut) ? answer.cut.map(String) : [];
  return cut.length
    ? { rows: 0, refusal: notExported(cut), cut }
    : { rows: Number(answer.rows ?? 0), refusal: "", cut };
}

/** What the set's message says of its general ledger when accounts had more postings than one file holds. */
export function ledgerLeftOut(name: string, accounts: string[]): string {
  return `Not written: ${name} — ${accounts.join(", ")} ${accounts.length === 1 ? "has" : "have"} more postings than one file can hold, and a ledger missing some would pass for the whole one. Export it from the general-ledger report with narrower dates, in parts.`;
}

export interface WholeSet {
  /** The files written, the read-me last. */
  files: string[];
  /** Why a file of the set was not written; "" when none was left out. */
  notWritten: string;
}

export const wholeSetSentence = (folder: string, set: WholeSet) =>
  `Wrote ${set.files.length} files to ${folder}.${set.notWritten ? ` ${set.notWritten}` : ""}`;

const join = (folder: string, name: string) => `${folder.replace(/[\\/]+$/, "")}/${name}`;

export interface SetFacts {
  books: Books;
  tables: DatasetInfo[];
  folder: string;
  from: string;
  to: string;
  basis: string;
  names: { ar: Map<string, string>; ap: Map<string, string> };
}

/** Every report of the period into one folder, with the read-me last; answers the files written and any left out. */
export async function writeWholeSet(f: SetFacts): Promise<WholeSet> {
  const { books } = f;
  const M = `${fileDate(f.from)}_to_${fileDate(f.to)}`;
  const periodAnswer = await api.ledgerReport(books.ledger, books.chart, f.from, f.to);
  const period = totalsFrom(periodAnswer);
  const upto = totalsFrom(await api.ledgerReport(books.ledger, books.chart, "", f.to));
  const prior = f.from ? totalsFrom(await api.ledgerReport(books.ledger, books.chart, "", dayBefore(f.from))) : null;
  let pl = period;
  let untraced: bigint | undefined;
  if (f.basis === "cash") {
    const c = await cashTotals(books, f.tables, f.from, f.to, period);
    if (!c) throw new Error("A cash basis needs a payments table, and this workspace has none.");
    pl = c.totals;
    if (c.untraced !== 0n) untraced = c.untraced;
  }
  const files: string[] = [];
  const write = async (name: string, content: string) => {
    await api.writeTextFile(join(f.folder, name), content);
    files.push(name);
  };
  await write(`1-trial-balance_${M}.csv`, statementCsv(trialLines(period, sidesOf(periodAnswer)), true));
  await write(`2-profit-and-loss-${f.basis === "cash" ? "cash" : "accrual"}_${M}.csv`, statementCsv(profitAndLoss(pl)));
  await write(`3-balance-sheet_as-at-${fileDate(f.to)}.csv`, statementCsv(balanceSheet(upto)));
  await write(`4-cash-movement_${M}.csv`, statementCsv(cashMovement(period, prior)));
  const glName = `5-general-ledger_${M}.csv`;
  const gl = await writeLedgerCsv(books, f.from, f.to, join(f.folder, glName));
  if (!gl.refusal) files.push(glName);
  const notWritten = gl.refusal ? ledgerLeftOut(glName, gl.cut) : "";
  if (books.ar)
    await write(
      `6-who-owes-you_as-at-${fileDate(f.to)}.csv`,
      ageingCsv((await api.ledgerAging(books.ar, f.to)) as AgedRow[], true, f.names.ar),
    );
  if (books.ap)
    await write(
      `7-what-you-owe_as-at-${fileDate(f.to)}.csv`,
      ageingCsv((await api.ledgerAging(books.ap, f.to)) as AgedRow[], false, f.names.ap),
    );
  const readme = `0-read-me_${M}.csv`;
  const text = packReadme({
    books: books.books,
    from: f.from,
    to: f.to,
    basis: f.basis,
    ...(untraced !== undefined ? { untraced } : {}),
    amended: period.amended,
    drafts: period.unposted,
    files: [...files, readme],
  });
  await write(readme, text);
  return { files, notWritten };
}

export interface Reminder {
  invoice: string;
  to: string;
  subject: string;
  body: string;
  html: string;
}

/** The reminder for an invoice of the ageing, or the sentence saying why there can't be one. */
export async function draftReminder(
  books: Books,
  tables: DatasetInfo[],
  row: AgedRow,
  customer: string,
  asAt: string,
): Promise<Reminder | string> {
  const doc = await invoiceDocument({
    decl: books.decl,
    tables,
    key: row.document,
    business: books.business as Partial<Business>,
    today: asAt,
  });
  const refusal = reminderRefusal({ outstandingCents: BigInt(row.outstanding), email: doc.email });
  if (refusal) return refusal;
  const due = String(doc.record["dueDate"] ?? "");
  const late = due ? Math.max(0, daysBetween(due, asAt) ?? 0) : 0;
  const mail = reminderMail({
    business: books.business as Partial<Business>,
    number: row.document,
    customer,
    total: centsGrouped(BigInt(row.total)),
    outstanding: centsGrouped(BigInt(row.outstanding)),
    partPaid: row.outstanding !== row.total,
    due,
    daysLate: late,
  });
  let store;
  try {
    store = await loadStore({ invoice: STANDARD_INVOICE_LAYOUT });
  } catch {
    store = null;
  }
  const t = store
    ? applyTemplate(defaultTemplate(store, "invoice"), STANDARD_INVOICE_LAYOUT, doc.business as Business)
    : null;
  const html = t
    ? renderDocument(t.layout, { ...doc, business: t.business }, t.paper)
    : renderDocument(STANDARD_INVOICE_LAYOUT, doc);
  return { invoice: row.document, to: doc.email.trim(), subject: mail.subject, body: mail.body, html };
}

export async function sendReminder(r: Reminder, body: string): Promise<void> {
  const path = String(await api.pdfPath(r.invoice, r.html));
  await api.mailSend({ to: r.to, subject: r.subject, body, attach: path });
}
