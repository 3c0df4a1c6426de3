// The boards on a real workspace: they count natively, read only what they show (each ticket once), and name it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { crmOf, readLinks } from "../../../src/apps/crm/crm";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { shiftDay } from "../../../src/apps/crm/conds";
import { assetsBoard, contactsBoard, productsBoard } from "../../../src/apps/crm/otherBoards";
import { type BCustomer, type Board, amount, goneQuiet, soldCents } from "../../../src/apps/crm/boards";
import { lastSixMonths } from "../../../src/apps/crm/invoicesBoard";
import { sheetCents } from "../../../src/money/forgiving";
import { customersBoard, readCustomersBoard } from "../../../src/apps/crm/customersBoard";
import { readTicketsBoard, ticketsBoard } from "../../../src/apps/crm/ticketsBoard";
import { defaultSettings } from "../../../src/apps/crm/settings";
import { byDeclared, type Crm } from "../../../src/apps/crm/crm";
import { readRows } from "../../../src/apps/shared/schedule";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 120000 });

let ws: Served;
const TODAY = "2025-07-14";
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
async function add(table: string, rows: Record<string, string>[]) {
  const t = (await tables()).find((x) => x.name === table)!;
  await ws.call("append_rows", { req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) } });
}
const card = (b: Board, id: string) => b.grid.flat().find((c) => c.id === id)!;

describe.skipIf(!KELVRA_CALL)("the contacts and assets boards on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("counts only the tickets of the window each card speaks of", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    await add("Customers", [{ customer_id: "C-1", account_name: "Acme", status: "Active" }]);
    await add("Contacts", [
      { contact_id: "P-1", customer_id: "C-1", full_name: "Ann Lee", email: "ann@acme.test", active: "Yes" },
    ]);
    await add("Assets", [
      {
        item_id: "A-1",
        customer_id: "C-1",
        item_name: "Workshop printer",
        item_type: "Printer",
        installed_on: "2020-03-01",
        active: "Yes",
      },
      { item_id: "A-2", customer_id: "C-1", item_name: "Old router", item_type: "Router", active: "Yes" },
    ]);
    const day = (n: number) => shiftDay(TODAY, n);
    await add("Tickets", [
      {
        ticket_no: "T-1",
        customer_id: "C-1",
        contact_id: "P-1",
        config_item: "A-1",
        subject: "a",
        opened_on: day(-10),
      },
      {
        ticket_no: "T-2",
        customer_id: "C-1",
        contact_id: "P-1",
        config_item: "A-1",
        subject: "b",
        opened_on: day(-90),
      },
      {
        ticket_no: "T-3",
        customer_id: "C-1",
        contact_id: "P-1",
        config_item: "A-1",
        subject: "c",
        opened_on: day(-91),
      },
      { ticket_no: "T-4", customer_id: "C-1", config_item: "A-2", subject: "d", opened_on: day(-200) },
      { ticket_no: "T-5", customer_id: "C-1", config_item: "A-2", subject: "e", opened_on: day(-366) },
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const assets = await assetsBoard(crm, TODAY);
    // The printer's three this year count; the router's second ticket is over a year old.
    expect(card(assets, "trouble").rows!.map((r) => [r.name, r.detail, r.tag?.text])).toEqual([
      ["Workshop printer", "Acme · A-1 · installed 2020", "3 tickets"],
    ]);
    const contacts = await contactsBoard(crm, TODAY);
    // 90 days back is the window's first day; the day before it is out.
    expect(card(contacts, "talk").bars!.map((b) => [b.label, b.text])).toEqual([["Ann Lee · Acme", "2"]]);
  });

  it("finds who has gone quiet without reading the tickets, as the whole-table reading found them", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    const day = (n: number) => shiftDay(TODAY, n);
    await add("Customers", [
      { customer_id: "C-1", account_name: "Ticket only", status: "Active" },
      { customer_id: "C-2", account_name: "Long gone", status: "Active" },
      { customer_id: "C-3", account_name: "Recent invoice", status: "Active" },
      { customer_id: "C-4", account_name: "Never heard", status: "Active" },
      { customer_id: "C-5", account_name: "Former", status: "Former client" },
      { customer_id: "C-6", account_name: "Tie one", status: "" },
      { customer_id: "C-7", account_name: "Tie two", status: "Active" },
      { customer_id: "C-8", account_name: "Just in", status: "Active" },
      { customer_id: "C-9", account_name: "Voided", status: "Active" },
    ]);
    await add("Invoices", [
      { invoice_no: "I-1", customer_id: "C-3", status: "Paid", invoice_date: day(-400), total: "10" },
      { invoice_no: "I-2", customer_id: "C-3", status: "Open", invoice_date: day(-10), total: "10" },
      { invoice_no: "I-3", customer_id: "C-5", status: "Open", invoice_date: day(-300), total: "10" },
      { invoice_no: "I-4", customer_id: "C-6", status: "Open", invoice_date: day(-150), total: "10" },
      { invoice_no: "I-5", customer_id: "C-9", status: "Void", invoice_date: day(-5), total: "10" },
      { invoice_no: "I-6", customer_id: "C-9", status: "Draft", invoice_date: day(-6), total: "10" },
      { invoice_no: "I-7", customer_id: "C-9", status: "Open", invoice_date: "", total: "10" },
    ]);
    await add("Tickets", [
      { ticket_no: "T-1", customer_id: "C-1", subject: "a", opened_on: day(-130), last_update: day(-120) },
      { ticket_no: "T-2", customer_id: "C-2", subject: "b", opened_on: day(-200) },
      { ticket_no: "T-3", customer_id: "C-7", subject: "c", opened_on: day(-150) },
      { ticket_no: "T-4", customer_id: "C-8", subject: "d", opened_on: day(-91), last_update: day(-90) },
      { ticket_no: "T-5", customer_id: "C-9", subject: "e", opened_on: day(-95) },
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const settings = { tiers: [] } as never;
    const before = ws.sent.length;
    const d = await readCustomersBoard(crm, TODAY);
    const read = ws.sent
      .slice(before)
      .flatMap((x) => (x.cmd === "query_page" ? [(x.args as { req: { id: string } }).req.id] : []));
    const ticketsId = byDeclared(crm, "Tickets")!.info!.id;
    expect(read).toContain(byDeclared(crm, "Customers")!.info!.id);
    expect(read).not.toContain(ticketsId);
    const board = customersBoard(d, settings, TODAY, "Customers");
    const quiet = card(board, "quiet");
    // Oldest first, ties in table order; 120 days plain, 200 warning.
    expect(quiet.rows!.map((r) => [r.name, r.tag?.text, r.tag?.tone])).toEqual([
      ["Long gone", "200 days", "warn"],
      ["Tie one", "150 days", "plain"],
      ["Tie two", "150 days", "plain"],
      ["Ticket only", "120 days", "plain"],
    ]);
    expect(quiet.more).toBe(1);
    expect(board.sub).toMatch(/ · 5 have gone quiet$/);
    // The same figures as reading every table to the page.
    const old = await oldQuiet(crm);
    expect(quiet.rows).toEqual(old.slice(0, 4));
    expect(quiet.more).toBe(old.length - 4);
  });

  it("counts, sums and names the customers natively, reading only the rows it shows, as the whole-table reading did", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    const day = (n: number) => shiftDay(TODAY, n);
    await add("Customers", [
      {
        customer_id: "C-1",
        account_name: "Big spender",
        status: "Active",
        tier: "Priority",
        customer_since: day(-400),
      },
      { customer_id: "C-2", account_name: "Owes most", status: "Active", tier: " priority", customer_since: day(-5) },
      {
        customer_id: "C-3",
        account_name: "Former big",
        status: "Former client",
        tier: "Priority",
        customer_since: day(-2),
      },
      {
        customer_id: "C-4",
        account_name: "Month edge",
        status: "",
        tier: "Basic",
        customer_since: `${day(-30)} 09:00`,
      },
      {
        customer_id: "C-5",
        account_name: "Day before",
        status: "Active",
        tier: "",
        customer_since: `${day(-31)} 23:00`,
      },
      { customer_id: "C-6", account_name: "Paid up", status: "Active", tier: "Gold", customer_since: day(-1) },
      { customer_id: "C-7", account_name: "Settled", status: "Inactive", tier: "Basic" },
      { customer_id: "C-8", account_name: "Credit", status: "Active", tier: "basic", customer_since: day(-10) },
      { customer_id: "C-9", account_name: "Small", status: "Active", customer_since: day(-20) },
    ]);
    await add("Invoices", [
      { invoice_no: "I-1", customer_id: "C-1", status: "Paid", invoice_date: day(-364), subtotal: "5000" },
      { invoice_no: "I-2", customer_id: "C-1", status: "Open", invoice_date: `${day(-365)} 08:00`, subtotal: "10" },
      { invoice_no: "I-3", customer_id: "C-1", status: "Open", invoice_date: day(-366), subtotal: "999" },
      { invoice_no: "I-4", customer_id: "C-2", status: "Open", invoice_date: day(-40), subtotal: "300" },
      { invoice_no: "I-5", customer_id: "C-2", status: "Draft", invoice_date: day(-3), subtotal: "9999" },
      { invoice_no: "I-6", customer_id: "C-3", status: "Open", invoice_date: day(-3), subtotal: "90000" },
      { invoice_no: "I-7", customer_id: "C-4", status: "Open", invoice_date: "", subtotal: "70" },
      { invoice_no: "I-8", customer_id: "C-6", status: "Paid", invoice_date: day(-2), subtotal: "400" },
      { invoice_no: "I-9", customer_id: "C-8", status: "Open", invoice_date: day(-2), subtotal: "20" },
      { invoice_no: "I-10", customer_id: "C-8", status: "Open", invoice_date: day(-2), subtotal: "35" },
      { invoice_no: "I-11", customer_id: "C-9", status: "Settled", invoice_date: day(-2), subtotal: "1" },
      { invoice_no: "I-12", customer_id: "C-99", status: "Open", invoice_date: day(-2), subtotal: "80000" },
      { invoice_no: "I-13", customer_id: "C-9", status: "void", invoice_date: day(-2), subtotal: "77000" },
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const settings = {
      tiers: [
        { name: "Priority", color: "" },
        { name: "Basic", color: "#111111" },
      ],
    } as never;
    const before = ws.sent.length;
    const d = await readCustomersBoard(crm, TODAY);
    const pages = ws.sent.slice(before).filter((x) => x.cmd === "query_page");
    const invoices = byDeclared(crm, "Invoices")!.info!.id;
    expect(pages.map((x) => (x.args as { req: { id: string } }).req.id)).not.toContain(invoices);
    const board = customersBoard(d, settings, TODAY, "Customers");
    expect(board.big).toBe("7");
    // A time of day on the month's first day is in it, on the day before out; a year back to the day counts.
    expect(board.sub).toBe("5 new in the last 30 days · 4 owe you something · 1 have gone quiet");
    expect(card(board, "worth").bars!.map((b) => [b.label, b.text])).toEqual([
      ["Big spender", "5,010.00"],
      ["Paid up", "400.00"],
      ["Owes most", "300.00"],
      ["Credit", "55.00"],
      ["Small", "1.00"],
    ]);
    // Nothing once paid or settled, else the total; drafts and voids never.
    expect(card(board, "owe").rows!.map((r) => [r.name, r.tag?.text])).toEqual([
      ["Big spender", "1,009.00"],
      ["Owes most", "300.00"],
      ["Month edge", "70.00"],
      ["Credit", "55.00"],
    ]);
    expect(board.slices!.items.map((x) => [x.label, x.count])).toEqual([
      ["Priority", 2],
      ["Basic", 2],
      ["No tier", 2],
    ]);
    // The same board as reading every customer and invoice to the page.
    expect(board).toEqual(await oldCustomersBoard(crm, settings));
  });

  it("reads each ticket of the tickets board once, the same tickets in the same order as three overlapping reads", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    const day = (n: number) => shiftDay(TODAY, n);
    const since = day(-31);
    await add("Customers", [{ customer_id: "C-1", account_name: "Acme", status: "Active" }]);
    // Open, and closed ones opened or updated in the window, at its edges: the day itself is out, a time of day on it in.
    const rows: [string, string, string][] = [
      ["Open", day(-400), ""],
      ["Closed", day(-2), day(-1)],
      ["closed", since, `${since} 10:00`],
      ["Closed", `${since} 10:00`, ""],
      ["Closed", since, since],
      ["Closed", "", day(-3)],
      ["Closed", day(-200), day(-100)],
      ["Resolved", day(-200), ""],
      ["", "", ""],
      ["Closed", day(-40), day(-5)],
      ["New", day(-1), day(-1)],
    ];
    await add(
      "Tickets",
      rows.map(([status, opened_on, last_update], i) => ({
        ticket_no: `T-${i + 1}`,
        customer_id: "C-1",
        subject: `s${i + 1}`,
        status,
        opened_on,
        last_update,
      })),
    );
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const T = byDeclared(crm, "Tickets")!.info!;
    const before = ws.sent.length;
    const d = await readTicketsBoard(crm, TODAY);
    const pages = ws.sent
      .slice(before)
      .filter((x) => x.cmd === "query_page" && (x.args as { req: { id: string } }).req.id === T.id);
    expect(pages.length).toBe(3);
    // The rows those reads answered, asked again: each ticket once.
    let answered = 0;
    for (const x of pages)
      answered += ((await ws.call("query_page", x.args as Record<string, unknown>)) as { rids: number[] }).rids.length;
    expect(answered).toBe(d.tickets.length);
    expect(d.tickets.map((t) => t.key)).toEqual(["T-1", "T-8", "T-9", "T-11", "T-2", "T-4", "T-3", "T-6", "T-10"]);
    // The three overlapping reads, each ticket kept where it was first found.
    const seen = new Set<number>();
    const old = [
      ...(await readRows(T, [{ column: "status", op: "is_not", value: "Closed" }])),
      ...(await readRows(T, [{ column: "opened_on", op: "after", value: since }])),
      ...(await readRows(T, [{ column: "last_update", op: "after", value: since }])),
    ].filter((r) => !seen.has(r.rid) && (seen.add(r.rid), true));
    expect(d.tickets.map((t) => t.key)).toEqual(old.map((r) => r.cells["ticket_no"]));
    expect(d.tickets.map((t) => t.key)).toEqual([...new Set(d.tickets.map((t) => t.key))]);
    // Read as not "Closed", a resolved ticket still counts as closed on the board.
    expect(ticketsBoard(d, defaultSettings(), TODAY, "Tickets", []).big).toBe("3");
  });

  it("finds what has not sold and what sells through the items' invoices natively, as the whole-table reading did", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    const day = (n: number) => shiftDay(TODAY, n);
    await add("Products", [
      { sku: "P-1", product_name: "Sold lately", unit_price: "10", active: "Yes" },
      { sku: "P-2", product_name: "Sold long ago", unit_price: "10", active: "Yes" },
      { sku: "P-3", product_name: "Retired", unit_price: "10", active: "No" },
      { sku: "P-4", product_name: "Never sold", unit_price: "10", active: "" },
      { sku: "P-5", product_name: "Only voided", unit_price: "10", active: "Yes" },
      { sku: "P-6", product_name: "Undated invoice", unit_price: "10", active: "Yes" },
      { sku: "P-7", product_name: "Ninety days", unit_price: "10", active: "Yes" },
    ]);
    await add("Invoices", [
      { invoice_no: "I-1", customer_id: "C-1", status: "Paid", invoice_date: day(-5) },
      { invoice_no: "I-2", customer_id: "C-1", status: "Open", invoice_date: day(-400) },
      { invoice_no: "I-3", customer_id: "C-1", status: "Void", invoice_date: day(-2) },
      { invoice_no: "I-4", customer_id: "C-1", status: "Open", invoice_date: "" },
      { invoice_no: "I-5", customer_id: "C-1", status: "Open", invoice_date: day(-90) },
      { invoice_no: "I-6", customer_id: "C-1", status: "Open", invoice_date: day(-150) },
    ]);
    await add("Invoice items", [
      { invoice_no: "I-1", sku: "P-1", quantity: "2", unit_price: "10" },
      { invoice_no: "I-2", sku: "P-2", quantity: "1", unit_price: "10" },
      { invoice_no: "I-2", sku: "P-1", quantity: "1", unit_price: "10" },
      { invoice_no: "I-3", sku: "P-5", quantity: "1", unit_price: "10" },
      { invoice_no: "I-4", sku: "P-6", quantity: "1", unit_price: "10" },
      { invoice_no: "I-5", sku: "P-7", quantity: "3", unit_price: "10" },
      { invoice_no: "I-6", sku: "P-2", quantity: "1", unit_price: "7.5" },
      { invoice_no: "I-5", sku: "P-1", quantity: "1.5", unit_price: "0.03" },
      { invoice_no: "I-5", sku: "", quantity: "2", unit_price: "4" },
      { invoice_no: "I-1", sku: "P-3", quantity: "9", unit_price: "10" },
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const before = ws.sent.length;
    const board = await productsBoard(crm, TODAY);
    // Neither the invoices nor their items are read to the page.
    const read = ws.sent
      .slice(before)
      .flatMap((x) => (x.cmd === "query_page" ? [(x.args as { req: { id: string } }).req.id] : []));
    expect(read).not.toContain(byDeclared(crm, "Invoices")!.info!.id);
    expect(read).not.toContain(byDeclared(crm, "Invoice items")!.info!.id);
    const stale = card(board, "stale");
    // Table order; 90 days back has sold; a void invoice or one without a date sells nothing.
    expect(stale.rows!.map((r) => [r.name, r.detail])).toEqual([
      ["Sold long ago", `last sold ${day(-150)}`],
      ["Never sold", "never sold"],
      ["Only voided", "never sold"],
    ]);
    expect(stale.more).toBe(1);
    expect(board.sub).toMatch(/^4 haven't sold in 90 days · /);
    const old = await oldProducts(crm);
    expect(stale.rows!.map((r) => [r.name, r.detail])).toEqual(old.stale.slice(0, 3));
    expect(stale.more).toBe(old.stale.length - 3);
    // A retired product sells nothing here; 1.5 × 0.03 is 4.5 cents, 5.
    expect(card(board, "sells").bars!.map((b) => [b.label, b.text])).toEqual([
      ["Ninety days", "30.00"],
      ["Sold lately", "20.05"],
    ]);
    expect(card(board, "sells").bars!.map((b) => [b.label, b.text])).toEqual(old.sells);
    expect(card(board, "months").months).toEqual(old.months);
  });
});

/** The products board's sold figures as found before: every product, invoice and item read to the page. */
async function oldProducts(crm: Crm) {
  const rows = async (t: string) => (await readRows(byDeclared(crm, t)!.info!)).map((r) => r.cells);
  const [pr, inv, it] = [await rows("Products"), await rows("Invoices"), await rows("Invoice items")];
  const live = pr.filter((r) => (r["active"] ?? "").trim().toLowerCase() !== "no");
  const dates = new Map(
    inv
      .filter((r) => !/void|draft/i.test(r["status"] ?? ""))
      .map((r) => [r["invoice_no"] ?? "", (r["invoice_date"] ?? "").slice(0, 10)]),
  );
  const sold = it.flatMap((r) =>
    dates.has(r["invoice_no"] ?? "")
      ? [
          {
            sku: r["sku"] ?? "",
            date: dates.get(r["invoice_no"] ?? "")!,
            cents: soldCents(r["quantity"] ?? "", sheetCents(r["unit_price"] ?? "")),
          },
        ]
      : [],
  );
  const since = shiftDay(TODAY, -90);
  const recent = new Map<string, bigint>();
  const last = new Map<string, string>();
  for (const x of sold) {
    if (x.date >= since) recent.set(x.sku, (recent.get(x.sku) ?? 0n) + x.cents);
    if (x.date > (last.get(x.sku) ?? "")) last.set(x.sku, x.date);
  }
  const stale = live
    .filter((r) => (last.get(r["sku"] ?? "") ?? "") < since)
    .map((r) => [r["product_name"], last.get(r["sku"]!) ? `last sold ${last.get(r["sku"]!)}` : "never sold"]);
  const sells = live
    .filter((r) => (recent.get(r["sku"] ?? "") ?? 0n) > 0n)
    .sort((a, b) => ((recent.get(b["sku"]!) ?? 0n) > (recent.get(a["sku"]!) ?? 0n) ? 1 : -1))
    .map((r) => [r["product_name"], (Number(recent.get(r["sku"]!)!) / 100).toFixed(2)]);
  const months = lastSixMonths(TODAY).map((m) => ({
    label: m,
    value: Number(sold.filter((x) => x.date.startsWith(m)).reduce((a, x) => a + x.cents, 0n)),
  }));
  return { stale, sells, months };
}

/** The customers board as it was found before: every customer and invoice read to the page. */
async function oldCustomersBoard(crm: Crm, settings: { tiers: { name: string; color: string }[] }): Promise<Board> {
  const C = byDeclared(crm, "Customers")!;
  const customers = (await readRows(C.info!)).map(({ rid, cells: c }) => ({
    rid,
    key: c["customer_id"] ?? "",
    name: c["account_name"] || "",
    tier: c["tier"] ?? "",
    status: c["status"] ?? "",
    since: c["customer_since"] ?? "",
  }));
  const invoiced = new Map<string, bigint>();
  const owed = new Map<string, bigint>();
  const year = shiftDay(TODAY, -365);
  for (const { cells: r } of await readRows(byDeclared(crm, "Invoices")!.info!)) {
    const state = r["status"] ?? "";
    if (/void|draft/i.test(state)) continue;
    const who = r["customer_id"] ?? "";
    const total = sheetCents(r["total"] ?? "");
    const owes =
      (r["outstanding"] ?? "") !== "" ? sheetCents(r["outstanding"] ?? "") : /paid|settled/i.test(state) ? 0n : total;
    if ((r["invoice_date"] ?? "").slice(0, 10) >= year) invoiced.set(who, (invoiced.get(who) ?? 0n) + total);
    if (owes > 0n) owed.set(who, (owed.get(who) ?? 0n) + owes);
  }
  const active = customers.filter((c) => !/inactive|retired|former/i.test(c.status));
  const month = shiftDay(TODAY, -30);
  const fresh = active
    .filter((c) => c.since.slice(0, 10) >= month && c.since.trim())
    .sort((a, b) => (a.since < b.since ? 1 : -1));
  const most = (m: Map<string, bigint>) =>
    active
      .filter((c) => (m.get(c.key) ?? 0n) > 0n)
      .sort((a, b) => ((m.get(b.key) ?? 0n) > (m.get(a.key) ?? 0n) ? 1 : -1));
  const worth = most(invoiced).slice(0, 5);
  const owing = most(owed);
  const top = Number(invoiced.get(worth[0]?.key ?? "") ?? 1n) || 1;
  const tiers = settings.tiers.map((t) => ({
    id: t.name,
    label: t.name,
    color: t.color || "#3b6ef5",
    count: active.filter((c) => c.tier.trim().toLowerCase() === t.name.toLowerCase()).length,
    where: [{ role: "tier", op: "is", value: t.name }],
  }));
  const none = active.filter((c) => !c.tier.trim()).length;
  const open = (c: BCustomer) => ({ section: "Customers", key: c.key, label: c.name });
  const quiet = await oldQuiet(crm);
  return {
    eyebrow: "Customers",
    big: active.length.toLocaleString("en-US"),
    sub: `${fresh.length} new in the last 30 days · ${owing.length} owe you something · ${quiet.length} have gone quiet`,
    slices: {
      title: "By tier",
      sub: "press one to show just those",
      items: [
        ...tiers,
        ...(none
          ? [
              {
                id: "none",
                label: "No tier",
                color: "#c9d4ea",
                count: none,
                where: [{ role: "tier", op: "blank", value: "" }],
              },
            ]
          : []),
      ],
    },
    grid: [
      [
        {
          id: "worth",
          title: "Worth the most",
          sub: "invoiced in the last 12 months",
          empty: "Nothing invoiced in the last 12 months.",
          bars: worth.map((c) => ({
            label: c.name,
            who: c.name,
            value: Number(invoiced.get(c.key) ?? 0n) / top,
            text: amount(invoiced.get(c.key) ?? 0n),
            open: open(c),
          })),
        },
        {
          id: "quiet",
          title: "Gone quiet",
          sub: "no ticket or invoice in 90 days",
          empty: "Everybody has heard from you in the last 90 days.",
          rows: quiet.slice(0, 4),
          more: Math.max(0, quiet.length - 4),
        },
      ],
      [
        {
          id: "new",
          title: "New in the last 30 days",
          empty: "No new customers in the last 30 days.",
          rows: fresh.slice(0, 4).map((c) => ({
            who: c.name,
            name: c.name,
            detail: `since ${c.since}`,
            ...(c.tier ? { tag: { text: c.tier, tone: "plain" as const } } : {}),
            open: open(c),
          })),
        },
        {
          id: "owe",
          title: "Owe you the most",
          sub: "the full story is on Invoices",
          empty: "Nobody owes you anything.",
          rows: owing.slice(0, 4).map((c) => ({
            who: c.name,
            name: c.name,
            detail: c.tier,
            tag: { text: amount(owed.get(c.key) ?? 0n), tone: "warn" as const },
            open: open(c),
          })),
        },
      ],
    ],
  };
}

/** Gone quiet as it was found before: every customer, invoice and ticket read to the page. */
async function oldQuiet(crm: Crm) {
  const C = byDeclared(crm, "Customers")!;
  const customers: BCustomer[] = (await readRows(C.info!)).map(({ cells: c }) => ({
    key: c["customer_id"] ?? "",
    name: c["account_name"] || "",
    tier: c["tier"] ?? "",
    status: c["status"] ?? "",
    since: "",
  }));
  const last = new Map<string, string>();
  const later = (who: string, at: string) => at && last.set(who, (last.get(who) ?? "") > at ? last.get(who)! : at);
  for (const { cells: r } of await readRows(byDeclared(crm, "Invoices")!.info!))
    if (!/void|draft/i.test(r["status"] ?? "")) later(r["customer_id"] ?? "", (r["invoice_date"] ?? "").slice(0, 10));
  for (const { cells: r } of await readRows(byDeclared(crm, "Tickets")!.info!))
    later(r["customer_id"] ?? "", ((r["last_update"] ?? "") || (r["opened_on"] ?? "")).slice(0, 10));
  return goneQuiet(
    customers.filter((c) => !/inactive|retired|former/i.test(c.status)),
    last,
    TODAY,
  );
}
