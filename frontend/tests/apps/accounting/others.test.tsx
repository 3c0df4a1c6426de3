// Accounting's overview on a real workspace lists what the payroll and taxes apps leave for the books.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import type { Host } from "../../../src/apps/frame/catalogue";
import { AccountingApp } from "../../../src/apps/accounting/AccountingApp";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import { appEntries } from "../../../src/main/apps";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const TODAY = "2026-03-15";
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");

async function sees(text: string) {
  for (let i = 0; i < 3000; i++) {
    if (host.textContent?.includes(text)) return;
    await flush();
    await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
  }
  throw new Error(`never saw “${text}”; the page says: ${host.textContent?.slice(0, 900)}`);
}

function mount(t: DatasetInfo[], opened: string[]) {
  const h: Host = {
    tables: t,
    close: () => undefined,
    changed: () => undefined,
    say: () => undefined,
    openTable: () => undefined,
    openPlugin: (app, at) => void opened.push(`${app}/${at}`),
    goTo: () => undefined,
  };
  return act(async () => root.render(createElement(AccountingApp, { host: h, screen: "home" })));
}

describe.skipIf(!KELVRA_CALL)("accounting beside payroll and taxes", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("lists the approved pay run as waiting for the books, and its button opens Payroll's runs", async () => {
    await setUpAccounting({ tables: await tables(), withExamples: false, today: TODAY });
    // Payroll reached as the page reaches it, through its catalogue entry; its example run approved by hand.
    const payroll = await appEntries().find((e) => e.id === "payroll")!.setUp!();
    await payroll(await tables(), true, TODAY);
    const runs = (await tables()).find((t) => t.name === "Pay runs")!;
    const page = await ws.call("query_page", { req: { id: runs.id, offset: 0, limit: 10 } });
    expect(page.rids).toHaveLength(1);
    await ws.call("set_cells", {
      req: { id: runs.id, edits: [[page.rids[0], runs.columns.findIndex((c) => c.name === "state"), "Approved"]] },
    });
    const opened: string[] = [];
    await mount(await tables(), opened);
    await sees("1 pay run approved but not in the books");
    const post = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Post it"));
    expect(post).toBeTruthy();
    await act(async () => void post!.click());
    expect(opened).toEqual(["payroll/runs"]);
  });

  it("lists a recorded tax filing not yet paid over, and its button opens Taxes", async () => {
    await setUpAccounting({ tables: await tables(), withExamples: false, today: TODAY });
    const taxes = await appEntries().find((e) => e.id === "taxes")!.setUp!();
    await taxes(await tables(), false, TODAY);
    const filings = (await tables()).find((t) => t.name === "Tax filings")!;
    const row = (v: Record<string, string>) => filings.columns.map((c) => v[c.name] ?? "");
    await ws.call("append_rows", {
      req: {
        id: filings.id,
        rows: [
          row({ filing_no: "FIL-1", amount: "128.00" }),
          row({ filing_no: "FIL-2", amount: "50.00", posted_as: "JE-9" }),
        ],
      },
    });
    const opened: string[] = [];
    await mount(await tables(), opened);
    await sees("1 tax filing recorded but not paid over");
    const pay = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Pay it"));
    await act(async () => void pay!.click());
    expect(opened).toEqual(["taxes/filed"]);
  });
});
