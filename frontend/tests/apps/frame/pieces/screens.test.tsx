// The pieces on screen: name prompt, More menu, action tiles, attached files, trend chart.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";

const api = vi.hoisted(() => ({
  identityGet: vi.fn(async () => ({ name: "", resolved: "maya" })),
  identitySet: vi.fn(async () => null),
  bindingsGet: vi.fn(async () => ({ tables: {} })),
  listDatasets: vi.fn(async () => []),
  attachList: vi.fn(async () => [] as unknown[]),
  attachRead: vi.fn(async (_id: string) => "data:image/png;base64,AAAA"),
  attachAdd: vi.fn(async () => [{}]),
  attachRemove: vi.fn(async () => null),
  attachOpen: vi.fn(async () => null),
}));
vi.mock("../../../../src/api", () => ({ api }));
const shell = vi.hoisted(() => ({ openDialog: vi.fn(async () => ["/tmp/a.png", "/tmp/b.pdf"]) }));
vi.mock("../../../../src/api/shell", () => shell);

import { ActionTiles } from "../../../../src/apps/frame/pieces/ActionTiles";
import { AttachedFiles } from "../../../../src/apps/frame/pieces/AttachedFiles";
import { MoreMenu } from "../../../../src/apps/frame/pieces/MoreMenu";
import { NamePromptBar, resetNamePromptForTests } from "../../../../src/apps/frame/pieces/NamePrompt";
import { TrendChart } from "../../../../src/apps/frame/pieces/TrendChart";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => resetNamePromptForTests());

const render = async (el: ReturnType<typeof createElement>) => {
  await act(async () => root.render(el));
  await flush();
};
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;
const type = (input: HTMLInputElement, value: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("name prompt", () => {
  it("asks while the name is blank, saves it and says how work is signed", async () => {
    const say = vi.fn();
    await render(createElement(NamePromptBar, { show: true, say }));
    expect(host.textContent).toContain("Sign this as");
    expect(button("or leave it as").textContent).toBe("or leave it as “maya” for now");
    expect(button("Save my name").disabled).toBe(true);
    await type(host.querySelector("input")!, "  Maya Okafor ");
    api.identityGet.mockResolvedValue({ name: "Maya Okafor", resolved: "Maya Okafor" });
    await act(async () => button("Save my name").click());
    await flush();
    expect(api.identitySet).toHaveBeenCalledWith("Maya Okafor");
    expect(say).toHaveBeenCalledWith("Saved. What you write and approve is signed “Maya Okafor” from now on.");
    expect(host.querySelector(".name-prompt")).toBeNull();
    api.identityGet.mockResolvedValue({ name: "", resolved: "maya" });
  });

  it("stays away once the user chose later, and when not asked", async () => {
    await render(createElement(NamePromptBar, { show: true, say: vi.fn(), fallback: "Front desk" }));
    expect(button("or leave it as").textContent).toBe("or leave it as “Front desk” for now");
    await act(async () => button("or leave it as").click());
    expect(host.querySelector(".name-prompt")).toBeNull();
    await render(createElement("div", null));
    await render(createElement(NamePromptBar, { show: true, say: vi.fn() }));
    expect(host.querySelector(".name-prompt")).toBeNull();
    resetNamePromptForTests();
    await render(createElement(NamePromptBar, { show: false, say: vi.fn(), key: "x" }));
    expect(host.querySelector(".name-prompt")).toBeNull();
  });
});

describe("More menu and tiles", () => {
  it("opens, runs a pick and closes on a pick, a press outside or Escape", async () => {
    const pick = vi.fn();
    await render(
      createElement(MoreMenu, {
        items: [
          { label: "Duplicate", hint: "A copy to edit", onPick: pick },
          { label: "Void", disabled: true, onPick: vi.fn() },
        ],
      }),
    );
    const open = () => act(async () => button("More").click());
    await open();
    expect([...host.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent)).toEqual([
      "DuplicateA copy to edit",
      "Void",
    ]);
    await act(async () => button("Duplicate").click());
    expect(pick).toHaveBeenCalledOnce();
    expect(host.querySelector(".more-list")).toBeNull();
    await open();
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(host.querySelector(".more-list")).toBeNull();
    await open();
    await act(async () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(host.querySelector(".more-list")).toBeNull();
  });

  it("shows nothing without items", async () => {
    await render(
      createElement("div", null, createElement(MoreMenu, { items: [] }), createElement(ActionTiles, { items: [] })),
    );
    expect(host.innerHTML).toBe("<div></div>");
    const go = vi.fn();
    await render(createElement(ActionTiles, { items: [{ icon: "＋", label: "Raise an invoice", onGo: go }] }));
    expect(host.querySelector("h3")?.textContent).toBe("What do you want to do?");
    await act(async () => button("Raise an invoice").click());
    expect(go).toHaveBeenCalledOnce();
  });
});

describe("attached files", () => {
  it("lists the files with thumbnails for pictures, adds through the chooser and removes one", async () => {
    api.attachList.mockResolvedValue([
      { id: "1", name: "Site.JPG", table: "Q", row: "Q-1", bytes: 1, kind: "image", added: "", by: "" },
      { id: "2", name: "plan.pdf", table: "Q", row: "Q-1", bytes: 1, kind: "pdf", added: "", by: "" },
      { id: "3", name: "odd.png", table: "Q", row: "Q-1", bytes: 1, kind: "image", added: "", by: "" },
    ]);
    api.attachRead.mockImplementation(async (id: string) =>
      id === "3" ? Promise.reject("gone") : "data:image/jpeg;base64,AA",
    );
    const say = vi.fn();
    await render(createElement(AttachedFiles, { table: "Quotes", row: "Q-1", say }));
    await flush();
    expect(
      [...host.querySelectorAll(".file")].map((f) => [
        f.querySelector("img")?.getAttribute("src") ?? null,
        f.querySelector(".file-open")?.textContent,
      ]),
    ).toEqual([
      ["data:image/jpeg;base64,AA", "Site.JPG"],
      [null, "plan.pdf"],
      [null, "odd.png"],
    ]);
    expect(api.attachRead).toHaveBeenCalledTimes(2);
    await act(async () => button("Add a file").click());
    await flush();
    expect(shell.openDialog).toHaveBeenCalledWith({ title: "Add a file", multiple: true, filters: [] });
    expect(api.attachAdd).toHaveBeenCalledWith("Quotes", "Q-1", ["/tmp/a.png", "/tmp/b.pdf"]);
    api.attachRemove.mockRejectedValueOnce("That file is in use.");
    await act(async () => (host.querySelector('[aria-label="Remove plan.pdf"]') as HTMLButtonElement).click());
    await flush();
    expect(say).toHaveBeenLastCalledWith("That file is in use.");
  });

  it("cannot add without a row", async () => {
    await render(createElement(AttachedFiles, { table: "Quotes", row: "", say: vi.fn(), caption: "Add a photo" }));
    expect(button("Add a photo").disabled).toBe(true);
  });
});

describe("trend chart", () => {
  it("draws bars from zero, breaks the line at a gap and reads out the pointed column", async () => {
    const points = [
      { label: "Jan", bars: [-30], line: 10 },
      { label: "Feb", bars: [70], line: null },
      { label: "Mar", bars: [0], line: 20 },
    ];
    await render(
      createElement(TrendChart, {
        points,
        bars: [{ label: "Net", color: "#10b981" }],
        line: { label: "Cash", color: "#3b6ef5" },
        format: (v: number) => String(v),
      }),
    );
    expect([...host.querySelectorAll(".trend-grid text, .trend-zero text")].map((t) => t.textContent)).toEqual([
      "75",
      "0",
      "-50",
    ]);
    expect(host.querySelectorAll(".trend-zero").length).toBe(1);
    const heights = [...host.querySelectorAll(".trend-bar")].map((b) => Number(b.getAttribute("height")));
    expect(heights[2]).toBe(0);
    expect(heights[0]! > 0 && heights[1]! > heights[0]!).toBe(true);
    expect(host.querySelectorAll(".trend-line").length).toBe(0);
    expect(host.querySelectorAll(".trend-dot").length).toBe(2);
    expect(host.querySelector(".trend-read")?.textContent).toBe("Point at a column for its figures.");
    await act(async () =>
      host.querySelectorAll(".trend-slot")[0]!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })),
    );
    expect(host.querySelector(".trend-read")?.textContent).toBe("Jan Net: -30 Cash: 10");
    expect(host.querySelector(".trend-legend")?.textContent).toBe("NetCash");
  });

  it("draws once, at the width the page reports after laying it out, never reading it while mounting", async () => {
    let report: (() => void) | null = null;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(f: () => void) {
          report = f;
        }
        observe() {}
        disconnect() {}
      },
    );
    const widths = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(300);
    try {
      const points = [
        { label: "Jan", bars: [5], line: 2 },
        { label: "Feb", bars: [7], line: 4 },
      ];
      await render(
        createElement(TrendChart, {
          points,
          bars: [{ label: "Net", color: "#10b981" }],
          format: (v: number) => String(v),
        }),
      );
      // Its box only, until the width is known.
      expect([widths.mock.calls.length, host.querySelectorAll(".trend-bar").length]).toEqual([0, 0]);
      await act(async () => report!());
      expect(host.querySelector("svg")?.getAttribute("width")).toBe("300");
      expect(host.querySelectorAll(".trend-bar").length).toBe(2);
      expect(Number(host.querySelector(".trend-grid line, .trend-zero line")?.getAttribute("x2"))).toBe(300 - 6);
    } finally {
      widths.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
