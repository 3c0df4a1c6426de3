// The Steps panel: a trial with a skipped and a failing step, saving the log, arming a delete, and the recipe book's Escape.
import { act } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import type { DatasetInfo } from "../../src/base/table";
import { Workbench } from "../../src/workbench/Workbench";
import { saveRecipe, type Step } from "../../src/workbench/recipes/steps";
import type { ToolOps, ToolProps } from "../../src/workbench/types";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);
beforeEach(() => localStorage.clear());

const table: DatasetInfo = {
  id: "ds1",
  name: "Leads",
  columns: [
    { name: "Name", type: "text", tag: "" },
    { name: "email", type: "text", tag: "" },
  ],
  rows: 5,
  segments: [],
  kind: "table",
};
const sleep = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));
const button = (text: string, within: ParentNode = host) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text))!;
const eff = (e: object = {}) => ({ cells: 0, rows_gone: 0, cols_added: [], cols_removed: [], error: null, ...e });

function mount(log: Step[] = []) {
  const ops: ToolOps = {
    preview: vi.fn(),
    jump: vi.fn(),
    changed: vi.fn(),
    record: vi.fn(),
    undo: vi.fn(async () => {}),
    open: vi.fn(),
    close: vi.fn(),
    flash: vi.fn(),
    seedUsed: vi.fn(),
  };
  const setLog = vi.fn();
  const runSteps = vi.fn(async () => "");
  act(() =>
    root.render(
      <Workbench
        tool="recipe"
        props={{
          table,
          cursorCol: null,
          sensitive: new Set(),
          seed: null,
          ops,
          viewKey: "",
          picked: async () => [],
          samples: async () => [],
          tables: [table],
          runSteps,
          log,
          setLog,
        }}
      />,
    ),
  );
  return { ops, setLog, runSteps };
}

describe("the Steps panel", () => {
  it("tries a saved recipe: a missing column is skipped, a failing step stops the rest, Run it sends the adapted steps", async () => {
    saveRecipe({
      name: "Monthly",
      steps: [
        { op: "transform", col: "email", mode: "lower" },
        { op: "trim", col: "E-mail" },
        { op: "transform", col: "Name", mode: "upper" },
        { op: "dedupe" },
      ],
    });
    invoke.mockImplementation(async (name: string) => {
      if (name === "recipe_trial")
        return {
          steps: [eff({ cells: 2 }), eff({ error: "Bad column" })],
          cells: 2,
          rows_gone: 0,
          cols_added: [],
          cols_removed: [],
          shown: [],
          gone: [4],
        };
      throw new Error(name);
    });
    const { ops, runSteps } = mount();
    act(() => button("Saved").click());
    act(() => button("Run", host.querySelector('[data-recipe="Monthly"]')!).click());
    await sleep(400);
    const sent = invoke.mock.calls.find((c) => c[0] === "recipe_trial")![1] as { steps: Step[] };
    expect(sent.steps.map((s) => s.op)).toEqual(["transform", "transform", "dedupe"]);
    const text = host.querySelector("[data-pending]")!.textContent!;
    expect(text).toContain("2 cells");
    expect(text).toContain("skipped — no column “E-mail”");
    expect(text).toContain("Bad column");
    expect(text).toContain("not reached");
    expect(text).toContain("Step 3 can't run on this table");
    expect(ops.preview).toHaveBeenLastCalledWith(expect.objectContaining({ goneRows: new Set([4]) }));
    await act(async () => button("Run it").click());
    await flush();
    expect(runSteps).toHaveBeenCalledTimes(1);
    expect(ops.flash).toHaveBeenCalledWith("Ran “Monthly” — done. One Undo takes it all back.");
  });

  it("saves only switched-on steps, and not at all when every step is off", () => {
    const { ops } = mount([{ op: "dedupe", enabled: false }]);
    const name = host.querySelector<HTMLInputElement>(".wb-foot input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Monthly");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(button("Save as a recipe").disabled).toBe(true);
    expect(ops.flash).not.toHaveBeenCalled();
  });

  it("a delete is armed per recipe: a press on another arms that one instead", () => {
    saveRecipe({ name: "A", steps: [{ op: "dedupe" }] });
    saveRecipe({ name: "B", steps: [{ op: "dedupe" }] });
    mount();
    act(() => button("Saved").click());
    const row = (n: string) => host.querySelector(`[data-recipe="${n}"]`)!;
    act(() => button("Delete", row("A")).click());
    act(() => button("Delete", row("B")).click());
    expect(button("Press again", row("B"))).toBeTruthy();
    expect(button("Delete", row("A"))).toBeTruthy();
    act(() => button("Press again", row("B")).click());
    expect(host.querySelector('[data-recipe="B"]')).toBeNull();
    expect(host.querySelector('[data-recipe="A"]')).not.toBeNull();
  });

  it("Escape closes only the recipe book", () => {
    invoke.mockImplementation(async () => ({
      steps: [],
      cells: 0,
      rows_gone: 0,
      cols_added: [],
      cols_removed: [],
      shown: [],
      gone: [],
    }));
    const { ops } = mount();
    act(() => button("Open the recipe book").click());
    expect(host.querySelector(".recipe-book")).not.toBeNull();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(host.querySelector(".recipe-book")).toBeNull();
    expect(host.querySelector(".steps-tool")).not.toBeNull();
    expect(ops.close).not.toHaveBeenCalled();
  });
});
