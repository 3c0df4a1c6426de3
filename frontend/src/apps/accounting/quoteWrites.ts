// What accepting, converting, declining, superseding and nudging a quote writes.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { centsText } from "../../money/cents";
import { nextKey, recordValues } from "../frame/records";
import type { AppDecl } from "../frame/shapes";
import { readWhere, type DocValues } from "./docs";
import { addDays, cellCents, grouped } from "./helpers";
import { SHAPE } from "./declaration";
import {
  balanceLine,
  depositLine,
  invoiceRate,
  statusOf,
  toDecline,
  toSupersede,
  wantsNudge,
  nudgeMail,
  type QuoteRow,
} from "./quotes";
import { keyOf, quoteBackColumn, quoteCopyOf, role, tableOf } from "./specs";
import { appendRecord, setCell, setValues } from "./writes";
import { bestEffort } from "../../api/bestEffort";

export interface DocsCtx {
  decl: AppDecl;
  info: (shape: string) => DatasetInfo | undefined;
  payDays: string;
  today: string;
}

/** The business's pay days when a positive number, else the fallback. */
export const termsOr = (payDays: string, fallback: number): number => {
  const n = Number(String(payDays).trim());
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : fallback;
};

async function quoteValues(c: DocsCtx, key: string): Promise<DocValues | null> {
  const t = tableOf(c.decl, SHAPE.estimate);
  const i = c.info(SHAPE.estimate);
  if (!t || !i) return null;
  return (await readWhere(i, keyOf(t), key, 5))[0] ?? null;
}

async function quoteLines(c: DocsCtx, key: string): Promise<DocValues[]> {
  const t = tableOf(c.decl, SHAPE.estimateLine);
  const i = c.info(SHAPE.estimateLine);
  if (!t || !i) return [];
  return readWhere(i, role(t, "estimate") || "estimate_no", key);
}

/** The rate an invoice raised from this quote carries: its tax over its subtotal less its discount lines. */
export async function rateFromQuote(c: DocsCtx, key: string): Promise<string> {
  const q = await quoteValues(c, key);
  const t = tableOf(c.decl, SHAPE.estimate);
  if (!q) return "";
  const lines = (await quoteLines(c, key)).map((l) => l.v);
  return invoiceRate(
    cellCents(q.v[role(t, "subtotal") || "subtotal"] ?? ""),
    cellCents(q.v[role(t, "tax") || "tax"] ?? ""),
    lines,
  );
}

const invoiceTaxCol = (c: DocsCtx): string => {
  const t = tableOf(c.decl, SHAPE.invoice);
  const i = c.info(SHAPE.invoice);
  const col = role(t, "tax_rate") || "tax_rate";
  return i?.columns.some((x) => x.name === col) ? col : "";
};

/** Quote → invoice with its lines; answers the invoice key and what to say. */
export async function convertInFull(c: DocsCtx, quote: string): Promise<{ invoice: string; said: string }> {
  const spec = quoteCopyOf(c.decl);
  const inv = tableOf(c.decl, SHAPE.invoice);
  const invInfo = c.info(SHAPE.invoice);
  if (!spec || !inv || !invInfo || !c.info(SHAPE.estimate))
    throw new Error("There's nowhere for this to go — the target table isn't set up.");
  const set: [string, string][] = [];
  const rateCol = invoiceTaxCol(c);
  if (rateCol) {
    const rate = await rateFromQuote(c, quote);
    if (rate) set.push([rateCol, rate]);
  }
  const dateCol = role(inv, "date");
  if (dateCol) set.push([dateCol, c.today]);
  const dueCol = inv.dueDate?.column ?? "";
  if (dueCol) set.push([dueCol, addDays(c.today, termsOr(c.payDays, 30))]);
  const stage = inv.fields.find((f) => f.kind === "choice" && (f.options ?? []).includes("Draft"));
  if (stage) set.push([stage.column, "Draft"]);
  const key = await nextKey(invInfo.name, keyOf(inv), inv.keyFormat);
  const got = (await api.documentCopy({ ...spec, set }, quote, key, quoteBackColumn(c.decl) || "became")) as {
    key: string;
    lines: number;
    not_carried: string[];
  };
  const hasLines = !!c.info(SHAPE.estimateLine) && (await quoteLines(c, quote)).length > 0;
  const parts = [`${quote} became ${got.key}`];
  if (got.lines > 0) parts.push(`${got.lines} line${got.lines === 1 ? "" : "s"} came with it`);
  // What the copy clears, and the dates the invoice sets for itself, were never meant to carry.
  const own = new Set([...spec.clear, role(tableOf(c.decl, SHAPE.estimate), "date"), "expires_on"]);
  let lost = (got.not_carried ?? []).filter((x) => !own.has(x));
  // The quote's title and notes have no columns of their own on an invoice: they go on its printed note.
  const words = (["title", "notes"] as const).filter((x) => lost.includes(x));
  if (words.length && invInfo.columns.some((x) => x.name === "note")) {
    const q = await quoteValues(c, quote);
    const text = words
      .map((x) => (q?.v[x] ?? "").trim())
      .filter(Boolean)
      .join("\n\n");
    const row = (await readWhere(invInfo, keyOf(inv), got.key, 1))[0];
    if (text && row && !(row.v["note"] ?? "").trim()) {
      await setCell(invInfo, row.rid, "note", text);
      lost = lost.filter((x) => !(words as readonly string[]).includes(x));
      parts.push(`its ${words.join(" and ")} went on the invoice's note`);
    }
  }
  if (lost.length) parts.push(`${lost.join(", ")} didn't carry across — no column for it`);
  if (hasLines && !c.info(SHAPE.invoiceItem))
    parts.push("the line detail stayed on the quote — invoices here aren't itemised");
  return { invoice: got.key, said: `${parts.join(" · ")}.` };
}

/** The other options of the accepted quote's set are marked Declined. */
export async function declineOthers(c: DocsCtx, accepted: QuoteRow, all: readonly QuoteRow[]): Promise<string> {
  const i = c.info(SHAPE.estimate);
  const st = role(tableOf(c.decl, SHAPE.estimate), "state") || "state";
  if (!i || !accepted.set || !i.columns.some((x) => x.name === "option_group")) return "";
  const others = toDecline(
    all.filter((q) => q.set === accepted.set),
    accepted.key,
  );
  if (!others.length) return "";
  const col = i.columns.findIndex((x) => x.name === st);
  await api.setCells({ id: i.id, edits: others.map((q) => ({ rid: q.rid, col, value: "Declined" })) });
  return `${accepted.key} accepted; the other option${others.length === 1 ? "" : "s"} marked Declined.`;
}

/** A revision's saving supersedes the quotes it replaces. */
export async function supersede(c: DocsCtx, revised: string, all: readonly QuoteRow[]): Promise<void> {
  const i = c.info(SHAPE.estimate);
  const st = role(tableOf(c.decl, SHAPE.estimate), "state") || "state";
  const gone = toSupersede(all, revised);
  if (!i || !gone.length) return;
  const col = i.columns.findIndex((x) => x.name === st);
  try {
    await api.setCells({ id: i.id, edits: gone.map((q) => ({ rid: q.rid, col, value: "Superseded" })) });
  } catch (e) {
    throw new Error(`Saved, but ${revised} couldn't be marked superseded — ${String(e)}`);
  }
}

/** The quote and its set's drafts become Sent. */
export async function markSent(c: DocsCtx, q: QuoteRow, all: readonly QuoteRow[]): Promise<string> {
  const i = c.info(SHAPE.estimate);
  const st = role(tableOf(c.decl, SHAPE.estimate), "state") || "state";
  if (!i) return "";
  const these = all
    .filter((x) => x.key === q.key || (q.set && x.set === q.set))
    .filter((x) => !x.state || x.state.toLowerCase() === "draft");
  const col = i.columns.findIndex((x) => x.name === st);
  if (these.length) await api.setCells({ id: i.id, edits: these.map((x) => ({ rid: x.rid, col, value: "Sent" })) });
  return `${q.key} marked as sent. Nothing was emailed.`;
}

/** Optional lines become `chosen` Yes or No as the customer said. */
export async function writeChoices(c: DocsCtx, choices: { rid: number; take: boolean }[]): Promise<void> {
  const i = c.info(SHAPE.estimateLine);
  if (!i || !choices.length) return;
  const col = i.columns.findIndex((x) => x.name === "chosen");
  if (col < 0) return;
  await api.setCells({ id: i.id, edits: choices.map((x) => ({ rid: x.rid, col, value: x.take ? "Yes" : "No" })) });
}

/** The optional lines of a quote, as choices. */
export async function optionalLines(
  c: DocsCtx,
  quote: string,
  every = false,
): Promise<{ rid: number; what: string; amount: bigint; take: boolean }[]> {
  const li = c.info(SHAPE.estimateLine);
  if (!li || !li.columns.some((x) => x.name === "offer") || !li.columns.some((x) => x.name === "chosen")) return [];
  const prods = c.info(SHAPE.product);
  const pt = tableOf(c.decl, SHAPE.product);
  const out: { rid: number; what: string; amount: bigint; take: boolean }[] = [];
  for (const l of await quoteLines(c, quote)) {
    if (!every && (l.v["offer"] ?? "").trim() !== "Optional") continue;
    let what = "";
    const sku = (l.v["sku"] ?? "").trim();
    if (sku && prods && pt) {
      try {
        what = recordValues(await api.recordGet(prods.name, keyOf(pt), sku))[pt.display ?? ""] ?? "";
      } catch {
        /* the details stand in */
      }
    }
    what ||= (l.v["details"] ?? "").split("\n")[0]!.trim() || "an option";
    const amount =
      cellCents(l.v["unit_price"] ?? "") * BigInt(Math.round(Number((l.v["quantity"] ?? "").trim() || "1") || 1));
    out.push({ rid: l.rid, what, amount, take: (l.v["chosen"] ?? "").trim() !== "No" });
  }
  return out;
}

/** The deposit invoice: one line, taxed at the quote's rate, whose total is the deposit. */
export async function invoiceDeposit(
  c: DocsCtx,
  q: QuoteRow,
  a: { amount: bigint; label: string; due: string; when: string },
): Promise<string> {
  const inv = tableOf(c.decl, SHAPE.invoice);
  const invInfo = c.info(SHAPE.invoice);
  const items = tableOf(c.decl, SHAPE.invoiceItem);
  const itemsInfo = c.info(SHAPE.invoiceItem);
  const quotes = c.info(SHAPE.estimate);
  if (!inv || !invInfo || !items || !itemsInfo || !quotes)
    throw new Error("There's no invoices table to raise the deposit on.");
  const rate = (await rateFromQuote(c, q.key)) || "0";
  const key = await nextKey(invInfo.name, keyOf(inv), inv.keyFormat);
  const rateCol = invoiceTaxCol(c);
  await appendRecord(invInfo, {
    [keyOf(inv)]: key,
    [role(inv, "customer") || "customer_id"]: q.partyKey,
    [role(inv, "date") || "invoice_date"]: c.today,
    [inv.dueDate?.column ?? "due_date"]: a.due,
    status: "Open",
    ...(rateCol ? { [rateCol]: rate } : {}),
    reference: `Deposit on ${q.key}`,
    note: `Deposit on quote ${q.key} (${a.label}), payable ${a.when}. The balance is invoiced when the work is done, less this deposit.`,
  });
  const itemKey = await nextKey(itemsInfo.name, keyOf(items), items.keyFormat);
  await appendRecord(itemsInfo, {
    [keyOf(items)]: itemKey,
    [role(items, "invoice") || "invoice_no"]: key,
    description: `Deposit on quote ${q.key} (${a.label}) — payable ${a.when}`,
    quantity: "1",
    unit_price: depositLine(a.amount, rate),
  });
  await setValues(quotes, q.rid, {
    [role(tableOf(c.decl, SHAPE.estimate), "state") || "state"]: "Accepted",
    deposit_invoice: key,
  });
  return `${key} raised for the deposit — ${grouped(a.amount)}, due ${a.due}. Send it from Invoices; raise the balance from the quote when the work's done.`;
}

/** The balance invoice: the quote in full, less the deposit invoice's own subtotal. */
export async function raiseBalance(c: DocsCtx, q: QuoteRow): Promise<string> {
  const inv = tableOf(c.decl, SHAPE.invoice);
  const invInfo = c.info(SHAPE.invoice);
  const items = tableOf(c.decl, SHAPE.invoiceItem);
  const itemsInfo = c.info(SHAPE.invoiceItem);
  if (!inv || !invInfo || !items || !itemsInfo) throw new Error("There's no invoices table to raise the balance on.");
  if (!q.depositInvoice) throw new Error(`${q.key} has no deposit invoice — accept it the ordinary way.`);
  const dep = (await readWhere(invInfo, keyOf(inv), q.depositInvoice, 5))[0];
  const depTotal = cellCents(dep?.v[role(inv, "total") || "total"] ?? "");
  const depSub = cellCents(dep?.v[role(inv, "subtotal") || "subtotal"] ?? "");
  const { invoice } = await convertInFull(c, q.key);
  const fresh = (await readWhere(invInfo, keyOf(inv), invoice, 5))[0];
  const rate = (fresh?.v[invoiceTaxCol(c)] ?? "").replace(/[^0-9.]/g, "");
  const line = balanceLine(q.depositInvoice, depTotal, depSub || depTotal, rate);
  await appendRecord(itemsInfo, {
    [keyOf(items)]: await nextKey(itemsInfo.name, keyOf(items), items.keyFormat),
    [role(items, "invoice") || "invoice_no"]: invoice,
    description: line.description,
    quantity: "1",
    unit_price: line.price,
  });
  return `${invoice} raised for the balance, less the ${grouped(depTotal)} deposit on ${q.depositInvoice}.`;
}

/**
 * The "no answer" mail to the user for each stale quote that asked for one. The cell is written first, so however
 * many windows show the list only one mail goes; a failed send puts "Yes" back for the next showing.
 */
export async function sendNudges(c: DocsCtx, rows: readonly QuoteRow[]): Promise<number> {
  const i = c.info(SHAPE.estimate);
  if (!i || !i.columns.some((x) => x.name === "remind")) return 0;
  const due = rows.filter((q) => wantsNudge(q, c.today));
  if (!due.length) return 0;
  let from = "";
  try {
    from = String(((await api.mailGet()) as { from_email?: string } | null)?.from_email ?? "").trim();
  } catch {
    return 0;
  }
  if (!from) return 0;
  let sent = 0;
  for (const q of due) {
    try {
      // Read again: another window may have taken it since this list was read.
      const now = (await readWhere(i, keyOf(tableOf(c.decl, SHAPE.estimate)) || "estimate_no", q.key, 5))[0];
      if (!now || (now.v["remind"] ?? "").trim().toLowerCase() !== "yes") continue;
      await setCell(i, q.rid, "remind", `Sent ${c.today}`);
    } catch {
      continue;
    }
    try {
      const m = nudgeMail(q, from);
      await api.mailSend({ to: m.to, subject: m.subject, body: m.body });
      sent++;
    } catch {
      await bestEffort("putting the reminder back for the next showing", setCell(i, q.rid, "remind", "Yes"));
    }
  }
  return sent;
}

export { statusOf, centsText };
