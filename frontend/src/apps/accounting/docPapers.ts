// The quote and purchase-order papers: their layouts and the documents built from the tables for them.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { recordValues } from "../frame/records";
import type { DocData, Layout, Row } from "../shared/render";
import type { AppDecl } from "../frame/shapes";
import { SHAPE } from "./declaration";
import { readWhere } from "./docs";
import { cellCents } from "./helpers";
import { keyOf, role, tableOf } from "./specs";
import { bestEffort } from "../../api/bestEffort";

export const QUOTE_LAYOUT: Layout = {
  title: "Quote",
  reference: "number",
  aside: true,
  stamp: { field: "status", loud: ["Accepted", "Declined"] },
  meta: [
    { label: "Date", field: "date" },
    { label: "Valid until", field: "validUntil" },
    { label: "Revises", field: "revises" },
  ],
  body: [
    { block: "headline", field: "title" },
    { block: "offers", from: "lines", options: "options", empty: "No items on this quote." },
    { block: "text", field: "note" },
    { block: "text", field: "terms", as: "footnote", label: "Terms" },
    { block: "text", field: "businessNote", as: "footnote" },
  ],
};

export const ORDER_LAYOUT: Layout = {
  title: "Purchase order",
  reference: "number",
  meta: [{ label: "Ordered", field: "date" }],
  body: [
    {
      block: "whowhen",
      to: { field: "billTo", label: "To" },
      due: { field: "expected", label: "Deliver by" },
      amount: { field: "total", label: "Order total" },
    },
    {
      block: "table",
      from: "lines",
      empty: "No lines on this order.",
      columns: [
        { label: "Description", field: "description" },
        { label: "Qty", field: "quantity", unit: "unit" },
        { label: "Cost each", field: "unitCost", money: true },
        { label: "Amount", product: ["quantity", "unitCost"] },
      ],
      totals: [
        { label: "Lines", field: "subtotal" },
        { label: "Tax", field: "tax", when: ["taxShown"] },
        { label: "Total", field: "total", grand: true },
      ],
    },
    { block: "text", field: "note", heading: "Note" },
    { block: "text", field: "quoteRef", as: "footnote" },
  ],
};

type Info = (shape: string) => DatasetInfo | undefined;

async function get(info: DatasetInfo | undefined, key: string, column: string): Promise<Record<string, string>> {
  if (!info || !key) return {};
  try {
    return recordValues(await api.recordGet(info.name, column, key));
  } catch {
    return {};
  }
}

const PICTURE = /\.(png|jpe?g|gif|webp|svg)$/i;

/** Up to four pictures kept on a product, as data URLs on lines of their own; none when they can't be read. */
export async function productPictures(table: string, sku: string): Promise<string> {
  const list = await bestEffort(`listing ${sku}'s pictures`, api.attachList(table, sku));
  const pics = (Array.isArray(list) ? (list as { id: string; name: string }[]) : [])
    .filter((a) => PICTURE.test(a.name))
    .slice(0, 4);
  const urls = await Promise.all(pics.map((a) => bestEffort("reading a product picture", api.attachRead(a.id))));
  return urls.filter((u): u is string => typeof u === "string" && u.startsWith("data:image/")).join("\n");
}

/** A quote as its paper: the record, its lines, and the customer's address. */
export async function quoteDocument(
  decl: AppDecl,
  info: Info,
  key: string,
  business: Record<string, unknown>,
): Promise<DocData & { email: string }> {
  const qt = tableOf(decl, SHAPE.estimate);
  const q = await get(info(SHAPE.estimate), key, keyOf(qt));
  if (!Object.keys(q).length) throw new Error(`There's no “${key}” in ${qt?.name ?? "Estimates"}.`);
  const ct = tableOf(decl, SHAPE.customer);
  const c = await get(info(SHAPE.customer), q[role(qt, "customer") || "customer_id"] ?? "", keyOf(ct));
  const billTo = [
    c[ct?.display ?? ""],
    c["street"],
    [c["city"], c["state"], c["zip"]].filter((x) => (x ?? "").trim()).join(" "),
    c["email"],
  ]
    .filter((x) => (x ?? "").trim())
    .join("\n");
  const lt = tableOf(decl, SHAPE.estimateLine);
  const li = info(SHAPE.estimateLine);
  const pt = tableOf(decl, SHAPE.product);
  const lines: Row[] = [];
  const pictures = new Map<string, string>();
  for (const l of li ? await readWhere(li, role(lt, "estimate") || "estimate_no", key) : []) {
    const sku = (l.v["sku"] ?? "").trim();
    const name = sku ? (await get(info(SHAPE.product), sku, keyOf(pt)))[pt?.display ?? ""] || sku : "";
    const products = info(SHAPE.product);
    if (sku && products && !pictures.has(sku)) pictures.set(sku, await productPictures(products.name, sku));
    lines.push({
      title: name,
      description: name,
      images: pictures.get(sku) ?? "",
      details: l.v["details"] ?? "",
      offer: l.v["offer"] ?? "",
      chosen: l.v["chosen"] ?? "",
      quantity: l.v["quantity"] ?? "",
      unitPrice: l.v["unit_price"] ?? "",
      unit: l.v["unit"] ?? "",
      section: l.v["section"] ?? "",
    });
  }
  const record: Row = {
    number: key,
    title: q["title"] ?? "",
    date: q[role(qt, "date") || "estimate_date"] ?? "",
    validUntil: q["expires_on"] ?? "",
    status: q[role(qt, "state") || "state"] ?? "",
    subtotal: q[role(qt, "subtotal") || "subtotal"] ?? "",
    tax: q[role(qt, "tax") || "tax"] ?? "",
    total: q[role(qt, "total") || "total"] ?? "",
    note: q["notes"] ?? "",
    billTo,
    deposit: q["deposit"] ?? "",
    terms: (q["terms"] ?? "").trim() || String(business["terms"] ?? ""),
    revises: q["revises"] ?? "",
    businessNote: String(business["note"] ?? ""),
  };
  return { record, business: business as DocData["business"], related: { lines }, email: c["email"] ?? "" };
}

/** A purchase order as its paper. */
export async function orderDocument(
  decl: AppDecl,
  info: Info,
  key: string,
  business: Record<string, unknown>,
): Promise<DocData & { email: string }> {
  const ot = tableOf(decl, SHAPE.order);
  const o = await get(info(SHAPE.order), key, keyOf(ot));
  if (!Object.keys(o).length) throw new Error("This workspace has no purchase orders table.");
  const vt = tableOf(decl, SHAPE.vendor);
  const v = await get(info(SHAPE.vendor), o[role(ot, "vendor") || "vendor_id"] ?? "", keyOf(vt));
  const lt = tableOf(decl, SHAPE.orderLine);
  const li = info(SHAPE.orderLine);
  const pt = tableOf(decl, SHAPE.product);
  const lines: Row[] = [];
  for (const l of li ? await readWhere(li, role(lt, "order") || "po_no", key) : []) {
    const sku = (l.v["sku"] ?? "").trim();
    const words =
      (l.v["description"] ?? "").trim() ||
      (sku ? (await get(info(SHAPE.product), sku, keyOf(pt)))[pt?.display ?? ""] || sku : "");
    lines.push({
      description: words,
      quantity: l.v["quantity"] ?? "",
      unit: l.v["unit"] ?? "",
      unitCost: l.v["unit_cost"] ?? "",
    });
  }
  const tax = o[role(ot, "tax") || "tax"] ?? "";
  const record: Row = {
    number: key,
    date: o[role(ot, "date") || "order_date"] ?? "",
    expected: o["expected_on"] ?? "",
    billTo: [v[vt?.display ?? ""] ?? "", v["email"] ?? ""].filter((x) => x.trim()).join("\n"),
    subtotal: o[role(ot, "subtotal") || "subtotal"] ?? "",
    tax,
    taxShown: cellCents(tax) > 0n ? "1" : "",
    total: o[role(ot, "total") || "total"] ?? "",
    note: o["note"] ?? "",
    quoteRef: `Please quote ${key} on your invoice.`,
  };
  return { record, business: business as DocData["business"], related: { lines }, email: v["email"] ?? "" };
}

/** The purchase order's mail. */
export function orderMessage(key: string, expected: string, businessName: string): string {
  const delivery = expected.trim() ? `, for delivery by ${expected.trim()}` : "";
  return [
    "Hello,",
    "",
    `Please find our purchase order ${key} attached${delivery}. Please quote ${key} on your invoice.`,
    "",
    "Thank you.",
    "",
    businessName,
  ].join("\n");
}
