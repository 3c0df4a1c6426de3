// What the bank screen asks of the native side: reading an account's lines, and taking a match for one.
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { centsText } from "../../money/cents";
import { type BankLine, type Suggestion, keysFrom, lineCents } from "./bankLines";
import type { BankSpec, LedgerSpec, PostingRules } from "./specs";

export const LINE_LIMIT = 1000;

/** The closed-period refusal, in the ledger's own words; null when the date may post. */
export function closedRefusal(closed: string, date: string): string | null {
  const c = closed.trim();
  if (!c) return null;
  const d = date.trim();
  if (!d) return `This has no date on it, and the books are closed up to ${c}. Give it a date.`;
  if (!/^\d{4}-\d{2}-\d{2}/.test(d)) return `“${d}” can't be compared with the closing date — write it as YYYY-MM-DD.`;
  if (d <= c)
    return `The books are closed up to ${c}, and this is dated ${d}. Date it after ${c}, or move the closing date if the period really does need reopening — that goes on the record.`;
  return null;
}

/**
 * The chosen account's lines, newest first up to the limit, shown by date. Lines without a key get
 * consecutive keys in one write first, so every line can be matched and ticked.
 */
export async function readBankLines(info: DatasetInfo, spec: BankSpec, account: string): Promise<BankLine[]> {
  return (await bankLinesRead(info, spec, account, true))!;
}

/** The same lines read without writing anything: null when some line has no key yet (only Bank itself fills them). */
export const bankLinesAsTheyAre = (info: DatasetInfo, spec: BankSpec, account: string): Promise<BankLine[] | null> =>
  bankLinesRead(info, spec, account, false);

async function bankLinesRead(
  info: DatasetInfo,
  spec: BankSpec,
  account: string,
  fillKeys: boolean,
): Promise<BankLine[] | null> {
  const names = info.columns.map((c) => c.name);
  const dateAt = names.indexOf(spec.posted_on);
  const read = async () =>
    (await api.queryPage({
      id: info.id,
      offset: 0,
      limit: LINE_LIMIT,
      conds: [{ column: spec.account, op: "is", value: account }],
      ...(dateAt >= 0 ? { sort_col: dateAt, sort_dir: "desc" } : {}),
    })) as Page;
  let page = await read();
  const keyAt = names.indexOf(spec.key);
  const real = page.rows
    .map((r, i) => ({ r, rid: page.rids[i], seg: page.segs[i] }))
    .filter((x) => x.rid != null && !x.seg);
  const blank = keyAt >= 0 ? real.filter((x) => (x.r[keyAt] ?? "").trim() === "") : [];
  if (blank.length > 0) {
    if (!fillKeys) return null;
    const first = String(await api.nextKey(spec.table, spec.key));
    const keys = keysFrom(first, blank.length);
    await api.setCells({
      id: info.id,
      edits: blank.map((x, i) => ({ rid: x.rid as number, col: keyAt, value: keys[i]! })),
    });
    page = await read();
  }
  // Each column looked up once, not once per line.
  const cell = (c: string) => {
    const i = c ? names.indexOf(c) : -1;
    return i < 0 ? () => "" : (r: string[]) => r[i] ?? "";
  };
  const [key, date, description, memo, amountOf, state, matched] = [
    spec.key,
    spec.posted_on,
    spec.description,
    spec.memo,
    spec.amount,
    spec.state,
    spec.matched_to,
  ].map(cell) as ((r: string[]) => string)[];
  const lines: BankLine[] = [];
  page.rows.forEach((r, i) => {
    const rid = page.rids[i];
    if (rid == null || page.segs[i]) return;
    const amount = amountOf!(r);
    lines.push({
      key: key!(r),
      rid,
      date: date!(r),
      description: description!(r),
      memo: memo!(r),
      amount,
      cents: lineCents(amount),
      state: state!(r).trim() || "Unmatched",
      matched: matched!(r),
    });
  });
  return lines.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export interface TakeArgs {
  ledger: LedgerSpec | null;
  bank: BankSpec;
  rules: PostingRules;
  /** The payments table, when there is one. */
  payments: DatasetInfo | undefined;
  /** The ledger account the statement belongs to: the chosen account. */
  account: string;
  line: BankLine;
  s: Suggestion;
  /** The closing date as the ledger holds it now. */
  closed: string;
}

const entryKey = async (ledger: LedgerSpec) =>
  String(await api.nextKey(ledger.entries, ledger.entry_key, "dated", "JE"));

/** Posts what the suggestion says and marks the line; answers what it was recorded as. */
export async function takeSuggestion(a: TakeArgs): Promise<string> {
  if (!a.ledger) throw new Error("Set up the ledger before matching bank lines to it.");
  if (!a.account) throw new Error("Say which ledger account this statement belongs to first.");
  const amount = centsText(a.line.cents < 0n ? -a.line.cents : a.line.cents);
  let recorded: string;
  if (a.s.kind === "rule") {
    const key = await entryKey(a.ledger);
    const out = a.line.cents < 0n;
    const lines = out
      ? [
          { account: a.s.key, debit: amount, credit: "", memo: "" },
          { account: a.account, debit: "", credit: amount, memo: "" },
        ]
      : [
          { account: a.account, debit: amount, credit: "", memo: "" },
          { account: a.s.key, debit: "", credit: amount, memo: "" },
        ];
    await api.journalCreate(a.ledger, key, a.line.date, a.line.description || a.s.label, lines);
    recorded = key;
  } else {
    const inward = a.line.cents > 0n;
    const rule = inward ? a.rules.received : a.rules.paid;
    if (!rule || !a.payments)
      throw new Error("There's nowhere to record a payment yet — set up the ledger's tables first.");
    // A payment dated inside the closed period could settle the document yet never post.
    const refused = closedRefusal(a.closed, a.line.date);
    if (refused) throw new Error(refused);
    const pay = String(await api.nextKey(a.payments.name, rule.source_key));
    const cols = a.payments.columns.map((c) => c.name);
    const dateCol = rule.source_date || "paid_on";
    const fill: Record<string, string> = {
      [rule.source_key]: pay,
      [dateCol]: a.line.date,
      direction: inward ? "Received" : "Paid",
      amount,
      settles: a.s.key,
      bank_account: a.account,
    };
    await api.appendRows({ id: a.payments.id, rows: [cols.map((c) => fill[c] ?? "")], start_col: 0 });
    const key = await entryKey(a.ledger);
    await api.documentPost(a.ledger, rule, pay, key);
    recorded = `${a.s.key} · ${pay}`;
  }
  await api.bankMark(a.bank, a.line.key, recorded);
  return recorded;
}
