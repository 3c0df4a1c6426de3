// The year-end folder's general ledger over stand-in commands: written natively from the path, never cut short.
import { beforeEach, describe, expect, it, vi } from "vitest";

const written = new Map<string, string>();
let cut: string[] = [];
// The old page-built path: an account read short, as the native read reports it.
const cutDetail = () => [
  {
    account: "1000",
    name: "Bank",
    kind: "Asset",
    opening: 0,
    closing: 300,
    truncated: cut.length ? 5 : 0,
    rows: [{ date: "2025-01-02", entry: "JE1", memo: "m", source: "", debit: 300, credit: 0, running: 300 }],
  },
];
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, cmd: string) =>
        (...args: unknown[]) => {
          if (cmd === "writeTextFile") written.set(String(args[0]), String(args[1]));
          if (cmd === "ledgerDetailCsv") {
            if (!cut.length) written.set(String(args[4]), "(written natively)");
            return Promise.resolve({ rows: cut.length ? 0 : 1, cut });
          }
          if (cmd === "ledgerDetail") return Promise.resolve(cutDetail());
          if (cmd === "ledgerReport") return Promise.resolve({ accounts: [], amended: [], unposted: 0 });
          if (cmd === "workspaceList") return Promise.resolve([{ name: "Books", current: true }]);
          return Promise.resolve(null);
        },
    },
  ),
  seriesStarts: new Map(),
}));

import { writeYearEnd } from "../../../src/apps/taxes/folder";
import type { Books } from "../../../src/apps/taxes/read";

const books = {
  bindings: {},
  tables: [],
  byName: () => null,
  byShape: () => null,
  ledger: {},
  chart: {},
} as unknown as Books;
const names = () => [...written.keys()].map((p) => p.slice("/out/".length)).sort();

describe("the year-end folder's general ledger", () => {
  beforeEach(() => {
    written.clear();
    cut = [];
  });

  it.each([
    [[] as string[], "Wrote 5 files to /out.", true],
    [
      ["1000 Bank"],
      "Wrote 4 files to /out. Not written: 4-general-ledger_2025.csv — 1000 Bank has more than 100,000 postings in 2025, and a ledger missing some would pass for the whole one. Export it from Accounting's general-ledger report instead, part of the year at a time if need be.",
      false,
    ],
    [
      ["1000 Bank", "4000 Sales"],
      /^Wrote 4 files to \/out\. Not written: 4-general-ledger_2025\.csv — 1000 Bank, 4000 Sales have more than 100,000 /,
      false,
    ],
  ])("with cut accounts %j says what it wrote", async (accounts, said, ledger) => {
    cut = accounts;
    const msg = await writeYearEnd(books, 2025, "accrual", async () => "/out");
    if (typeof said === "string") expect(msg).toBe(said);
    else expect(msg).toMatch(said);
    expect(names().includes("4-general-ledger_2025.csv")).toBe(ledger);
    // The read-me lists only what is in the folder.
    const readme = written.get("/out/0-read-me_2025.csv")!;
    expect(readme.includes("4-general-ledger_2025.csv")).toBe(ledger);
    expect(names()).toEqual(
      [
        "0-read-me_2025.csv",
        "1-profit-and-loss-by-return-line-accrual_2025.csv",
        "2-profit-and-loss-accrual_2025.csv",
        "3-balance-sheet_as-at-2025-12-31.csv",
        ...(ledger ? ["4-general-ledger_2025.csv"] : []),
      ].sort(),
    );
  });

  it("never sends the ledger's text from the page", async () => {
    await writeYearEnd(books, 2025, "accrual", async () => "/out/");
    expect([...written.values()].some((t) => t.includes("Date,Entry,Account"))).toBe(false);
    expect(written.get("/out/4-general-ledger_2025.csv")).toBe("(written natively)");
  });
});
