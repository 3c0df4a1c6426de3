// The automations' clock: only the workspace's primary window sends the offset and the date checks,
// the status poll follows what waits, and a new seq reloads every table.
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

let root: Root;
mountEach((_h, r) => (root = r));
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function run(label: string, status: () => { seq: number; waiting: number; any: boolean; stuck: number }) {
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
    if (name === "automation_status") return status();
    if (name === "automations_check_dates") return 0;
    return null;
  });
  const { useAutomations } = await import("../../src/automations/useAutomations");
  const reloads = vi.fn();
  const seen: number[] = [];
  function Host() {
    const a = useAutomations({ wsId: "ws1", reloadAll: reloads });
    seen.push(a.status.waiting);
    return null;
  }
  await act(async () => root.render(createElement(Host)));
  await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
  return { calls, reloads, seen, wait: (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms))) };
}

describe("automation timers", () => {
  it("the main window sends the offset, checks dates, then polls while an automation exists", async () => {
    let s = { seq: 3, waiting: 0, any: true, stuck: 0 };
    const r = await run("main", () => s);
    expect(r.calls.slice(0, 3)).toEqual(["automations_clock", "automations_check_dates", "automation_status"]);
    s = { ...s, waiting: 1 };
    await r.wait(2500);
    expect(r.seen.at(-1)).toBe(1);
    expect(r.reloads).not.toHaveBeenCalled();
    s = { ...s, seq: 4 };
    await r.wait(2500);
    expect(r.reloads).toHaveBeenCalledTimes(1);
    const checks = () => r.calls.filter((c) => c === "automations_check_dates").length;
    await r.wait(3_600_000);
    expect(checks()).toBe(2);
  });

  it("does not poll when no automation exists", async () => {
    const r = await run("main", () => ({ seq: 0, waiting: 0, any: false, stuck: 0 }));
    const before = r.calls.length;
    await r.wait(10_000);
    expect(r.calls.length).toBe(before);
  });

  it("a second window on the same workspace never checks dates", async () => {
    const r = await run("w-2", () => ({ seq: 1, waiting: 0, any: true, stuck: 0 }));
    await r.wait(3_600_000 + 5000);
    expect(r.calls).not.toContain("automations_check_dates");
    expect(r.calls).not.toContain("automations_clock");
  });
});
