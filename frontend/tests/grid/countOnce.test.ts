// The search's count of a table and the grid's own count of the same view are asked once.
import { describe, expect, it, vi } from "vitest";
import { countOnce } from "../../src/grid/countOnce";

describe("counting once", () => {
  it("joins the same question while it is out, and asks again once it is answered", async () => {
    const answers: ((n: number) => void)[] = [];
    const api = { countRows: vi.fn(() => new Promise<unknown>((r) => void answers.push(r))) };
    // The search sends only the text; the grid sends its whole view with nothing else set.
    const a = countOnce(api, { id: "ds1", filter: "ali" });
    const b = countOnce(api, { id: "ds1", filter: "ali", conds: [], diffs_only: false, group: null });
    const other = countOnce(api, { id: "ds1", filter: "alic" });
    expect(api.countRows).toHaveBeenCalledTimes(2);
    expect(api.countRows.mock.calls[0]).toEqual([
      { id: "ds1", filter: "ali", conds: [], diffs_only: false, group: null },
    ]);
    answers[0]!(7);
    answers[1]!(3);
    await expect(other).resolves.toBe(3);
    await expect(b).resolves.toBe(7);
    await a;
    void countOnce(api, { id: "ds1", filter: "ali" });
    expect(api.countRows).toHaveBeenCalledTimes(3);
    // A blank filter is no filter.
    void countOnce(api, { id: "ds2", filter: "  " });
    expect(api.countRows.mock.calls[3]).toEqual([
      { id: "ds2", filter: null, conds: [], diffs_only: false, group: null },
    ]);
  });
});
