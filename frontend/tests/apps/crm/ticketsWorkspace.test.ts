// Tickets on a real workspace: complete billing reads, drafting an invoice, opening a ticket and the form's customer facts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { byDeclared, crmOf, readLinks } from "../../../src/apps/crm/crm";
import { doneNotBilled, draftInvoice, readBilling, unbilledWork } from "../../../src/apps/crm/billing";
import { contactsOf, customerFacts, proposeAsset, saveTicket, type Saving } from "../../../src/apps/crm/newTicket";
import { readDefs } from "../../../src/apps/crm/crm";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { candidatesOf, startingRecipients } from "../../../src/apps/crm/ticketReads";
import { reachAddress } from "../../../src/apps/crm/reach";
import { ticketSheetHtml } from "../../../src/apps/crm/ticketPrint";
import type { DatasetInfo } from "../../../src/base/table";
import { sinkCanRun, startSink } from "./sink";

vi.setConfig({ testTimeout: 300000, hookTimeout: 180000 });

let ws: Served;
const DAY = "2025-07-14";
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const named = async (name: string) => (await tables()).find((t) => t.name === name)!;
const crmNow = async () => crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
async function add(table: string, rows: Record<string, string>[]) {
  const t = await named(table);
  await ws.call("append_rows", { req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) } });
}
const rows = async (table: string) => {
  const t = await named(table);
  const p = await ws.call("query_page", { req: { id: t.id, offset: 0, limit: 50000 } });
  return (p.rows as string[][]).map((r) => Object.fromEntries(t.columns.map((c, i) => [c.name, r[i] ?? ""])));
};

async function acme() {
  await setUpCrm({ tables: await tables(), withExamples: false, today: DAY });
  await add("Customers", [
    { customer_id: "C-1", account_name: "Acme", email: "desk@acme.test", state: "ME", status: "Active" },
    { customer_id: "C-2", account_name: "Other Co", email: "x@other.test", status: "Active" },
  ]);
  await add("Contacts", [
    { contact_id: "P-1", customer_id: "C-1", full_name: "Ann Lee", email: "ann@acme.test", active: "Yes" },
    { contact_id: "P-2", customer_id: "C-2", full_name: "Zed Other", email: "zed@other.test", active: "Yes" },
    { contact_id: "P-3", customer_id: "C-1", full_name: "Aaron Able", email: "aaron@acme.test", active: "Yes" },
  ]);
  await add("Products", [{ sku: "LAB", product_name: "Labour", unit_price: "95.00", unit: "hour", active: "Yes" }]);
  await add("Employees", [{ emp_no: "E-1", full_name: "Riley Chen", status: "Active" }]);
  await add("Assets", [
    { item_id: "A-1", customer_id: "C-1", item_name: "Workshop printer", item_type: "Printer", active: "Yes" },
  ]);
}

describe.skipIf(!KELVRA_CALL)("tickets on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("finds a ticket's billed lines past the first 20,000, and drafts the rest taxed at the customer's rate", async () => {
    await acme();
    const b = (await ws.call("business_get")) as Record<string, unknown>;
    await ws.call("business_set", { business: { ...b, tax_rate: "5.5", pay_days: "14" } });
    await add("Tickets", [{ ticket_no: "T-1", customer_id: "C-1", subject: "Printer jam", status: "Closed" }]);
    await add("Invoices", [{ invoice_no: "INV-1", customer_id: "C-1", status: "Open" }]);
    // 20,001 other marked lines first, then the ticket's own billed hours at the very end.
    const filler = Array.from({ length: 20_001 }, (_, i) => ({
      item_no: `X-${i}`,
      invoice_no: "INV-1",
      sku: "LAB",
      quantity: "1",
      description: `Time on other (T-X${i})`,
    }));
    await add("Invoice items", [
      ...filler,
      { item_no: "X-last", invoice_no: "INV-1", sku: "LAB", quantity: "2", description: "Time on Printer jam (T-1)" },
    ]);
    await add("Time entries", [
      { entry_no: "E-1", ticket_no: "T-1", who: "E-1", hours: "2", billable: "Yes" },
      { entry_no: "E-2", ticket_no: "T-1", who: "E-1", hours: "1", billable: "Yes" },
    ]);
    const crm = await crmNow();
    const s = { billTime: { mode: "one" as const, sku: "LAB" } };
    const d = await readBilling(crm, s, { ticket: "T-1" });
    const u = unbilledWork(d.tickets[0]!, d, s, DAY);
    expect(u.lines.map((l) => [l.qty, l.description])).toEqual([[100, "Time on Printer jam (T-1)"]]);
    const r = await draftInvoice({
      crm,
      tables: await tables(),
      customer: "C-1",
      lines: u.lines,
      reference: "From T-1",
      wording: "from T-1",
      today: DAY,
      payDays: 14,
    });
    expect(r.said).toBe(`${r.key} drafted from T-1 — check it, then issue it.`);
    const inv = (await rows("Invoices")).find((x) => x["invoice_no"] === r.key)!;
    expect([inv["status"], inv["due_date"], inv["reference"], inv["tax_rate"]]).toEqual([
      "Draft",
      "2025-07-28",
      "From T-1",
      "5.5",
    ]);
    const items = (await rows("Invoice items")).filter((x) => x["invoice_no"] === r.key);
    expect(items.map((x) => [x["quantity"], x["unit_price"], x["description"]])).toEqual([
      ["1", "95.00", "Time on Printer jam (T-1)"],
    ]);
    // Now nothing is left, and the card keeps to its bounded read.
    const again = await readBilling(crm, s, { ticket: "T-1" });
    expect(unbilledWork(again.tickets[0]!, again, s, DAY).lines).toEqual([]);
  });

  it("gives each drafted line its own key, and due in 30 days without payment days", async () => {
    await acme();
    await add("Products", [{ sku: "VISIT", product_name: "Visit", unit_price: "60.00", unit: "visit", active: "Yes" }]);
    await add("Tickets", [
      { ticket_no: "T-2", customer_id: "C-1", subject: "Visit", status: "Closed", service: "VISIT" },
    ]);
    await add("Time entries", [{ entry_no: "E-3", ticket_no: "T-2", who: "E-1", hours: "1.5", billable: "Yes" }]);
    const crm = await crmNow();
    const s = { billTime: { mode: "one" as const, sku: "LAB" } };
    const d = await readBilling(crm, s, {});
    expect(doneNotBilled(d, s, DAY).map((x) => [x.key, x.cents])).toEqual([["T-2", 6000n + 14250n]]);
    const u = unbilledWork(d.tickets[0]!, d, s, DAY);
    const r = await draftInvoice({
      crm,
      tables: await tables(),
      customer: "C-1",
      lines: u.lines,
      reference: "From T-2",
      wording: "from T-2",
      today: DAY,
      payDays: 0,
    });
    const items = (await rows("Invoice items")).filter((x) => x["invoice_no"] === r.key);
    expect(new Set(items.map((x) => x["item_no"])).size).toBe(2);
    expect((await rows("Invoices")).find((x) => x["invoice_no"] === r.key)!["due_date"]).toBe("2025-08-13");
  });

  it("knows the customer, proposes the printer and offers only their contacts", async () => {
    await acme();
    await add("Tickets", [
      {
        ticket_no: "T-9",
        customer_id: "C-1",
        subject: "Old jam",
        status: "Open",
        issue_type: "Printing",
        opened_on: "2025-07-01",
      },
    ]);
    const crm = await crmNow();
    const f = (await customerFacts(crm, "C-1"))!;
    expect([f.person.name, f.person.email, f.open.map((t) => t.key)]).toEqual(["Acme", "desk@acme.test", ["T-9"]]);
    expect(proposeAsset("Printing", f.assets)?.name).toBe("Workshop printer");
    expect((await contactsOf(crm, "C-1")).map((c) => c.key).sort()).toEqual(["P-1", "P-3"]);
  });

  it("starts a note without a contact at the account's address, not its first contact", async () => {
    await acme();
    await add("Tickets", [{ ticket_no: "T-3", customer_id: "C-1", subject: "No contact", status: "Open" }]);
    const crm = await crmNow();
    const values = { customer_id: "C-1", contact_id: "" };
    const reply = await reachAddress(crm, "Tickets", values);
    const cands = await candidatesOf(crm, "C-1", "");
    expect(cands[0]!.email).toBe("aaron@acme.test");
    expect(startingRecipients(cands, reply).map((c) => c.email)).toEqual(["desk@acme.test"]);
  });

  it("opens a ticket under a key drawn at saving, files attached to it, and says what went out", async () => {
    if (!sinkCanRun()) return;
    const sink = await startSink();
    try {
      await acme();
      await ws.call("mail_set", {
        account: {
          from_email: "me@example.test",
          smtp_host: "127.0.0.1",
          smtp_port: sink.plain,
          smtp_security: "none",
          smtp_user: "",
        },
      });
      const crm = await crmNow();
      const tk = byDeclared(crm, "Tickets")!;
      const shown = String(
        await ws.call("next_key", {
          table: "Tickets",
          column: "ticket_no",
          format: "dated",
          prefix: "T",
          today: DAY.replaceAll("-", ""),
          first: null,
        }),
      );
      // Another window takes the shown key before this form saves.
      await add("Tickets", [{ ticket_no: shown, customer_id: "C-2", subject: "Theirs", status: "Open" }]);
      const fs = await import("node:fs");
      const os = await import("node:os");
      const path = await import("node:path");
      const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kelvra-t-")), "photo.txt");
      fs.writeFileSync(file, "jam");
      const a: Saving = {
        crm,
        tables: await tables(),
        defs: await readDefs(tk.t.name),
        values: {
          ticket_no: shown,
          customer_id: "C-1",
          contact_id: "P-1",
          subject: "Jam <b>again</b>",
          priority: "Normal",
          opened_on: DAY,
        },
        drawn: shown,
        steps: [{ text: "Print a test page", done: true }],
        told: "It jams on page two.",
        asked: { key: "P-1", name: "Ann Lee", call: "Ann", email: "ann@acme.test", phone: "" },
        crew: [],
        watching: [],
        confirm: true,
        clock: false,
        remind: true,
        files: [file],
        me: "Riley Chen",
        today: DAY,
      };
      const r = await saveTicket(a);
      expect(r.key).not.toBe(shown);
      expect(r.said).toBe(`${r.key} opened · emailed ann@acme.test.`);
      const t = (await rows("Tickets")).find((x) => x["ticket_no"] === r.key)!;
      expect([t["status"], t["remind"], t["steps"], t["subject"]]).toEqual([
        "New",
        "Yes",
        "- [x] Print a test page",
        "Jam <b>again</b>",
      ]);
      expect(((await ws.call("attach_list", { table: "Tickets", row: r.key })) as unknown[]).length).toBe(1);
      expect(((await ws.call("attach_list", { table: "Tickets", row: shown })) as unknown[]).length).toBe(0);
      await new Promise((res) => setTimeout(res, 300));
      expect(sink.got.map((m) => m.rcpt)).toEqual([["ann@acme.test"]]);
      expect(sink.got[0]!.data).toContain(`[${r.key}] Jam <b>again</b>`);
      const notes = (await rows("Ticket notes")).filter((x) => x["ticket_no"] === r.key);
      expect(notes.map((n) => [n["direction"], n["author"]])).toEqual([
        ["From them", "Ann Lee"],
        ["", "Riley Chen"],
      ]);
      // The printed sheet shows the subject as typed, as text.
      const html = await ticketSheetHtml(crm, t, r.key);
      expect(html).toContain("Jam &lt;b&gt;again&lt;/b&gt;");
    } finally {
      await sink.stop();
    }
  });

  it("says the ticket opened but their words didn't save when the notes table refuses", async () => {
    await acme();
    const crm = await crmNow();
    const tk = byDeclared(crm, "Tickets")!;
    const notes = await named("Ticket notes");
    // The notes table gone from under the form: the ticket is written, the note can't be.
    const a: Saving = {
      crm: {
        ...crm,
        tables: crm.tables.map((x) =>
          x.declared === "Ticket notes" ? { ...x, info: { ...notes, id: "missing" } } : x,
        ),
      },
      tables: await tables(),
      defs: await readDefs(tk.t.name),
      values: { ticket_no: "T-77", customer_id: "C-1", subject: "Words", opened_on: DAY },
      drawn: "",
      steps: [],
      told: "Hello",
      asked: null,
      crew: [],
      watching: [],
      confirm: false,
      clock: false,
      remind: false,
      files: [],
      me: "",
      today: DAY,
    };
    const r = await saveTicket(a);
    expect(r.said).toMatch(/^Opened, but their words didn't save — /);
    expect((await rows("Tickets")).some((x) => x["ticket_no"] === "T-77")).toBe(true);
  });
});
