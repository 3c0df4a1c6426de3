// The CRM on a real workspace (kelvra-call --serve): set-up with and without examples, binding a list, commits, the overview's reads.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { readLinks, crmOf, commitCell, byDeclared } from "../../../src/apps/crm/crm";
import { CRM_DECL } from "../../../src/apps/crm/declaration";
import { propose, bindAsTable, NO_KEY } from "../../../src/apps/crm/bind";
import { myEmployee } from "../../../src/apps/crm/me";
import { readOverview } from "../../../src/apps/crm/overviewReads";
import { listTabs, readList } from "../../../src/apps/crm/ListPanel";
import { sendReminders } from "../../../src/apps/crm/reminders";
import { ticketStates, weeks } from "../../../src/apps/crm/overview";
import { defaultSettings } from "../../../src/apps/crm/settings";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { setUpSaid } from "../../../src/apps/crm/StartScreen";
import type { DatasetInfo } from "../../../src/base/table";
import { sinkCanRun, startSink } from "./sink";
import { invoicePaper } from "../../../src/apps/crm/paper";
import { startingTaxRate } from "../../../src/apps/crm/taxRate";
import { readWork, workLine } from "../../../src/apps/crm/workLine";

vi.setConfig({ testTimeout: 300000, hookTimeout: 180000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const named = async (name: string) => (await tables()).find((t) => t.name === name)!;
const rows = async (name: string) =>
  (await ws.call("query_page", { req: { id: (await named(name)).id, offset: 0, limit: 500 } })).rows as string[][];
const col = async (name: string, c: string) => (await named(name)).columns.findIndex((x) => x.name === c);
const crmNow = async () => crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
const DAY = "2025-08-10";

describe.skipIf(!KELVRA_CALL)("the CRM on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("sets up eleven empty tables, then adds only what a rerun finds missing", async () => {
    const r = await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    expect(setUpSaid(r, false)).toBe(
      "Added Customers, Invoices, Products, Contacts, Assets, Employees, Tickets, Ticket notes, Ticket helpers, Time entries, Invoice items.",
    );
    expect((await tables()).filter((t) => t.kind === "data" && t.rows === 0)).toHaveLength(11);
    // A column dropped from one table comes back; nothing else is made or touched.
    const contacts = await named("Contacts");
    await ws.call("append_rows", {
      req: { id: contacts.id, rows: [contacts.columns.map((c) => (c.name === "full_name" ? "Kept" : ""))] },
    });
    await ws.call("delete_column", { id: contacts.id, col: contacts.columns.findIndex((c) => c.name === "job_title") });
    const again = await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    expect(again.made).toEqual([]);
    expect(again.added).toEqual(["Job title on Contacts"]);
    expect((await rows("Contacts")).map((r) => r[contacts.columns.findIndex((c) => c.name === "full_name")])).toEqual([
      "Kept",
    ]);
  });

  it("re-dates the examples to the day and totals INV-0001", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: DAY });
    const t = await rows("Tickets");
    const opened = await col("Tickets", "opened_on");
    const due = await col("Tickets", "due");
    expect(t[0]![opened]).toBe("2025-07-28");
    expect(t[0]![due]).toBe("2025-08-01 09:00");
    const inv = await rows("Invoices");
    const at = async (c: string) => col("Invoices", c);
    expect(inv.map((r) => r[0])).toEqual(["INV-0001", "INV-0002", "INV-0003"]);
    const [d, dd, total] = [await at("invoice_date"), await at("due_date"), await at("total")];
    expect(inv.map((r) => [r[d], r[dd]])).toEqual([
      ["2025-08-02", "2025-09-01"],
      ["2025-07-23", "2025-08-22"],
      ["2025-06-26", "2025-07-26"],
    ]);
    expect(Number(inv[0]![total])).toBeCloseTo(1259.75, 2);
    // The list's tabs count as the samples say.
    const crm = await crmNow();
    const list = await readList({
      crm,
      t: byDeclared(crm, "Customers")!,
      search: "",
      conds: [],
      sort: null,
      showRetired: false,
    });
    expect([list.count, list.retired]).toEqual([3, 0]);
  });

  it("draws a customer's name on the invoice paper as text", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: DAY });
    const hostile = "<img src=x onerror=alert(1)>";
    const [c, i] = [await named("Customers"), await named("Invoices")];
    const row = (info: DatasetInfo, v: Record<string, string>) => [info.columns.map((x) => v[x.name] ?? "")];
    await ws.call("append_rows", {
      req: { id: c.id, rows: row(c, { customer_id: "CUST-0666", account_name: hostile }) },
    });
    await ws.call("append_rows", {
      req: {
        id: i.id,
        rows: row(i, { invoice_no: "INV-0666", customer_id: "CUST-0666", status: "Open", invoice_date: DAY }),
      },
    });
    const html = await invoicePaper(await crmNow(), await tables(), "INV-0666", DAY);
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
    expect(html).not.toContain("<img src=x");
  });

  it("starts a customer's new invoice at their state's rate, else the business's", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: DAY });
    const b = (await ws.call("business_get")) as Record<string, unknown>;
    await ws.call("business_set", { business: { ...b, tax_rate: "7.25" } });
    const c = await named("Customers");
    await ws.call("append_rows", {
      req: {
        id: c.id,
        rows: [c.columns.map((x) => ({ customer_id: "CUST-0100", account_name: "Nowhere Ltd" })[x.name] ?? "")],
      },
    });
    const crm = await crmNow();
    const got = [];
    for (const key of ["CUST-0001", "CUST-0003", "CUST-0100", "CUST-NONE"])
      got.push(await startingTaxRate(crm, await tables(), key, DAY));
    // The note under the rate says why; the business's own rate needs none.
    expect(got).toEqual([
      { rate: "5.5", note: "5.5% — the statewide rate for Maine." },
      { rate: "0", note: "New Hampshire has no state sales tax." },
      { rate: "7.25", note: "" },
      { rate: "7.25", note: "" },
    ]);
  });

  it("fills another app's empty customers table with the examples too", async () => {
    const made = (await ws.call("create_table", {
      name: "Customers",
      columns: ["customer_id", "account_name", "terms_days"],
      rows: [],
    })) as DatasetInfo;
    await ws.call("binding_set", {
      table: "Customers",
      app: "accounting",
      role: "Customers",
      columns: {},
      shape: "core.customer",
      core: { key: "customer_id", display: "account_name" },
    });
    await setUpCrm({ tables: await tables(), withExamples: true, today: DAY });
    const now = await named("Customers");
    expect(now.id).toBe(made.id);
    const at = now.columns.findIndex((c) => c.name === "account_name");
    expect((await rows("Customers")).map((r) => r[at])).toEqual([
      "Harbor Dental Group",
      "Birch & Lowe Architects",
      "Copper Kettle Cafe",
    ]);
    expect(bindingsOf(await ws.call("bindings_get"))["Customers"]!.app).toBe("accounting");
  });

  it("binds an existing customer list under its own column names", async () => {
    const cols = ["Customer ID", "Name", "Company", "Cust Email Address", "Mobile number", "Postcode area"];
    const made = (await ws.call("create_table", {
      name: "clients",
      columns: cols,
      rows: [["C-1", "Ann", "Acme", "ann@acme.example", "555", "04101"]],
    })) as DatasetInfo;
    const decl = CRM_DECL.tables[0]!;
    const map = propose(decl, cols);
    expect(map).toMatchObject({
      customer_id: "Customer ID",
      account_name: "Company",
      first_name: "Name",
      email: "Cust Email Address",
      phone: "Mobile number",
      zip: "Postcode area",
    });
    await expect(
      bindAsTable({ table: made, declared: decl, map: { ...map, customer_id: "" }, open: await tables() }),
    ).rejects.toThrow(NO_KEY);
    expect(await bindAsTable({ table: made, declared: decl, map, open: await tables() })).toBe(
      "clients is set up as your customers",
    );
    const crm = await crmNow();
    const c = byDeclared(crm, "Customers")!;
    expect([c.t.name, c.t.key, c.t.display, c.info?.id]).toEqual(["clients", "Customer ID", "Company", made.id]);
  });

  it("commits nothing unchanged, and finds a moved column by its name", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: DAY });
    const info = await named("Contacts");
    const before = (await ws.call("query_page", { req: { id: info.id, offset: 0, limit: 1 } })) as {
      rids: number[];
      rows: string[][];
    };
    const rid = before.rids[0]!;
    const title = before.rows[0]![info.columns.findIndex((c) => c.name === "job_title")]!;
    expect(await commitCell(info, rid, "job_title", title, title)).toBe(false);
    // Another window moves the column to the front after this page read the table.
    await ws.call("add_column", { id: info.id, at: 0, name: "Notes first" });
    expect(await commitCell(info, rid, "job_title", "Owner", title)).toBe(true);
    const now = await named("Contacts");
    const page = (await ws.call("query_page", { req: { id: info.id, offset: 0, limit: 1 } })) as { rows: string[][] };
    expect(page.rows[0]![now.columns.findIndex((c) => c.name === "job_title")]).toBe("Owner");
    expect(page.rows[0]![now.columns.findIndex((c) => c.name === "full_name")]).toBe("Maya Ortiz");
  });

  it("fixes up the signed-in person's employee once, even asked from two windows", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const emp = await named("Employees");
    const t = byDeclared(await crmNow(), "Employees")!.t;
    const [a, b] = await Promise.all([
      myEmployee(emp, t, "Dana Smith", { primary: async () => true }),
      myEmployee(emp, t, "Dana Smith", { primary: async () => false }),
    ]);
    expect(a).toMatch(/\d$/);
    expect(b).toBe(a);
    expect((await named("Employees")).rows).toBe(1);
  });

  it.each([
    [["You"], ["Dana Smith"], "EMP-1"],
    [["you", "YOU"], ["you", "YOU"], ""],
    [["Lee", "You"], ["Lee", "Dana Smith"], "EMP-2"],
  ])("with employees %j the signed-in person makes them %j", async (names, want, key) => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const emp = await named("Employees");
    const t = byDeclared(await crmNow(), "Employees")!.t;
    await ws.call("append_rows", {
      req: {
        id: emp.id,
        rows: names.map((n, i) =>
          emp.columns.map((c) => (c.name === "emp_no" ? `EMP-${i + 1}` : c.name === "full_name" ? n : "")),
        ),
      },
    });
    // Another window puts a column in front after this one read the table: the name still lands in its own column.
    await ws.call("add_column", { id: emp.id, at: 0, name: "Badge" });
    expect(await myEmployee(emp, t, "Dana Smith", { primary: async () => true })).toBe(key);
    const now = await named("Employees");
    const at = now.columns.findIndex((c) => c.name === "full_name");
    expect((await rows("Employees")).map((r) => r[at])).toEqual(want);
    expect((await rows("Employees")).every((r) => r[0] === "")).toBe(true);
  });

  it("reads the newest open ticket past 25,000 closed ones, and reminds once", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const info = await named("Tickets");
    const cols = info.columns.map((c) => c.name);
    const row = (v: Record<string, string>) => cols.map((c) => v[c] ?? "");
    const closed = Array.from({ length: 25000 }, (_, i) =>
      row({ ticket_no: `T-${i}`, status: "Closed", opened_on: "2024-01-02", subject: "old" }),
    );
    await ws.call("append_rows", { req: { id: info.id, rows: closed } });
    const today = new Date().toISOString().slice(0, 10);
    await ws.call("append_rows", {
      req: {
        id: info.id,
        rows: [row({ ticket_no: "T-NEW", status: "New", opened_on: "2020-01-01", subject: "Printer", remind: "yes" })],
      },
    });
    const crm = await crmNow();
    const d = await readOverview(crm, 90, today);
    expect(d.tickets.map((x) => x.key)).toEqual(["T-NEW"]);
    // The list's tabs read and count their own rows, not a filter of the table's first page.
    const tickets = byDeclared(crm, "Tickets")!;
    const tabs = listTabs(tickets, cols);
    const open = await readList({
      crm,
      t: tickets,
      search: "",
      conds: [],
      sort: null,
      showRetired: false,
      tab: tabs[0]!,
      tabs,
    });
    expect([tabs[0]!.label, open.rows.map((r) => r.values["ticket_no"]), open.tabCounts[0]]).toEqual([
      "Open",
      ["T-NEW"],
      1,
    ]);
    expect(open.tabCounts[tabs.findIndex((x) => x.all)]).toBe(25001);
    // Under a search the same counts come from one scan.
    const found = await readList({
      crm,
      t: tickets,
      search: "old",
      conds: [],
      sort: null,
      showRetired: false,
      tab: tabs[0]!,
      tabs,
    });
    expect([found.tabCounts[0], found.tabCounts[tabs.findIndex((x) => x.all)]]).toEqual([0, 25000]);
    const states = ticketStates(d.tickets, d.answered, new Set(), defaultSettings(), today);
    // A side window never mails.
    expect(await sendReminders({ states, tickets: info, today, primary: async () => false })).toBe(0);
    if (!sinkCanRun()) return;
    const sink = await startSink();
    try {
      await ws.call("mail_set", {
        account: {
          from_email: "me@example.test",
          smtp_host: "127.0.0.1",
          smtp_port: sink.plain,
          smtp_security: "none",
          smtp_user: "",
        },
      });
      // Two looks at once (two renders, or a reload) mail it once.
      const [a, b] = await Promise.all([
        sendReminders({ states, tickets: info, today, primary: async () => true }),
        sendReminders({ states, tickets: info, today, primary: async () => true }),
      ]);
      expect(a + b).toBeLessThanOrEqual(2);
      await vi.waitFor(() => expect(sink.got).toHaveLength(1), { timeout: 30000 });
      expect(sink.got[0]!.rcpt).toEqual(["me@example.test"]);
      const sent = ws.sent
        .filter((x) => x.cmd === "mail_send")
        .map((x) => (x.args as { message: { subject: string } }).message.subject);
      expect(sent).toEqual(["[T-NEW] still unanswered — Printer"]);
      const remindAt = cols.indexOf("remind");
      const found = await ws.call("query_page", {
        req: { id: info.id, offset: 0, limit: 5, conds: [{ column: "ticket_no", op: "is", value: "T-NEW" }] },
      });
      expect(found.rows.map((r: string[]) => r[remindAt])).toEqual([`Sent ${today}`]);
      // The next look finds it reminded and sends nothing more.
      const again = await readOverview(await crmNow(), 90, today);
      const states2 = ticketStates(again.tickets, again.answered, new Set(), defaultSettings(), today);
      expect(await sendReminders({ states: states2, tickets: info, today, primary: async () => true })).toBe(0);
      expect(sink.got).toHaveLength(1);
    } finally {
      await sink.stop();
    }
  });

  it("finds the answers of two thousand open tickets whose keys fill more than one condition", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const [t, n] = [await named("Tickets"), await named("Ticket notes")];
    const key = (i: number) => `TICKET-${String(i).padStart(6, "0")}`;
    const put = async (info: DatasetInfo, list: Record<string, string>[]) =>
      ws.call("append_rows", { req: { id: info.id, rows: list.map((v) => info.columns.map((c) => v[c.name] ?? "")) } });
    await put(
      t,
      Array.from({ length: 2000 }, (_, i) => ({ ticket_no: key(i), status: "Open", opened_on: "2025-08-01" })),
    );
    await put(
      n,
      Array.from({ length: 2000 }, (_, i) => ({
        note_no: `N-${i}`,
        ticket_no: key(i),
        written_on: "2025-08-02",
        direction: i % 2 ? "From us" : "From them",
      })),
    );
    const d = await readOverview(await crmNow(), 90, DAY);
    expect([d.tickets.length, d.answered.size, d.answered.has(key(1999)), d.answered.has(key(0))]).toEqual([
      2000,
      1000,
      true,
      false,
    ]);
  });

  it("counts the chart's days and sums money per customer natively", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const [t, inv] = [await named("Tickets"), await named("Invoices")];
    await ws.call("add_column", { id: inv.id, at: inv.columns.length, name: "outstanding" });
    const put = async (info: DatasetInfo, list: Record<string, string>[]) => {
      const cols = (await tables()).find((x) => x.id === info.id)!.columns.map((c) => c.name);
      await ws.call("append_rows", { req: { id: info.id, rows: list.map((v) => cols.map((c) => v[c] ?? "")) } });
    };
    await put(t, [
      { ticket_no: "T-1", status: "Open", opened_on: "2025-08-08 09:00", last_update: "2025-08-09" },
      { ticket_no: "T-2", status: "Closed", opened_on: "2025-08-08", last_update: "2025-08-09 17:00" },
      { ticket_no: "T-3", status: "Resolved", opened_on: "2025-07-01", last_update: "2025-08-04" },
      { ticket_no: "T-4", status: "Waiting on customer", opened_on: "2025-06-01", last_update: " 2025-08-09" },
      { ticket_no: "T-5", status: "Closed", opened_on: "", last_update: "" },
    ]);
    // Totals are worked out from the lines.
    await put(inv, [
      { invoice_no: "I-1", customer_id: "A", status: "Open" },
      { invoice_no: "I-3", customer_id: "A", status: "Paid" },
      { invoice_no: "I-4", customer_id: "B", status: "Open", outstanding: "-50" },
      { invoice_no: "I-5", customer_id: "B", status: "Settled", outstanding: "40" },
      { invoice_no: "I-6", customer_id: "C", status: "Draft" },
      { invoice_no: "I-7", customer_id: "", status: "Open" },
    ]);
    const lines: [string, string, string][] = [
      ["I-1", "2", "500.05"],
      ["I-3", "1", "200"],
      ["I-4", "3", "100"],
      ["I-5", "1", "40"],
      ["I-6", "1", "999"],
      ["I-7", "1", "77"],
    ];
    await put(
      await named("Invoice items"),
      lines.map(([invoice_no, quantity, unit_price], i) => ({ item_no: `L-${i}`, invoice_no, quantity, unit_price })),
    );
    const d = await readOverview(await crmNow(), 30, DAY);
    // Closed by its last update: every ticket updated that day, less the open ones read for the list.
    expect([Object.fromEntries(d.days.opened), Object.fromEntries(d.days.closed)]).toEqual([
      { "2025-08-08": 2 },
      { "2025-08-04": 1, "2025-08-09": 1 },
    ]);
    expect(weeks(d.days, 1, 30, DAY).at(-1)).toMatchObject({ opened: 2, closed: 2, open: 1 });
    expect([d.money.sort((a, b) => a.customer.localeCompare(b.customer)), d.owedTotal, d.owingCount]).toEqual([
      [
        { customer: "A", invoiced: 120010n, owed: 100010n },
        { customer: "B", invoiced: 34000n, owed: 4000n },
        { customer: "C", invoiced: 0n, owed: 0n },
      ],
      104010n,
      2,
    ]);
  });

  it("writes each employee's work line from their open tickets and today's clock-in", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const put = async (name: string, list: Record<string, string>[]) => {
      const info = await named(name);
      await ws.call("append_rows", {
        req: { id: info.id, rows: list.map((v) => info.columns.map((c) => v[c.name] ?? "")) },
      });
    };
    await put("Tickets", [
      { ticket_no: "T-1", status: "Open", assigned_to: "E-1", due: "2025-08-09 09:00" },
      { ticket_no: "T-2", status: "On hold", assigned_to: "E-1", due: "2025-08-01" },
      { ticket_no: "T-3", status: "Resolved", assigned_to: "E-1", due: "2025-08-01" },
      { ticket_no: "T-4", status: "New", assigned_to: "E-1", due: "2025-08-10" },
      { ticket_no: "T-5", status: "Closed", assigned_to: "E-2" },
    ]);
    await put("Time entries", [
      { entry_no: "W-1", who: "E-2", worked_on: DAY, hours: "1", clock_in: "08:00" },
      { entry_no: "W-2", who: "E-3", worked_on: "2025-08-09", hours: "1", clock_in: "08:00" },
      { entry_no: "W-3", who: "E-3", worked_on: DAY, hours: "1", clock_in: "08:00", clock_out: "12:00" },
    ]);
    const work = await readWork(await crmNow(), ["E-1", "E-2", "E-3"], DAY);
    expect([
      workLine("Technician", true, work.get("E-1")),
      workLine("", true, work.get("E-2")),
      workLine("Admin", true, work.get("E-3")),
      workLine("Admin", false, work.get("E-3")),
    ]).toEqual(["Technician · 3 open · 1 late", "no tickets · on the clock", "Admin · no tickets", "Admin"]);
  });

  it("reads the same overview with its independent reads out together as one at a time", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: DAY });
    const crm = await crmNow();
    const host = (window as unknown as { __KELVRA__: { invoke: (c: string, a: unknown) => Promise<unknown> } })
      .__KELVRA__;
    const free = host.invoke;
    let out = 0;
    let most = 0;
    let line: Promise<unknown> = Promise.resolve();
    const read = async (oneAtATime: boolean) => {
      host.invoke = (c, a) => {
        out++;
        most = Math.max(most, out);
        const run = oneAtATime ? line.then(() => free(c, a)) : free(c, a);
        line = run.catch(() => undefined);
        return run.finally(() => out--);
      };
      most = 0;
      try {
        return [await readOverview(crm, 90, DAY), most] as const;
      } finally {
        host.invoke = free;
      }
    };
    const [together, atOnce] = await read(false);
    const [alone] = await read(true);
    expect(atOnce).toBeGreaterThanOrEqual(6);
    expect(together).toEqual(alone);
    // The examples give every part something to show.
    expect(
      [together.tickets.length, together.latest.length, together.money.length, together.customers.size].every(
        (n) => n > 0,
      ),
    ).toBe(true);
  });

  it.each([
    [{ direction: "From us" }, true],
    [{ sent_at: "2025-08-01", direction: "From them" }, true],
    [{ direction: "From them" }, false],
    [{}, false],
  ])("an open ticket with the note %j counts as answered: %s", async (note, want) => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
    const [t, n] = [await named("Tickets"), await named("Ticket notes")];
    const row = (info: DatasetInfo, v: Record<string, string>) => [info.columns.map((x) => v[x.name] ?? "")];
    await ws.call("append_rows", {
      req: { id: t.id, rows: row(t, { ticket_no: "T-1", status: "Open", opened_on: "2020-01-01", subject: "Old" }) },
    });
    await ws.call("append_rows", {
      req: {
        id: n.id,
        rows: row(n, { note_no: "N-1", ticket_no: "T-1", written_on: "2025-08-01", body: "Hello", ...note }),
      },
    });
    const d = await readOverview(await crmNow(), 90, DAY);
    expect(d.answered.has("T-1")).toBe(want);
  });
});
