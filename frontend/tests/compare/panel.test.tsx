// The Compare panel's live counts and its button, and the comparison bar's chips and parts.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", () => ({
  invoke: vi.fn(),
  shellCall: vi.fn(),
  SHELL: { save: "dialog:save" },
  errorText: (e: unknown) => String(e),
}));
vi.mock("../../src/api", () => ({ api: { compareCounts: vi.fn(), compare: vi.fn(), merge: vi.fn() } }));

import { api } from "../../src/api";
import { ComparePanel } from "../../src/compare/ComparePanel";
import { ComparisonBar } from "../../src/compare/ComparisonBar";
import type { DatasetInfo } from "../../src/base/table";
import { flush, mountEach } from "../support/mount";

const tbl = (id: string, name: string, cols: string[], kind = "data"): DatasetInfo => ({
  id,
  name,
  kind,
  rows: 3,
  segments: [],
  columns: cols.map((c) => ({ name: c, type: "text", tag: "" })),
});
const A = tbl("ds1", "Customers", ["name", "customer_id", "email"]);
const B = tbl("ds2", "Export", ["customer_id", "name", "email"]);

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => {
  host = h;
  root = r;
});
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const button = (text: RegExp) =>
  [...host.querySelectorAll("button")].find((b) => text.test(b.textContent ?? "")) as HTMLButtonElement | undefined;

describe("the two-table panel", () => {
  it("asks for counts 250 ms after a change, drops an older reply and names the button by the differences", async () => {
    const replies: ((v: unknown) => void)[] = [];
    vi.mocked(api.compareCounts).mockImplementation(() => new Promise((r) => replies.push(r)));
    const compared = vi.fn();
    const props = {
      table: A,
      tables: [A, B],
      cursorCol: null,
      seed: null,
      seedUsed: () => {},
      applyInfo: () => {},
      close: () => {},
      flash: () => {},
      stored: null,
      compared,
      joined: () => {},
    };
    act(() => root.render(createElement(ComparePanel, props)));
    expect(api.compareCounts).not.toHaveBeenCalled();
    await act(async () => void vi.advanceTimersByTime(250));
    expect(api.compareCounts).toHaveBeenCalledTimes(1);
    expect(vi.mocked(api.compareCounts).mock.calls[0]![0]).toMatchObject({
      id_a: "ds1",
      id_b: "ds2",
      key_a: "customer_id",
      key_b: "customer_id",
    });
    expect(host.textContent).toContain("Looking again…");

    // A change before the first reply: only the newer reply counts.
    const box = [...host.querySelectorAll("input[type=checkbox]")][1] as HTMLInputElement;
    act(() => box.click());
    await act(async () => void vi.advanceTimersByTime(250));
    expect(api.compareCounts).toHaveBeenCalledTimes(2);
    await act(async () => replies[1]!({ same: 1, differ: 2, only_a: 0, only_b: 1, repeat_a: 2, repeat_b: 0 }));
    await act(async () => replies[0]!({ same: 9, differ: 0, only_a: 0, only_b: 0, repeat_a: 0, repeat_b: 0 }));
    expect(button(/^Show the/)?.textContent).toBe("Show the 3 differences");
    expect(host.textContent).toContain("2 customer_id values appear more than once in A.");
    expect(host.textContent).not.toContain("Looking again…");

    vi.mocked(api.compare).mockResolvedValue(tbl("ds3", "Customers ⇄ Export", ["x"], "comparison"));
    act(() => button(/^Show the/)!.click());
    vi.useRealTimers();
    await flush();
    expect(vi.mocked(api.compare).mock.calls[0]![0]).toMatchObject({
      mode: "reconcile",
      id_a: "ds1",
      id_b: "ds2",
      opts: { ignore_case: true },
    });
    expect(compared).toHaveBeenCalledWith(
      expect.objectContaining({ id: "ds3" }),
      expect.objectContaining({ mode: "reconcile", idB: "ds2" }),
    );
  });

  it("shows a counting error and keeps the button off", async () => {
    vi.mocked(api.compareCounts).mockRejectedValue("Key column 'x' isn't in Export");
    act(() =>
      root.render(
        createElement(ComparePanel, {
          table: A,
          tables: [A, B],
          cursorCol: null,
          seed: null,
          seedUsed: () => {},
          applyInfo: () => {},
          close: () => {},
          flash: () => {},
          stored: null,
          compared: () => {},
          joined: () => {},
        }),
      ),
    );
    await act(async () => void vi.advanceTimersByTime(250));
    await act(async () => {});
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Key column 'x' isn't in Export");
    expect(button(/^Compare$/)?.disabled).toBe(true);
  });

  it("asks for a second table when there is only one", () => {
    act(() =>
      root.render(
        createElement(ComparePanel, {
          table: A,
          tables: [A],
          cursorCol: null,
          seed: null,
          seedUsed: () => {},
          applyInfo: () => {},
          close: () => {},
          flash: () => {},
          stored: null,
          compared: () => {},
          joined: () => {},
        }),
      ),
    );
    expect(host.textContent).toContain("Open a second table first, then compare them here.");
  });
});

describe("the comparison bar", () => {
  it("shows a chip per count, the row count, and Accept rows only with both sources", () => {
    const c: DatasetInfo = {
      ...tbl("ds3", "A ⇄ B", ["k (A)"], "comparison"),
      rows: 1234,
      cmp: {
        key: "k",
        counts: [
          { status: "match", count: 3 },
          { status: "partly_done", count: 1 },
        ],
        clean: ["match"],
        src_a: "ds1",
        src_b: "ds2",
      },
    };
    const noop = () => {};
    const props = {
      table: c,
      diffsOnly: false,
      setDiffsOnly: noop,
      layout: "side" as const,
      switchLayout: noop,
      nextDiff: noop,
      edit: noop,
      acceptRows: noop,
      exportReport: noop,
      openEditable: noop,
    };
    act(() => root.render(createElement(ComparisonBar, props)));
    expect([...host.querySelectorAll(".cmp-chip")].map((e) => e.textContent)).toEqual(["Match: 3", "partly_done: 1"]);
    expect(host.textContent).toContain("1,234 rows compared");
    expect(button(/^Accept rows$/)).toBeTruthy();
    act(() =>
      root.render(
        createElement(ComparisonBar, { ...props, table: { ...c, cmp: { ...c.cmp!, src_a: null } }, layout: null }),
      ),
    );
    expect(button(/^Accept rows$/)).toBeUndefined();
    expect(button(/Side by side/)).toBeUndefined();
  });
});
