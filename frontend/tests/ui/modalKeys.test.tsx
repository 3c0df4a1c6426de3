// A dialog's keys: Escape closes it before the grid's document-wide keys see it, unless a list open inside has it;
// Tab and Shift+Tab go round inside it; the focus comes back where it was.
import { act, useRef } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";
import { useModalKeys } from "../../src/ui/modalKeys";

let root: Root;
let host: HTMLElement;
mountEach((h, r) => void ((host = h), (root = r)));

function Box({ close, list }: { close: () => void; list?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalKeys(ref, close);
  return (
    <div ref={ref} role="dialog">
      <button id="one">One</button>
      <input id="two" />
      {list && <ul role="listbox" />}
      <button id="three">Three</button>
    </div>
  );
}

const key = (el: Element, k: string, shift = false) => {
  const e = new KeyboardEvent("keydown", { key: k, shiftKey: shift, bubbles: true, cancelable: true });
  act(() => void el.dispatchEvent(e));
  return e;
};

describe("a dialog's keys", () => {
  it("takes the focus, closes on Escape ahead of the document's listeners, and gives the focus back", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const close = vi.fn();
    const grid = vi.fn();
    document.addEventListener("keydown", grid, true);
    act(() => root.render(<Box close={close} />));
    expect(document.activeElement?.id).toBe("one");
    key(document.body, "Escape");
    expect(close).toHaveBeenCalledTimes(1);
    expect(grid).not.toHaveBeenCalled();
    act(() => root.render(<></>));
    expect(document.activeElement).toBe(opener);
    document.removeEventListener("keydown", grid, true);
    opener.remove();
  });

  it("leaves Escape to a list open inside it", () => {
    const close = vi.fn();
    act(() => root.render(<Box close={close} list />));
    key(host.querySelector("#two")!, "Escape");
    expect(close).not.toHaveBeenCalled();
  });

  it.each([
    ["Tab from the last goes to the first", "three", false, "one"],
    ["Shift+Tab from the first goes to the last", "one", true, "three"],
  ])("%s", (_what, from, shift, to) => {
    act(() => root.render(<Box close={() => undefined} />));
    host.querySelector<HTMLElement>(`#${from}`)!.focus();
    const e = key(document.activeElement!, "Tab", shift);
    expect(e.defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe(to);
  });

  it("walks its own ring in order, and brings a focus from outside back in", () => {
    act(() => root.render(<Box close={() => undefined} />));
    host.querySelector<HTMLElement>("#one")!.focus();
    key(document.activeElement!, "Tab");
    expect(document.activeElement?.id).toBe("two");
    key(document.activeElement!, "Tab", true);
    expect(document.activeElement?.id).toBe("one");
    (document.activeElement as HTMLElement).blur();
    key(document.body, "Tab");
    expect(document.activeElement?.id).toBe("one");
  });
});
