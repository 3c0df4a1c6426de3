// Going to a document tab or Bank inside the frame, on a real workspace: the old screen stays until its rows are in (or Bank's, read ahead, are on hand), then they are drawn at once.
import { act, createElement, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import type { AppEntry } from "../../../src/apps/frame/catalogue";
import { ACCOUNTING } from "../../../src/apps/accounting/app";
import { AppArea } from "../../../src/apps/frame/AppArea";
import { usePlugins } from "../../../src/apps/frame/usePlugins";
import { AccountingApp } from "../../../src/apps/accounting/AccountingApp";
import { today } from "../../../src/apps/accounting/helpers";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import type { DatasetInfo } from "../../../src/base/table";
import { api } from "../../../src/api";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;

const { until } = pageWaits(() => host);

const entry: AppEntry = { ...ACCOUNTING, load: async () => AccountingApp };
let p!: ReturnType<typeof usePlugins>;
/** The newest line of account 1000 as the workspace holds it, and a write to its description. */
async function newestLine(): Promise<{ write: (text: string) => Promise<void> }> {
  const t = ((await ws.call("list_datasets")) as DatasetInfo[]).find((x) => x.name === "Bank transactions")!;
  const names = t.columns.map((c) => c.name);
  const page = await ws.call("query_page", {
    req: {
      id: t.id,
      offset: 0,
      limit: 1,
      conds: [{ column: "bank_account", op: "is", value: "1000" }],
      sort_col: names.indexOf("posted_on"),
      sort_dir: "desc",
    },
  });
  const rid = page.rids[0] as number;
  return {
    write: async (text) =>
      void (await ws.call("set_cells", {
        req: { id: t.id, edits: [{ rid, col: names.indexOf("description"), value: text }] },
      })),
  };
}

function Main({ tables }: { tables: DatasetInfo[] }): ReactElement {
  p = usePlugins({
    entries: [entry],
    tables,
    say: () => undefined,
    reload: async () => undefined,
    activate: () => undefined,
  });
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
    await until(
      () => !!host.querySelector(".acct-cycle .is-on")?.textContent?.includes("Quotes") && onList(),
      "the quotes",
    );
    expect(seen.some((t) => t.includes("Reading quotes"))).toBe(false);
    act(() => p.host.goTo("cycle/quotes/open/EST-0001"));
    act(() => p.host.goTo("cycle/quotes"));
    expect([p.screen, p.changes.waiting]).toEqual(["cycle/quotes", ""]);
    watch.disconnect();
  });

  it("draws Bank at the press from lines read ahead on the overview, and never lines a write has changed since", async () => {
    await setUpAccounting({ tables: await ws.call("list_datasets"), withExamples: true, today: today() });
    let tables = (await ws.call("list_datasets")) as DatasetInfo[];
    const reads = vi.spyOn(api, "queryPage");
    const bankReads = () =>
      reads.mock.calls.filter(
        ([r]) => (r as { limit?: number }).limit === 1000 && JSON.stringify(r).includes("bank_account"),
      ).length;
    const bankText = () =>
      [...host.querySelectorAll(".acct-bank-line .acct-desc")].map((e) => e.textContent ?? "").join("|");
    const onOverview = () =>
      !!host.querySelector("[aria-label='Waiting for you']") && !host.querySelector(".acct-bank");
    // (Settled answers fill their call's place; `filter` passes over the places still empty.)
    const allIn = () => reads.mock.settledResults.filter(() => true).length === reads.mock.calls.length;
    const redraw = async () => {
      tables = (await ws.call("list_datasets")) as DatasetInfo[];
      act(() => root.render(createElement(Main, { tables })));
    };
    act(() => root.render(createElement(Main, { tables })));
    act(() => p.openPlugin("accounting", "home"));
    await until(() => onOverview() && bankReads() === 1 && allIn(), "the overview and Bank's lines read ahead");

    // Nothing changed: the press draws Bank with its lines in the same task, reading nothing.
    act(() => p.host.goTo("bank"));
    expect([p.screen, p.changes.waiting, bankReads()]).toEqual(["bank", "", 1]);
    expect(host.querySelectorAll(".acct-bank-line").length).toBeGreaterThan(0);
    const before = bankText();

    // A write the page has heard of: the press reads again, holding the overview meanwhile, and the screen's first
    // draw has the written line; it never says it is reading them.
    act(() => p.host.goTo("home"));
    await until(onOverview, "the overview again");
    const line = await newestLine();
    await line.write("WRITTEN AFTER THE READ AHEAD");
    await redraw();
    const seen: string[] = [];
    const watch = new MutationObserver(() => seen.push(host.textContent ?? ""));
    watch.observe(host, { childList: true, subtree: true, characterData: true });
    act(() => p.host.goTo("bank"));
    expect([onOverview(), p.screen, p.changes.waiting]).toEqual([true, "home", "bank"]);
    await until(() => !!host.querySelector(".acct-bank"), "the bank screen");
    expect(bankText()).toContain("WRITTEN AFTER THE READ AHEAD");
    expect(bankText()).not.toBe(before);
    expect(seen.some((t) => t.includes("Reading the statement lines"))).toBe(false);
    watch.disconnect();
    expect(p.changes.waiting).toBe("");

    // A write the page hasn't heard of yet at the press: the kept lines show, and are read again once it has.
    // (The press's own read is kept: nothing moved since, so the overview reads nothing ahead.)
    act(() => p.host.goTo("home"));
    await until(onOverview, "the overview once more");
    const n = bankReads();
    await line.write("WRITTEN UNHEARD");
    act(() => p.host.goTo("bank"));
    expect([p.changes.waiting, bankReads()]).toEqual(["", n]);
    expect(bankText()).toContain("WRITTEN AFTER THE READ AHEAD");
    await redraw();
    await until(() => bankText().includes("WRITTEN UNHEARD"), "the unheard write on Bank");
    reads.mockRestore();
  });
});
