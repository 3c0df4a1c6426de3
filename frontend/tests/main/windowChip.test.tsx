// The window chip and its menu: a new name shows at once, and the chip goes soon after the last other window closed.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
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
import { useWindowPresence } from "../../src/main/useWindowPresence";
import { WindowChip } from "../../src/main/WindowChip";
import { myDescriptor } from "../../src/windows/descriptors";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
let open: string[];
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => {
    localStorage.clear();
    open = ["main", "w-1"];
    invoke.mockImplementation(async (name: string) =>
      name === "window_list"
        ? open.map((label) => ({ label, visible: true, focused: label === "main", screen: 0 }))
        : null,
    );
  },
);
afterEach(() => vi.useRealTimers());

function as(label: string) {
  vi.mocked(bridge.currentLabel).mockReturnValue(label);
  resetWrapperForTests();
}

/** The chip as the top bar wires it: name, colour and the other windows come from this window's presence. */
const NONE: never[] = [];
const WS = { current: "ws1" };

function Chip({ main }: { main: boolean }) {
  const p = useWindowPresence({
    main,
    start: myDescriptor(),
    workspaces: NONE,
    wsRef: WS,
    shown: NONE,
    active: null,
    visible: NONE,
  });
  return (
    <WindowChip
      main={main}
      name={p.name}
      color={p.color}
      firstShownName={undefined}
      windows={p.others}
      wsName="Default"
      setName={p.setName}
      setColor={p.setColor}
      newWindow={() => {}}
      say={() => {}}
    />
  );
}

const chip = () => host.querySelector<HTMLButtonElement>("button.wchip");
const rowNames = () => [...host.querySelectorAll(".wmenu .item .wname")].map((e) => e.textContent?.trim());

describe("the window chip", () => {
  it("names this window in its menu as soon as it is named, before the list is read again", async () => {
    as("w-2");
    open = ["main", "w-2"];
    act(() => root.render(<Chip main={false} />));
    await flush();
    act(() => chip()!.click());
    await flush();
    expect(rowNames()).toEqual(["Kelvra", "Another window"]);
    const reads = invoke.mock.calls.filter((c) => c[0] === "window_list").length;
    const nameIt = [...host.querySelectorAll<HTMLButtonElement>(".wmenu button")].find(
      (b) => b.textContent === "Name this window…",
    )!;
    act(() => nameIt.click());
    const input = host.querySelector<HTMLInputElement>(".wmenu input")!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setValue.call(input, "  Books ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(rowNames()).toEqual(["Kelvra", "Books"]);
    expect(chip()!.textContent).toBe("Books");
    expect(invoke.mock.calls.filter((c) => c[0] === "window_list").length).toBe(reads);
  });

  it("in the main window, goes within seconds once no other window is open", async () => {
    vi.useFakeTimers();
    as("main");
    act(() => root.render(<Chip main />));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(chip()?.textContent).toBe("Kelvra");
    open = ["main"];
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(chip()).toBeNull();
  });
});
