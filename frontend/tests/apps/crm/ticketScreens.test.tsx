// The ticket screens on a real workspace: steps (each press kept, however fast) and hold, closing into an invoice, the boards and a reminder from the invoices board.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, fakeBlobUrls, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import type { DatasetInfo } from "../../../src/base/table";
import { todayIso } from "../../../src/apps/frame/dates";
import { sinkCanRun, startSink } from "./sink";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];

const Harness = appHarness(CrmApp, { ws: () => ws, said, marked: true });
const { until, sees } = pageWaits(() => host, 1200, said);
const button = (label: string, within: ParentNode = host) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === label && !b.disabled);
const click = async (label: string, within?: () => ParentNode) => {
  await until(() => !!button(label, within?.() ?? host), `the button “${label}”`);
  await act(async () => void button(label, within?.() ?? host)!.click());
};
const mount = async (first: string) =>
  act(async () => root.render(createElement(Harness, { key: first, start: await ws.call("list_datasets"), first })));
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
async function add(table: string, rows: Record<string, string>[]) {
  const t = (await tables()).find((x) => x.name === table)!;
  await ws.call("append_rows", { req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) } });
}
async function rows(table: string) {
  const t = (await tables()).find((x) => x.name === table)!;
  const p = await ws.call("query_page", { req: { id: t.id, offset: 0, limit: 1000 } });
  return (p.rows as string[][]).map((r) => Object.fromEntries(t.columns.map((c, i) => [c.name, r[i] ?? ""])));
}
const choose = async (el: HTMLSelectElement | HTMLInputElement, value: string, event: string) =>
  act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(event, { bubbles: true }));
  });
/** The form's customer, typed into its picker and chosen from what it offers. */
async function pickCustomer(typed: string, offered: string) {
  await act(async () => host.querySelector<HTMLButtonElement>("button.link-field[aria-label='Customer']")!.click());
  await until(() => !!document.querySelector("input[aria-label='Link to Customers']"), "the customer picker");
  await choose(document.querySelector<HTMLInputElement>("input[aria-label='Link to Customers']")!, typed, "input");
  const option = () =>
    [...document.querySelectorAll<HTMLElement>("[role=option]")].find((o) => o.textContent?.includes(offered));
  await until(() => !!option(), `${offered} offered`);
  await act(async () => option()!.click());
}
const TODAY = todayIso();
const yesterday = () => {
  const d = new Date();
  d.setDate(d.getDate() - 1);
  return todayIso(d);
};

async function seed() {
  await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
  await add("Customers", [
    { customer_id: "C-1", account_name: "Acme", email: "desk@acme.test", street: "1 Main St", status: "Active" },
  ]);
  await add("Contacts", [
    { contact_id: "P-1", customer_id: "C-1", full_name: "Ann Lee", email: "ann@acme.test", active: "Yes" },
  ]);
  await add("Products", [{ sku: "LAB", product_name: "Labour", unit_price: "95.00", unit: "hour", active: "Yes" }]);
  await add("Tickets", [
    {
      ticket_no: "T-1",
      customer_id: "C-1",
      contact_id: "P-1",
      subject: "Printer jam",
      status: "Open",
      issue_type: "Printing",
      sub_issue: "Jam",
      opened_on: TODAY,
      steps: "- [ ] One\n- [ ] Two\n- [ ] Three",
    },
  ]);
  await add("Time entries", [
    { entry_no: "E-1", ticket_no: "T-1", who: "", hours: "2.5", billable: "Yes", worked_on: TODAY },
  ]);
  await ws.call("crm_settings_set", { json: JSON.stringify({ billTime: { mode: "one", sku: "LAB" } }) });
}

describe.skipIf(!KELVRA_CALL)("the ticket screens", () => {
  beforeEach(() => {
    fakeBlobUrls();
    ws = serve();
    said.length = 0;
    localStorage.clear();
  });
  afterEach(async () => ws.stop());

  it("ticks a step, holds on parts and back, then closes into a drafted invoice", async () => {
    await seed();
    await mount("crm:Tickets/T-1");
    await until(() => host.querySelector(".rv-title")?.textContent === "Printer jam", "the ticket's page");
    const box = () =>
      [...host.querySelectorAll<HTMLInputElement>("[aria-label='First steps'] input[type=checkbox]")][1];
    await until(() => !!box(), "the steps");
    await act(async () => void box()!.click());
    await until(
      () => host.querySelector("[aria-label='First steps'] h4")?.textContent?.includes("1 of 3") ?? false,
      "one step done",
    );
    expect((await rows("Tickets"))[0]!["steps"]).toBe("- [ ] One\n- [x] Two\n- [ ] Three");

    await click("Field", () => host.querySelector("[aria-label='Queue']")!);
    await until(
      () => host.querySelector("[aria-label='Queue'] button[aria-pressed=true]")?.textContent === "Field",
      "the queue set",
    );
    expect((await rows("Tickets"))[0]!["queue"]).toBe("Field");
    await click("Put on hold");
    await click("Put on hold", () => host.querySelector('[aria-label="What\'s it waiting on?"]')!);
    await sees("On hold · waiting on parts");
    const status = (await ws.call("fields_get", { table: "Tickets" })) as { column: string; options?: string[] }[];
    expect(status.find((d) => d.column === "status")!.options).toContain("On hold");
    await click("Back to work");
    await until(() => (host.querySelector(".tk-steps .now")?.textContent ?? "") === "Open", "back to Open");
    const notes = (await rows("Ticket notes")).map((n) => n["body"]);
    expect(notes).toEqual(["On hold · waiting on parts.", "Back to work — no longer waiting on parts."]);

    await sees("about 237.50");
    await click("Close it");
    await click("Close it and invoice");
    await until(
      () => said.some((s) => / drafted from T-1 — check it, then issue it\.$/.test(s)),
      "the invoice drafted",
    );
    await until(() => !!host.querySelector("input[aria-label='Invoice number']"), "the drafted invoice on its sheet");
    const inv = (await rows("Invoices"))[0]!;
    expect([inv["status"], inv["reference"]]).toEqual(["Draft", "From T-1"]);
    expect((await rows("Invoice items")).map((i) => [i["quantity"], i["unit_price"], i["description"]])).toEqual([
      ["2.5", "95.00", "Time on Printer jam (T-1)"],
    ]);
    expect((await rows("Tickets"))[0]!["status"]).toBe("Closed");
    // The header's find still works with the drafted invoice in front: the picked ticket takes its place.
    await choose(host.querySelector<HTMLInputElement>(".plh-find input")!, "T-1", "input");
    const hit = () =>
      [...host.querySelectorAll<HTMLElement>(".plh-hits [role=option]")].find((o) =>
        o.textContent?.includes("Printer jam"),
      );
    await until(() => !!hit(), "the ticket found");
    await act(async () => void hit()!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true })));
    await until(
      () =>
        !host.querySelector("input[aria-label='Invoice number']") &&
        (host.querySelector(".crm-detail")?.textContent ?? "").includes("Printer jam"),
      "the ticket open in place of the sheet",
    );
  });

  it("shows a board for each list with no record open", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: TODAY });
    for (const [screen, card] of [
      ["core.customer", "Gone quiet"],
      ["crm:Contacts", "No way to reach them"],
      ["crm:Assets", "Repeat trouble"],
      ["core.employee", "Who has what"],
      ["core.product", "Barely covers its cost"],
    ]) {
      await mount(screen!);
      await sees(card!);
      // The team's list opens on its people, not on those who left.
      if (screen === "core.employee")
        expect(host.querySelector(".crm-tabs [aria-selected=true]")?.textContent).toBe("All 2");
    }
    // The cable sold at 19.95 costing 8.50 is not thin; nothing is.
    await sees("Nothing is priced within 15% of what it costs you.");
  });

  it("sends a ticket done in the field back to the crew as its next visit", async () => {
    await seed();
    const job = { st: "done", date: TODAY, arrived: "09:00", left: "10:00", by: "Riley", done: 1, total: 3 };
    await ws.call("hourloom_state_set", { json: JSON.stringify({ workShared: true, work: { "T-1": job } }) });
    await mount("crm:Tickets/T-1");
    await until(
      () =>
        host.querySelector(".tk-visit")?.textContent ===
        `Visit 1 · ${TODAY} · 9:00 AM–10:00 AM · marked done by Riley · 1 of 3 steps`,
      "the visit summed up",
    );
    await click("Send back to the crew");
    const panel = () => host.querySelector("[aria-label='Send back to the crew']")!;
    expect(panel().textContent).toContain("Visit 2 goes to Hourloom as its own job");
    await click("Tomorrow 9am", panel);
    await click("Send it back", panel);
    await until(() => !host.querySelector("[aria-label='Send back to the crew']"), "the panel gone");
    const t = (await rows("Tickets"))[0]!;
    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    expect(t["due"]).toBe(`${todayIso(tomorrow)} 09:00`);
    expect(t["steps"]).toBe("- [ ] One\n- [ ] Two\n- [ ] Three");
    expect((await rows("Ticket notes")).map((n) => n["body"])).toContain("Sent back to the crew for visit 2.");
    const state = JSON.parse((await ws.call("hourloom_state_get")) as string) as {
      work: Record<string, unknown>;
      workVisit: Record<string, number>;
    };
    expect([state.work["T-1"], state.workVisit["T-1"]]).toEqual([undefined, 2]);
  });

  it("moves the crew to watching from the picker, and takes them off", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: TODAY });
    await mount("crm:Tickets/TKT-0001");
    const card = () => host.querySelector("[aria-label='People on it']")!;
    const chips = (group: string) =>
      [...card().querySelectorAll(`[aria-label='${group}'] .crm-chip`)].map((c) => c.firstChild?.textContent).join();
    await until(() => !!card() && chips("Crew") === "Jordan Blake", "Jordan on the crew");
    await click("+ Watch", card);
    const pick = (name: string) =>
      [...card().querySelectorAll<HTMLButtonElement>("[role=dialog] button")].find((b) =>
        b.textContent?.startsWith(name),
      );
    await until(() => !!pick("Jordan Blake"), "the picker");
    expect(pick("Riley Chen")!.disabled).toBe(true);
    expect(pick("Riley Chen")!.textContent).toContain("Whose it is");
    expect(pick("Jordan Blake")!.textContent).toContain("On the crew · moves to watching");
    await act(async () => pick("Jordan Blake")!.click());
    await until(() => chips("Watching") === "Jordan Blake" && chips("Crew") === "", "Jordan watching");
    expect((await rows("Ticket helpers")).filter((r) => r["ticket_no"] === "TKT-0001").map((r) => r["doing"])).toEqual([
      "Watching",
    ]);
    await act(async () =>
      card().querySelector<HTMLButtonElement>("[aria-label='Take Jordan Blake off this ticket']")!.click(),
    );
    await until(() => chips("Watching") === "", "Jordan off");
    expect((await rows("Ticket helpers")).filter((r) => r["ticket_no"] === "TKT-0001")).toEqual([]);
  });

  it("opens an employee's page and books a visit for them on the new-ticket form", async () => {
    await setUpCrm({ tables: await tables(), withExamples: true, today: TODAY });
    await add("Tickets", [
      {
        ticket_no: "T-50",
        customer_id: "CUST-0001",
        subject: "Visit",
        status: "Open",
        opened_on: TODAY,
        due: `${TODAY} 14:00`,
        assigned_to: "EMP-0002",
      },
    ]);
    await mount("core.employee/EMP-0002");
    await until(() => host.querySelector(".rv-title")?.textContent === "Riley Chen", "the employee's page");
    await sees("Open tickets");
    // Their visit today is on their Today card, in 12-hour time.
    await until(() => /2:00 PM/.test(host.querySelector("[aria-label=Today]")?.textContent ?? ""), "today's visit");
    await click("Book a visit");
    await until(() => !!host.querySelector("article.tk-new"), "the new-ticket form");
    const due = host.querySelector<HTMLInputElement>("input[aria-label='Due at']");
    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    expect(due?.value).toBe(`${todayIso(tomorrow)}T09:00`);
    const whose = () =>
      [...host.querySelectorAll<HTMLButtonElement>("[aria-label='Whose'] button[aria-pressed=true]")]
        .map((x) => x.textContent)
        .join();
    await until(() => whose() === "Riley", "Riley's the ticket");
    // Nobody asked yet: the confirmation can't go, and says why.
    expect(host.querySelector<HTMLInputElement>("input[aria-label='Email a confirmation']")!.disabled).toBe(true);
    expect(host.querySelector(".tk-confirm-hint")?.textContent).toBe("Nobody on this ticket has an email address yet.");
    await click("Cancel");
    await until(() => !host.querySelector("article.tk-new"), "the form closed");
    expect((await rows("Tickets")).length).toBe(4);
  });

  it("picks an asset past the first four under More details, and drops it for another customer", async () => {
    await seed();
    await add("Customers", [{ customer_id: "C-2", account_name: "Beta Works", status: "Active" }]);
    const things = [1, 2, 3, 4, 5].map((i) => ({
      item_id: `A-${i}`,
      customer_id: "C-1",
      item_name: `Laptop ${i}`,
      item_type: "Laptop",
      active: "Yes",
    }));
    await add("Assets", [
      ...things,
      { item_id: "A-6", customer_id: "C-1", item_name: "Workshop printer", item_type: "Printer", active: "Yes" },
      { item_id: "B-1", customer_id: "C-2", item_name: "Router", item_type: "Network", active: "Yes" },
    ]);
    await mount("core.customer/C-1");
    await click("Open a ticket", () => host.querySelector(".rv-head")!);
    await until(() => !!host.querySelector("article.tk-new"), "the new-ticket form");
    await sees("+ 2 more — pick under More details");
    await click("Printing", () => host.querySelector("[aria-label='Issue']")!);
    const more = () =>
      [...host.querySelectorAll("button")].find((b) => b.textContent?.startsWith("More details — asset"));
    await until(() => !!more(), "the asset among More details");
    await act(async () => more()!.click());
    const pick = () => host.querySelector<HTMLSelectElement>("select[aria-label='Asset']");
    // The printer is the sixth: proposed, though no pill shows it.
    await until(() => pick()?.value === "A-6", "the printer proposed");
    expect(host.querySelector("[aria-label='Which of their things'] button[aria-pressed=true]")).toBeNull();
    expect([...pick()!.options].map((o) => o.value)).toEqual(["", "A-1", "A-2", "A-3", "A-4", "A-5", "A-6"]);
    await choose(pick()!, "A-5", "change");
    await until(() => pick()?.value === "A-5", "Laptop 5 picked");

    // Another customer: their one thing shows as a pill, and the laptop of Acme's is dropped.
    await pickCustomer("Beta", "Beta Works");
    await until(
      () => !!host.querySelector("[aria-label='Which of their things']")?.textContent?.includes("Router"),
      "Beta's router",
    );
    expect(pick()).toBeNull();
    await choose(
      host.querySelector<HTMLInputElement>('input[aria-label="What it\'s about"]')!,
      "Printer is out of toner",
      "input",
    );
    await click("Open the ticket");
    await until(() => said.some((x) => / opened\.$/.test(x)), "the ticket opened");
    const t = (await rows("Tickets")).find((r) => r["subject"] === "Printer is out of toner")!;
    expect([t["customer_id"], t["config_item"]]).toEqual(["C-2", ""]);
  });

  it("says what needs doing on a customer's page over all their tickets, past the first few hundred listed", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    await add("Customers", [{ customer_id: "C-3", account_name: "Busy Co", status: "Active" }]);
    const old = Array.from({ length: 210 }, (_, i) => ({
      ticket_no: `T-${1000 + i}`,
      customer_id: "C-3",
      subject: `Old job ${i}`,
      status: "Closed",
      opened_on: "2024-01-02",
    }));
    await add("Tickets", [
      ...old,
      {
        ticket_no: "T-2000",
        customer_id: "C-3",
        subject: "Late one",
        status: "Open",
        opened_on: yesterday(),
        due: yesterday(),
      },
    ]);
    await mount("core.customer/C-3");
    await until(
      () => host.querySelector(".cu-sentence")?.textContent === "1 thing here is late.",
      "the late ticket counted",
    );
    expect(host.querySelector("[aria-label='What needs doing here']")?.textContent).toMatch(/Late one\s+1 day over/);
    await click("Tickets 211", () => host.querySelector("[aria-label='Everything of theirs'] .crm-pills")!);
    await sees("Showing 200 of 211.");
  });

  it("shows the tickets board, and writes a reminder from the invoices board", async () => {
    if (!sinkCanRun()) return;
    const sink = await startSink();
    try {
      await seed();
      await ws.call("mail_set", {
        account: {
          from_email: "me@example.test",
          smtp_host: "127.0.0.1",
          smtp_port: sink.plain,
          smtp_security: "none",
          smtp_user: "",
        },
      });
      await add("Invoices", [
        {
          invoice_no: "INV-1",
          customer_id: "C-1",
          status: "Open",
          invoice_date: yesterday(),
          due_date: yesterday(),
          sent_on: yesterday(),
        },
      ]);
      await add("Invoice items", [
        { item_no: "I-1", invoice_no: "INV-1", sku: "LAB", quantity: "1", unit_price: "100.00", description: "Work" },
      ]);
      // Owed and not due yet, by thirty more customers: counted, never named.
      const later = todayIso(new Date(Date.now() + 20 * 86400000));
      await add(
        "Invoices",
        Array.from({ length: 30 }, (_, i) => ({
          invoice_no: `INV-${100 + i}`,
          customer_id: `C-${100 + i}`,
          status: "Open",
          invoice_date: TODAY,
          due_date: later,
          sent_on: TODAY,
        })),
      );
      await add(
        "Invoice items",
        Array.from({ length: 30 }, (_, i) => ({
          item_no: `I-${100 + i}`,
          invoice_no: `INV-${100 + i}`,
          sku: "LAB",
          quantity: "1",
          unit_price: "10.00",
          description: "Work",
        })),
      );
      await ws.call("lookups_refresh_dependents", { changedTable: "Invoice items" });
      await ws.call("lookups_refresh_dependents", { changedTable: "Invoices" });
      await mount("crm:Tickets");
      await sees("Open tickets");
      await sees("Nobody has these");
      const before = ws.sent.length;
      await mount("core.invoice");
      await sees("Chase these");
      await sees("1–30 days");
      // What is owed is named by its customer; only the customers shown are asked for.
      expect(host.querySelector("[aria-label='Chase these']")?.textContent).toContain("Acme");
      const asked = ws.sent
        .slice(before)
        .filter((s) => s.cmd === "link_resolve" && (s.args as { fromTable?: string }).fromTable === "Invoices");
      expect(asked.length).toBeGreaterThan(0);
      for (const s of asked) expect((s.args as { values: string[] }).values).toEqual(["C-1"]);
      await click("Send a reminder");
      await sees("To desk@acme.test · the invoice goes with it as a PDF.");
      expect(host.querySelector<HTMLInputElement>("[role=dialog] input[aria-label=Subject]")!.value).toContain(
        "Invoice INV-1",
      );
      expect(host.querySelector<HTMLTextAreaElement>("[role=dialog] textarea")!.value).toContain(
        "Invoice INV-1 for 100.00 is still outstanding.",
      );
      // The PDF needs the app's window; here the error is said and the dialog stays for another try.
      await click("Send", () => host.querySelector("[role=dialog]")!);
      await until(() => said.includes("This needs Kelvra's window."), "the error said");
      expect(host.querySelector("[role=dialog]")).not.toBeNull();
      expect(sink.got).toEqual([]);
    } finally {
      await sink.stop();
    }
  });

  // Presses on the steps made faster than the page reads them back: each is kept.
  it("keeps both presses on a new ticket's steps made as its page opens, while it reads again", async () => {
    await seed();
    await mount("crm:Tickets");
    await click("Open a ticket");
    await until(() => !!host.querySelector("article.tk-new"), "the new-ticket form");
    await pickCustomer("Acme", "Acme");
    await click("Software", () => host.querySelector("[aria-label='Issue']")!);
    await choose(host.querySelector<HTMLInputElement>('input[aria-label="What it\'s about"]')!, "Jam again", "input");

    // The first press lands as soon as the page has drawn its steps, the second on its next redraw, before
    // the first has been read back.
    const pressed: string[] = [];
    const watch = new MutationObserver(() => {
      const boxes = host.querySelectorAll<HTMLInputElement>(
        "article.tk-view [aria-label='First steps'] input[type=checkbox]",
      );
      if (!boxes.length || pressed.length >= 2) return;
      pressed.push(host.querySelector("article.tk-view .rv-key")?.textContent ?? "?");
      boxes[pressed.length - 1]!.click();
    });
    watch.observe(host, { childList: true, subtree: true, characterData: true, attributes: true });
    const before = ws.sent.length;
    await click("Open the ticket");
    await until(() => pressed.length === 2, "both steps pressed");
    watch.disconnect();
    const key = said.find((x) => / opened/.test(x))?.split(" ")[0] ?? "";
    expect(pressed).toEqual([key, key]);
    await until(() => ws.sent.slice(before).filter((s) => s.cmd === "set_cells").length === 2, "both written");
    for (let i = 0; i < 25; i++) await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    const steps = ((await rows("Tickets")).find((r) => r["ticket_no"] === key)!["steps"] ?? "").split("\n");
    expect(steps.map((l) => l.slice(0, 5))).toEqual(["- [x]", "- [x]", "- [ ]", "- [ ]"]);
    expect(host.querySelector("article.tk-view [aria-label='First steps'] h4")?.textContent).toMatch(
      /^First steps 2 of 4/,
    );
  });

  // Presses made one after another, none read back before the next.
  it.each([
    ["two steps", [0, 1], "- [x] One\n- [x] Two\n- [ ] Three", "2 of 3"],
    ["one step on and off", [0, 0], "- [ ] One\n- [ ] Two\n- [ ] Three", "0 of 3"],
    ["three presses", [2, 0, 2], "- [x] One\n- [ ] Two\n- [ ] Three", "1 of 3"],
  ])("keeps every press of %s made before the page reads back", async (_, presses, stored, shown) => {
    await seed();
    await mount("crm:Tickets/T-1");
    const boxes = () => [...host.querySelectorAll<HTMLInputElement>("[aria-label='First steps'] input[type=checkbox]")];
    await until(() => boxes().length === 3, "the steps");
    const before = ws.sent.length;
    await act(async () => {
      for (const i of presses) boxes()[i]!.click();
    });
    await until(
      () => ws.sent.slice(before).filter((s) => s.cmd === "set_cells").length === presses.length,
      "every press written",
    );
    for (let i = 0; i < 25; i++) await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    expect((await rows("Tickets")).find((r) => r["ticket_no"] === "T-1")!["steps"]).toBe(stored);
    expect(host.querySelector("[aria-label='First steps'] h4")?.textContent).toContain(shown);
  });
});
