// Auto-copy's timers: several changes of a table within the delay give one copy, and only the
// workspace's primary window asks for copies.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { copyTimers } from "../../src/mirror/copyTimers";

let root: Root;
mountEach((_h, r) => (root = r));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("copy timers", () => {
  it("copies once, 1,500 ms after the last of three changes", () => {
    const copy = vi.fn();
    const t = copyTimers(copy);
    t.touch("ds1");
    vi.advanceTimersByTime(600);
    t.touch("ds1");
    vi.advanceTimersByTime(600);
    t.touch("ds1");
    vi.advanceTimersByTime(1499);
    expect(copy).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(copy.mock.calls).toEqual([["ds1"]]);
  });
});

const table = {
  id: "ds1",
  name: "Sales",
  kind: "data",
  columns: [],
  rows: 0,
  segments: [],
} as unknown as import("../../src/base/table").DatasetInfo;

async function mirrorCallsIn(label: string, how: "reloads" | "edits" = "reloads"): Promise<string[]> {
  vi.resetModules();
  localStorage.clear();
  localStorage.setItem("kelvra.windows", JSON.stringify({ main: { workspace: "ws1" }, "w-2": { workspace: "ws1" } }));
  const calls: string[] = [];
  const b = (await import("../../src/api/bridge")) as typeof bridge;
  vi.mocked(b.currentLabel).mockReturnValue(label);
  vi.mocked(b.invoke).mockImplementation(async (name: string) => {
    calls.push(name);
    if (name === "window_list")
      return [
        { label: "main", visible: true },
        { label: "w-2", visible: true },
      ];
    if (name === "mirror_status") return { dir: "/data/mirror", onboarded: true };
    return null;
  });
  const { useMirror } = await import("../../src/mirror/useMirror");
  let bump: (n: number) => void = () => {};
  const React = await import("react");
  function Host() {
    const [n, setN] = React.useState(0);
    bump = setN;
    useMirror({ tables: [table], reloads: { ds1: n }, loaded: true, wsId: "ws1", say: () => {} });
    return null;
  }
  await act(async () => root.render(createElement(Host)));
  await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
  const { api } = await import("../../src/api");
  for (let i = 1; i <= 3; i++) {
    if (how === "edits")
      await act(async () => void (await api.updateCell({ id: "ds1", rid: 1, col: 0, value: String(i) })));
    else await act(async () => bump(i));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
  }
  await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
  return calls;
}

describe("auto-copy in a window", () => {
  it("the main window copies the table once after three edits", async () => {
    const calls = await mirrorCallsIn("main");
    expect(calls.filter((c) => c === "mirror_table")).toHaveLength(1);
  });

  it("three cells saved from the grid give one copy, 1,500 ms after the last", async () => {
    const calls = await mirrorCallsIn("main", "edits");
    expect(calls.filter((c) => c === "update_cell")).toHaveLength(3);
    expect(calls.filter((c) => c === "mirror_table")).toHaveLength(1);
  });

  it("a second window on the same workspace never asks", async () => {
    const calls = await mirrorCallsIn("w-2");
    expect(calls).not.toContain("mirror_status");
    expect(calls).not.toContain("mirror_table");
  });
});
