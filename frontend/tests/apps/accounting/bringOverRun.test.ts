// Replacing a starting chart: checked again at the press, and put back when the new chart can't be written.
import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: { cmd: string; args: unknown[] }[] = [];
let appendFails = 0;
let entriesRows = 0;
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, cmd: string) =>
        (...args: unknown[]) => {
          calls.push({ cmd, args });
          if (cmd === "bindingsGet") return Promise.resolve({});
          if (cmd === "listDatasets")
            return Promise.resolve([
              {
                id: "a",
                name: "Accounts",
                kind: "data",
                rows: 2,
                columns: ["account_no", "account_name", "account_type", "normal_side", "parent_account", "active"].map(
                  (name) => ({ name }),
                ),
              },
              { id: "e", name: "Journal entries", kind: "data", rows: entriesRows, columns: [] },
            ]);
          if (cmd === "queryPage")
            return Promise.resolve({
              rows: [
                ["1000", "Bank", "Asset", "Debit", "", "Yes"],
                ["3000", "Capital", "Equity", "Credit", "", "Yes"],
              ],
              rids: [7, 8],
              segs: [null, null],
            });
          if (cmd === "appendRows" && appendFails > 0) {
            appendFails--;
            return Promise.reject(new Error("The table refused the rows."));
          }
          return Promise.resolve(null);
        },
    },
  ),
  seriesStarts: new Map(),
}));
vi.mock("../../../src/apps/frame/setup", () => ({
  setUpApp: () => Promise.resolve({ made: [], added: [], skipped: [] }),
}));

import type { ChartAccount } from "../../../src/apps/accounting/bringOver";
import { bringBooksOver } from "../../../src/apps/accounting/bringOverRun";

const chart: ChartAccount[] = [{ name: "Checking", qbType: "Bank", kind: "Asset", number: "1000" }];
const run = (mayReplace: boolean) =>
  bringBooksOver({
    chart,
    customers: null,
    vendors: null,
    placement: null,
    each: 0n,
    start: "",
    equity: "",
    mayReplace,
  });
const appended = () => calls.filter((c) => c.cmd === "appendRows").map((c) => (c.args[0] as { rows: string[][] }).rows);

describe("replacing the starting chart", () => {
  beforeEach(() => {
    calls.length = 0;
    appendFails = 0;
    entriesRows = 0;
  });

  it("writes the new chart in place of the old one", async () => {
    expect(await run(true)).toMatch(/^Brought over: 1 accounts in place of the starting chart\./);
    expect(calls.find((c) => c.cmd === "deleteRows")!.args).toEqual(["a", [7, 8]]);
    expect(appended()).toEqual([[["1000", "Checking", "Asset", "Debit", "", "Yes"]]]);
  });

  it("appends the deleted rows back when the new ones fail, and says the failure", async () => {
    appendFails = 1;
    await expect(run(true)).rejects.toThrow("The table refused the rows.");
    expect(appended()[1]).toEqual([
      ["1000", "Bank", "Asset", "Debit", "", "Yes"],
      ["3000", "Capital", "Equity", "Credit", "", "Yes"],
    ]);
  });

  it("says so when the old chart can't be put back either", async () => {
    appendFails = 2;
    await expect(run(true)).rejects.toThrow(
      "The table refused the rows. The starting chart couldn't be put back either: The table refused the rows.",
    );
  });

  it.each([
    [false, 0],
    [true, 3],
  ])(
    "refuses when it may not replace (%s) or something was recorded since (%s entries), touching nothing",
    async (may, entries) => {
      entriesRows = entries;
      await expect(run(may)).rejects.toThrow("There's already a chart of accounts here, so nothing was brought over.");
      expect(calls.some((c) => ["deleteRows", "appendRows"].includes(c.cmd))).toBe(false);
    },
  );
});
