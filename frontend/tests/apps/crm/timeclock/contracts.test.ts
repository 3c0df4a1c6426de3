// A contract signed in Hourloom: its price, its note and its file name.
import { describe, expect, it } from "vitest";
import { contractPrice, signingNote } from "../../../../src/apps/crm/timeclock/contracts";
import { pdfName } from "../../../../src/apps/shared/timeclock";

describe("a signed contract", () => {
  it.each([
    ["a total", { amount: 480, amount_kind: "total", estimated_total: 480 }, { price: "", value: "480.00" }],
    [
      "a monthly amount",
      { amount: 40, amount_kind: "recurring", amount_label: "a month", estimated_total: 480 },
      { price: "40.00 a month", value: "480.00" },
    ],
    ["no amount", { estimated_total: 99.5 }, { price: "", value: "99.50" }],
  ])("priced from %s", (_, c, want) => expect(contractPrice(c)).toEqual(want));

  it.each([
    [
      { signed_via: "in_person", signer: { name: "Ann" }, document_hash: "abcdef0123456789" },
      "Signed in person by Ann · from Hourloom · fingerprint abcd ef01 … 6789",
    ],
    [{ signed_via: "link", document_hash: "short" }, "Signed from the emailed link · from Hourloom"],
    [{}, "Signed · from Hourloom"],
  ])("its signing note %#", (c, want) => expect(signingNote(c)).toBe(want));

  it.each([
    ["Spring service.pdf", "Spring service.pdf"],
    ['Roof: "A/B"...', "Roof A B.pdf"],
    ["Deal v2.PDF", "Deal v2.PDF"],
  ])("file %j", (name, want) => expect(pdfName(name)).toBe(want));
});
