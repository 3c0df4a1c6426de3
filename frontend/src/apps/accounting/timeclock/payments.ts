// Card payments taken in Hourloom recorded in the books: a paid invoice each, a quote's deposit settled, refunds as credit notes with the money going back.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { centsGrouped, centsOf, centsText } from "../../../money/cents";
import { divRound } from "../../../money/forgiving";
import type { BoundTable } from "../../frame/workspace";
import { PAGE } from "../../shared/timeclock";
import { readCustomers } from "../../shared/timeclock";
import { mapOf } from "../../shared/timeclock";
import { centsFrom, readSalesFeed } from "../../shared/timeclock";
import { joinTexts } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection, Ws } from "../../shared/timeclock";
import { PAYMENTS } from "./switches";

type O = Record<string, any>;

const money = (c: bigint) => centsGrouped(c);

/** The tax rate (percent) put on the invoice: the payment's when it gives the tax to the cent, else the ratio. */
export function taxRate(subtotal: bigint, tax: bigint, given: unknown): string {
  const gives = (rate: string) => {
    const m = /^(-?)(\d*)(?:\.(\d*))?$/.exec(rate);
    if (!m) return false;
    const frac = m[3] ?? "";
    const scaled = BigInt(`${m[1]}${m[2] || "0"}${frac}`);
    return divRound(subtotal * scaled, 100n * 10n ** BigInt(frac.length)) === tax;
  };
  const own = given == null || given === "" ? "" : String(given);
  if (own && gives(own)) return own;
  if (subtotal === 0n) return "0";
  const four = (Number(divRound(tax * 1_000_000n, subtotal)) / 10_000).toFixed(4).replace(/\.?0+$/, "");
  if (gives(four)) return four;
  return String((Number(tax) / Number(subtotal)) * 100);
}

/** The refund's share of tax, half away from zero: refund × tax ÷ amount. */
export const refundTax = (refund: bigint, tax: bigint, amount: bigint): bigint =>
  tax === 0n || amount === 0n ? 0n : divRound(refund * tax, amount);

interface Books {
  inv: BoundTable;
  lines: BoundTable;
  pay: BoundTable;
  credit: BoundTable | null;
  stripe: string;
}

async function books(w: Ws): Promise<Books | null> {
  const inv = w.ws.byShape("core.invoice");
  const lines = w.ws.byShape("core.invoice_item");
  const pay = w.ws.byShape("acct.payment");
  if (!inv || !lines || !pay) return null;
  let stripe = "";
  const acc = w.ws.byShape("acct.account");
  if (acc) {
    const key = acc.role("key", "account_no");
    const name = acc.role("display", "account_name");
    stripe = (await acc.read([], PAGE)).find((r) => /stripe/i.test(r[name] ?? ""))?.[key] ?? "";
  }
  return { inv, lines, pay, credit: w.ws.byShape("acct.credit_note"), stripe };
}

async function datedKey(t: BoundTable, col: string, prefix: string): Promise<string> {
  return String((await bestEffort("Asking for the next key", api.nextKey(t.info.name, col, "dated", prefix))) ?? "");
}

async function recordPayment(b: Books, day: string, amount: bigint, settles: string): Promise<void> {
  const col = b.pay.role("key", "payment_no");
  const key = await datedKey(b.pay, col, "PMT");
  await api.appendRows({
    id: b.pay.info.id,
    rows: [
      b.pay.cells({
        [col]: key,
        direction: "Received",
        paid_on: day,
        amount: centsText(amount),
        settles,
        bank_account: b.stripe,
      }),
    ],
  });
}

/** The payment's local calendar day. */
export function localDay(at: string): string {
  const t = Date.parse(at);
  if (!at || Number.isNaN(t) || /^\d{4}-\d{2}-\d{2}$/.test(at)) return at.slice(0, 10);
  const d = new Date(t);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

async function refresh(b: Books): Promise<void> {}

export async function paymentsSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, w } = r;
  const kept = mapOf<O>(s, "payments");
  const held = mapOf<string>(s, "payHeld");
  const feed = await readSalesFeed(s, "payments", Object.keys(held).length ? "" : String(s["payCursor"] ?? ""));
  if (!(await r.stillHere())) return { text: "", changed: false };
  const b = await books(w);
  const cs = new Map((await readCustomers(w)).map((c) => [c.key, c]));
  const paired = mapOf<string>(s, "custPaired");
  const products = w.ws.byShape("core.product");
  const skus = new Set<string>();
  if (products)
    for (const row of await products.read([], PAGE)) skus.add((row[products.role("key", "sku")] ?? "").trim());
  const texts: string[] = [];
  let changed = false;
  const wait = (id: string, amount: bigint, name: string, why: string) => {
    if (held[id] !== why) texts.push(`A card payment of ${money(amount)}${name ? ` from ${name}` : ""} waits: ${why}.`);
    held[id] = why;
  };
  for (const p of feed.list) {
    const id = String(p["id"] ?? "");
    if (!id) continue;
    const amount = centsFrom(p["amount"]);
    const tax = centsFrom(p["tax"]);
    const rec = kept[id];
    if (rec?.["inv"]) {
      const refund = centsFrom(p["refunded"]) - centsFrom(rec["refunded"]);
      if (refund <= 0n) continue;
      const name = cs.get(String(rec["cust"]))?.name || String(rec["cust"]);
      if (!b?.credit) {
        wait(id, amount, name, "there's no Credit notes table here to take the sale back on");
        continue;
      }
      const day = localDay(String(p["refunded_at"] ?? "")) || new Date().toISOString().slice(0, 10);
      const rt = refundTax(refund, tax, amount);
      const col = b.credit.role("key", "credit_no");
      const key = await datedKey(b.credit, col, "CN");
      const whole = centsFrom(p["refunded"]) >= amount;
      await api.appendRows({
        id: b.credit.info.id,
        rows: [
          b.credit.cells({
            [col]: key,
            customer_id: String(rec["cust"]),
            against: String(rec["inv"]),
            credit_date: day,
            subtotal: centsText(refund - rt),
            tax: centsText(rt),
            total: centsText(refund),
            reason: whole ? "Cancelled" : "",
          }),
        ],
      });
      await recordPayment(b, day, -refund, String(rec["inv"]));
      await refresh(b);
      rec["refunded"] = centsText(centsFrom(p["refunded"]));
      delete held[id];
      changed = true;
      texts.push(
        `${money(refund)} of ${rec["inv"]} was refunded in Stripe: credit note ${key}, and the money going back.`,
      );
      continue;
    }
    const svc = String(p["customer_id"] ?? "");
    const key = String(p["customer_ref"] ?? "") || (paired[svc] && paired[svc] !== "-" ? paired[svc]! : "");
    const cust = cs.get(key);
    const name = cust?.name || "";
    const cur = String(p["currency"] ?? "").toLowerCase();
    if (cur !== "usd") {
      wait(id, amount, name, `paid in ${cur ? cur.toUpperCase() : "another currency"}, and your books are in USD`);
      continue;
    }
    if (!cust) {
      wait(id, amount, name, "their customer isn't in Kelvra yet");
      continue;
    }
    if (amount <= 0n) continue;
    const subtotal = p["subtotal"] == null || p["subtotal"] === "" ? amount - tax : centsFrom(p["subtotal"]);
    if (subtotal + tax !== amount) {
      wait(id, amount, name, `its subtotal and tax don't add up to what was paid (${money(amount)})`);
      continue;
    }
    if (!b) {
      wait(id, amount, name, "there's no Payments table here to record it in. Set up Accounting");
      continue;
    }
    const day = localDay(String(p["paid_at"] ?? "")) || new Date().toISOString().slice(0, 10);
    const what = String(p["description"] ?? "") || "Card payment";
    const quote = String(p["quote_ref"] ?? "");
    if (quote) {
      const inv = String(mapOf<unknown>(s, "quoteDeposit")[quote] ?? "");
      if (!inv) {
        wait(id, amount, name, `it's the deposit on quote ${quote}, whose acceptance hasn't arrived yet`);
        continue;
      }
      await recordPayment(b, day, amount, inv);
      await refresh(b);
      kept[id] = {
        inv,
        refunded: centsText(centsFrom(p["refunded"])),
        cust: key,
        amount: centsText(amount),
        day,
        what,
      };
      delete held[id];
      changed = true;
      texts.push(`${name || key} paid the ${money(amount)} deposit on ${quote} by card. ${inv}, paid in full.`);
      continue;
    }
    const ik = b.inv.role("key", "invoice_no");
    const inv = String(
      (await bestEffort("Asking for the next key", api.nextKey(b.inv.info.name, ik, null, null))) ?? "",
    );
    await api.appendRows({
      id: b.inv.info.id,
      rows: [
        b.inv.cells({
          [ik]: inv,
          [b.inv.role("customer", "customer_id")]: key,
          [b.inv.role("date", "invoice_date")]: day,
          due_date: day,
          [b.inv.role("state", "status")]: "Open",
          reference: "Paid by card in Hourloom",
          tax_rate: taxRate(subtotal, tax, p["tax_rate"]),
        }),
      ],
    });
    const lk = b.lines.role("key", "item_no");
    const line = String(
      (await bestEffort("Asking for the next key", api.nextKey(b.lines.info.name, lk, null, null))) ?? "",
    );
    const sku = String(p["service_ref"] ?? "");
    await api.appendRows({
      id: b.lines.info.id,
      rows: [
        b.lines.cells({
          [lk]: line,
          [b.lines.role("invoice", "invoice_no")]: inv,
          sku: skus.has(sku) ? sku : "",
          description: what,
          quantity: "1",
          unit_price: centsText(subtotal),
        }),
      ],
    });
    await recordPayment(b, day, amount, inv);
    await refresh(b);
    kept[id] = { inv, refunded: "0.00", cust: key, amount: centsText(amount), day, what };
    delete held[id];
    changed = true;
    texts.push(
      `${name || key} paid ${money(amount)} by card${p["paid_with"] === "tap" ? " (Tap to Pay)" : ""}. ${inv}, paid in full.`,
    );
  }
  s["payCursor"] = feed.cursor;
  return { text: joinTexts(texts), changed };
}

export const PAYMENTS_SECTION: TimeclockSection = { ...PAYMENTS, run: paymentsSection };
