// The CRM's screens on a real workspace: start screen, a ticket opened by its screen id, a missing table's card, retiring and bringing back.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { appHarness, fakeBlobUrls, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import type { DatasetInfo } from "../../../src/base/table";
import { sinkCanRun, startSink } from "./sink";
import { creditPaper } from "../../../src/apps/crm/paper";
import { crmOf, readLinks } from "../../../src/apps/crm/crm";
import { bindingsOf } from "../../../src/apps/frame/shapes";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];
let go: (s: string) => void = () => undefined;

const Harness = appHarness(CrmApp, { ws: () => ws, said, marked: true, expose: (s) => (go = s) });
const { until, sees } = pageWaits(() => host);
const button = (label: string, within: ParentNode = host) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const click = async (label: string, within?: () => ParentNode) => {
  await until(() => !!button(label, within?.() ?? host), `the button “${label}”`);
  await act(async () => void button(label, within?.() ?? host)!.click());
};
const dialog = () => host.querySelector("[role=dialog]") ?? host;
const mount = async (first: string) =>
  act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets"), first })));

describe.skipIf(!KELVRA_CALL)("the CRM's screens", () => {
  beforeEach(() => {
    fakeBlobUrls();
    ws = serve();
    said.length = 0;
    localStorage.clear();
  });
  afterEach(async () => ws.stop());

  it("starts on the start screen and sets up with examples", async () => {
    await mount("crm:overview");
    await sees("Nothing here yet");
    await click("Set up with a few examples");
    await until(() => said.some((s) => s.startsWith("Added Customers, Invoices")), "the set-up said");
    await sees("Harbor Dental Group");
  });

  it("opens a ticket from its screen id, and says when a table isn't there", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await mount("crm:Tickets/TKT-0002");
    await until(
      () => host.querySelector(".rv-title")?.textContent === "Question about the June invoice",
      "the ticket's page",
    );
    expect(host.querySelector(".rv-key")?.textContent).toBe("TKT-0002");
    const helpers = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Ticket helpers")!;
    await ws.call("delete_dataset", { id: helpers.id });
    await act(async () => root.render(createElement("div")));
    await mount("crm:Ticket helpers");
    await sees("Ticket helpers isn’t set up in this workspace yet.");
  });

  it("changes an invoice on its own sheet and raises a new one there", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await mount("core.invoice/INV-0002");
    await until(() => host.querySelector(".rv-key")?.textContent === "INV-0002", "the invoice's page");
    await click("Edit", () => host.querySelector(".rv-head")!);
    await until(
      () => host.querySelector<HTMLInputElement>("input[aria-label='Invoice number']")?.value === "INV-0002",
      "the invoice on its sheet",
    );
    const note = host.querySelector<HTMLTextAreaElement>(".inv-sheet textarea, textarea")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(
        note,
        "Thanks for the quick turnaround",
      );
      note.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click("Save changes");
    await until(() => said.includes("INV-0002 saved."), "“INV-0002 saved.”");
    await until(() => host.querySelector(".rv-key")?.textContent === "INV-0002", "back on the invoice's page");
    const inv = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Invoices")!;
    const page = await ws.call("query_page", {
      req: { id: inv.id, offset: 0, limit: 5, conds: [{ column: "invoice_no", op: "is", value: "INV-0002" }] },
    });
    expect(page.rows[0][inv.columns.findIndex((c) => c.name === "note")]).toBe("Thanks for the quick turnaround");
    // The list's new button writes a new invoice on the sheet, not in the plain dialog.
    await click("Raise an invoice");
    await until(
      () => !!host.querySelector("input[aria-label='Invoice number']") && !host.querySelector("[role=dialog]"),
      "a new invoice's sheet",
    );
  });

  it("starts a customer's new invoice at their state's rate and says why under it", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await mount("core.customer/CUST-0001");
    await until(() => host.querySelector(".rv-key")?.textContent === "CUST-0001", "the customer's page");
    const pill = () =>
      [...host.querySelectorAll(".crm-pills button")].find((b) => b.textContent?.startsWith("Invoices"));
    await until(() => !!pill(), "the invoices pill");
    await act(async () => void (pill() as HTMLButtonElement).click());
    await click("+ New");
    await until(() => !!host.querySelector("[role=dialog] .nr-note"), "the note under the rate");
    expect(dialog().querySelector(".nr-note")!.textContent).toBe("5.5% — the statewide rate for Maine.");
  });

  it("locks the money of an invoice the time-clock link raised for a card payment", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await ws.call("hourloom_state_set", {
      json: JSON.stringify({ payments: [{ cust: "CUST-0002", inv: "INV-0002", amount: "120.00", day: "2026-03-01" }] }),
    });
    await mount("core.invoice/INV-0002");
    await until(() => host.querySelector(".rv-key")?.textContent === "INV-0002", "the invoice's page");
    await click("Edit", () => host.querySelector(".rv-head")!);
    await sees("This matches money already taken by card");
  });

  it("shows what a credit note did to the invoice it credits", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await ws.call("create_table", {
      name: "Credit notes",
      columns: ["credit_no", "customer_id", "against", "total", "reason"],
      rows: [["CN-1", "CUST-0001", "INV-0001", "259.75", "Goodwill"]],
    });
    await ws.call("link_set", {
      link: {
        from_table: "Credit notes",
        from_column: "against",
        to_table: "Invoices",
        to_column: "invoice_no",
        display: "invoice_no",
        broken: false,
      },
    });
    await ws.call("binding_set", {
      table: "Credit notes",
      app: "accounting",
      role: "Credit notes",
      columns: {},
      shape: "acct.credit_note",
      core: { key: "credit_no", total: "total" },
    });
    await mount("core.invoice/INV-0001");
    await until(() => host.querySelector(".rv-key")?.textContent === "INV-0001", "the invoice's page");
    await click("Credit notes 1", () => host.querySelector("[aria-label='What belongs to it']")!);
    await until(
      () => [...host.querySelectorAll(".crm-rel button")].some((b) => b.textContent?.includes("CN-1")),
      "the credit note listed",
    );
    await act(async () =>
      [...host.querySelectorAll<HTMLButtonElement>(".crm-rel button")]
        .find((b) => b.textContent?.includes("CN-1"))!
        .click(),
    );
    await until(() => host.querySelector(".rv-key")?.textContent === "CN-1", "the credit note's page");
    await until(
      () => !!host.querySelector("[aria-label='What it did']")?.textContent?.includes("259.75 credited here"),
      "what it did",
    );
    await sees("Credit note for Harbor Dental Group");
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await ws.call("list_datasets"));
    const paper = await creditPaper({
      crm,
      table: "Credit notes",
      values: { credit_no: "CN-1", customer_id: "CUST-0001", against: "INV-0001", total: "259.75", reason: "Goodwill" },
      key: "CN-1",
      core: { total: "total" },
    });
    expect(paper.html).toContain("Goodwill, against invoice INV-0001");
    expect(paper.html).toContain("Against invoice");
    expect(paper.html).toContain("18 Quay Street");
    // Untaxed: the credit alone, no subtotal or tax lines.
    expect(paper.html).not.toContain("Subtotal");
    await click("Open INV-0001");
    await until(() => host.querySelector(".rv-key")?.textContent === "INV-0001", "back on the invoice");
  });

  it("adds starter products from the products list", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await mount("core.product");
    await click("Start from a list of what businesses like yours sell");
    await until(() => !!host.querySelector<HTMLButtonElement>(".papers-kind:not([disabled])"), "the kinds of business");
    await act(async () => host.querySelector<HTMLButtonElement>(".papers-kind")!.click());
    const add = () =>
      [...host.querySelectorAll<HTMLButtonElement>("button.primary")].find(
        (b) => /^Add \d/.test(b.textContent ?? "") && !b.disabled,
      );
    await until(() => !!add(), "the add button");
    const n = Number(/^Add (\d+)/.exec(add()!.textContent!)![1]);
    await act(async () => add()!.click());
    await until(() => said.some((x) => x.startsWith("Added ")), "the products added");
    expect(said.find((x) => x.startsWith("Added "))).toMatch(new RegExp(`^Added ${n} products?\\.`));
    const products = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Products")!;
    expect(products.rows).toBe(3 + n);
  });

  it("e-mails a note to the ticket's contact and marks it sent", async () => {
    if (!sinkCanRun()) return;
    const sink = await startSink();
    try {
      await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
      await ws.call("mail_set", {
        account: {
          from_email: "me@example.test",
          smtp_host: "127.0.0.1",
          smtp_port: sink.plain,
          smtp_security: "none",
          smtp_user: "",
        },
      });
      await mount("crm:Tickets/TKT-0001");
      await until(
        () => host.querySelector(".rv-title")?.textContent === "Front desk PC won't start",
        "the ticket's page",
      );
      // The composer starts with the ticket's contact, the reply address.
      const email = () =>
        [...host.querySelectorAll<HTMLButtonElement>(".crm-said button")].find((b) =>
          b.textContent?.startsWith("Email Maya"),
        );
      await until(() => !!email() && !email()!.disabled, "“Email Maya” offered");
      await act(async () => void email()!.click());
      await sees("To Maya");
      const area = host.querySelector<HTMLTextAreaElement>(".crm-said textarea")!;
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(
          area,
          "New power supply fitted.",
        );
        area.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await click("Send");
      await until(() => sink.got.length === 1, "the mail at the sink");
      expect(sink.got[0]!.rcpt).toEqual(["maya@harbordental.example"]);
      await until(
        () =>
          [...host.querySelectorAll(".crm-note-tag")].some((t) =>
            /^ · emailed to maya@harbordental\.example$/.test(t.textContent ?? ""),
          ),
        "the note tagged as e-mailed",
      );
      const sent = ws.sent
        .filter((x) => x.cmd === "mail_send")
        .map((x) => (x.args as { message: { subject: string } }).message.subject);
      expect(sent).toEqual(["[TKT-0001] Front desk PC won't start"]);
    } finally {
      await sink.stop();
    }
  });

  it("refuses a second timer, and lists the tickets by state, grouped while open", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    await ws.call("timer_start", {
      timer: {
        table: "Tickets",
        key: "TKT-0002",
        started_at: new Date().toISOString(),
        label: "Question about the June invoice",
      },
    });
    await mount("crm:Tickets/TKT-0001");
    await until(
      () => host.querySelector(".rv-title")?.textContent === "Front desk PC won't start",
      "the ticket's page",
    );
    await click("Start the clock", () => host.querySelector(".rv-head")!);
    await until(
      () => said.includes("Still timing Question about the June invoice. Stop that one first."),
      "the second timer refused",
    );
    const tabs = () => [...host.querySelectorAll<HTMLButtonElement>(".tl .crm-tabs [role=tab]")];
    // No ticket is on hold, so that tab stays away.
    await until(
      () =>
        tabs()
          .map((x) => x.textContent)
          .join(", ") === "Open 1, Waiting 1, Closed 1, All 3",
      "the tickets' tabs counted",
    );
    // The open one was due in 2025: it sits under Overdue, saying when it was due and whose it is.
    await until(
      () =>
        host.querySelector(".tl section[aria-label=Overdue] .crm-row-name")?.textContent ===
        "Front desk PC won't start",
      "the overdue group",
    );
    expect(host.querySelector(".tl section[aria-label=Overdue] .tl-fact")!.textContent).toMatch(
      /^due [A-Z][a-z]{2} \d+ 09:00$/,
    );
    expect(host.querySelector(".tl section[aria-label=Overdue] .tl-who")!.textContent).toBe("Riley");
    await act(async () =>
      tabs()
        .find((x) => x.textContent?.startsWith("Waiting"))!
        .click(),
    );
    await until(() => host.querySelector(".tl .tl-fact")?.textContent === "waiting on them", "the waiting ticket");
    expect(host.querySelector(".tl section")).toBeNull();
    // Opened squeezed to its rail, the list still says how many there are.
    localStorage.setItem("crm.listShut", "1");
    const start = await ws.call("list_datasets");
    await act(async () => root.render(createElement(Harness, { key: "squeezed", start, first: "crm:Tickets" })));
    await until(() => host.querySelector(".crm-rail small")?.textContent === "3 tickets", "the rail's count");
  });

  it("retires a customer whose status has no Inactive option, and brings it back", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2026-03-10" });
    const defs = (await ws.call("fields_get", { table: "Customers" })) as { column: string; options?: string[] }[];
    const status = defs.find((d) => d.column === "status")!;
    await ws.call("field_set", { def: { ...status, options: ["Prospect", "Active"] } });
    await mount("core.customer/CUST-0002");
    await until(
      () => host.querySelector(".rv-title")?.textContent === "Birch & Lowe Architects",
      "the customer's page",
    );
    const pick = async (word: string) => {
      const item = () =>
        [...host.querySelectorAll<HTMLButtonElement>("[role=menuitem]")].find((b) => b.textContent?.startsWith(word));
      await until(() => {
        if (!item()) button("More", host.querySelector(".rv-head")!)?.click();
        return !!item();
      }, `“${word}” in the menu`);
      await act(async () => item()!.click());
    };
    await pick("Retire");
    await sees("point at this customer.");
    expect(dialog().textContent).toContain("1 invoice, 1 contact, 1 asset, 1 ticket point at this customer.");
    await click("Retire", dialog);
    await until(() => said.includes("Now retired."), "“Now retired.”");
    const after = (await ws.call("fields_get", { table: "Customers" })) as { column: string; options?: string[] }[];
    expect(after.find((d) => d.column === "status")!.options).toEqual(["Prospect", "Active", "Inactive"]);
    await pick("Bring back");
    await click("Bring back", dialog);
    await until(() => said.includes("Back in use."), "“Back in use.”");
    // Another table from the navigation becomes the current one and stays so.
    await act(async () => go("crm:Contacts"));
    await sees("Tom Birch");
    for (let i = 0; i < 20; i++) await flush();
    expect(host.querySelector("[data-screen]")?.getAttribute("data-screen")).toBe("crm:Contacts");
  });
});
