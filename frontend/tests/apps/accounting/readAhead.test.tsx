// Reads kept ahead of a press: handed over only while no table they read has moved, on a fake bridge and on a real workspace.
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
import { grouped, today } from "../../../src/apps/accounting/helpers";
import { KeptRead, versionsOf } from "../../../src/apps/accounting/readAhead";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import { forgetReadAhead } from "../../../src/apps/accounting/useTab";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

const table = (id: string, version?: number) =>
  ({
    id,
    name: id,
    columns: [],
    rows: 0,
    segments: [],
    kind: "data",
    ...(version !== undefined ? { version } : {}),
  }) as DatasetInfo;

describe("a read kept ahead", () => {
  let native: DatasetInfo[] = [];
  let asked = 0;
  beforeEach(() => {
    asked = 0;
    (window as unknown as { __KELVRA__: unknown }).__KELVRA__ = {
      label: "main",
      invoke: async (cmd: string) => (cmd === "list_datasets" ? (asked++, native) : null),
      listen: () => () => undefined,
      emit: async () => undefined,
    };
  });
  afterEach(() => void delete (window as unknown as { __KELVRA__?: unknown }).__KELVRA__);

  it("is handed over only while the page's list and the native side both have the versions it was read at", async () => {
    const cases: { what: string; page: DatasetInfo[]; now: DatasetInfo[]; kept: boolean; asks: number }[] = [
      {
        what: "nothing moved",
        page: [table("a", 3), table("b", 7)],
        now: [table("a", 3), table("b", 7)],
        kept: true,
        asks: 1,
      },
      {
        what: "the page's list moved",
        page: [table("a", 4), table("b", 7)],
        now: [table("a", 4), table("b", 7)],
        kept: false,
        asks: 0,
      },
      {
        what: "a write the page hasn't heard of",
        page: [table("a", 3), table("b", 7)],
        now: [table("a", 3), table("b", 9)],
        kept: false,
        asks: 1,
      },
      { what: "a table gone", page: [table("a", 3), table("b", 7)], now: [table("a", 3)], kept: false, asks: 1 },
    ];
    for (const c of cases) {
      const k = new KeptRead<string>();
      let reads = 0;
      k.ahead("tab", versionsOf([table("a", 3), table("b", 7)], ["a", "b"]), async () => `read ${++reads}`);
      native = c.now;
      asked = 0;
      expect([c.what, await k.take("tab", versionsOf(c.page, ["a", "b"])), asked]).toEqual([
        c.what,
        c.kept ? "read 1" : null,
        c.asks,
      ]);
      expect(reads).toBe(1);
    }
  });

  it("keeps nothing it can't check, a read that failed, or a read for another key", async () => {
    expect(versionsOf([table("a", 3), table("b")], ["a", "b"])).toBeNull();
    expect(versionsOf([table("a", 0)], ["a"])).toBeNull();
    expect(versionsOf([table("a", 3)], ["a", "c"])).toBeNull();
    const k = new KeptRead<string>();
    expect(k.ahead("tab", null, async () => "x")).toBeNull();
    native = [table("a", 3)];
    const v = versionsOf(native, ["a"]);
    void k.ahead("tab", v, () => Promise.reject(new Error("no")))?.catch(() => undefined);
    expect(await k.take("tab", v)).toBeNull();
    expect(k.holds("tab", v)).toBe(false);
    void k.ahead("tab", v, async () => "x");
    expect(await k.take("other", v)).toBeNull();
    // The same key and versions again: the kept read, not a second one.
    let again = 0;
    void k.ahead("tab", v, async () => String(++again));
    expect([again, await k.take("tab", v)]).toEqual([0, "x"]);
  });
});

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const { until } = pageWaits(() => host);

const entry: AppEntry = { ...ACCOUNTING, load: async () => AccountingApp };
let p!: ReturnType<typeof usePlugins>;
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

describe.skipIf(!KELVRA_CALL)("the invoices read ahead on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
    forgetReadAhead();
    URL.createObjectURL ??= () => "blob:paper";
    URL.revokeObjectURL ??= () => undefined;
  });
  afterEach(async () => ws.stop());

  it("draws the kept list at a press, and reads again when the invoices were written after it was read", async () => {
    await setUpAccounting({ tables: await ws.call("list_datasets"), withExamples: true, today: today() });
    const tables = (await ws.call("list_datasets")) as DatasetInfo[];
    const inv = tables.find((t) => t.name === "Invoices")!;
    const newest = (from: number) =>
      ws.sent
        .slice(from)
        .filter(
          (s) =>
            s.cmd === "query_page" &&
            (s.args as { req: { id: string; sort_dir?: string } }).req.id === inv.id &&
            (s.args as { req: { sort_dir?: string } }).req.sort_dir === "desc",
        ).length;
    act(() => root.render(createElement(Main, { tables })));
    act(() => p.openPlugin("accounting", "ledger"));
    await until(() => !!host.querySelector(".acct-rail"), "the ledger");
    // Read while the ledger is up, without a press.
    await until(() => newest(0) === 1, "the invoices read ahead");
    const onList = () => !!host.querySelector(".acct-doclist .acct-docrow");

    let from = ws.sent.length;
    act(() => p.openPlugin("accounting", "cycle/invoices"));
    await until(onList, "the invoices");
    // The press asked only whether the tables moved: the list is the kept one.
    expect([newest(from), ws.sent.slice(from).some((s) => s.cmd === "list_datasets")]).toEqual([0, true]);
    const kicker = () => host.querySelector(".acct-doclist .acct-head .muted")?.textContent ?? "";
    const before = Number(/(\d+) in all/.exec(kicker())![1]);

    act(() => p.host.goTo("ledger"));
    await until(() => !!host.querySelector(".acct-rail"), "the ledger again");
    // Written behind the page's back: its table list still has the old version.
    const row = inv.columns.map(
      (c) =>
        ({
          invoice_no: "INV-7777",
          customer_id: "CUST-0001",
          invoice_date: today(),
          due_date: today(),
          status: "Open",
          subtotal: "12.00",
        })[c.name] ?? "",
    );
    await ws.call("append_rows", { req: { id: inv.id, rows: [row] } });
    from = ws.sent.length;
    act(() => p.openPlugin("accounting", "cycle/invoices"));
    // Its figures are worked out by a refresh that may come after the read: it is looked for under All.
    await until(() => onList() && kicker().includes(`${before + 1} in all`), "the new invoice counted");
    act(() =>
      [...host.querySelectorAll<HTMLButtonElement>("[role=tab]")]
        .find((b) => b.textContent?.startsWith("All"))!
        .click(),
    );
    expect(host.querySelector(".acct-docrow[data-key='INV-7777']")).not.toBeNull();
    expect(newest(from)).toBe(1);
  });

  it("draws figures a refresh changed in the open tab, though no row came or went", async () => {
    await setUpAccounting({ tables: await ws.call("list_datasets"), withExamples: true, today: today() });
    const listed = async () => (await ws.call("list_datasets")) as DatasetInfo[];
    const tables = await listed();
    const inv = tables.find((t) => t.name === "Invoices")!;
    const items = tables.find((t) => t.name === "Invoice items")!;
    act(() => root.render(createElement(Main, { tables })));
    act(() => p.openPlugin("accounting", "cycle/invoices"));
    await until(() => !!host.querySelector(".acct-doclist .acct-docrow"), "the invoices");
    act(() =>
      [...host.querySelectorAll<HTMLButtonElement>("[role=tab]")]
        .find((b) => b.textContent?.startsWith("All"))!
        .click(),
    );
    const col = (t: DatasetInfo, name: string) => t.columns.findIndex((c) => c.name === name);
    const page = async (t: DatasetInfo) =>
      (await ws.call("query_page", { req: { id: t.id, offset: 0, limit: 500 } })) as {
        rows: string[][];
        rids: number[];
      };
    // A line of an invoice the list shows, made bigger: only the invoice's figures change, refilled by the refresh.
    const lines = await page(items);
    const at = lines.rows.findIndex(
      (r) => !!host.querySelector(`.acct-docrow[data-key='${r[col(items, "invoice_no")]}']`),
    );
    const key = lines.rows[at]![col(items, "invoice_no")]!;
    const money = () =>
      host.querySelector(`.acct-docrow[data-key='${key}'] .acct-docmoney`)?.firstChild?.textContent ?? "";
    const was = money();
    await ws.call("set_cells", {
      req: {
        id: items.id,
        edits: [
          {
            rid: lines.rids[at],
            col: col(items, "quantity"),
            value: String(Number(lines.rows[at]![col(items, "quantity")]) + 5),
          },
        ],
      },
    });
    await ws.call("lookups_refresh_dependents", { changedTable: items.name });
    const now = await listed();
    expect(now.find((t) => t.id === inv.id)!.rows).toBe(inv.rows);
    const invoices = await page(inv);
    const total = invoices.rows.find((r) => r[col(inv, "invoice_no")] === key)![col(inv, "total")]!;
    const drawn = grouped(BigInt(Math.round(Number(total) * 100)));
    expect(drawn).not.toBe(was);
    // The page hears of the change as the app's table list does.
    act(() => root.render(createElement(Main, { tables: now })));
    await until(() => money() === drawn, `${key}'s new total`);
  });
});
