// What Taxes writes: a filing and the lock on its invoices, the filing's payment into the ledger, a deadline done.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { centsGrouped, centsText } from "../../money/cents";
import { nextKey } from "../frame/records";
import { LEDGER, SHAPE, TABLE } from "./declaration";
import { type Deadline, doneChange } from "./deadlines";
import type { BoundTable } from "../frame/workspace";
import { readWorksheet } from "./gather";
import { type Books, eachRow, filingsOf } from "./read";
import type { Place, Worksheet } from "./worksheet";

const cells = (t: BoundTable, v: Record<string, string>) => t.info.columns.map((c) => v[c.name] ?? "");

export const NO_LEDGER = "Set up the Accounting ledger in this workspace first";

/** The lock part of the filing's message. */
export function lockPart(locked: number, unlockable: number, error: string | null): string {
  if (error !== null)
    return ` The invoices couldn't be locked (${error}) — the period is standing open behind this filing.`;
  const many = locked === 1 ? "invoice is" : "invoices are";
  const none = unlockable
    ? ` (${unlockable.toLocaleString("en-US")} had nothing to identify them, so they couldn't be)`
    : "";
  return ` ${locked.toLocaleString("en-US")} ${many} now locked, so the worksheet you filed from keeps saying what you filed${none}.`;
}

/** The counted invoices a filing can lock: every one with a row id, whether or not the worksheet lists them. */
const lockable = (places: readonly Place[]) => places.reduce((n, p) => n + p.count - p.unlockable, 0);

const placesOf = (ws: Worksheet, state?: { code: string }) =>
  state ? ws.places.filter((p) => p.code === state.code) : ws.places;

/** What a filing writes down and locks, to tell whether a worksheet read again still says it. */
const figures = (places: readonly Place[]) =>
  JSON.stringify(
    places.map((p) => [
      p.code,
      p.count,
      p.unlockable,
      `${p.taxable}`,
      `${p.tax}`,
      `${p.untaxed.subtotal}`,
      p.lines.map((l) => [l.rate, l.count, `${l.taxable}`, `${l.tax}`]),
    ]),
  );

/**
 * The places a filing covers with the row ids it locks. A worksheet read for looking leaves the ids out; they are
 * asked for now, and the filing goes ahead only if the figures read again are the ones shown.
 */
async function lockingPlaces(
  w: Books,
  ws: Worksheet,
  from: string,
  to: string,
  state?: { code: string },
): Promise<readonly Place[]> {
  const shown = placesOf(ws, state);
  if (shown.reduce((n, p) => n + p.rids.length, 0) === lockable(shown)) return shown;
  const again = await readWorksheet(w, from, to);
  const fresh = again ? placesOf(again, state) : [];
  if (figures(fresh) !== figures(shown))
    throw new Error(
      "The invoices changed since this worksheet was added up, so nothing was recorded — check the new figures, then record the filing again.",
    );
  return fresh;
}

/** The question asked before a filing is recorded: it locks the invoices it counted, which Undo can't take back. */
export function filingQuestion(
  ws: Worksheet,
  from: string,
  to: string,
  state?: { code: string; name: string },
): { title: string; message: string } {
  const places = placesOf(ws, state);
  const tax = places.reduce((s, p) => s + p.tax, 0n);
  const n = lockable(places);
  const locks =
    n === 0
      ? ""
      : ` and locks the ${n === 1 ? "invoice" : `${n.toLocaleString("en-US")} invoices`} it counted, so the worksheet keeps saying what you filed`;
  return {
    title: state ? `Record ${state.name}'s filing?` : "Record this filing?",
    message: `This writes ${centsGrouped(tax)} for ${from} to ${to} down as a filing${locks}. Undo can't take it back: a correction is a new invoice, or an unlock that shows.`,
  };
}

/** Writes the worksheet (or one state's share of it) down as a filing and locks the invoices it counted. */
export async function recordFiling(
  w: Books,
  ws: Worksheet,
  from: string,
  to: string,
  state?: { code: string; name: string },
): Promise<string> {
  const t = filingsOf(w);
  if (!t) throw new Error("There's no Tax filings table here — set Taxes up first.");
  const places = await lockingPlaces(w, ws, from, to, state);
  const taxable = places.reduce((s, p) => s + p.taxable, 0n);
  const tax = places.reduce((s, p) => s + p.tax, 0n);
  const rids = places.flatMap((p) => p.rids);
  const unlockable = places.reduce((n, p) => n + p.unlockable, 0);
  const keyCol = t.role("key", "filing_no");
  const key = await nextKey(t.info.name, keyCol, { style: "dated", prefix: "FIL" });
  const v: Record<string, string> = {
    [keyCol]: key,
    period_start: from,
    period_end: to,
    jurisdiction: state?.name ?? "",
    taxable_sales: centsText(taxable),
    [t.role("total", "amount")]: centsText(tax),
  };
  await api.appendRows({ id: t.info.id, rows: [cells(t, v)] });
  let lock: string;
  const inv = w.byShape(SHAPE.invoice);
  try {
    if (rids.length && inv) await api.lockRows(inv.info.id, rids, true);
    lock = lockPart(rids.length, unlockable, null);
  } catch (e) {
    lock = lockPart(0, 0, errorText(e).replace(/^Error: /, ""));
  }
  return `${key}: ${centsGrouped(tax)} for ${from} to ${to}${state ? ` — ${state.name}` : ""}.${lock} Check it against the return, then post the payment when it goes out.`;
}

export interface Filing {
  rid: number;
  key: string;
  from: string;
  to: string;
  due: string;
  jurisdiction: string;
  amount: string;
  filedOn: string;
  paidOn: string;
  postedAs: string;
}

export async function readFilings(w: Books): Promise<Filing[] | null> {
  const t = filingsOf(w);
  if (!t) return null;
  const [k, amt, paid, posted] = [
    t.role("key", "filing_no"),
    t.role("total", "amount"),
    t.role("date", "paid_on"),
    t.role("posted", "posted_as"),
  ];
  const out: Filing[] = [];
  await eachRow(t, (c, rid) => {
    if (rid === null) return;
    out.push({
      rid,
      key: c(k),
      from: c("period_start"),
      to: c("period_end"),
      due: c("due"),
      jurisdiction: c("jurisdiction"),
      amount: c(amt),
      filedOn: c("filed_on"),
      paidOn: c(paid),
      postedAs: c(posted),
    });
  });
  return out;
}

/** Posts a filing's payment: Dr the sales-tax liability, Cr the bank, dated the day it was paid. */
export async function postFiling(w: Books, key: string, today: string): Promise<string> {
  const t = filingsOf(w);
  if (!t || !w.ledger || !w.chart) throw new Error(`${NO_LEDGER}.`);
  const f = (await readFilings(w))?.find((x) => x.key.trim() === key.trim());
  if (!f) throw new Error(`There's no filing ${key} in ${t.info.name}.`);
  const paidCol = t.role("date", "paid_on");
  const at = t.info.columns.findIndex((c) => c.name === paidCol);
  if (!f.paidOn.trim() && at >= 0)
    await api.setCells({ id: t.info.id, edits: [{ rid: f.rid, col: at, value: today }] });
  const amount = t.role("total", "amount");
  const rule = {
    source: t.info.name,
    source_key: t.role("key", "filing_no"),
    source_posted: t.role("posted", "posted_as"),
    source_date: paidCol,
    memo: "Sales tax payment",
    accounts: w.chart.accounts,
    account_key: w.chart.account_key,
    legs: [
      { account: LEDGER.payable, amount, side: "debit", parts: [] },
      { account: LEDGER.bank, amount, side: "credit", parts: [] },
    ],
  };
  const entry = await nextKey(w.ledger.entries, w.ledger.entry_key, { style: "dated", prefix: "JE" });
  const posted = String(await api.documentPost(w.ledger, rule, key, entry));
  return `${key} paid — posted as ${posted || entry}. The liability comes down; what's left in 2100 is what you still hold.`;
}

/** Marks a deadline done: a repeating one moves on, any other is crossed off. */
export async function markDone(w: Books, d: Deadline): Promise<string> {
  const t = w.byName(TABLE.deadlines);
  if (!t) throw new Error("There's no Tax deadlines table here.");
  const ch = doneChange(d);
  const col = t.info.columns.findIndex((c) => c.name === ch.column);
  if (col < 0) throw new Error(`${t.info.name} has no “${ch.column}” column.`);
  await api.updateCell({ id: t.info.id, rid: d.rid, col, value: ch.value });
  return ch.said;
}
