// Sales' screens on a real workspace: the start screen, the Overview of the example pipeline, and long lanes and lists drawn a window at a time.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { SalesApp } from "../../../src/apps/sales/SalesApp";
import { WINDOW } from "../../../src/apps/sales/pieces";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];
let goTo: (screen: string) => void = () => undefined;
const heard = new Map<string, (e: { payload: unknown }) => void>();
let reread: () => Promise<void> = async () => undefined;

const Harness = appHarness(SalesApp, {
  ws: () => ws,
  said,
  first: "home",
  expose: (s, set) => ((goTo = s), (reread = async () => set(await ws.call("list_datasets")))),
});
const { until, sees } = pageWaits(() => host);
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const click = async (label: string) => {
  await until(() => !!button(label), `the button “${label}”`);
  await act(async () => void button(label)!.click());
};

describe.skipIf(!KELVRA_CALL)("the sales screens", () => {
  beforeEach(() => {
    ws = serve();
    // Events from other windows reach the page here, as the shell would deliver them.
    (window as unknown as { __KELVRA__: { listen: unknown } }).__KELVRA__.listen = (
      event: string,
      fn: (e: { payload: unknown }) => void,
    ) => (heard.set(event, fn), () => undefined);
    said.length = 0;
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 4, 14, 9, 30));
  });
  afterEach(async () => {
    vi.useRealTimers();
    await ws.stop();
  });

  it("sets up with the example pipeline, then draws long lanes and lists a window at a time while counting them all", async () => {
    await act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets") })));
    await sees("No sales here yet");
    await click("Set up with an example pipeline");
    await sees("36,100.00 open across 5 deals. 4,200.00 is likely to close this month.");
    expect(said).toEqual(["Sales is ready."]);
    expect(host.textContent).toContain(" Won and likely together are 101% of May 2026’s target.");
    expect(host.querySelector(".sales-figure.bad")?.textContent).toContain("1step overdue");
    expect(host.textContent).toContain("1 next step overdue");

    // Another window changes a value: no row count moves, its event alone brings the new figure.
    const dealsNow = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Deals")!;
    const page = await ws.call("query_page", { req: { id: dealsNow.id, offset: 0, limit: 50 } });
    const at = (page.rows as string[][]).findIndex((r) => r[0] === "DEAL-0004");
    await ws.call("set_cells", {
      req: {
        id: dealsNow.id,
        edits: [{ rid: page.rids[at], col: dealsNow.columns.findIndex((c) => c.name === "value"), value: "3200.00" }],
      },
    });
    await act(async () => heard.get("qy:changed")?.({ payload: { from: "w-other", ids: null, ws: null } }));
    await sees("37,100.00 open across 5 deals.");

    const deals = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Deals")!;
    const col = (v: Record<string, string>) => deals.columns.map((c) => v[c.name] ?? "");
    const rows = Array.from({ length: 150 }, (_, i) =>
      col({ deal_no: `BULK-${i + 1}`, title: `Bulk ${i + 1}`, customer_id: "CUST-0001", stage: "New", value: "10.00" }),
    );
    await ws.call("append_rows", { req: { id: deals.id, rows } });
    await act(reread);
    await act(async () => goTo("pipeline"));
    await sees("155 open deals, 38,600.00.");
    const lane = host.querySelector('[data-lane="New"]')!;
    expect(lane.textContent).toContain("152 · 8,300.00");
    expect(lane.querySelectorAll(".sales-deal-card").length).toBe(WINDOW);

    await act(async () => goTo("deals"));
    await sees("155 deals, 38,600.00.");
    expect(host.querySelectorAll(".sales-rows > li").length).toBe(WINDOW);
  });
});
