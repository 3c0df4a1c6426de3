// The kind editors: what one or several choices save, leaving, and dates that edit as plain text.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";
import { fromPicker, kindEditor, pickerValue } from "../../src/fields/editors";
import type { FieldDef } from "../../src/fields/kinds";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const def = (kind: string, options: string[] = []): FieldDef => ({ table: "t", column: "c", kind, options });
const key = (el: Element, k: string) =>
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("cell editors", () => {
  it("several choices save in the order ticked, once, and a press outside saves too", () => {
    const done = vi.fn();
    act(() => root.render(kindEditor(def("choices", ["a", "b", "c"]), "", done)));
    const boxes = host.querySelectorAll<HTMLInputElement>("input[type=checkbox]");
    act(() => boxes[2]!.click());
    act(() => boxes[0]!.click());
    act(() => host.querySelector<HTMLButtonElement>("button.primary")!.click());
    act(() => void document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(done.mock.calls).toEqual([["c; a"]]);
  });

  it("one choice: Clear saves blank, Escape leaves, no options says so", () => {
    const done = vi.fn();
    act(() => root.render(kindEditor(def("choice", ["Open", "Won"]), "Won", done)));
    act(() => host.querySelector<HTMLButtonElement>("button.opt")!.click());
    expect(done).toHaveBeenCalledWith("");
    const left = vi.fn();
    act(() => root.render(<div key="2">{kindEditor(def("choice"), "x", left)}</div>));
    expect(host.textContent).toContain("No choices yet — add them from the column's type.");
    key(host.querySelector(".choice-list")!, "Escape");
    expect(left).toHaveBeenCalledWith(null);
  });

  it("a date that doesn't fit edits as plain text; a picker's T is stored as a space", () => {
    act(() => root.render(kindEditor(def("date"), "next week", vi.fn())));
    expect(host.querySelector("input")!.type).toBe("text");
    expect(pickerValue("datetime", "2024-06-17 14:05:33")).toBe("2024-06-17T14:05");
    expect(fromPicker("2024-06-17T14:05")).toBe("2024-06-17 14:05");
  });
});
