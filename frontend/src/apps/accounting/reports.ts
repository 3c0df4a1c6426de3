// The reports' figures and files: trial balance and cash-movement lines, periods, file names, ageing and ledger pages and CSV.
import type { AgedRow } from "../../api/answers";
import { centsGrouped, centsText } from "../../money/cents";
import { esc } from "../shared/render";
import { isCashAccount } from "../shared/statements";
import { csvCents, csvFile, csvText } from "../shared/statements";
import { type Amendment, type LedgerAccount, type LedgerTotals, centsFrom } from "../shared/statements";
import { reportDocument, reportHead } from "../shared/statements";
import type { StatementLine } from "../shared/statements";
import { isDate, plural } from "./helpers";

export type ReportId = "trial" | "pl" | "balance" | "cash" | "detail" | "ar" | "ap";

export const REPORTS: { id: ReportId; label: string; answers: string }[] = [
  {
    id: "trial",
    label: "Trial balance",
    answers:
      "Every account and what it holds, debits one side and credits the other. It is the check that the books balance at all — the two columns have to come to the same figure.",
  },
  {
    id: "pl",
    label: "Profit and loss",
    answers:
      "What you earned and what it cost over the period, and what was left. The figure people mean by “how did we do”.",
  },
  {
    id: "balance",
    label: "Balance sheet",
    answers:
      "What the business owns and what it owes on one day, and what is left over as yours. A snapshot rather than a period, which is why it takes one date and not two.",
  },
  {
    id: "cash",
    label: "Where the money went",
    answers:
      "Where the money actually moved, account by account. Not the same question as profit — an invoice and a paid invoice are different days.",
  },
  {
    id: "detail",
    label: "General ledger",
    answers:
      "Every posting behind every account, in date order, with a running balance. The one to open when a figure above it looks wrong.",
  },
  {
    id: "ar",
    label: "Who owes you",
    answers: "Who owes you, how much, and how long it has been. Aged, so the oldest debt is the one you see first.",
  },
  {
    id: "ap",
    label: "What you owe",
    answers: "What you owe and to whom, aged the same way. The bills — not the money already spent.",
  },
];
export const reportOf = (id: string) => REPORTS.find((r) => r.id === id) ?? REPORTS[0]!;
export const asAt = (id: string) => id === "balance" || id === "ar" || id === "ap";

export type { AgedRow };

const BUCKETS: Record<string, string> = {
  current: "Current",
  "30": "31–60 days",
  "60": "61–90 days",
  "90": "91–120 days",
  older: "Over 120 days",
};
export const BUCKET_ORDER = ["current", "30", "60", "90", "older"];
/** A bucket's words on screen (en dashes), or in files (hyphens). */
export const bucketText = (b: string, file = false) => {
  const t = BUCKETS[b] ?? b;
  return file ? t.replaceAll("–", "-") : t;
};

const abs = (v: bigint) => (v < 0n ? -v : v);
const two = (c: bigint) => centsText(c);

/** One row per account that moved: its net on its side; a net of nought sits on the account's normal side. */
export function trialLines(t: LedgerTotals, debits: Map<string, { debit: bigint; credit: bigint }>): StatementLine[] {
  const out: StatementLine[] = [];
  let dr = 0n;
  let cr = 0n;
  for (const a of t.accounts) {
    const d = debits.get(a.account);
    if (!d || (d.debit === 0n && d.credit === 0n)) continue;
    const net = d.debit - d.credit;
    const normalDebit = /asset|expense/i.test(a.kind);
    const line: StatementLine = { label: `${a.account} ${a.name}` };
    if (net > 0n) line.value = net;
    else if (net < 0n) line.value2 = -net;
    else if (normalDebit) line.value = 0n;
    else line.value2 = 0n;
    if (net > 0n) dr += net;
    else cr += -net;
    out.push(line);
  }
  out.push({ label: "Total", value: dr, value2: cr, total: true });
  if (dr !== cr) out.push({ label: `Out by ${two(dr - cr)} — an entry got in unbalanced`, note: true });
  return out;
}

/** Debit and credit totals per account, as `ledger_report` answers them. */
export function sidesOf(answer: unknown): Map<string, { debit: bigint; credit: bigint }> {
  const list = Array.isArray((answer as { accounts?: unknown } | null)?.accounts)
    ? (answer as { accounts: Record<string, unknown>[] }).accounts
    : [];
  return new Map(
    list.map((a) => [String(a["account"] ?? ""), { debit: centsFrom(a["debit"]), credit: centsFrom(a["credit"]) }]),
  );
}

const sum = (t: LedgerTotals, test: (kind: string, name: string) => boolean) =>
  t.accounts.filter((a) => test(a.kind.toLowerCase(), a.name)).reduce((s, a) => s + a.balance, 0n);
const isReceivable = (k: string, n: string) => k.includes("asset") && /receivab/i.test(n);
const cashOf = (t: LedgerTotals) => sum(t, (k, n) => isCashAccount(k, n));

/** Where the money went: profit, what moved it, and the cash it should come to. */
export function cashMovement(r: LedgerTotals, prior: LedgerTotals | null): StatementLine[] {
  const profit = sum(r, (k) => k.includes("income")) - sum(r, (k) => k.includes("expense"));
  const cash = cashOf(r);
  const receivables = sum(r, isReceivable);
  const liabilities = sum(r, (k) => k.includes("liabilit"));
  const other = sum(r, (k, n) => k.includes("asset") && !isReceivable(k, n) && !isCashAccount(k, n));
  const equity = sum(r, (k) => k.includes("equity"));
  const which = profit - receivables + liabilities - other + equity;
  const out: StatementLine[] = [
    { label: "What you earned", heading: true },
    { label: "Profit for the period", value: profit },
    { label: "What moved it", heading: true },
    { label: "Change in what you're owed", value: -receivables },
    { label: "Change in what you owe", value: liabilities },
    { label: "Change in other things you own", value: -other },
    { label: "Money put in or taken out", value: equity },
    { label: "Which accounts for", value: which, total: true },
    { label: "Cash actually moved by", value: cash, total: true },
  ];
  if (which !== cash)
    out.push({ label: `These disagree by ${two(which - cash)} — the trial balance will say why`, note: true });
  if (prior) {
    const start = cashOf(prior);
    out.push(
      { label: "Cash at the start", value: start },
      { label: "Cash at the end", value: start + cash, total: true },
    );
  }
  return out;
}

/** The months of a period, each clipped to it; none unless it spans 2 to 36 of them. */
export function monthsOf(from: string, to: string): { from: string; to: string }[] {
  if (!isDate(from) || !isDate(to) || from > to) return [];
  const out: { from: string; to: string }[] = [];
  let y = Number(from.slice(0, 4));
  let m = Number(from.slice(5, 7));
  for (let i = 0; i < 400; i++) {
    const first = `${String(y).padStart(4, "0")}-${String(m).padStart(2, "0")}-01`;
    if (first > to) break;
    const last = new Date(Date.UTC(y, m, 0)).toISOString().slice(0, 10);
    out.push({ from: first < from ? from : first, to: last > to ? to : last });
    m++;
    if (m > 12) ((m = 1), y++);
  }
  return out.length >= 2 && out.length <= 36 ? out : [];
}

/** A date as a file name takes it: only a real YYYY-MM-DD, else "undated". */
export const fileDate = (d: string) => (isDate(d) ? d : "undated");

/** "Profit-and-loss-cash-2026-03-31". */
export function fileBase(id: ReportId, basis: string, to: string): string {
  const r = reportOf(id);
  return `${r.label.replaceAll(" ", "-")}${id === "pl" ? `-${basis === "cash" ? "cash" : "accrual"}` : ""}-${fileDate(to)}`;
}

export function periodText(id: ReportId, from: string, to: string, basisWords?: string): string {
  const base = asAt(id) ? `as at ${to}` : `${from} to ${to}`;
  return id === "pl" && basisWords ? `${base} · ${basisWords}` : base;
}

export function amendedNotice(a: Amendment[]): string {
  if (!a.length) return "";
  const one = a.length === 1;
  return `${a.length} posted ${one ? "entry has" : "entries have"} been amended outside the ledger and ${one ? "is" : "are"} included here: ${a.map((x) => x.entry).join(", ")}`;
}

export function draftsNotice(n: number): string {
  if (!n) return "";
  return `${n} draft ${n === 1 ? "entry is" : "entries are"} not counted here — an unposted entry isn't in the books yet.`;
}

/** Accounts whose postings didn't all fit one read. */
export function cutAccounts(answer: unknown): string[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((a) => a && typeof a === "object" && Number((a as { truncated?: unknown }).truncated ?? 0) > 0)
    .map((a) => {
      const x = a as { account?: string; name?: string };
      return `${x.account ?? ""} ${x.name ?? ""}`.trim();
    });
}

export function notExported(accounts: string[]): string {
  return `Not exported: ${accounts.join(", ")} ${accounts.length === 1 ? "has" : "have"} more postings than one file can hold. Narrow the dates and export in parts.`;
}

/** The number a statement line starts with, when it names an account: "1000 Bank" → "1000". */
export function drillAccount(label: string): string {
  const m = /^(\d[A-Za-z0-9.-]*) /.exec(label);
  return m ? m[1]! : "";
}

export function ageingCsv(rows: AgedRow[], ar: boolean, names: Map<string, string>): string {
  const out = [`Document,${ar ? "Customer" : "Vendor"},Date,Days,Age,Total,Settled,Of which credited,Outstanding`];
  for (const r of rows)
    out.push(
      [
        csvText(r.document),
        csvText(names.get(r.party) || r.party),
        csvText(r.date),
        String(r.days),
        csvText(bucketText(r.bucket, true)),
        csvCents(BigInt(r.total)),
        csvCents(BigInt(r.paid)),
        csvCents(BigInt(r.credited)),
        csvCents(BigInt(r.outstanding)),
      ].join(","),
    );
  return csvFile(out);
}

const money = (c: bigint) => esc(centsText(c));
const td = (v: string, num = false) => `<td${num ? ' class="num"' : ""}>${v}</td>`;

export function ageingDocument(
  title: string,
  books: string,
  period: string,
  rows: AgedRow[],
  ar: boolean,
  names: Map<string, string>,
  now?: Date,
): string {
  const head = reportHead(title, books, period, [], now);
  const th = ["Document", ar ? "Customer" : "Vendor", "Date", "Total", "Settled", "Outstanding", "Days", "Age"]
    .map((h) => `<th>${esc(h)}</th>`)
    .join("");
  let total = 0n;
  const body = rows.map((r) => {
    total += BigInt(r.outstanding);
    return `<tr>${td(esc(r.document))}${td(esc(names.get(r.party) || r.party))}${td(esc(r.date))}${td(money(BigInt(r.total)), true)}${td(money(BigInt(r.paid)), true)}${td(money(BigInt(r.outstanding)), true)}${td(esc(String(r.days)), true)}${td(esc(bucketText(r.bucket, true)))}</tr>`;
  });
  body.push(
    `<tr class="total">${td("Total outstanding")}<td colspan="4"></td>${td(money(total), true)}<td colspan="2"></td></tr>`,
  );
  return reportDocument(title, head, `<table><thead><tr>${th}</tr></thead><tbody>${body.join("")}</tbody></table>`);
}

export function ledgerDocument(
  books: string,
  period: string,
  amended: Amendment[],
  accounts: LedgerAccount[],
  cut: Map<string, number>,
  now?: Date,
): string {
  const title = "General ledger";
  const head = reportHead(title, books, period, amended, now);
  const parts = accounts.map((a) => {
    const rows = a.rows.map(
      (r) =>
        `<tr>${td(esc(r.date))}${td(esc(r.entry))}${td(`${r.source ? `<span style="color:#777">${esc(r.source)}</span> ` : ""}${esc(r.memo)}`)}${td(r.debit ? money(r.debit) : "", true)}${td(r.credit ? money(r.credit) : "", true)}${td(money(r.running), true)}</tr>`,
    );
    const more = cut.get(a.account) ?? 0;
    if (more > 0)
      rows.push(
        `<tr class="note"><td colspan="6">${esc(`${more} more postings not shown — narrow the dates to see them all.`)}</td></tr>`,
      );
    const th = ["Date", "Entry", "What for", "Debit", "Credit", "Balance"].map((h) => `<th>${h}</th>`).join("");
    return (
      `<h2>${esc(`${a.account} ${a.name}`)} <small style="color:#777">${esc(a.kind)}</small></h2>` +
      `<table><thead><tr>${th}</tr></thead><tbody><tr>${td("Brought forward")}<td colspan="4"></td>${td(money(a.opening), true)}</tr>${rows.join("")}<tr class="total">${td("Carried forward")}<td colspan="4"></td>${td(money(a.closing), true)}</tr></tbody></table>`
    );
  });
  return reportDocument(title, head, parts.join(""));
}

/** The trial balance's or a statement's rows counted for "Saved {n} rows". */
export const countedLines = (lines: StatementLine[]) => lines.filter((l) => !l.note).length;

export const savedSentence = (n: number, path: string) => `Saved ${plural(n, "row")} to ${path}.`;

export const groupedAbs = (c: bigint) => centsGrouped(abs(c));
