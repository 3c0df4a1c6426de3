// Presses on a ticket's steps on a real workspace, made faster than the page reads them back: each is kept, from a new ticket's first moment on.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, fakeBlobUrls, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import type { DatasetInfo } from "../../../src/main/types";
import { todayIso } from "../../../src/apps/frame/dates";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];

const Harness = appHarness(CrmApp, { ws: () => ws, said, marked: true });
const { until } = pageWaits(() => host, 1200, said);
const button = (label: string, within: ParentNode = host) => [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === label && !b.disabled);
const click = async (label: string, within?: () => ParentNode) => {
  await until(() => !!button(label, within?.() ?? host), `the button “${label}”`);
  await act(async () => void button(label, within?.() ?? host)!.click());
};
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

describe.skipIf(!KELVRA_CALL)("presses on a ticket's steps", () => {
  beforeEach(async () => {
    fakeBlobUrls();
    ws = serve();
    said.length = 0;
    localStorage.clear();
    await setUpCrm({ tables: await tables(), withExamples: false, today: todayIso() });
    await add("Customers", [{ customer_id: "C-1", account_name: "Acme", email: "desk@acme.test", status: "Active" }]);
    await add("Contacts", [{ contact_id: "P-1", customer_id: "C-1", full_name: "Ann Lee", email: "ann@acme.test", active: "Yes" }]);
  });
  afterEach(async () => ws.stop());

  it("keeps both presses on a new ticket's steps made as its page opens, while it reads again", async () => {
    await act(async () => root.render(createElement(Harness, { start: await tables(), first: "crm:Tickets" })));
    await click("Open a ticket");
    await until(() => !!host.querySelector("article.tk-new"), "the new-ticket form");
    await act(async () => host.querySelector<HTMLButtonElement>("button.link-field[aria-label='Customer']")!.click());
    await until(() => !!document.querySelector("input[aria-label='Link to Customers']"), "the customer picker");
    await choose(document.querySelector<HTMLInputElement>("input[aria-label='Link to Customers']")!, "Acme", "input");
    const option = () => [...document.querySelectorAll<HTMLElement>("[role=option]")].find((o) => o.textContent?.includes("Acme"));
    await until(() => !!option(), "Acme offered");
    await act(async () => option()!.click());
    await click("Printing", () => host.querySelector("[aria-label='Issue']")!);
    await choose(host.querySelector<HTMLInputElement>("input[aria-label=\"What it's about\"]")!, "Jam again", "input");

    // The first press lands as soon as the page has drawn its steps, the second on its next redraw, before
    // the first has been read back.
    const pressed: string[] = [];
    const watch = new MutationObserver(() => {
      const boxes = host.querySelectorAll<HTMLInputElement>("article.tk-view [aria-label='First steps'] input[type=checkbox]");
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
    expect(host.querySelector("article.tk-view [aria-label='First steps'] h4")?.textContent).toMatch(/^First steps 2 of 4/);
  });

  // Presses made one after another, none read back before the next.
  it.each([
    ["two steps", [0, 1], "- [x] One\n- [x] Two\n- [ ] Three", "2 of 3"],
    ["one step on and off", [0, 0], "- [ ] One\n- [ ] Two\n- [ ] Three", "0 of 3"],
    ["three presses", [2, 0, 2], "- [x] One\n- [ ] Two\n- [ ] Three", "1 of 3"],
  ])("keeps every press of %s made before the page reads back", async (_, presses, stored, shown) => {
    await add("Tickets", [{ ticket_no: "T-1", customer_id: "C-1", subject: "Printer jam", status: "Open", steps: "- [ ] One\n- [ ] Two\n- [ ] Three" }]);
    await act(async () => root.render(createElement(Harness, { start: await tables(), first: "crm:Tickets/T-1" })));
    const boxes = () => [...host.querySelectorAll<HTMLInputElement>("[aria-label='First steps'] input[type=checkbox]")];
    await until(() => boxes().length === 3, "the steps");
    const before = ws.sent.length;
    await act(async () => {
      for (const i of presses) boxes()[i]!.click();
    });
    await until(() => ws.sent.slice(before).filter((s) => s.cmd === "set_cells").length === presses.length, "every press written");
    for (let i = 0; i < 25; i++) await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    expect((await rows("Tickets"))[0]!["steps"]).toBe(stored);
    expect(host.querySelector("[aria-label='First steps'] h4")?.textContent).toContain(shown);
  });
});
