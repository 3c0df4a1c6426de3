// The contacts, assets and products boards: each table and what it needs read to the end, then worked into cards.
import { api } from "../../api";
import { sheetCents } from "../../money/forgiving";
import { readRows, rowsWithKeys } from "../shared/schedule";
import { type Board, NOT_VOID, type SliceItem, amount, gettingOld, hasColumn as has, thinMargins } from "./boards";
import { shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { lastSixMonths } from "./invoicesBoard";

type Cells = Record<string, string>;
// Conditions narrow the read natively: a board reads the tickets of the window it counts, not the whole table.
const read = async (
  crm: Crm,
  declared: string,
  conds: { column: string; op: string; value: string }[] = [],
  signal?: AbortSignal,
): Promise<{ rows: Cells[]; key: string; name: string }> => {
  const t = byDeclared(crm, declared);
  if (!t?.info) return { rows: [], key: "", name: declared };
  return {
    rows: (await readRows(t.info, conds, signal)).map((r) => r.cells),
    key: keyColumn(crm, t.info),
    name: t.t.name,
  };
};
/** Tickets opened on or after the day that name something in the column. */
const ticketsSince = (crm: Crm, day: string, column: string, signal?: AbortSignal) =>
  read(
    crm,
    "Tickets",
    [
      { column: "opened_on", op: "after", value: shiftDay(day, -1) },
      { column, op: "filled", value: "" },
    ],
    signal,
  );
const n = (k: number) => k.toLocaleString("en-US");
const s = (k: number, one: string, many = `${one}s`) => `${n(k)} ${k === 1 ? one : many}`;
const retired = (r: Cells) => (r["active"] ?? "").trim().toLowerCase() === "no";
const activeCustomer = (r: Cells) => !/inactive|retired|former/i.test(r["status"] ?? "");

export async function contactsBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<Board> {
  const since = shiftDay(today, -90);
  const [ct, cu, tk] = await Promise.all([
    read(crm, "Contacts", [], signal),
    read(crm, "Customers", [], signal),
    ticketsSince(crm, since, "contact_id", signal),
  ]);
  const names = new Map(cu.rows.map((r) => [r[cu.key] ?? "", r["account_name"] || r[cu.key] || ""]));
  const current = ct.rows.filter((r) => !retired(r));
  const unreachable = current.filter((r) => !(r["email"] ?? "").trim() && !(r["phone"] ?? "").trim());
  const withPeople = new Set(current.map((r) => r["customer_id"] ?? ""));
  const lonely = cu.rows.filter((r) => activeCustomer(r) && !withPeople.has(r[cu.key] ?? ""));
  const count = new Map<string, number>();
  for (const t of tk.rows)
    if ((t["contact_id"] ?? "") && (t["opened_on"] ?? "") >= since)
      count.set(t["contact_id"]!, (count.get(t["contact_id"]!) ?? 0) + 1);
  const talk = current
    .filter((r) => count.has(r[ct.key] ?? ""))
    .sort((a, b) => (count.get(b[ct.key]!) ?? 0) - (count.get(a[ct.key]!) ?? 0))
    .slice(0, 5);
  const top = Math.max(1, ...talk.map((r) => count.get(r[ct.key]!) ?? 0));
  const newest = [...current]
    .sort((a, b) => (b[ct.key] ?? "").localeCompare(a[ct.key] ?? "", undefined, { numeric: true }))
    .slice(0, 3);
  const at = new Set(current.map((r) => r["customer_id"] ?? "").filter(Boolean)).size;
  const open = (r: Cells) => ({ section: ct.name, key: r[ct.key] ?? "", label: r["full_name"] || r[ct.key] || "" });
  return {
    eyebrow: "Contacts",
    big: n(current.length),
    sub: `at ${s(at, "customer")} · ${n(unreachable.length)} without a way to reach them · ${s(lonely.length, "customer")} with nobody to talk to`,
    grid: [
      [
        {
          id: "unreachable",
          title: "No way to reach them",
          sub: "no email and no phone",
          empty: "Every contact has an email or a phone.",
          rows: unreachable.slice(0, 4).map((r) => ({
            who: r["full_name"] ?? "",
            name: r["full_name"] || r[ct.key] || "",
            detail: [names.get(r["customer_id"] ?? ""), r["job_title"]].filter(Boolean).join(" · "),
            open: open(r),
            action: "Add email or phone",
          })),
          more: Math.max(0, unreachable.length - 4),
        },
        {
          id: "lonely",
          title: "Nobody to talk to",
          sub: "customers with no contact",
          empty: "Every customer has somebody to talk to.",
          rows: lonely.slice(0, 4).map((r) => ({
            name: r["account_name"] || r[cu.key] || "",
            detail: r["tier"] ?? "",
            open: { section: cu.name, key: r[cu.key] ?? "", label: r["account_name"] ?? "" },
            action: "Add a contact",
          })),
          more: Math.max(0, lonely.length - 4),
        },
      ],
      [
        {
          id: "talk",
          title: "Who you talk to most",
          sub: "tickets in the last 90 days",
          empty: "No tickets name a contact in the last 90 days.",
          bars: talk.map((r) => ({
            label: `${r["full_name"]} · ${names.get(r["customer_id"] ?? "") ?? ""}`,
            value: (count.get(r[ct.key]!) ?? 0) / top,
            text: String(count.get(r[ct.key]!) ?? 0),
            open: open(r),
          })),
        },
        {
          id: "newest",
          title: "Newest",
          sub: "by their number",
          empty: "No contacts yet.",
          rows: newest.map((r) => ({
            name: r["full_name"] || "",
            tag: { text: r[ct.key] ?? "", tone: "plain" as const },
            open: open(r),
          })),
        },
      ],
    ],
  };
}

const KIND_COLORS = ["#3b6ef5", "#10b981", "#d97b28", "#8b5cf6", "#e5484d", "#0ea5e9"];

export async function assetsBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<Board> {
  const year = shiftDay(today, -365);
  const [as, tk] = await Promise.all([read(crm, "Assets", [], signal), ticketsSince(crm, year, "config_item", signal)]);
  const live = as.rows.filter((r) => !retired(r));
  const count = new Map<string, number>();
  for (const t of tk.rows)
    if ((t["config_item"] ?? "") && (t["opened_on"] ?? "") >= year)
      count.set(t["config_item"]!, (count.get(t["config_item"]!) ?? 0) + 1);
  const trouble = live
    .filter((r) => (count.get(r[as.key] ?? "") ?? 0) >= 2)
    .sort((a, b) => (count.get(b[as.key]!) ?? 0) - (count.get(a[as.key]!) ?? 0));
  // Names only for the customers the card shows.
  const C = byDeclared(crm, "Customers");
  const ck = C?.info ? keyColumn(crm, C.info) : "";
  const names = new Map(
    C?.info
      ? (
          await rowsWithKeys(
            C.info,
            ck,
            trouble.slice(0, 4).map((r) => r["customer_id"] ?? ""),
            [],
            signal,
          )
        ).map((r) => [r.cells[ck] ?? "", r.cells["account_name"] || r.cells[ck] || ""])
      : [],
  );
  const old = gettingOld(
    live.map((r) => ({
      key: r[as.key] ?? "",
      name: r["item_name"] || r[as.key] || "",
      installed: r["installed_on"] ?? "",
      active: r["active"] ?? "",
    })),
    today,
  ).map((x) => ({ ...x, open: { ...x.open!, section: as.name } }));
  const kinds = new Map<string, number>();
  for (const r of live) kinds.set((r["item_type"] ?? "").trim(), (kinds.get((r["item_type"] ?? "").trim()) ?? 0) + 1);
  const common = [...kinds.entries()].sort((a, b) => b[1] - a[1]);
  const items: SliceItem[] = common.slice(0, 5).map(([k, c], i) => ({
    id: k || "none",
    label: k || "No kind",
    count: c,
    color: k ? KIND_COLORS[i]! : "#c9d4ea",
    where: [{ role: "kind", op: k ? "is" : "blank", value: k }],
  }));
  const rest = common.slice(5).reduce((m, [, c]) => m + c, 0);
  if (rest) items.push({ id: "rest", label: "Everything else", count: rest, color: "#c9d4ea", where: [] });
  return {
    eyebrow: "Assets",
    big: `${n(live.length)} in service`,
    sub: `at ${s(new Set(live.map((r) => r["customer_id"] ?? "")).size, "customer")} · ${n(trouble.length)} with repeat trouble · ${n(old.length)} ${old.length === 1 ? "is" : "are"} 8 years old or more`,
    slices: { title: "What they are", sub: "press one to show just those", items },
    grid: [
      [
        {
          id: "trouble",
          title: "Repeat trouble",
          sub: "two or more tickets in the last 12 months",
          empty: "Nothing has needed more than one ticket this year.",
          rows: trouble.slice(0, 4).map((r) => {
            const k = count.get(r[as.key]!) ?? 0;
            return {
              name: r["item_name"] || "",
              detail: [
                names.get(r["customer_id"] ?? ""),
                r[as.key],
                r["installed_on"] ? `installed ${r["installed_on"].slice(0, 4)}` : "",
              ]
                .filter(Boolean)
                .join(" · "),
              tag: { text: s(k, "ticket"), tone: k >= 4 ? ("bad" as const) : ("warn" as const) },
              open: { section: as.name, key: r[as.key] ?? "", label: r["item_name"] ?? "" },
              action: "See them",
            };
          }),
          more: Math.max(0, trouble.length - 4),
        },
        {
          id: "old",
          title: "Getting old",
          sub: "installed 8 years ago or more",
          empty: "Nothing in service is 8 years old yet.",
          rows: old.slice(0, 4),
          more: Math.max(0, old.length - 4),
          ...(old.length ? { note: "A ready-made list for a replacement quote." } : {}),
        },
      ],
    ],
  };
}

/** The rows the "Not sold in 90 days" card shows. */
const STALE_ROWS = 3;

/** Products in use last sold before `since` or never, counted natively through the items' invoices: how many, and the first few in table order. */
async function readStale(
  crm: Crm,
  since: string,
): Promise<{ count: number; rows: { rid: number; latest: string }[] } | null> {
  const P = byDeclared(crm, "Products")?.info;
  const I = byDeclared(crm, "Invoices")?.info;
  const L = byDeclared(crm, "Invoice items")?.info;
  if (!P || !I || !L || !has(L, "sku") || !has(L, "invoice_no") || !has(I, "invoice_date")) return null;
  const sources = [
    {
      id: L.id,
      key: "sku",
      link: "invoice_no",
      via: { id: I.id, key: keyColumn(crm, I), dates: ["invoice_date"], conds: has(I, "status") ? NOT_VOID : [] },
    },
  ];
  const conds = has(P, "active") ? [{ column: "active", op: "is_not", value: "no" }] : [];
  const got = (await api.latestByKey({
    id: P.id,
    key: keyColumn(crm, P),
    conds,
    sources,
    before: since,
    undated: true,
    order: "table",
    top: STALE_ROWS,
  })) as { before: number; rows: { rid: number; latest: string }[] };
  return { count: got.before, rows: got.rows };
}

/** The rows the "What sells" card shows. */
const SELL_ROWS = 6;

/**
 * Invoice items' sold cents (quantity × price), counted natively through their invoice (neither void nor a draft,
 * dated `from` or later): per product in use, the most sold first, or per month of the invoice's date.
 */
async function readSold(crm: Crm, from: string, per: "product" | "month"): Promise<{ key: string; cents: bigint }[]> {
  const P = byDeclared(crm, "Products")?.info;
  const I = byDeclared(crm, "Invoices")?.info;
  const L = byDeclared(crm, "Invoice items")?.info;
  if (
    !P ||
    !I ||
    !L ||
    !has(L, "invoice_no") ||
    !has(L, "quantity") ||
    !has(L, "unit_price") ||
    !has(I, "invoice_date")
  )
    return [];
  const through = {
    id: I.id,
    key: keyColumn(crm, I),
    link: "invoice_no",
    date: "invoice_date",
    from,
    conds: has(I, "status") ? NOT_VOID : [],
  };
  const sums = [{ cases: [{ column: "unit_price", times: "quantity" }] }];
  const req =
    per === "month"
      ? { id: L.id, key_from: "through", by: "month", through, sums }
      : has(L, "sku")
        ? {
            id: L.id,
            key: "sku",
            through,
            sums,
            within: {
              id: P.id,
              key: keyColumn(crm, P),
              conds: has(P, "active") ? [{ column: "active", op: "is_not", value: "no" }] : [],
            },
            top: SELL_ROWS,
          }
        : null;
  if (!req) return [];
  const got = (await api.keySums(req)) as { rows: { key: string; sums: number[] }[] } | null;
  return (got?.rows ?? []).map((r) => ({ key: r.key, cents: BigInt(r.sums[0] ?? 0) }));
}

export async function productsBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<Board> {
  const since = shiftDay(today, -90);
  const months6 = lastSixMonths(today);
  const P = byDeclared(crm, "Products");
  // The products are read to the page (their prices and costs); what sold is added up natively.
  const [rows, recentRows, monthRows, got] = await Promise.all([
    P?.info ? readRows(P.info, [], signal) : [],
    readSold(crm, since, "product"),
    readSold(crm, `${months6[0]!}-01`, "month"),
    readStale(crm, since),
  ]);
  const pr = { key: P?.info ? keyColumn(crm, P.info) : "", name: P?.t.name ?? "Products" };
  const liveRows = rows.filter((r) => !retired(r.cells));
  const live = liveRows.map((r) => r.cells);
  const recent = new Map(recentRows.map((r) => [r.key, r.cents]));
  const perMonth = new Map(monthRows.map((r) => [r.key, r.cents]));
  signal?.throwIfAborted();
  const byRid = new Map(liveRows.map((r) => [r.rid, r.cells]));
  // Without the columns to join by nothing has sold.
  const stale = got
    ? got.rows.flatMap((r) => (byRid.has(r.rid) ? [{ r: byRid.get(r.rid)!, last: r.latest }] : []))
    : live.slice(0, STALE_ROWS).map((r) => ({ r, last: "" }));
  const staleCount = got?.count ?? live.length;
  const name = (r: Cells) => r["product_name"] || r[pr.key] || "";
  const open = (r: Cells) => ({ section: pr.name, key: r[pr.key] ?? "", label: name(r) });
  // Most first, ties by key, as the native top list takes them; one row per product key.
  const firstOf = new Map<string, Cells>();
  for (const r of live) if (!firstOf.has(r[pr.key] ?? "")) firstOf.set(r[pr.key] ?? "", r);
  const sells = recentRows
    .filter((x) => x.cents > 0n && firstOf.has(x.key))
    .sort((a, b) => (b.cents > a.cents ? 1 : b.cents < a.cents ? -1 : a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
    .slice(0, SELL_ROWS)
    .map((x) => firstOf.get(x.key)!);
  const top = Number(recent.get(sells[0]?.[pr.key] ?? "") ?? 1n) || 1;
  const priceless = live.filter((r) => !(r["unit_price"] ?? "").trim() || sheetCents(r["unit_price"] ?? "") === 0n);
  const thin = thinMargins(
    live.map((r) => ({
      key: r[pr.key] ?? "",
      name: name(r),
      price: (r["unit_price"] ?? "").trim() ? sheetCents(r["unit_price"]!) : null,
      cost: (r["cost"] ?? "").trim() ? sheetCents(r["cost"]!) : null,
    })),
  ).map((x) => ({ ...x, open: { ...x.open!, section: pr.name } }));
  const months = months6.map((m) => ({ label: m, value: Number(perMonth.get(m) ?? 0n) }));
  return {
    eyebrow: "Products",
    big: `${n(live.length)} in use`,
    sub: `${n(staleCount)} haven't sold in 90 days · ${n(priceless.length)} ${priceless.length === 1 ? "has" : "have"} no price · ${n(thin.length)} barely cover their cost`,
    grid: [
      [
        {
          id: "sells",
          title: "What sells",
          sub: "invoiced in the last 90 days",
          empty: "Nothing invoiced in the last 90 days.",
          bars: sells.map((r) => ({
            label: name(r),
            value: Number(recent.get(r[pr.key]!) ?? 0n) / top,
            text: amount(recent.get(r[pr.key]!) ?? 0n),
            open: open(r),
          })),
        },
        {
          id: "months",
          title: "By month",
          sub: "all products, invoiced",
          empty: "Nothing invoiced in the last six months.",
          months,
        },
      ],
      [
        {
          id: "stale",
          title: "Not sold in 90 days",
          empty: "Everything has sold in the last 90 days.",
          rows: stale.map(({ r, last }) => ({
            name: name(r),
            detail: last ? `last sold ${last}` : "never sold",
            tag: { text: r[pr.key] ?? "", tone: "plain" as const },
            open: open(r),
            action: "Open",
          })),
          more: Math.max(0, staleCount - stale.length),
        },
        {
          id: "price",
          title: "No price",
          sub: "every line would start at 0",
          empty: "Every product has a price.",
          rows: priceless.slice(0, 3).map((r) => ({ name: name(r), open: open(r), action: "Set a price" })),
          more: Math.max(0, priceless.length - 3),
        },
        {
          id: "thin",
          title: "Barely covers its cost",
          sub: "price against cost",
          empty: "Nothing is priced within 15% of what it costs you.",
          rows: thin.slice(0, 3),
          more: Math.max(0, thin.length - 3),
        },
      ],
    ],
  };
}
