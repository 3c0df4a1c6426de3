// Heads by letterhead, the side column, and the quote papers' strip, cover and glance table.
import { describe, expect, it } from "vitest";

import { renderDocument } from "../../../../src/apps/shared/render/render";
import type { Block, Business, Layout, Row } from "../../../../src/apps/shared/render/types";
import { parsePage, textOf } from "./pagetext";

const business: Partial<Business> = {
  name: "Okafor Paint",
  address: "2 Lane\nTown",
  email: "hi@okafor.test",
  phone: "555-0100",
  tax_name: "",
  tax_number: "GB123",
  currency: "$",
};
const page = parsePage;
const text = textOf;
const layout = (more: Partial<Layout> = {}): Layout => ({
  title: "Quote",
  reference: "no",
  taxRegistration: true,
  meta: [{ label: "Valid until", field: "validUntil" }],
  stamp: { field: "status", loud: ["void"] },
  body: [],
  ...more,
});

describe("heads", () => {
  it.each([
    [
      "classic",
      ".head",
      "Okafor Paint 2 Lane Town hi@okafor.test 555-0100 Tax no. GB123 Quote Q-1 Valid until October 1, 2026 VOID",
    ],
    [
      "banner",
      ".head-banner",
      "Okafor Paint Quote Q-1 Valid until October 1, 2026 VOID 2 Lane Town hi@okafor.test 555-0100 Tax no. GB123",
    ],
    ["centered", ".masthead", "Okafor Paint 2 Lane, Town · hi@okafor.test · 555-0100 Tax no. GB123"],
    ["Formal ", ".masthead", "Okafor Paint 2 Lane, Town  ·  hi@okafor.test  ·  555-0100 Tax no. GB123"],
    ["sidebar", ".rail", "Okafor Paint 2 Lane Town hi@okafor.test 555-0100 Tax no. GB123"],
  ])("%s prints the business and the title where it belongs", (letterhead, part, want) => {
    const doc = page(
      renderDocument(layout(), {
        record: { no: "Q-1", validUntil: "2026-10-01", status: "Void" },
        business: { ...business, letterhead },
        related: {},
      }),
    );
    const got = doc.querySelector(part)!;
    expect(letterhead.trim().toLowerCase() === "formal" ? got.textContent!.includes("  ·  ") : true).toBe(true);
    expect(text(got)).toBe(want.replace(/\s+/g, " "));
    expect(doc.querySelector(".sheet")!.className).toContain(`v-${letterhead.trim().toLowerCase()}`);
  });

  it("puts the business and the record's facts in a side column for the aside layout", () => {
    const doc = page(
      renderDocument(layout({ aside: true }), {
        record: { no: "Q-1", billTo: "Ann Lee\n1 Road", validUntil: "2026-10-01" },
        business,
        related: {},
      }),
    );
    expect(doc.querySelector(".sheet")!.className).toBe("sheet v-classic look-classic with-aside");
    expect(text(doc.querySelector("aside"))).toBe(
      "Okafor Paint From 2 Lane Town hi@okafor.test 555-0100 Tax no. GB123 For Ann Lee 1 Road Quote number Q-1 Valid until October 1, 2026",
    );
    expect(doc.querySelector("main .doc-title")?.textContent).toBe("Quote");
  });
});

describe("quote papers", () => {
  const offers: Block = { block: "offers", from: "lines", options: "options" };
  const options: Row[] = [
    { number: "1", label: "Option A", status: "", subtotal: "100", tax: "10", deposit: "25%" },
    { number: "2", label: "Option B", status: "", subtotal: "", tax: "", deposit: "" },
  ];
  const related: Record<string, Row[]> = {
    options,
    "lines:1": [
      { title: "Walls", quantity: "1", unitPrice: "100" },
      { title: "Ceiling", quantity: "1", unitPrice: "50", offer: "Optional", chosen: "No" },
    ],
    "lines:2": [{ title: "Walls", quantity: "1", unitPrice: "80" }],
  };
  const record = {
    no: "Q-7",
    billTo: "Ann Lee\n1 Road\nTown",
    status: "sent",
    title: "Repainting",
    note: "Thanks for asking.",
    date: "2026-09-16",
    validUntil: "2026-10-16",
    revises: "Q-6",
    deposit: "25%",
  };
  const render = (layout: string) =>
    page(
      renderDocument(
        { title: "Quote", reference: "no", body: [offers, { block: "text", field: "note" }] },
        { record, business, related },
        { layout },
      ),
    );

  it("prints the letterhead strip with the first option's total as offered", () => {
    const doc = render("letterhead");
    expect(text(doc.querySelector(".strip"))).toBe(
      "Prepared for Ann Lee 1 Road · Town Option A, as offered $110.00 2 options below",
    );
    expect(text(doc.querySelector(".accept"))).toBe(
      "To accept Reply to this email naming the option, or sign below. Only the option you choose is invoiced. A deposit of $27.50 (25%) secures the dates and is payable before work begins; the balance is invoiced when the work is done. Questions — reply, or call 555-0100. Accepted on behalf of Ann Lee Signature Option Date",
    );
    // The introduction prints once, as the introduction.
    expect(doc.body.textContent!.split("Thanks for asking.").length - 1).toBe(1);
    expect(text(doc.body)).toContain(
      "Choose the option that suits you and let us know — only the one you choose is invoiced.",
    );
  });

  it("prints the cover with what each option holds at a glance", () => {
    const doc = render("cover");
    expect(text(doc.querySelector(".cover-l"))).toBe(
      "Quote · September 16, 2026 · valid until October 16, 2026 Repainting Prepared for Ann Lee 1 Road · Town",
    );
    expect(text(doc.querySelector(".cover-r"))).toContain("Quote number Q-7 Revises Q-6");
    const rows = [...doc.querySelectorAll(".glance tr")].map((r) => text(r));
    expect(rows).toEqual([
      "Option A 1 Option B 2",
      "Walls ✓ ✓",
      "Ceiling ☐ —",
      "Total, including tax $110.00 $80.00",
      "Deposit before work begins, 25% $27.50 —",
    ]);
  });
});
