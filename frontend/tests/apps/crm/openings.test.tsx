// Screens opened from other screens on a real workspace: the mail settings from each ticket screen, the new-ticket form from the booking dialog.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, fakeBlobUrls, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { todayIso } from "../../../src/apps/frame/dates";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];

const Harness = appHarness(CrmApp, { ws: () => ws, said, marked: true });
const { until, sees } = pageWaits(() => host, 1200, said);
// A menu item's text carries its hint after the label.
const button = (label: string) =>
  [...host.querySelectorAll("button")].find(
    (b) => !b.disabled && (b.textContent?.trim() === label || b.firstChild?.textContent?.trim() === label),
  );
const click = async (label: string) => {
  await until(() => !!button(label), `the button “${label}”`);
  await act(async () => void button(label)!.click());
};
const mount = async (first: string) =>
  act(async () => root.render(createElement(Harness, { key: first, start: await ws.call("list_datasets"), first })));
async function choose(selector: string, value: string) {
  const el = host.querySelector<HTMLInputElement | HTMLSelectElement>(selector)!;
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

describe.skipIf(!KELVRA_CALL)("screens opened from others", () => {
  beforeEach(async () => {
    fakeBlobUrls();
    ws = serve();
    said.length = 0;
    localStorage.clear();
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: todayIso() });
  });
  afterEach(async () => ws.stop());

  // Every ticket screen opens the head bar's Mail settings; closing it leaves the screen as it was and counts waiting mail again.
  const subject = `input[aria-label="What it's about"]`;
  const ticketScreens: { screen: string; first: string; shown: string; within: string; reach: () => Promise<void> }[] =
    [
      {
        screen: "the ticket's page",
        first: "crm:Tickets/TKT-0001",
        shown: ".rv-title",
        within: ".more-list",
        reach: () => click("More"),
      },
      {
        screen: "the tickets list",
        first: "crm:Tickets",
        shown: ".tl-bar",
        within: ".tl-bar",
        reach: async () => undefined,
      },
      {
        screen: "the tickets board",
        first: "crm:Tickets",
        shown: ".bd-head",
        within: ".bd",
        reach: async () => undefined,
      },
      {
        screen: "the new-ticket form",
        first: "crm:Tickets",
        shown: "article.tk-new",
        within: "article.tk-new",
        reach: async () => {
          await click("Open a ticket");
          await until(() => !!host.querySelector(subject), "the new-ticket form");
          await choose(subject, "Printer jams");
        },
      },
    ];
  it.each(ticketScreens)(
    "opens the mail settings from $screen, and closes back onto it",
    async ({ first, shown, within, reach }) => {
      await mount(first);
      await reach();
      await until(() => !!host.querySelector(shown), shown);
      const way = () =>
        [...host.querySelectorAll(`${within} button`)].find((b) => b.textContent?.trim().startsWith("Mail settings"));
      await until(() => !!way(), `Mail settings on ${first}`);
      await act(async () => void (way() as HTMLButtonElement).click());
      const dialog = () => host.querySelector("[role=dialog][aria-label='Mail settings']");
      await until(() => !!dialog(), "the mail settings dialog");
      await sees("Send from your own address.");
      const asked = ws.sent.filter((c) => c.cmd === "mail_get").length;
      await click("Close");
      await until(() => !dialog(), "the dialog closed");
      await until(() => ws.sent.filter((c) => c.cmd === "mail_get").length > asked, "waiting mail counted again");
      expect(host.querySelector(shown)).not.toBeNull();
      if (within === "article.tk-new")
        expect(host.querySelector<HTMLInputElement>(subject)?.value).toBe("Printer jams");
    },
  );

  it("starts the new-ticket form, not the general one, for the booked time and person, and comes back on Cancel", async () => {
    await mount("crm:appointments");
    await click(`+ Book a visit on ${new Date().toLocaleDateString("en-US", { month: "long", day: "numeric" })}`);
    await until(
      () => !!host.querySelector("select[aria-label='Who'] option[value='EMP-0002']"),
      "the booking dialog's people",
    );
    await choose("input[aria-label='Time']", "14:30");
    await choose("select[aria-label='Who']", "EMP-0002");
    await click("New ticket for this time…");
    await until(() => !!host.querySelector("article.tk-new"), "the new-ticket form");
    expect(host.querySelector<HTMLInputElement>("input[aria-label='Due at']")?.value).toBe(`${todayIso()}T14:30`);
    const whose = () =>
      [...host.querySelectorAll("[aria-label='Whose'] button[aria-pressed=true]")].map((x) => x.textContent).join();
    await until(() => whose() === "Riley", "Riley's the ticket");
    expect(host.querySelector(".crm-overlay")).toBeNull();
    await click("Cancel");
    await until(
      () => !!host.querySelector(".crm-appointments") && !host.querySelector("article.tk-new"),
      "the calendar again",
    );
  });
});
