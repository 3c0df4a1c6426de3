// The command box on screen: examples when empty, the highlighted line picked with Enter, Escape leaving it.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";
import { CommandBox, slashOpens } from "../../src/commandbox/CommandBox";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const ctx = {
  columns: ["city"],
  tables: [
    { id: "t1", name: "Sales" },
    { id: "t3", name: "Invoices" },
  ],
  recipes: [],
  here: null,
};

it("shows examples, picks the highlighted line with Enter, and leaves on Escape", () => {
  const pick = vi.fn();
  const left = vi.fn();
  act(() => root.render(createElement(CommandBox, { ctx, pick, left })));
  const input = host.querySelector("input")!;
  expect(input.placeholder).toBe("Tell Kelvra what to do…");
  act(() => input.focus());
  expect(host.textContent).toContain("You can type things like");
  const type = (v: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const key = (k: string) =>
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })));
  type("open invoices");
  expect(host.textContent).toContain("It reads as");
  key("Enter");
  expect(pick).toHaveBeenCalledWith(expect.objectContaining({ title: "Open Invoices", openTable: "t3" }));
  expect(left).toHaveBeenCalledTimes(1);
  expect(input.value).toBe("");
  act(() => input.focus());
  type("zebra");
  key("ArrowDown");
  expect(host.querySelector(".suggestion.on")!.textContent).toContain("Look up “zebra” in every table");
  key("Escape");
  expect(input.value).toBe("");
  expect(left).toHaveBeenCalledTimes(2);
});

it("opens on / only outside text fields and without Ctrl, Alt or Meta", () => {
  const e = (over = {}) => ({ key: "/", ctrlKey: false, altKey: false, metaKey: false, ...over });
  expect(slashOpens(e(), document.body)).toBe(true);
  expect(slashOpens(e({ ctrlKey: true }), document.body)).toBe(false);
  expect(slashOpens(e(), document.createElement("input"))).toBe(false);
});
