// The whole set without a payments table, and the reminder's refusals, over stand-in commands.
import { beforeEach, describe, expect, it, vi } from "vitest";

const written: string[] = [];
const contents: string[] = [];
let cut: string[] = [];
let email = "";
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, cmd: string) =>
        (...args: unknown[]) => {
          if (cmd === "writeTextFile") {
            written.push(String(args[0]));
            contents.push(String(args[1]));
          }
          // The ledger's file is written natively from the path alone; a cut account writes none.
          if (cmd === "ledgerDetailCsv") {
            if (!cut.length) written.push(String(args[4]));
            return Promise.resolve({ rows: cut.length ? 0 : 3, cut });
          }
          if (cmd === "ledgerReport")
            return Promise.resolve({
              accounts: [
                { account: "1000", name: "Bank", kind: "Asset", debit: 100, credit: 0, balance: 100, parent: "" },
              ],
              amended: [],
              unposted: 0,
            });
          if (cmd === "ledgerDetail") return Promise.resolve([]);
          return Promise.resolve(null);
        },
    },
  ),
  seriesStarts: new Map(),
}));
vi.mock("../../../src/apps/shared/papers/invoice", async (real) => ({
  ...(await real<object>()),
  invoiceDocument: () => Promise.resolve({ record: { dueDate: "2026-03-01" }, business: {}, related: {}, email }),
}));

import type { Books } from "../../../src/apps/accounting/books";
import { draftReminder, wholeSetSentence, writeWholeSet } from "../../../src/apps/accounting/reportFiles";
import type { AgedRow } from "../../../src/apps/accounting/reports";

const books = {
  ledger: {},
  chart: {},
  ar: null,
  ap: null,
  books: "Books",
  bindings: {},
  business: { name: "Acme" },
  decl: { tables: [] },
} as unknown as Books;
const whole = (basis: string) =>
  writeWholeSet({
    books,
    tables: [],
    folder: "/out/",
    from: "2026-03-01",
    to: "2026-03-31",
    basis,
    names: { ar: new Map(), ap: new Map() },
  });
const set = async (basis: string) => (await whole(basis)).files;

describe("the whole set", () => {
  beforeEach(() => {
    written.length = 0;
    contents.length = 0;
    cut = [];
  });

  it("writes six files on the accrual basis when there is nothing to age", async () => {
    const files = await set("accrual");
    expect(files).toHaveLength(6);
    expect(written).toEqual(files.map((f) => `/out/${f}`));
    expect(files.at(-1)).toBe("0-read-me_2026-03-01_to_2026-03-31.csv");
  });

  it("has the ledger written natively, never as text from the page", async () => {
    const all = await whole("accrual");
    expect(all.files).toContain("5-general-ledger_2026-03-01_to_2026-03-31.csv");
    expect(contents.some((c) => c.includes("Date,Entry,Account"))).toBe(false);
    expect(wholeSetSentence("/out", all)).toBe("Wrote 6 files to /out.");
  });

  it.each([
    [["1000 Bank"], "1000 Bank has"],
    [["1000 Bank", "4000 Sales"], "1000 Bank, 4000 Sales have"],
  ])("leaves the ledger out when accounts are cut (%#), and says which file and why", async (accounts, who) => {
    cut = accounts;
    const fewer = await whole("accrual");
    expect(fewer.files).toHaveLength(5);
    expect(fewer.files.some((f) => f.startsWith("5-general-ledger"))).toBe(false);
    expect(written).toEqual(fewer.files.map((f) => `/out/${f}`));
    // The read-me names only what is in the folder.
    expect(contents.at(-1)).not.toContain("5-general-ledger");
    expect(wholeSetSentence("/out", fewer)).toBe(
      `Wrote 5 files to /out. Not written: 5-general-ledger_2026-03-01_to_2026-03-31.csv — ${who} more postings than one file can hold, and a ledger missing some would pass for the whole one. Export it from the general-ledger report with narrower dates, in parts.`,
    );
  });

  it("refuses the cash basis without a payments table, before writing anything", async () => {
    await expect(set("cash")).rejects.toThrow("A cash basis needs a payments table, and this workspace has none.");
    expect(written).toEqual([]);
  });
});

describe("a payment reminder", () => {
  const row: AgedRow = {
    document: "INV-2",
    party: "C",
    date: "2026-02-01",
    total: 48600,
    paid: 0,
    credited: 5400,
    outstanding: 43200,
    days: 58,
    bucket: "30",
  };
  it.each([
    [
      row,
      "",
      "This customer's record has no email address, so there's nowhere to send it. Add one and it'll be offered here.",
    ],
    [{ ...row, outstanding: 0 }, "a@b.test", "Nothing is outstanding on this one."],
  ])("is refused (%#)", async (r, mail, said) => {
    email = mail;
    expect(await draftReminder(books, [], r, "Pine Street Dental", "2026-03-29")).toBe(said);
  });

  it("is written to the customer, part paid and late by the report's date", async () => {
    email = "office@pinestreet.test";
    const d = await draftReminder(books, [], row, "Pine Street Dental", "2026-03-29");
    if (typeof d === "string") throw new Error(d);
    expect([d.to, d.subject]).toEqual(["office@pinestreet.test", "Acme — Invoice INV-2"]);
    expect(d.body).toContain(
      "Invoice INV-2 came to 486.00, and 432.00 of it is still outstanding. It was due on 2026-03-01, which was 4 weeks ago.",
    );
  });
});
