// Going to a document tab or Bank inside the frame, on a real workspace: the old screen stays until its rows are in, then they are drawn at once.
import { act, createElement, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { APPS, type AppEntry } from "../../../src/apps/frame/catalogue";
import { AppArea } from "../../../src/apps/frame/AppArea";
import { usePlugins } from "../../../src/apps/frame/usePlugins";
import { AccountingApp } from "../../../src/apps/accounting/AccountingApp";
import { today } from "../../../src/apps/accounting/helpers";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import type { DatasetInfo } from "../../../src/main/types";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;

const { until } = pageWaits(() => host);

const entry: AppEntry = { ...APPS.find((e) => e.id === "accounting")!, load: async () => AccountingApp };
let p!: ReturnType<typeof usePlugins>;
function Main({ tables }: { tables: DatasetInfo[] }): ReactElement {
  p = usePlugins({ entries: [entry], tables, say: () => undefined, reload: async () => undefined, activate: () => undefined });
  return createElement(AppArea, { entry: p.open ? entry : undefined, p });
}

describe.skipIf(!KELVRA_CALL)("a document tab opened from another screen", () => {
  beforeEach(() => {
    ws = serve();
    URL.createObjectURL ??= () => "blob:paper";
    URL.revokeObjectURL ??= () => undefined;
  });
  afterEach(async () => ws.stop());

  it("keeps the ledger up while the invoices read, never draws “Reading…”, and draws nothing extra on a page's way back", async () => {
    await setUpAccounting({ tables: await ws.call("list_datasets"), withExamples: true, today: today() });
    const tables = (await ws.call("list_datasets")) as DatasetInfo[];
    act(() => root.render(createElement(Main, { tables })));
    act(() => p.openPlugin("accounting", "ledger"));
    const onLedger = () => !!host.querySelector(".acct-rail");
    const onList = () => !!host.querySelector(".acct-doclist .acct-docrow");
    await until(onLedger, "the ledger");

    const seen: string[] = [];
    const watch = new MutationObserver(() => seen.push(host.textContent ?? ""));
    watch.observe(host, { childList: true, subtree: true, characterData: true });
    act(() => p.openPlugin("accounting", "cycle/invoices"));
    expect([onLedger(), p.screen, p.changes.waiting]).toEqual([true, "ledger", "cycle/invoices"]);
    await until(onList, "the invoices");
    expect(seen.some((t) => t.includes("Reading invoices"))).toBe(false);
    expect(p.changes.waiting).toBe("");

    // From a tab to another: the same; from a tab's page back to its list: at once, its rows already read.
    act(() => p.host.goTo("cycle/quotes"));
    expect(p.changes.waiting).toBe("cycle/quotes");
    await until(() => !!host.querySelector(".acct-cycle .is-on")?.textContent?.includes("Quotes") && onList(), "the quotes");
    expect(seen.some((t) => t.includes("Reading quotes"))).toBe(false);
    act(() => p.host.goTo("cycle/quotes/open/EST-0001"));
    act(() => p.host.goTo("cycle/quotes"));
    expect([p.screen, p.changes.waiting]).toEqual(["cycle/quotes", ""]);
    watch.disconnect();
  });

  it("keeps the overview up while Bank's lines read, and draws them with the screen", async () => {
    await setUpAccounting({ tables: await ws.call("list_datasets"), withExamples: true, today: today() });
    const tables = (await ws.call("list_datasets")) as DatasetInfo[];
    act(() => root.render(createElement(Main, { tables })));
    act(() => p.openPlugin("accounting", "home"));
    const onOverview = () => !!host.querySelector(".acct-figures") && !host.querySelector(".acct-bank");
    await until(() => onOverview() && !!host.querySelector("[aria-label='Waiting for you']"), "the overview");

    const seen: string[] = [];
    const watch = new MutationObserver(() => seen.push(host.textContent ?? ""));
    watch.observe(host, { childList: true, subtree: true, characterData: true });
    act(() => p.host.goTo("bank"));
    expect([onOverview(), p.screen, p.changes.waiting]).toEqual([true, "home", "bank"]);
    await until(() => !!host.querySelector(".acct-bank"), "the bank screen");
    // The screen's first draw already has the lines: it never says it is reading them.
    expect(host.querySelectorAll(".acct-bank-line").length).toBeGreaterThan(0);
    expect(seen.some((t) => t.includes("Reading the statement lines"))).toBe(false);
    watch.disconnect();
    expect(p.changes.waiting).toBe("");
  });
});
