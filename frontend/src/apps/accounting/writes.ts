// The document writes the cycle screen makes: a row by column, one cell, payments, credit notes, issuing and re-posting.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { nextKey } from "../frame/records";
import type { TableDecl } from "../frame/shapes";
import { formCents, formCentsOrZero, type Values } from "./docs";
import { cellText, grouped } from "./helpers";
import { newEntryKey } from "./queue";
import { keyOf, role, type LedgerSpec, type PostingRule } from "./specs";

/** One new row from column → text; columns the table lacks are dropped. */
export async function appendRecord(info: DatasetInfo, values: Values): Promise<void> {
  await api.appendRows({ id: info.id, rows: [info.columns.map((c) => values[c.name] ?? "")] });
}

/** Several cells of one table; columns the table lacks are skipped. */
export async function setValues(info: DatasetInfo, rid: number, values: Values): Promise<void> {
  const names = info.columns.map((c) => c.name);
  const edits = Object.entries(values)
    .filter(([c]) => names.includes(c))
    .map(([c, value]) => ({ rid, col: names.indexOf(c), value }));
  if (edits.length) await api.setCells({ id: info.id, edits });
}

export async function setCell(info: DatasetInfo, rid: number, column: string, value: string): Promise<void> {
  const col = info.columns.findIndex((c) => c.name === column);
  if (col < 0) throw new Error(`${info.name} has no ${column} column.`);
  await api.updateCell({ id: info.id, rid, col, value });
}

/** Cents of money received or paid out, or the sentence that refuses it. */
export function paymentAmount(text: string, out = false): bigint | string {
  const c = formCents(text);
  return c === null || c <= 0n ? (out ? "How much went out?" : "How much came in?") : c;
}

export interface PaymentTarget {
  info: DatasetInfo | undefined;
  t: TableDecl | undefined;
}

/** Records money in ("Received") or out ("Paid") against a document; answers the payment's key. */
export async function recordPayment(
  p: PaymentTarget,
  a: { against: string; cents: bigint; on: string; direction: "Received" | "Paid" },
): Promise<string> {
  if (!p.info || !p.t) throw new Error("There's nowhere to record a payment — the Payments table isn't set up.");
  const key = await nextKey(p.info.name, keyOf(p.t), { style: "dated", prefix: "PMT" });
  await appendRecord(p.info, {
    [keyOf(p.t)]: key,
    [role(p.t, "direction") || "direction"]: a.direction,
    [role(p.t, "date") || "paid_on"]: a.on,
    [role(p.t, "total") || "amount"]: cellText(a.cents),
    [role(p.t, "settles") || "settles"]: a.against,
  });
  return key;
}

export const receivedSentence = (payment: string, invoice: string): string =>
  `${payment} recorded against ${invoice}. It's in the queue on the Ledger — posting it is what puts it in the books.`;

/** The credit note's amount and tax, or why it can't be raised. */
export function creditAmounts(amount: string, tax: string): { amount: bigint; tax: bigint } | string {
  const a = formCentsOrZero(amount);
  const t = formCentsOrZero(tax);
  if (a === null || t === null || a + t <= 0n) return "A credit note needs an amount.";
  return { amount: a, tax: t };
}

export async function raiseCredit(
  p: PaymentTarget,
  a: { against: string; customer: string; amount: bigint; tax: bigint; reason: string; today: string },
): Promise<string> {
  if (!p.info || !p.t) throw new Error(`${p.t?.name ?? "Credit notes"} isn't open in this workspace.`);
  const key = await nextKey(p.info.name, keyOf(p.t), { style: "dated", prefix: "CN" });
  await appendRecord(p.info, {
    [keyOf(p.t)]: key,
    [role(p.t, "settles") || "against"]: a.against,
    [role(p.t, "date") || "credit_date"]: a.today,
    [role(p.t, "subtotal") || "subtotal"]: cellText(a.amount),
    [role(p.t, "tax") || "tax"]: cellText(a.tax),
    [role(p.t, "total") || "total"]: cellText(a.amount + a.tax),
    [role(p.t, "customer") || "customer_id"]: a.customer,
    reason: a.reason === "—" ? "" : a.reason,
  });
  return `${key} raised against ${a.against} for ${grouped(a.amount + a.tax)}. Post it when you're ready.`;
}

/** A draft becomes "Open"; answers the sentence to say. */
export async function issueInvoice(
  info: DatasetInfo,
  rid: number,
  stageCol: string,
  stage: string,
  key: string,
): Promise<string> {
  if (!stageCol || !info.columns.some((c) => c.name === stageCol))
    return "There's no status column on this table to issue it with.";
  if (stage.trim().toLowerCase() !== "draft") return "";
  await setCell(info, rid, stageCol, "Open");
  return `${key} issued. It's in the queue on the Ledger — posting it is what puts it in the books.`;
}

/** A posted invoice whose figures changed: its entry reversed, the posted column cleared, and posted afresh. */
export async function repostInvoice(a: {
  spec: LedgerSpec;
  rule: PostingRule;
  info: DatasetInfo;
  rid: number;
  key: string;
  posted: string;
  date: string;
  today: string;
}): Promise<string> {
  const reversal = await newEntryKey(a.spec);
  await api.journalReverse(a.spec, a.posted, reversal, a.date || a.today);
  await setCell(a.info, a.rid, a.rule.source_posted, "");
  try {
    const fresh = await newEntryKey(a.spec);
    await api.documentPost(a.spec, a.rule, a.key, fresh);
    return `${a.posted} was reversed by ${reversal}, and the new figures are posted as ${fresh}.`;
  } catch (e) {
    return `${a.posted} was reversed by ${reversal}, but the new figures didn't post: ${errorText(e)}. ${a.key} is waiting to post on the Ledger.`;
  }
}

/** Voids an invoice: the stage becomes "Void", and an entry already in the books is reversed so the ledger stops counting it. */
export async function voidInvoice(a: {
  info: DatasetInfo;
  rid: number;
  stageCol: string;
  key: string;
  posted: string;
  postedCol: string;
  spec: LedgerSpec | null;
  today: string;
}): Promise<string> {
  if (!a.stageCol || !a.info.columns.some((c) => c.name === a.stageCol))
    return "There's no status column on this table to void it with.";
  let reversed = "";
  if (a.posted) {
    if (!a.spec)
      return `${a.key} is in the books as ${a.posted}, and this workspace has no ledger here to reverse it in.`;
    reversed = await newEntryKey(a.spec);
    await api.journalReverse(a.spec, a.posted, reversed, a.today);
    if (a.postedCol) await setCell(a.info, a.rid, a.postedCol, "");
  }
  await setCell(a.info, a.rid, a.stageCol, "Void");
  return `${a.key} voided.${reversed ? ` Its entry ${a.posted} was reversed by ${reversed}.` : ""} The number stays, and nothing is owed on it.`;
}
