// The helpers the CRM and accounting call: a job sent back goes again as its next visit; invoices that came from a card payment.
import { describe, expect, it } from "vitest";
import { cameFromCardPayment, jobKey, sendBack } from "../../../../src/apps/shared/timeclock/fieldHelpers";
import { readState } from "../../../../src/apps/shared/timeclock/state";

describe("sending a job back to the crew", () => {
  it("moves the visit to the past, forgets what was sent, and the next job is the ticket's second visit", () => {
    const s = readState(
      JSON.stringify({
        workShared: true,
        work: { "T-7": { st: "done", v: 3 } },
        workSent: { "T-7": { h: "x" } },
        workSaid: { "T-7": "ok" },
        workRefused: { "T-7": "no" },
      }),
    );
    expect(jobKey(s, "T-7")).toBe("T-7");
    expect(sendBack(s, "T-7", "Gutter clean")).toBe(
      "Gutter clean sent back to the crew: visit 2 goes to Hourloom on the next look.",
    );
    expect(s["work"]).toEqual({});
    expect(s["workSent"]).toEqual({});
    expect(s["workSaid"]).toEqual({});
    expect(s["workRefused"]).toEqual({});
    expect(s["workPast"]).toEqual({ "T-7": [{ st: "done", v: 3, n: 1 }] });
    expect(jobKey(s, "T-7")).toBe("T-7-2");
    sendBack(s, "T-7", "");
    expect(jobKey(s, "T-7")).toBe("T-7-3");
    expect(s.log[0]?.text).toBe("T-7 sent back to the crew: visit 3 goes to Hourloom on the next look.");
  });
});

describe("whether an invoice came from a card payment", () => {
  const s = readState(JSON.stringify({ payments: { p1: { invoice: "INV-9" } }, quoteDeposit: { "Q-1": "INV-12" } }));
  it.each([
    ["a card payment's invoice", "INV-9", true],
    ["a quote's deposit invoice", " INV-12 ", true],
    ["any other", "INV-10", false],
    ["blank", "", false],
  ])("%s", (_, inv, want) => expect(cameFromCardPayment(s, inv)).toBe(want));
});
