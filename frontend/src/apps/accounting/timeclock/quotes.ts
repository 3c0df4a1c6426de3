// Quotes sent to the field to be signed, and what comes back: signed (with a taxed deposit invoice when paid there) or declined.
import { api } from "../../../api";
import { centsOf, centsText } from "../../../money/cents";
import { productCents } from "../../../money/exact";
import { divRound, sheetCents } from "../../../money/forgiving";
import { todayIso } from "../../frame/dates";
import type { BoundTable } from "../../frame/workspace";
import { PAGE, freshKeys, hlSend } from "../../shared/timeclock";
import { idsOf, loose, mapOf, resultsOf } from "../../shared/timeclock";
import { centsFrom, pdfName, readSalesFeed } from "../../shared/timeclock";
import { errorOf, joinTexts, plural } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection, Ws } from "../../shared/timeclock";
import { QUOTES } from "./switches";

type O = Record<string, any>;

export interface QuoteLine {
  rid: number;
  section: string;
  sku: string;
  details: string;
  quantity: string;
  unit: string;
  price: string;
  optional: boolean;
  chosen: string;
}

export interface Quote {
  key: string;
  rid: number;
  customer: string;
  state: string;
  title: string;
  date: string;
  expires: string;
  group: string;
  label: string;
  deposit: string;
  terms: string;
  notes: string;
  subtotal: bigint;
  tax: bigint;
  toSign: boolean;
  lines: QuoteLine[];
}

const yes = (v: unknown) => /^(yes|true|y)$/i.test(String(v ?? "").trim());
const OPTIONAL = /^(optional|choose quantity)$/i;

/** Whether a line goes: not optional, or chosen. */
const taken = (l: QuoteLine) => !l.optional || yes(l.chosen);
const isDiscount = (l: QuoteLine) => !l.sku && sheetCents(l.price) < 0n;
const amountOf = (l: QuoteLine) => productCents(l.quantity || "1", l.price);

export async function readQuotes(w: Ws): Promise<{ t: BoundTable; quotes: Quote[] } | null> {
  const t = w.ws.byShape("acct.estimate");
  if (!t) return null;
  const key = t.role("key", "estimate_no");
  const lt = w.ws.byShape("acct.estimate_line");
  const lines = new Map<string, QuoteLine[]>();
  if (lt)
    for (const r of await lt.read([], PAGE)) {
      const q = (r[lt.role("estimate", "estimate_no")] ?? "").trim();
      const l: QuoteLine = {
        rid: Number(r.__rid),
        section: (r["section"] ?? "").trim(),
        sku: (r["sku"] ?? "").trim(),
        details: r["details"] ?? "",
        quantity: (r["quantity"] ?? "").trim(),
        unit: (r["unit"] ?? "").trim(),
        price: (r["unit_price"] ?? "").trim(),
        optional: OPTIONAL.test((r["offer"] ?? "").trim()),
        chosen: (r["chosen"] ?? "").trim(),
      };
      lines.set(q, [...(lines.get(q) ?? []), l]);
    }
  const c = (r: Record<string, string>, k: string) => (r[k] ?? "").trim();
  const quotes = (await t.read([], PAGE)).map((r) => ({
    key: c(r, key),
    rid: Number(r.__rid),
    customer: c(r, t.role("customer", "customer_id")),
    state: c(r, t.role("state", "state")),
    title: c(r, "title"),
    date: c(r, t.role("date", "estimate_date")).slice(0, 10),
    expires: c(r, "expires_on").slice(0, 10),
    group: c(r, "option_group"),
    label: c(r, "option_label"),
    deposit: c(r, "deposit"),
    terms: c(r, "terms"),
    notes: c(r, "notes"),
    subtotal: sheetCents(c(r, t.role("subtotal", "subtotal"))),
    tax: sheetCents(c(r, t.role("tax", "tax"))),
    toSign: yes(r["to_sign"]),
    lines: lines.get(c(r, key)) ?? [],
  }));
  return { t, quotes: quotes.filter((q) => q.key) };
}

/** The quote's tax rate as millionths: tax over the subtotal less its discount lines. */
function rateMicros(q: Quote): bigint {
  const discount = q.lines.filter(isDiscount).reduce((a, l) => a + amountOf(l), 0n);
  const base = q.subtotal + discount;
  return base > 0n ? divRound(q.tax * 1_000_000n, base) : 0n;
}

/** The deposit in cents: a percentage is of what the customer took, taxed; any other number is an amount. */
export function depositCents(q: Quote): bigint {
  const m = /(-?\d+(?:\.\d+)?)\s*%/.exec(q.deposit);
  if (!m) {
    const n = /-?\d[\d,]*(?:\.\d+)?/.exec(q.deposit);
    return n ? centsOf(n[0]) : 0n;
  }
  const took = q.lines.filter(taken).reduce((a, l) => a + amountOf(l), 0n);
  const withTax = took + divRound(took * rateMicros(q), 1_000_000n);
  const pct = m[1]!;
  const [w, f = ""] = pct.split(".");
  const scaled = BigInt(`${w}${f}`);
  return divRound(withTax * scaled, 100n * 10n ** BigInt(f.length));
}

/** Why a quote marked to be signed can't go, or "". */
export function quoteWait(q: Quote, shared: boolean, today: string): string {
  if (loose(q.state) !== "sent")
    return `It's ${q.state ? q.state.toLowerCase() : "a draft"} — only a quote you've sent can be signed.`;
  if (!shared) return "This customer isn't in Hourloom yet — share them first.";
  if (q.expires && q.expires < today) return `It ran out on ${q.expires} — raise a new one, or change the date.`;
  const open = q.lines.filter((l) => l.optional && !l.chosen).length;
  if (open) return `${plural(open, "optional line")} nobody has answered — settle them here first.`;
  if (!q.lines.some(taken)) return "It has no lines.";
  return "";
}

export function quoteItem(q: Quote, names: ReadonlyMap<string, string>, state = q.state): O {
  const lines = q.lines.filter(taken).map((l, i) => ({
    no: i + 1,
    section: l.section,
    what: names.get(l.sku) || l.details.split(/\r?\n/)[0]!.trim(),
    detail: l.details,
    quantity: Number(l.quantity || "1"),
    unit: l.unit,
    unit_price: Number(sheetCents(l.price)),
    amount: Number(amountOf(l)),
  }));
  return {
    quote_no: q.key,
    customer: { ref: q.customer },
    title: q.title,
    state: state.toLowerCase(),
    dated: q.date,
    expires_on: q.expires,
    currency: "usd",
    option_group: q.group,
    option_label: q.label,
    lines,
    subtotal: Number(q.subtotal),
    tax: Number(q.tax),
    total: Number(q.subtotal + q.tax),
    deposit: q.deposit,
    deposit_amount: Number(depositCents(q)),
    terms: q.terms,
    notes: q.notes,
  };
}

async function quoteNote(w: Ws, quote: string, who: string, text: string): Promise<void> {
  const t = w.ws.byShape("acct.quote_note");
  if (!t) return;
  const key = t.role("key", "note_no");
  const [k = ""] = await freshKeys(t, key, 1);
  await api.appendRows({
    id: t.info.id,
    rows: [
      t.cells({ [key]: k, estimate_no: quote, written_on: todayIso(), author: who, visibility: "Just us", body: text }),
    ],
  });
}

/** The deposit invoice: taxed at the quote's rate, one line of the deposit less its tax, totalling the deposit. */
async function depositInvoice(w: Ws, q: Quote, deposit: bigint): Promise<string> {
  const inv = w.ws.byShape("core.invoice");
  const items = w.ws.byShape("core.invoice_item");
  if (!inv || !items) return "";
  const rate = rateMicros(q);
  const net = divRound(deposit * 1_000_000n, 1_000_000n + rate);
  const ik = inv.role("key", "invoice_no");
  const [key = ""] = await freshKeys(inv, ik, 1);
  const today = todayIso();
  const rateText = (Number(rate) / 10_000).toString(); // percent
  await api.appendRows({
    id: inv.info.id,
    rows: [
      inv.cells({
        [ik]: key,
        [inv.role("customer", "customer_id")]: q.customer,
        [inv.role("date", "invoice_date")]: today,
        due_date: today,
        [inv.role("state", "status")]: "Open",
        reference: `Deposit on quote ${q.key}`,
        tax_rate: rateText,
      }),
    ],
  });
  const lk = items.role("key", "item_no");
  const [line = ""] = await freshKeys(items, lk, 1);
  await api.appendRows({
    id: items.info.id,
    rows: [
      items.cells({
        [lk]: line,
        [items.role("invoice", "invoice_no")]: key,
        description: `Deposit on quote ${q.key}${q.title ? ` — ${q.title}` : ""}`,
        quantity: "1",
        unit_price: centsText(net),
      }),
    ],
  });
  return key;
}

const VIA: Record<string, string> = { in_person: "In person", link: "Link" };

export async function quotesSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, w } = r;
  const read = await readQuotes(w);
  if (!read) return { text: "", changed: false };
  const { t, quotes } = read;
  const sent = mapOf<string>(s, "quotesSent");
  const kept = mapOf<O>(s, "quotesKept");
  const custShared = new Set([...Object.keys(mapOf(s, "custSent")), ...idsOf(mapOf<string>(s, "custPaired")).keys()]);
  const products = w.ws.byShape("core.product");
  const names = new Map<string, string>();
  if (products)
    for (const p of await products.read([], PAGE))
      names.set(
        (p[products.role("key", "sku")] ?? "").trim(),
        (p[products.role("display", "product_name")] ?? "").trim(),
      );
  const today = todayIso();
  const held: Record<string, string> = {};
  const items: { q: Quote; item: O; withdraw: boolean }[] = [];
  for (const q of quotes) {
    const why = q.toSign ? quoteWait(q, custShared.has(q.customer), today) : "not marked";
    if (!why) {
      const item = quoteItem(q, names);
      if (sent[q.key] !== JSON.stringify(item)) items.push({ q, item, withdraw: false });
    } else if (sent[q.key] !== undefined)
      items.push({ q, item: quoteItem(q, names, q.toSign ? q.state : "withdrawn"), withdraw: true });
    else if (q.toSign) held[q.key] = why;
  }
  const texts: string[] = [];
  if (items.length) {
    const res = resultsOf(await hlSend(s, "put", "/v1/quotes", { items: items.map((x) => x.item) }));
    let n = 0;
    for (const x of items) {
      const r0 = res.find((y) => y.ref === x.q.key) ?? res[items.indexOf(x)];
      if (r0 && r0.result.startsWith("reject")) {
        held[x.q.key] = r0.message.replace(/^items\[\d+\]: /, "") || "Hourloom wouldn't take it";
        continue;
      }
      if (x.withdraw) delete sent[x.q.key];
      else {
        sent[x.q.key] = JSON.stringify(x.item);
        n++;
      }
    }
    if (n) texts.push(`${plural(n, "quote")} to the field`);
  }
  s["quoteHeld"] = held;
  let changed = false;
  const again = Object.values(kept).some((k) => k["signed"] && !k["filed"]);
  const feed = await readSalesFeed(s, "quotes", again ? "" : String(s["qtCursor"] ?? ""));
  if (!(await r.stillHere())) return { text: joinTexts(texts), changed };
  const byKey = new Map(quotes.map((q) => [q.key, q]));
  const edit = async (q: Quote, v: Record<string, string>) => {
    const edits = Object.entries(v).flatMap(([c, x]): [number, number, string][] =>
      t.index(c) >= 0 ? [[q.rid, t.index(c), x]] : [],
    );
    if (edits.length) await api.setCells({ id: t.info.id, edits });
    changed = true;
  };
  for (const b of feed.list) {
    const q = byKey.get(String(b["quote_no"] ?? ""));
    if (!q) continue;
    const k = (kept[q.key] ??= {});
    const signer = String(b["signer"]?.["name"] ?? "");
    if (b["outcome"] === "declined" && !k["declined"]) {
      k["declined"] = true;
      await edit(q, {
        [t.role("state", "state")]: "Declined",
        signed_by: "",
        signed_via: "",
        signature_proof: "",
        signed_at: String(b["declined_at"] ?? ""),
      });
      await quoteNote(
        w,
        q.key,
        signer || "The customer",
        `${signer || "The customer"} said no in the field${b["reason"] ? `: “${b["reason"]}”` : "."}`,
      );
      texts.push(`${q.key} declined in the field`);
      continue;
    }
    if (!b["signed_at"]) continue;
    const fresh = k["signed"] !== b["signed_at"];
    if (fresh) {
      k["signed"] = String(b["signed_at"]);
      await edit(q, {
        signed_by: signer || "Not named",
        signed_at: String(b["signed_at"]),
        signed_via: VIA[String(b["signed_via"] ?? "")] ?? (String(b["signed_via"] ?? "") || "Not said"),
        signature_proof: String(b["document_hash"] ?? ""),
      });
    }
    if (!k["filed"] && b["pdf_url"]) {
      try {
        await api.hourloomProof(
          s.base,
          String(b["pdf_url"]),
          t.info.name,
          q.key,
          pdfName(`Signed quote ${q.key}${b["signed_at"] ? ` ${String(b["signed_at"]).slice(0, 10)}` : ""}.pdf`),
        );
        k["filed"] = true;
        delete k["pdfWhy"];
      } catch (e) {
        const m = errorOf(e).message;
        if (k["pdfWhy"] !== m)
          texts.push(
            `${q.key}: the signed PDF didn't arrive — ${m}.${/next look/i.test(m) ? "" : " Trying again on the next look."}`,
          );
        k["pdfWhy"] = m;
      }
    }
    const paid = b["deposit_paid"] && centsFrom(b["deposit_paid"]["amount"]) > 0n;
    let depositNew = false;
    if (paid && !k["accepted"]) {
      const deposit = q.deposit ? depositCents(q) : centsFrom(b["deposit_paid"]["amount"]);
      const inv = await depositInvoice(w, q, deposit);
      if (!inv) {
        held[q.key] = "Signed and paid in the field, but there's no Invoices table here to raise the deposit on.";
      } else {
        k["accepted"] = true;
        depositNew = true;
        await edit(q, { [t.role("state", "state")]: "Accepted", deposit_invoice: inv });
        mapOf<string>(s, "quoteDeposit")[q.key] = inv;
        texts.push(`${q.key} signed and paid — ${inv} raised`);
        for (const o of quotes)
          if (o.key !== q.key && q.group && o.group === q.group && ["sent", "draft"].includes(loose(o.state)))
            await edit(o, { [t.role("state", "state")]: "Declined" });
      }
    }
    const who = signer || "The customer";
    const way = b["signed_via"] === "in_person" ? "in person" : "from the emailed link";
    if (fresh)
      await quoteNote(w, q.key, who, `${who} signed this ${way}${depositNew ? ", and paid the deposit by card" : ""}.`);
    else if (depositNew) await quoteNote(w, q.key, who, `${who} paid the deposit in the field.`);
    if (fresh && !paid) texts.push(`${who} signed ${q.key} in the field — accept it to raise the invoice.`);
  }
  s["quoteHeld"] = held;
  s["qtCursor"] = feed.cursor;
  return { text: joinTexts(texts), changed };
}

export const QUOTES_SECTION: TimeclockSection = { ...QUOTES, run: quotesSection };
