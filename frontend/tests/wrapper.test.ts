// The command wrapper: batched change events, which ones a window takes, and the API object's commands.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../src/api/bridge", () => ({
  invoke: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(),
  currentLabel: vi.fn(() => "w-abc"),
}));

import * as bridge from "../src/api/bridge";
import { api } from "../src/api";
import { call, concernsMe, onChanged, resetWrapperForTests, setWindowWorkspace } from "../src/api/wrapper";

const invoke = vi.mocked(bridge.invoke);
const emit = vi.mocked(bridge.emit);

beforeEach(() => {
  vi.useFakeTimers();
  resetWrapperForTests();
  invoke.mockReset().mockResolvedValue({ ok: true });
  emit.mockReset().mockResolvedValue(undefined);
  vi.mocked(bridge.currentLabel).mockReturnValue("w-abc");
});
afterEach(() => vi.useRealTimers());

describe("change batch", () => {
  it("two writes within 150 ms make one event with both ids, then a later write starts another", async () => {
    setWindowWorkspace("ws2");
    await call("rename_table", { id: "ds1", name: "A" });
    await vi.advanceTimersByTimeAsync(100);
    await call("delete_column", { id: "ds2", col: 0 });
    await vi.advanceTimersByTimeAsync(49);
    expect(emit).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(emit).toHaveBeenCalledTimes(1);
    expect(emit).toHaveBeenCalledWith("qy:changed", { from: "w-abc", ids: ["ds1", "ds2"], ws: "ws2" });

    await call("rename_table", { id: "ds3", name: "B" });
    await vi.advanceTimersByTimeAsync(150);
    expect(emit).toHaveBeenCalledTimes(2);
    expect(emit.mock.calls[1]![1]).toEqual({ from: "w-abc", ids: ["ds3"], ws: "ws2" });
  });

  it.each([
    ["an id inside req", "update_cell", { req: { id: "ds1", rid: 1, col: 0, value: "x" } }],
    ["no id at all", "auth_logout", {}],
    ["an id that is not text", "lan_pair_decide", { id: 7, yes: true }],
  ])("%s makes the whole batch 'all tables'", async (_why, name, args) => {
    await call("rename_table", { id: "ds1", name: "A" });
    await call(name, args);
    await call("rename_table", { id: "ds2", name: "B" });
    await vi.advanceTimersByTimeAsync(150);
    expect(emit).toHaveBeenCalledTimes(1);
    expect(emit.mock.calls[0]![1]).toEqual({ from: "w-abc", ids: null, ws: null });
  });

  it("read-only and failed commands announce nothing", async () => {
    await call("query_page", { req: { id: "ds1" } });
    await call("copy_rows", { id: "ds1", rids: [1] });
    invoke.mockRejectedValueOnce(new Error("That table isn't open."));
    await expect(call("rename_table", { id: "ds1", name: "A" })).rejects.toThrow("That table isn't open.");
    await vi.advanceTimersByTimeAsync(1000);
    expect(emit).not.toHaveBeenCalled();
  });

  it("a failed emit is swallowed and the next batch still goes", async () => {
    emit.mockRejectedValueOnce(new Error("no shell"));
    await call("rename_table", { id: "ds1", name: "A" });
    await vi.advanceTimersByTimeAsync(150);
    await call("rename_table", { id: "ds2", name: "B" });
    await vi.advanceTimersByTimeAsync(150);
    expect(emit).toHaveBeenCalledTimes(2);
  });
});

describe("receive rule", () => {
  it.each([
    ["own label", { from: "w-abc", ids: ["ds1"], ws: "ws1" }, "ws1", false],
    ["other workspace", { from: "main", ids: ["ds1"], ws: "ws9" }, "ws1", false],
    ["same workspace", { from: "main", ids: ["ds1"], ws: "ws1" }, "ws1", true],
    ["no ws in the event", { from: "main", ids: null, ws: null }, "ws1", true],
    ["own workspace not known yet", { from: "main", ids: null, ws: "ws9" }, "", true],
  ])("%s", (_why, payload, mine, passes) => {
    setWindowWorkspace(mine);
    expect(concernsMe(payload)).toBe(passes);
  });

  it("passes ids, or null when absent, to the listener", () => {
    let deliver: (p: unknown) => void = () => {};
    vi.mocked(bridge.listen).mockImplementation((_e, fn) => ((deliver = fn), () => {}));
    const got: unknown[] = [];
    onChanged((ids) => got.push(ids));
    deliver({ from: "main", ids: ["ds4"] });
    deliver({ from: "main" });
    deliver({ from: "w-abc", ids: ["ds5"] });
    expect(got).toEqual([["ds4"], null]);
  });
});

describe("API object", () => {
  it("has every method of the table and calls the command with its keys and defaults", async () => {
    expect(Object.keys(api)).toHaveLength(353);
    const cases: [() => Promise<unknown>, string, unknown][] = [
      [() => api.authLogout(), "auth_logout", {}],
      [() => api.tabGroupMove("ds1", "grp1"), "tab_group_move", { table: "ds1", group: "grp1", at: null }],
      [
        () => api.merge("ds1", "ds2"),
        "merge_tables",
        { idA: "ds1", idB: "ds2", key: null, overwrite: false, addBOnly: true },
      ],
      [() => api.trim("ds1"), "trim_ws", { id: "ds1", col: null }],
      [() => api.resendVerify("a@b.c"), "auth_resend_verify", { email: "a@b.c" }],
      [() => api.revealPath("/x"), "inbox_reveal", { path: "/x" }],
      [
        () => api.queryPage({ id: "ds1", offset: 0, limit: 50 }),
        "query_page",
        {
          req: {
            id: "ds1",
            offset: 0,
            limit: 50,
            sort_col: null,
            sort_dir: null,
            filter: null,
            conds: [],
            diffs_only: false,
            group: null,
          },
        },
      ],
      [
        () => api.compareCounts({ id_a: "ds1", opts: { fuzzy: true } }),
        "compare_counts",
        {
          req: {
            mode: "reconcile",
            id_a: "ds1",
            id_b: null,
            key_a: null,
            key_b: null,
            col_x: null,
            col_y: null,
            ref_col: null,
            group_col: null,
            agg_col: null,
            agg_fn: null,
            opts: {
              trim: false,
              ignore_case: false,
              date_norm: false,
              num_tol: 0,
              fuzzy: true,
              fuzzy_threshold: 0.8,
              layout: null,
            },
          },
        },
      ],
      [
        () => api.previewReplace({ id: "ds1", find: "a" }),
        "preview_replace",
        {
          req: {
            id: "ds1",
            col: null,
            find: "a",
            replace: "",
            match_case: false,
            whole_cell: false,
            regex: false,
            scope: null,
          },
          limit: 2000,
        },
      ],
      [
        () => api.addByRule("ds1", 0, [{ name: "n", rule: { kind: "word" } }]),
        "add_by_rule",
        { id: "ds1", source: 0, cols: [{ name: "n", rule: { kind: "word", sep: "", n: 0, case: "", trim: false } }] },
      ],
      [
        () => api.syncHistoryDetail("gh", "c1", "c0", "c0"),
        "sync_history_detail",
        { place: "gh", commit: "c1", parent: "c0", against: "c0", limit: null },
      ],
      [() => api.teamCancelInvite("i1"), "team_cancel_invite", { id: "i1", login: null, again: false }],
    ];
    for (const [run, cmd, args] of cases) {
      invoke.mockClear();
      await run();
      expect(invoke).toHaveBeenCalledWith(cmd, args);
    }
  });

  it("compare sends no options as null", async () => {
    await api.compare({ mode: "rows", id_a: "ds1", id_b: "ds2" });
    expect((invoke.mock.calls[0]![1] as { req: { opts: unknown } }).req.opts).toBeNull();
  });

  it("nextKey fills today for the dated format only", async () => {
    vi.setSystemTime(new Date(2024, 2, 7, 10, 0, 0));
    await api.nextKey("Invoices", "no", "dated");
    await api.nextKey("Invoices", "no", "plain");
    await api.nextKey("Invoices", "no", "dated", null, "20230101");
    expect(invoke.mock.calls.map((c) => (c[1] as { today: unknown }).today)).toEqual(["20240307", null, "20230101"]);
  });

  it("checks parameter counts at compile time", () => {
    // @ts-expect-error a required parameter is missing
    const missing = () => api.renameTable("ds1");
    // @ts-expect-error no such method
    const unknown = () => api.renameTables("ds1", "x");
    expect([missing, unknown]).toHaveLength(2);
  });
});
