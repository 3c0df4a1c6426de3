// Adding a recipient by address: what each key does, and whether the field stays for another.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { AddRecipient, type AddRecipientProps } from "../../src/ui/AddRecipient";
import { mountEach } from "../support/mount";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const field = () => host.querySelector<HTMLInputElement>("input[aria-label='Someone else']");
const show = (props: Omit<AddRecipientProps, "add">) => {
  const added: string[] = [];
  act(() => root.render(createElement(AddRecipient, { ...props, add: (t) => added.push(t) })));
  act(() => host.querySelector("button")!.click());
  return added;
};
const type = (text: string) =>
  act(() => {
    const input = field()!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
const press = (key: string) =>
  act(() => void field()!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

describe("adding someone else", () => {
  it.each([
    ["Enter closes the field", {}, "Enter", ["ann@x.test"], false],
    ["a comma closes the field", {}, ",", ["ann@x.test"], false],
    ["Enter keeps the field open, emptied", { keepOpen: true }, "Enter", ["ann@x.test"], true],
    ["Escape adds nothing and closes", { keepOpen: true }, "Escape", [], false],
  ] as const)("%s", (_n, props, key, want, open) => {
    const added = show(props);
    type("ann@x.test");
    press(key);
    expect(added).toEqual(want);
    expect(!!field()).toBe(open);
    if (open) expect(field()!.value).toBe("");
    else expect(host.textContent).toBe("Someone else…");
  });

  it("keeps Escape from the box around it only when asked", () => {
    for (const ownEscape of [false, true]) {
      let heard = 0;
      const hear = () => void heard++;
      document.body.addEventListener("keydown", hear);
      show({ ownEscape });
      press("Escape");
      document.body.removeEventListener("keydown", hear);
      expect(heard).toBe(ownEscape ? 0 : 1);
    }
  });

  it("adds what's typed on leaving the field only when asked", () => {
    for (const addOnBlur of [false, true]) {
      const added = show({ addOnBlur });
      type("bo@x.test");
      act(() => void field()!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
      expect(added).toEqual(addOnBlur ? ["bo@x.test"] : []);
      act(() => root.render(createElement("div")));
    }
  });
});
