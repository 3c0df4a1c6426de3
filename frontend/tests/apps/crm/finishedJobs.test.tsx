// Jobs finished in Hourloom and not invoiced yet: the card's wordings, and the card on the invoices board of a real workspace.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, fakeBlobUrls, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { finishedHead, jobText, jobUnit, tickedJobs, tickedText } from "../../../src/apps/crm/finishedCard";
import type { CustomerJobs, JobLine } from "../../../src/apps/crm/timeclock/finishedJobs";
import { loadState, saveState } from "../../../src/apps/shared/timeclock";
import { todayIso } from "../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../src/base/table";

const line = (job: string, price: string | null, more: Partial<JobLine> = {}): JobLine => ({
  job,
  title: `Job ${job}`,
  date: "2026-07-14",
  sku: price ? "GUTTER" : "",
  name: price ? "Gutter clean" : "",
  unit: price ? "visit" : "",
  price,
  why: price ? "" : "No service on the ticket, so no price: give it one, or add it to the draft by hand",
  ...more,
});
const group = (lines: JobLine[], total: string): CustomerJobs => ({
  customer: "C-1",
  name: "Birch Dental",
  lines,
  total,
});

describe("the finished jobs card's wordings", () => {
  const g = group([line("T-1", "45.00"), line("T-2", "1200.50", { date: "" }), line("T-3", null)], "1245.50");
  it.each<[string, CustomerJobs[], string]>([
    ["priced and priceless", [g], "3 jobs · 1,245.50 at your prices · 1 can’t be invoiced yet"],
    ["one priced job", [group([line("T-1", "45.00")], "45.00")], "1 job · 45.00 at your prices"],
    [
      "over customers",
      [g, { ...group([line("T-9", "5.00")], "5.00"), customer: "C-2" }],
      "4 jobs · 1,250.50 at your prices · 1 can’t be invoiced yet",
    ],
  ])("heads %s", (_, groups, want) => expect(finishedHead(groups)).toBe(want));

  it("names each job with its date, ticket and product or why it has no price, and one unit or a dash", () => {
    expect(g.lines.map((l) => [jobText(l), jobUnit(l)])).toEqual([
      ["Job T-1 · 2026-07-14 · T-1 · Gutter clean", "1 visit"],
      ["Job T-2 · T-2 · Gutter clean", "1 visit"],
      [
        "Job T-3 · 2026-07-14 · T-3 · No service on the ticket, so no price: give it one, or add it to the draft by hand",
        "—",
      ],
    ]);
  });

  it.each<[string, CustomerJobs, string[], string, string[]]>([
    ["all ticked", g, [], "2 jobs ticked · 1,245.50", ["T-1", "T-2"]],
    ["one unticked", g, ["T-2"], "1 job ticked · 45.00", ["T-1"]],
    ["a priceless one can't be ticked", g, ["T-1", "T-2"], "0 jobs ticked · 0.00", []],
    ["nothing priced", group([line("T-3", null)], "0.00"), [], "nothing with a price yet", []],
  ])("counts a customer's ticked jobs: %s", (_, gr, off, want, jobs) => {
    expect(tickedText(gr, new Set(off))).toBe(want);
    expect(tickedJobs(gr, new Set(off))).toEqual(jobs);
  });
});

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];
const Harness = appHarness(CrmApp, { ws: () => ws, said, marked: true });
const { until, sees } = pageWaits(() => host, 1500, said);
const TITLE = "Finished in Hourloom, not invoiced yet";
const card = () => host.querySelector(`[aria-label="${TITLE}"]`);
const button = (label: string) =>
  [...(card()?.querySelectorAll("button") ?? [])].find((b) => b.textContent?.trim() === label && !b.disabled);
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
async function linkState(shared: boolean) {
  const s = await loadState();
  s["workShared"] = shared;
  s["work"] = {
    "T-1": { id: "hw-1", st: "done", date: "2026-07-14", n: 1 },
    "T-2": { id: "hw-2", st: "done", date: "2026-07-15", n: 1 },
    "T-3": { id: "hw-3", st: "done", n: 1 },
    "T-4": { id: "hw-4", st: "scheduled", n: 1 },
  };
  await saveState(s);
}

describe.skipIf(!KELVRA_CALL)("the finished jobs card on the invoices board", () => {
  beforeEach(async () => {
    ws = serve();
    fakeBlobUrls();
    said.length = 0;
    localStorage.clear();
    await setUpCrm({ tables: await tables(), withExamples: false, today: todayIso() });
    await add("Customers", [{ customer_id: "C-1", account_name: "Birch Dental", status: "Active" }]);
    await add("Products", [
      { sku: "GUTTER", product_name: "Gutter clean", unit_price: "45", unit: "visit", active: "Yes" },
    ]);
    await add("Tickets", [
      { ticket_no: "T-1", customer_id: "C-1", subject: "Gutters", status: "Open", queue: "Field", service: "GUTTER" },
      { ticket_no: "T-2", customer_id: "C-1", subject: "Fence", status: "Open", queue: "Field" },
      { ticket_no: "T-3", customer_id: "C-1", subject: "Roof", status: "Open", queue: "Field", service: "GUTTER" },
      { ticket_no: "T-4", customer_id: "C-1", subject: "Later", status: "Open", queue: "Field", service: "GUTTER" },
    ]);
  });
  afterEach(async () => ws.stop());

  it("lists the done jobs, leaves unticked ones for the next draft, and is hidden while work isn't shared", async () => {
    await linkState(false);
    await act(async () => root.render(createElement(Harness, { start: await tables(), first: "core.invoice" })));
    await sees("Owed to you");
    expect(card()).toBeNull();

    await linkState(true);
    await until(() => !!card(), "the card");
    expect(card()!.textContent).toContain("3 jobs · 90.00 at your prices · 1 can’t be invoiced yet");
    expect(card()!.textContent).toContain("Skipped jobs never appear here.");
    const boxes = () => [...card()!.querySelectorAll<HTMLInputElement>("input[type=checkbox]")];
    expect(boxes().map((b) => [b.checked, b.disabled])).toEqual([
      [true, false],
      [false, true],
      [true, false],
    ]);
    // Roof stays off this draft; Gutters goes on it.
    await act(async () => void boxes()[2]!.click());
    await until(() => card()!.textContent!.includes("1 job ticked · 45.00"), "one ticked");
    await act(async () => void button("Draft an invoice")!.click());
    await until(() => said.some((t) => t.startsWith("Drafted ")), "the draft said");
    const inv = (await rows("Invoices"))[0]!;
    expect(said).toContain(
      `Drafted ${inv["invoice_no"]} for Birch Dental. Check it, then issue it as usual; nothing is sent until you do.`,
    );
    expect((await rows("Invoice items")).map((i) => i["description"])).toEqual(["Gutters · 2026-07-14 (T-1)"]);
    await sees("Their reference / PO");
    // Back on the board, drafted jobs have left the card; the unticked and the priceless ones stay for the next.
    await act(async () =>
      root.render(createElement(Harness, { key: "again", start: await tables(), first: "core.invoice" })),
    );
    await until(
      () => !!card() && card()!.textContent!.includes("2 jobs · 45.00 at your prices"),
      "the card read again",
    );
    expect(card()!.textContent).not.toContain("Gutters");
  });
});
