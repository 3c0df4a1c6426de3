// The record helpers' rules: checks before a new record, line diffs keeping references, invoice edit modes, times.
import { describe, expect, it } from "vitest";
import type { FieldDef } from "../../../src/fields/kinds";
import {
  checkNewRecord,
  keepReference,
  linesDiff,
  linesChanged,
  type ItemizeSpec,
  type Line,
} from "../../../src/apps/frame/records";
import { invoiceEditMode, invoiceEditRefusal, type InvoiceFacts } from "../../../src/apps/frame/invoiceRules";
import { addDays } from "../../../src/base/dates";
import { relativeTime } from "../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../src/base/table";

const def = (column: string, more: Partial<FieldDef> = {}): FieldDef => ({ table: "T", column, kind: "text", ...more });
const defs = {
  id: def("id", { order: 0 }),
  account_name: def("account_name", { required: true, label: "Account name", order: 1 }),
  city_name: def("city_name", { required: true, order: 2 }),
  hidden: def("hidden", { required: true, on_form: false }),
};
const lineInfo = {
  id: "l",
  name: "Lines",
  columns: ["no", "inv", "sku", "description", "qty"].map((name) => ({ name, type: "text", tag: "" })),
  rows: 0,
  segments: [],
  kind: "data",
} as DatasetInfo;
const itemize: ItemizeSpec = {
  info: lineInfo,
  defs: {
    no: def("no"),
    inv: def("inv", { required: true }),
    sku: def("sku", { kind: "link", required: true, label: "Product" }),
    qty: def("qty", { required: true, label: "Quantity" }),
  },
  keyColumn: "no",
  via: "inv",
  prefill: { sku: [{ from: "price", into: "price" }] },
};

describe("checking a new record", () => {
  it.each([
    [{ id: "C1" }, {}, "Still needed: Account name, city name."],
    [{ id: "C1", account_name: "A" }, {}, "Still needed: city name."],
    [{ id: "C1", account_name: "A" }, { city_name: "x" }, ""],
    [{ account_name: "A", city_name: "B" }, {}, "This needs an identifier — without one nothing can point at it."],
  ])("values %j fixed %j → “%s”", (values, fixed, want) => {
    expect(checkNewRecord({ defs, values, fixed, keyColumn: "id" })).toBe(want);
  });

  it("needs every line with content to have its required fields, words standing in for a product", () => {
    const base = { defs, values: { id: "C1", account_name: "A", city_name: "B" }, keyColumn: "id", itemize };
    expect(
      checkNewRecord({
        ...base,
        lines: [
          { sku: "", description: "Visit", qty: "1" },
          { sku: "", description: "", qty: "" },
        ],
      }),
    ).toBe("");
    expect(
      checkNewRecord({
        ...base,
        lines: [
          { sku: "", description: "", qty: "", no: "" },
          { sku: "", description: " ", qty: "2" },
        ],
      }),
    ).toBe("Every line needs Product. Remove any you didn't mean to add.");
    expect(checkNewRecord({ ...base, lines: [{ description: "x" }] })).toBe(
      "Every line needs Quantity. Remove any you didn't mean to add.",
    );
  });
});

describe("line diffs", () => {
  it.each([
    ["Visit (T-104)", "Repair visit", "Repair visit (T-104)"],
    ["Visit (T-104)", "", "Visit (T-104)"],
    ["Visit (T-104)", "Other (T-104)", "Other (T-104)"],
    ["Visit", "Repair", "Repair"],
    ["Visit (T 104)", "Repair", "Repair"],
  ])("“%s” edited to “%s” is saved as “%s”", (before, after, want) => {
    expect(keepReference(before, after)).toBe(want);
  });

  it("updates changed cells of kept lines, adds new lines with content, removes the missing", () => {
    const before: Line[] = [
      { __rid: "1", sku: "A", qty: "1", description: "x" },
      { __rid: "2", sku: "B", qty: "2", description: "" },
    ];
    const lines: Line[] = [
      { __rid: "1", sku: "A", qty: "3", description: "x" },
      { sku: "C", qty: "1" },
      { sku: "", qty: " " },
    ];
    expect(linesDiff(before, lines, ["sku", "qty", "description"])).toEqual({
      update: [{ rid: 1, column: "qty", value: "3" }],
      add: [{ sku: "C", qty: "1" }],
      remove: [2],
    });
    expect(linesChanged(before, before, ["sku"])).toBe(false);
    expect(linesChanged(before, before, ["sku"], "a", "b")).toBe(true);
  });
});

const facts = (more: Partial<InvoiceFacts> = {}): InvoiceFacts => ({
  stage: "Open",
  posted: "",
  canRepost: true,
  closedThrough: "",
  date: "2026-03-10",
  cardTaken: false,
  paidCents: 0n,
  sent: "",
  ...more,
});

describe("invoice edit modes", () => {
  it.each([
    [facts({ stage: "VOID" }), "draft", "lock", "A void invoice stays as it was. Raise a new one instead.", ""],
    [
      facts({ posted: "JE-7", canRepost: false }),
      "posted",
      "lock",
      "This invoice is in the books as JE-7. Edit it in Accounting, where saving re-posts it.",
      "",
    ],
    [
      facts({ posted: "JE-7", closedThrough: "2026-03-31" }),
      "posted",
      "lock",
      "The books are closed through 2026-03-31, and this invoice is dated 2026-03-10. Raise a credit note instead.",
      "",
    ],
    [facts({ cardTaken: true }), "card", "lock", "", "This matches money already taken by card"],
    [
      facts({ posted: "JE-7", paidCents: 123456n }),
      "posted",
      "warn",
      "",
      "Both stay on the record. 1,234.56 has already been paid on it, so the total can't go below that.",
    ],
    [
      facts({ paidCents: 5000n }),
      "paid",
      "warn",
      "",
      "50.00 has already been paid on it, so the total can't go below that. To give money back, raise a credit note.",
    ],
    [facts({ sent: "2026-03-11" }), "sent", "warn", "", "The customer already has this invoice."],
    [facts(), "draft", "info", "", ""],
  ])("%# gives %s (%s)", (f, mode, tone, refuse, say) => {
    const m = invoiceEditMode(f);
    expect([m.mode, m.tone, m.refuse]).toEqual([mode, tone, refuse]);
    expect(m.say.includes(say)).toBe(true);
  });

  it("names the save button by mode", () => {
    expect(invoiceEditMode(facts({ cardTaken: true })).save).toBe("Save note and dates");
    expect(invoiceEditMode(facts({ posted: "JE-1" })).save).toBe("Save and re-post");
    expect(invoiceEditMode(facts()).save).toBe("Save changes");
  });

  it.each([
    [
      facts({ stage: "void" }),
      { moneyChanged: false, totalCents: 0n, date: "2026-03-10" },
      "A void invoice stays as it was. Raise a new one instead.",
    ],
    [
      facts({ cardTaken: true }),
      { moneyChanged: true, totalCents: 0n, date: "2026-03-10" },
      "Its lines and amounts match money already taken by card, so they can't change. Put them back, or refund it in Hourloom.",
    ],
    [
      facts({ paidCents: 10000n }),
      { moneyChanged: true, totalCents: 9999n, date: "2026-03-10" },
      "100.00 has already been paid on this, so the total can't go below it. To give money back, raise a credit note.",
    ],
    [
      facts({ posted: "JE-1", closedThrough: "2026-02-28", date: "2026-03-10" }),
      { moneyChanged: false, totalCents: 0n, date: "2026-02-01" },
      "The books are closed through 2026-02-28, so it can't be re-dated to 2026-02-01.",
    ],
    [facts({ cardTaken: true }), { moneyChanged: false, totalCents: 0n, date: "2026-03-12" }, ""],
  ])("refusal %#", (f, e, want) => {
    expect(invoiceEditRefusal(f, invoiceEditMode(f), e)).toBe(want);
  });
});

describe("dates and times", () => {
  const now = Date.parse("2026-05-10T12:00:00");
  it.each([
    ["2026-05-10T11:59:30", "just now"],
    ["2026-05-10T11:55:00", "5 min ago"],
    ["2026-05-10T11:00:00", "1 hour ago"],
    ["2026-05-09T10:00:00", "1 day ago"],
    ["2026-05-01T12:00:00", "9 days ago"],
    ["2026-01-01T12:00:00", "2026-01-01"],
    ["soon", ""],
  ])("%s → %s", (t, want) => expect(relativeTime(t, now)).toBe(want));

  it("adds days in the local calendar", () => {
    expect(addDays("2026-02-27", 2)).toBe("2026-03-01");
    expect(addDays("2026-02-30", 1)).toBe("");
    expect(addDays("nope", 1)).toBe("");
  });
});
