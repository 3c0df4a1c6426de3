// Sales records from Hourloom: the tax rate an invoice carries, a refund's tax share, a quote's deposit and wait.
import { describe, expect, it } from "vitest";
import { refundTax, taxRate } from "../../../../src/apps/accounting/timeclock/payments";
import { type Quote, type QuoteLine, depositCents, quoteWait } from "../../../../src/apps/accounting/timeclock/quotes";

describe("the tax rate on a card payment's invoice", () => {
  it.each([
    ["the payment's own rate when it gives the tax", 10000n, 800n, 8, "8"],
    ["a fraction that doesn't: the ratio to four places", 10000n, 800n, 0.08, "8"],
    ["no rate given", 4599n, 381n, null, "8.2844"],
    ["no tax", 5000n, 0n, undefined, "0"],
  ])("%s", (_, sub, tax, given, want) => expect(taxRate(sub, tax, given)).toBe(want));

  it("falls back to the unrounded ratio when four places don't give the tax", () => {
    const r = taxRate(300_000_000n, 1n, null);
    expect(Number(r)).toBeCloseTo((1 / 300_000_000) * 100, 12);
  });
});

describe("a refund's share of the tax", () => {
  it.each([
    ["half of 108.00 with 8.00 tax", 5400n, 800n, 10800n, 400n],
    ["all of it", 10800n, 800n, 10800n, 800n],
    ["no tax", 500n, 0n, 1000n, 0n],
    ["rounds half away from zero", 1n, 1n, 2n, 1n],
  ])("%s", (_, refund, tax, amount, want) => expect(refundTax(refund, tax, amount)).toBe(want));
});

const quote = (q: Partial<Quote>): Quote => ({
  key: "Q-1",
  rid: 1,
  customer: "C-1",
  state: "Sent",
  title: "",
  date: "2026-07-01",
  expires: "",
  group: "",
  label: "",
  deposit: "",
  terms: "",
  notes: "",
  subtotal: 0n,
  tax: 0n,
  toSign: true,
  lines: [],
  ...q,
});
const line = (price: string, more: Partial<QuoteLine> = {}): QuoteLine => ({
  rid: 1,
  section: "",
  sku: "S",
  details: "",
  quantity: "1",
  unit: "",
  price,
  optional: false,
  chosen: "",
  ...more,
});

describe("a quote's deposit", () => {
  it.each([
    [
      "a share of what was taken, taxed: a declined option left out",
      quote({
        deposit: "50%",
        subtotal: 100000n,
        tax: 8000n,
        lines: [line("1000"), line("200", { optional: true, chosen: "No" })],
      }),
      54000n,
    ],
    [
      "an option chosen counts",
      quote({
        deposit: "50%",
        subtotal: 120000n,
        tax: 9600n,
        lines: [line("1000"), line("200", { optional: true, chosen: "Yes" })],
      }),
      64800n,
    ],
    [
      "a discount line comes off, and the rate is of the discounted subtotal",
      quote({ deposit: "50%", subtotal: 50000n, tax: 3600n, lines: [line("500"), line("-50", { sku: "" })] }),
      24300n,
    ],
    ["an amount", quote({ deposit: "250.00 up front", subtotal: 100000n, tax: 8000n, lines: [line("1000")] }), 25000n],
    ["none", quote({ lines: [line("10")] }), 0n],
  ])("%s", (_, q, want) => expect(depositCents(q)).toBe(want));
});

describe("why a quote to sign waits", () => {
  const today = "2026-07-10";
  it.each([
    ["a draft", { state: "" }, true, "It's a draft — only a quote you've sent can be signed."],
    ["accepted already", { state: "Accepted" }, true, "It's accepted — only a quote you've sent can be signed."],
    ["its customer not shared", {}, false, "This customer isn't in Hourloom yet — share them first."],
    ["run out", { expires: "2026-07-01" }, true, "It ran out on 2026-07-01 — raise a new one, or change the date."],
    [
      "an option unanswered",
      { lines: [line("5"), line("1", { optional: true })] },
      true,
      "1 optional line nobody has answered — settle them here first.",
    ],
    ["no lines", { lines: [] }, true, "It has no lines."],
    ["ready", { lines: [line("5")] }, true, ""],
  ])("%s", (_, q, shared, want) => expect(quoteWait(quote({ lines: [line("5")], ...q }), shared, today)).toBe(want));
});
