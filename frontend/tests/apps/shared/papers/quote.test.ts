// A quote's figures, options, discount line, the notice of quotes still out, templates and a save that picks up where it stopped.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  appendRows: vi.fn(async (_req: { id: string; rows: string[][] }) => null as unknown),
  nextKey: vi.fn(async () => "X"),
  quoteTemplatesGet: vi.fn(async () => "" as unknown),
  quoteTemplatesSet: vi.fn(async (_json: string) => null),
}));
vi.mock("../../../../src/api", () => ({ api }));

import { centsText } from "../../../../src/money/cents";
import {
  discountLine,
  optionFigures,
  outNotice,
  withoutOption,
  writtenRate,
  type QOption,
} from "../../../../src/apps/shared/papers/quoteFigures";
import {
  checkQuote,
  saveFailure,
  writeQuote,
  type Progress,
  type QuoteSave,
} from "../../../../src/apps/shared/papers/quoteSave";
import {
  changeQuoteTemplates,
  keepQuoteTemplate,
  readQuoteTemplates,
  templateOf,
} from "../../../../src/apps/shared/papers/quoteTemplates";
import type { DatasetInfo } from "../../../../src/base/table";

const line = (price: string, more: Record<string, string> = {}) => ({ quantity: "1", unit_price: price, ...more });
const figs = (o: QOption, rate = "8", deposit = "") => {
  const f = optionFigures(o, rate, deposit);
  return [f.subtotal, f.less, f.tax, f.total, f.deposit].map(centsText);
};

describe("quote figures", () => {
  it.each([
    [
      "10% off 500.00 at 8",
      { label: "A", lines: [line("500.00")], discount: { value: "10%", reason: "" } },
      "8",
      "",
      ["500.00", "50.00", "36.00", "486.00", "0.00"],
    ],
    [
      "900 off is held at the subtotal",
      { label: "A", lines: [line("500.00")], discount: { value: "900", reason: "" } },
      "8",
      "",
      ["500.00", "500.00", "0.00", "0.00", "0.00"],
    ],
    [
      "a 40% deposit",
      { label: "A", lines: [line("500.00")], discount: { value: "10%", reason: "" } },
      "8",
      "40%",
      ["500.00", "50.00", "36.00", "486.00", "194.40"],
    ],
    [
      "the deposit leaves the optional lines out",
      { label: "A", lines: [line("1000.00"), line("200.00", { offer: "Optional" })] },
      "8%",
      "50%",
      ["1200.00", "0.00", "96.00", "1296.00", "540.00"],
    ],
    [
      "no rate is no tax, an amount deposit as it is",
      { label: "A", lines: [line("100"), line("0"), line("-5")] },
      "n/a",
      "$25",
      ["100.00", "0.00", "0.00", "100.00", "25.00"],
    ],
  ])("%s", (_, o, rate, deposit, want) => expect(figs(o as QOption, rate, deposit)).toEqual(want));

  it.each([
    ["a whole rate", "70.32", "949.32", "8"],
    ["a fractional rate", "72.52", "951.52", "8.25"],
    ["a rate past two places", "73.75", "1073.75", "7.375"],
    ["written without tax", "0.00", "879.00", "0"],
    ["no figures to read", "", "", null],
  ])("a revision keeps the rate it was written at: %s", (_, tax, total, want) => {
    expect(writtenRate(tax, total)).toBe(want);
    // Whatever rate comes back gives the same tax on the same lines.
    if (want !== null && Number(tax) > 0)
      expect(figs({ label: "A", lines: [line((Number(total) - Number(tax)).toFixed(2))] }, want)[2]).toBe(tax);
  });

  it("saves a discount as a line of minus the amount, named by its reason or its percentage", () => {
    expect(discountLine({ value: "10%", reason: "" }, 5000n)).toEqual({
      unit_price: "-50.00",
      quantity: "1",
      details: "Discount 10%",
      offer: "Included",
    });
    expect(discountLine({ value: "25", reason: "Repeat customer" }, 2500n).details).toBe("Repeat customer");
  });

  it("relabels the options after one is removed", () => {
    const o = ["Option A", "Option B", "Option C"].map((label) => ({ label, lines: [line(label)] }));
    expect(withoutOption(o, 1).map((x) => [x.label, x.lines[0]!.unit_price])).toEqual([
      ["Option A", "Option A"],
      ["Option B", "Option C"],
    ]);
  });

  it("names the quotes still out", () => {
    const q = [
      { key: "Q-1", title: "Patio", sent: "2026-05-02" },
      { key: "Q-2", title: "", sent: "" },
    ];
    expect(outNotice("Ann Lee", q, (d) => `on ${d}`)).toBe(
      "Ann Lee already has Q-1 (Patio) and Q-2 out — sent on 2026-05-02, no answer yet.",
    );
    expect(outNotice("", [q[1]!], String)).toBe("They already have Q-2 out — sent earlier, no answer yet.");
  });
});

const info = (id: string, name: string, cols: string[]) =>
  ({ id, name, columns: cols.map((c) => ({ name: c })) }) as unknown as DatasetInfo;
const QUOTES = info("q", "Estimates", [
  "est_no",
  "customer_id",
  "est_date",
  "valid_until",
  "title",
  "status",
  "subtotal",
  "tax",
  "total",
  "option_group",
  "option_label",
]);
const LINES = info("l", "Estimate lines", ["line_no", "est_no", "sku", "details", "offer", "quantity", "unit_price"]);
const save = (options: QOption[]): QuoteSave => ({
  table: QUOTES,
  defs: { customer_id: { table: "Estimates", column: "customer_id", required: true, label: "Customer" } },
  keyColumn: "est_no",
  roles: {
    customer: "customer_id",
    date: "est_date",
    validUntil: "valid_until",
    title: "title",
    state: "status",
    subtotal: "subtotal",
    tax: "tax",
    total: "total",
    optionGroup: "option_group",
    optionLabel: "option_label",
  },
  values: { est_no: "EST-1", customer_id: "C1" },
  options,
  rate: "8",
  itemize: { info: LINES, defs: {}, keyColumn: "line_no", via: "est_no" },
});

describe("saving a quote", () => {
  beforeEach(() => {
    api.appendRows.mockReset().mockResolvedValue(null);
    let n = 1;
    api.nextKey.mockReset().mockImplementation(async () => `K-${++n}`);
  });

  it("writes three options as three rows in one group, with the discount line", async () => {
    const opts: QOption[] = ["Option A", "Option B", "Option C"].map((label) => ({ label, lines: [line("500.00")] }));
    opts[0]!.discount = { value: "10%", reason: "" };
    const progress: Progress = { keys: [], written: [], rows: [] };
    expect(await writeQuote(save(opts), progress)).toBe("EST-1");
    const quotes = api.appendRows.mock.calls.filter(([r]) => r.id === "q").map(([r]) => r.rows[0]!);
    expect(quotes.map((r) => [r[0], r[5], r[8], r[9], r[10]])).toEqual([
      ["EST-1", "Draft", "486.00", "EST-1", "Option A"],
      ["K-4", "Draft", "540.00", "EST-1", "Option B"],
      ["K-6", "Draft", "540.00", "EST-1", "Option C"],
    ]);
    const lines = api.appendRows.mock.calls.filter(([r]) => r.id === "l").map(([r]) => r.rows[0]!);
    expect(lines[1]).toEqual(["K-3", "EST-1", "", "Discount 10%", "Included", "1", "-50.00"]);
  });

  it("after a failure part way, names what was written and writes only the rest under the keys drawn", async () => {
    const opts = ["Option A", "Option B"].map((label) => ({ label, lines: [line("100")] }));
    const progress: Progress = { keys: [], written: [], rows: [] };
    api.appendRows
      .mockResolvedValueOnce(null)
      .mockResolvedValueOnce(null)
      .mockResolvedValueOnce(null)
      .mockRejectedValueOnce(new Error("disk full"));
    await expect(writeQuote(save(opts), progress)).rejects.toThrow("disk full");
    expect(saveFailure("disk full", progress, true)).toBe(
      "disk full — check the quote before writing it again. EST-1 and K-3 are saved already; saving again writes only the rest.",
    );
    api.appendRows.mockClear();
    await writeQuote(save(opts), progress);
    const again = api.appendRows.mock.calls.map(([r]) => [r.id, r.rows[0]![0], r.rows[0]![1]]);
    expect(again).toEqual([["l", "K-5", "K-3"]]);
  });

  it("names the option whose check failed", () => {
    const s = save([
      { label: "Option A", lines: [line("1")] },
      { label: "Option B", lines: [line("1")] },
    ]);
    expect(checkQuote({ ...s, values: { est_no: "EST-1" } })).toEqual({
      at: 0,
      problem: "Option A: Still needed: Customer.",
    });
    expect(checkQuote(s)).toBeNull();
  });
});

describe("quote templates", () => {
  it("reads a bare list or the object, drops templates without options, and names the blank ones Untitled", () => {
    const t = readQuoteTemplates(
      JSON.stringify([
        { id: "a", name: " ", options: [{ label: "A", lines: [{ quantity: 2, details: "x" }] }] },
        { id: "b", name: "B", options: [] },
      ]),
    );
    expect(t).toEqual([
      {
        id: "a",
        name: "Untitled",
        title: "",
        note: "",
        deposit: "",
        terms: "",
        options: [{ label: "A", lines: [{ quantity: "", details: "x" }] }],
      },
    ]);
    expect(readQuoteTemplates("{oops")).toEqual([]);
    expect(readQuoteTemplates(JSON.stringify({ templates: [{ name: "T", options: [{ lines: [] }] }] }))[0]!.id).toMatch(
      /^qt-[0-9a-z]+-[0-9a-z]{5}$/,
    );
  });
  it("keeps a template's lines without the quote's own columns, replacing one of the same name", async () => {
    const t = templateOf({
      name: "Survey",
      title: "",
      note: "",
      deposit: "50%",
      terms: "",
      drop: ["est_no", "line_no"],
      options: [
        { label: "A", lines: [{ est_no: "E1", line_no: "L1", details: "Look", quantity: "" }, { quantity: " " }] },
      ],
    });
    expect(t.options[0]!.lines).toEqual([{ details: "Look" }]);
    api.quoteTemplatesGet.mockResolvedValueOnce(
      JSON.stringify({
        templates: [
          { id: "old", name: "Survey", options: [{ lines: [{}] }] },
          { id: "keep", name: "Other", options: [{ lines: [{}] }] },
        ],
      }),
    );
    const list = await changeQuoteTemplates(keepQuoteTemplate(t));
    expect(list.map((x) => x.name)).toEqual(["Other", "Survey"]);
    expect(JSON.parse(api.quoteTemplatesSet.mock.calls.at(-1)![0]).templates).toHaveLength(2);
  });
});
