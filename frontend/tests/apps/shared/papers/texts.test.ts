// What goes out with a paper, the suggested tax rate, reminders, history sentences, tiers and record kinds.
import { describe, expect, it } from "vitest";
import type { AuditEntry } from "../../../../src/audit/audit";
import { historyEvents, whatItDid } from "../../../../src/apps/shared/papers/history";
import { recordKind } from "../../../../src/apps/shared/papers/recordKind";
import { agoWords, reminderMail, reminderRefusal } from "../../../../src/apps/shared/papers/reminder";
import { canSendTo, mailBody, mailSubject, sentCopyText } from "../../../../src/apps/shared/papers/sending";
import { suggestRate } from "../../../../src/apps/shared/papers/taxRate";
import { dayWords, tierColor, tierOf } from "../../../../src/apps/shared/papers/tiers";
import { inBrowser, isMac } from "../../../../src/apps/shared/papers/print";

describe("sending", () => {
  const biz = { name: "Acme", currency: "$", note: "" };
  it("names the business in the subject, when it has a name", () => {
    expect(mailSubject(biz, "invoice", "INV-1")).toBe("Acme — Invoice INV-1");
    expect(mailSubject({}, "quote", "Q-1")).toBe("Quote Q-1");
  });
  it("writes the standard body, or the caller's message, under the typed line", () => {
    expect(
      mailBody({ business: biz, noun: "invoice", number: "INV-1", total: "436.04", due: "2026-07-01", line: "" }),
    ).toBe("Hello,\n\nPlease find invoice INV-1 for $436.04, due July 1, 2026.\n\nThank you.\n\nAcme");
    expect(
      mailBody({
        business: { ...biz, note: "Cheers" },
        noun: "invoice",
        number: "INV-1",
        total: "5",
        due: "",
        line: " Hi Bob ",
        message: "Here it is.",
      }),
    ).toBe("Hi Bob\n\nHere it is.");
  });
  it.each([
    ["bob", false],
    ["bob@", false],
    ["@x", false],
    ["bob@example.test", true],
  ])("%s can take it: %s", (to, ok) => expect(canSendTo(to)).toBe(ok));
  it.each([
    [
      "filed in the chosen folder",
      "Sent",
      "",
      "With the PDF attached. A copy is in Sent. The invoice now says when it went.",
    ],
    [
      "no folder chosen",
      "",
      "",
      "With the PDF attached. No Sent folder is chosen, so no copy was filed. The invoice now says when it went.",
    ],
    // The failure has its own line; the sentence claims no copy.
    ["the filing failed", "Sent", "the folder is full", "With the PDF attached. The invoice now says when it went."],
  ])("says where the copy went only when it went there: %s", (_, folder, filing, want) => {
    expect(sentCopyText({ noun: "invoice", names: "", folder, filing })).toBe(want);
  });
  it("sends a Mac to the browser", () => {
    expect(isMac("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe(true);
    expect(isMac("Mozilla/5.0 (X11; Linux x86_64)")).toBe(false);
    expect(inBrowser("invoice", "INV-1")).toBe("Invoice INV-1 is open in your browser — print it from there.");
  });
});

describe("suggested tax rate", () => {
  const rates = [
    { state: "TX", place: "Austin, TX", rate: "8", effective: "", active: "Yes" },
    { state: "tx", place: "Austin, TX", rate: "8.25", effective: "2021-10-01", active: "Yes" },
    { state: "TX", place: "Austin, TX", rate: "9", effective: "2022-01-01", active: "No" },
    { state: "TX", place: "Austin, TX", rate: "9.5", effective: "2099-01-01", active: "Yes" },
  ];
  it.each([
    ["Texas", rates, "8.25", "8.25% — your own rate for Austin, TX, in effect since 2021-10-01."],
    ["TX", [], "6.25", "6.25% — the statewide rate for Texas."],
    ["OR", rates, "0", "Oregon has no state sales tax."],
    ["ct", [], "6.35", "6.35% — the statewide rate for Connecticut."],
  ])("a customer in %s", (state, rs, rate, note) =>
    expect(suggestRate(state, rs, "2026-06-15")).toEqual({ rate, note }),
  );
  it("says nothing for a place not on the list", () => expect(suggestRate("Ontario", [], "2026-06-15")).toBeNull());
});

describe("reminders", () => {
  it.each([
    [1, "yesterday"],
    [5, "5 days ago"],
    [14, "2 weeks ago"],
    [60, "2 months ago"],
    [365, "over a year ago"],
  ])("%i days late reads %s", (d, want) => expect(agoWords(d)).toBe(want));
  it("refuses with nothing outstanding or no address", () => {
    expect(reminderRefusal({ outstandingCents: 0n, email: "a@b" })).toBe("Nothing is outstanding on this one.");
    expect(reminderRefusal({ outstandingCents: 5n, email: " " })).toContain("no email address");
    expect(reminderRefusal({ outstandingCents: 5n, email: "a@b" })).toBe("");
  });
  it("writes the part-paid, late reminder", () => {
    const m = reminderMail({
      business: { name: "Acme", pay_details: "Bank 1234" },
      number: "INV-1",
      customer: "Bob",
      total: "$100.00",
      outstanding: "$40.00",
      partPaid: true,
      due: "May 1, 2026",
      daysLate: 14,
    });
    expect(m.subject).toBe("Acme — Invoice INV-1");
    expect(m.body).toBe(
      "Hello Bob,\n\nInvoice INV-1 came to $100.00, and $40.00 of it is still outstanding. It was due on May 1, 2026, which was 2 weeks ago.\n\nIf it's already on its way, please ignore this — and if there's a problem with it, tell me and I'll sort it out.\n\nBank 1234\n\nThank you.\nAcme",
    );
  });
});

const entry = (
  rid: number,
  ts: number,
  changes: [string, string, string][],
  more: Partial<AuditEntry> = {},
): AuditEntry =>
  ({
    rid,
    ts,
    action: "edit",
    detail: "",
    changes: changes.map(([col, before, after]) => ({ col, before, after })),
    changed_total: changes.length,
    ...more,
  }) as AuditEntry;

describe("history", () => {
  it("turns a row's changes into sentences, four per entry, newest first", () => {
    const e = historyEvents(
      [
        entry(7, 100, [
          ["a", "", "1"],
          ["b", "2", ""],
          ["c", "3", "4"],
          ["posted_as", "", "JE-9"],
          ["d", "", "x"],
        ]),
        entry(7, 200, [
          ["posted_as", "JE-9", ""],
          ["sent_on", "", "2026-06-01"],
        ]),
        entry(8, 300, [["a", "", "1"]]),
        entry(7, 50, [], { action: "Row added", detail: "by import" }),
      ],
      7,
      (c) => c.toUpperCase(),
      { posted: "posted_as", sent: "sent_on" },
    );
    expect(e.map((x) => x.text)).toEqual([
      "Taken out of the books (was JE-9)",
      "Sent to the customer",
      "A set to 1",
      "B cleared (was 2)",
      "C changed from 3 to 4",
      "Posted to the books as JE-9",
      "and 1 more changes",
      "Row added — by import",
    ]);
  });
  it("splits what a payment did from what others did", () => {
    expect(
      whatItDid({ total: 10000n, paid: 6000n, credited: 1000n, outstanding: null, mine: 4000n, word: "paid by this" }),
    ).toEqual({ others: 3000n, othersWord: "paid and credited besides", owed: 3000n });
    expect(
      whatItDid({ total: 10000n, paid: 12000n, credited: 0n, outstanding: null, mine: 12000n, word: "paid by this" })
        .owed,
    ).toBe(0n);
  });
});

describe("tiers and kinds", () => {
  it("finds tiers by name and colours a value by the field first", () => {
    expect(tierOf(" priority ")?.color).toBe("#e5484d");
    expect([0, 1, 3].map(dayWords)).toEqual(["same day", "1 day", "3 days"]);
    expect(tierColor("basic", { Basic: "#000" })).toBe("#000");
    expect(tierColor("Standard")).toBe("#3b6ef5");
  });
  it("names a table's record kind by its binding", () => {
    const b = {
      Invoices: { app: "a", role: "r", shape: "core.invoice" },
      Pay: { app: "a", role: "r", shape: "acct.payment" },
      X: { app: "a", role: "r" },
    };
    expect(["Invoices", "Pay", "X", "Nope"].map((t) => recordKind(b, t))).toEqual(["invoice", "payment", "", ""]);
  });
});
