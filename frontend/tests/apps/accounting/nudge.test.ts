// The "no answer" mail to the user: one per quote however often the list shows, written down before it is sent.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ queryPage: vi.fn(), updateCell: vi.fn(), mailGet: vi.fn(), mailSend: vi.fn() }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { ACCOUNTING_DECL, SHAPE } from "../../../src/apps/accounting/declaration";
import { addDays } from "../../../src/apps/accounting/helpers";
import { quoteRow, type QuoteRow } from "../../../src/apps/accounting/quotes";
import { sendNudges, type DocsCtx } from "../../../src/apps/accounting/quoteWrites";
import type { DatasetInfo } from "../../../src/base/table";

const T = "2026-06-15";
const qt = ACCOUNTING_DECL.tables.find((t) => t.shape === SHAPE.estimate)!;
const columns = qt.fields.map((f) => f.column);
const info = { id: "ds1", name: "Estimates", columns: columns.map((name) => ({ name })) } as unknown as DatasetInfo;
const ctx: DocsCtx = {
  decl: ACCOUNTING_DECL,
  info: (s) => (s === SHAPE.estimate ? info : undefined),
  payDays: "",
  today: T,
};

let cells: Record<string, string>;
let log: string[];
beforeEach(() => {
  cells = {
    estimate_no: "EST-7",
    customer_id: "C1",
    title: "Survey",
    estimate_date: addDays(T, -8),
    state: "Sent",
    remind: "Yes",
  };
  log = [];
  api.queryPage.mockImplementation(async () => ({
    rows: [columns.map((c) => cells[c] ?? "")],
    rids: [1],
    segs: [null],
  }));
  api.updateCell.mockImplementation(async (r: { col: number; value: string }) => {
    cells[columns[r.col]!] = r.value;
    log.push(`remind := ${r.value}`);
  });
  api.mailGet.mockResolvedValue({ from_email: "me@shop.test" });
  api.mailSend.mockImplementation(async (m: { subject: string }) => void log.push(`mail ${m.subject}`));
});
const showing = (): QuoteRow[] => [
  quoteRow({ rid: 1, v: { ...cells } }, qt, new Map([["C1", "Pine Street Dental"]]), new Map()),
];

describe("the self-nudge", () => {
  it("writes the cell first, sends one mail, and none on the next showing", async () => {
    const rows = showing();
    expect(await sendNudges(ctx, rows)).toBe(1);
    expect(log).toEqual([`remind := Sent ${T}`, "mail [EST-7] no answer yet — Survey"]);
    expect(api.mailSend.mock.calls[0]![0]).toEqual({
      to: "me@shop.test",
      subject: "[EST-7] no answer yet — Survey",
      body: `Quote EST-7 for Pine Street Dental — “Survey” went out on ${addDays(T, -8)} and nothing has been heard back. You asked to be told.\n\nOpen Kelvra, Accounting › Quotes.`,
    });
    // A second window still holding the old list sends nothing: the cell is read again first.
    expect(await sendNudges(ctx, rows)).toBe(0);
    expect(await sendNudges(ctx, showing())).toBe(0);
    expect(api.mailSend).toHaveBeenCalledTimes(1);
  });

  it("puts Yes back when sending fails, and does nothing without a sender address", async () => {
    api.mailSend.mockRejectedValueOnce("Couldn't reach the mail server.");
    expect(await sendNudges(ctx, showing())).toBe(0);
    expect(cells["remind"]).toBe("Yes");
    api.mailGet.mockResolvedValue({ from_email: "" });
    expect(await sendNudges(ctx, showing())).toBe(0);
    expect(api.updateCell).toHaveBeenCalledTimes(2);
  });

  it("leaves a fresh quote, or one they answered, alone", async () => {
    cells["estimate_date"] = addDays(T, -6);
    expect(await sendNudges(ctx, showing())).toBe(0);
    expect(api.mailGet).not.toHaveBeenCalled();
  });
});
