// Taxes' screens on a real workspace of its own: the start screen, the calendar, and each screen's word for a missing table.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { TaxesApp } from "../../../src/apps/taxes/TaxesApp";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];
let goTo: (screen: string) => void = () => undefined;

const Harness = appHarness(TaxesApp, { ws: () => ws, said, first: "due", expose: (s) => (goTo = s) });
const { until, sees } = pageWaits(() => host);
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);

describe.skipIf(!KELVRA_CALL)("the Taxes screens", () => {
  beforeEach(() => {
    ws = serve();
    said.length = 0;
  });
  afterEach(async () => ws.stop());

  it("sets up from its start screen, counts the calendar down, and says which table each screen lacks", async () => {
    await act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets") })));
    await sees("No tax records here yet");
    await act(async () => void button("Set up with examples")!.click());
    await until(() => !!host.querySelector(".tax-title"), "the calendar");
    expect(said[0]).toMatch(/^(Added .*\.|Taxes is ready\.)/);
    expect(host.querySelector(".tax-kicker")?.textContent).toBe("The calendar · 11 coming up");
    expect(host.querySelector(".tax-title")?.textContent).toMatch(/^Nothing is overdue\. /);
    expect(host.querySelectorAll(".tax-due")).toHaveLength(7);
    await act(async () => void button("All 11 coming up")!.click());
    expect(host.querySelectorAll(".tax-due")).toHaveLength(11);
    // Once drawn (and the one growth check done), the calendar stops reading.
    await act(async () => void (await new Promise((r) => setTimeout(r, 400))));
    const before = ws.sent.length;
    await act(async () => void (await new Promise((r) => setTimeout(r, 400))));
    expect(ws.sent.slice(before).map((s) => s.cmd)).toEqual([]);

    const screens: [string, string][] = [
      [
        "collected",
        "There's no invoices table in this workspace yet — the worksheet reads the ones the CRM or Accounting raise.",
      ],
      ["states", "There's no invoices table yet — the watch reads the ones the CRM or Accounting raise."],
      ["contractors", "No 1099 vendor is over the figure for"],
      [
        "estimates",
        "The estimate reads year-to-date profit from the books — set up Accounting's ledger in this workspace and the figure appears here.",
      ],
      ["employment", "Reads the runs Payroll makes — payslip lines and all."],
      [
        "filed",
        'Nothing recorded yet. "Record as a filing" writes the worksheet down, so next quarter can see what this one said.',
      ],
    ];
    for (const [screen, text] of screens) {
      await act(async () => goTo(screen));
      await sees(text);
      expect(host.textContent).toContain("It doesn't file anything, anywhere — the return is yours.");
    }
    await act(async () => goTo("yearend"));
    await sees("Write the folder…");
    expect(button("Write the folder…")!.disabled).toBe(true);
  });
});
