// The app header: find ranking and its list, the growth banner's sentences, and the parts record reader.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({ queryPage: vi.fn() }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { rankHits, findHits, type FindHit, type FindSource } from "../../../src/apps/frame/find";
import { bannerText, readParts } from "../../../src/apps/frame/growth";
import { PluginHead } from "../../../src/apps/frame/PluginHead";
import type { DatasetInfo } from "../../../src/base/table";

const info = (id: string, cols: string[]) =>
  ({
    id,
    name: id,
    columns: cols.map((name) => ({ name, type: "text", tag: "" })),
    rows: 0,
    segments: [],
    kind: "data",
  }) as DatasetInfo;
const page = (rows: string[][]) => ({ rids: rows.map((_, i) => i + 1), rows, segs: rows.map(() => null) });
const hit = (key: string, label: string): FindHit => ({ table: "T", kind: "K", key, label, sub: "" });

describe("finding records", () => {
  it("puts an exact key first, then labels that begin with the text, keeping source order, at most 12", () => {
    const hits = [
      hit("X-1", "Acme"),
      hit("AC", "Zed"),
      hit("X-2", "acorn"),
      ...Array.from({ length: 12 }, (_, i) => hit(`Y-${i}`, "other")),
    ];
    const r = rankHits("ac", hits);
    expect(r.map((h) => h.key).slice(0, 3)).toEqual(["AC", "X-1", "X-2"]);
    expect(r.length).toBe(12);
  });

  it("builds hits from each source's rows: blank keys dropped, the label falling back to the key, money shown grouped", async () => {
    const deals: FindSource = {
      table: info("Deals", ["id", "title", "amount", "stage"]),
      kind: "Deal",
      key: "id",
      label: "title",
      sub: ["amount", "stage"],
      money: ["amount"],
    };
    const people: FindSource = { table: info("People", ["pid", "name"]), kind: "Person", key: "pid", label: "name" };
    api.queryPage.mockImplementation(async (req: { id: string }) =>
      req.id === "Deals"
        ? page([
            ["D-1", "Big one", "$12,500.5", "Won"],
            ["", "no key", "", ""],
            ["D-2", " ", "oops", ""],
          ])
        : Promise.reject(new Error("gone")),
    );
    const hits = await findHits("b", [deals, people]);
    expect(hits).toEqual([
      { table: "Deals", kind: "Deal", key: "D-1", label: "Big one", sub: "12,500.50 · Won" },
      { table: "Deals", kind: "Deal", key: "D-2", label: "D-2", sub: "oops" },
    ]);
  });
});

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

describe("the header", () => {
  it("finds through Ctrl K, says when nothing matches, and hands a picked hit over", async () => {
    vi.useFakeTimers();
    const onPick = vi.fn();
    api.queryPage.mockImplementation(async (_req: { filter: string }) =>
      _req.filter === "zz" ? page([]) : page([["INV-7", "INV-7"]]),
    );
    const source: FindSource = { table: info("Invoices", ["no", "label"]), kind: "Invoice", key: "no", label: "label" };
    act(() =>
      root.render(
        createElement(PluginHead, {
          icon: "invoice",
          name: "Billing",
          where: "Invoices",
          find: { placeholder: "Find", sources: [source], onPick },
          make: [{ label: "Invoice", onPick: () => undefined }],
        }),
      ),
    );
    expect(host.querySelector("[data-tour=plugin-new]")).not.toBeNull();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true })));
    const box = host.querySelector<HTMLInputElement>("input")!;
    expect(document.activeElement).toBe(box);
    const type = async (v: string) => {
      act(() => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        set.call(box, v);
        box.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await act(async () => void vi.advanceTimersByTime(200));
      vi.useRealTimers();
      await flush();
      vi.useFakeTimers();
    };
    await type("zz");
    expect(host.textContent).toContain("Nothing here matches “zz”.");
    await type("inv-7");
    act(() => box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(onPick).toHaveBeenCalledWith({ table: "Invoices", kind: "Invoice", key: "INV-7", label: "INV-7", sub: "" });
    vi.useRealTimers();
  });
});

describe("the New menu", () => {
  it("closes at once on a pick, or once a waiting pick's reads are back, failed or not", async () => {
    for (const fails of [false, true]) {
      let answer!: (v: unknown) => void, refuse!: (e: unknown) => void;
      const reads = new Promise((y, n) => ((answer = y), (refuse = n)));
      const make = [
        { label: "Plain", onPick: () => reads },
        { label: "Invoice", waits: true, onPick: () => reads },
      ];
      act(() => root.render(createElement(PluginHead, { icon: "invoice", name: "Billing", where: "Invoices", make })));
      const menu = () => host.querySelector("[role=menu]");
      const pick = (label: string) => {
        act(() => host.querySelector<HTMLButtonElement>("button[aria-label='Make something new']")!.click());
        const item = [...host.querySelectorAll<HTMLButtonElement>("[role=menuitem]")].find((b) =>
          b.textContent?.startsWith(label),
        )!;
        act(() => item.click());
      };
      pick("Plain");
      expect(menu()).toBeNull();
      pick("Invoice");
      expect(menu()).not.toBeNull();
      await act(async () => (fails ? refuse(new Error("no")) : answer(null), await flush()));
      expect(menu()).toBeNull();
    }
  });

  it("leaves Escape to the view a waiting pick opened while its reads are out", async () => {
    let answer!: (v: unknown) => void;
    const reads = new Promise((y) => (answer = y));
    let viewClosed = 0;
    // The view listens from the pick on, as the new-record dialog does, after the menu's own listener.
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && viewClosed++;
    const make = [
      { label: "Invoice", waits: true, onPick: () => (window.addEventListener("keydown", onKey, true), reads) },
    ];
    act(() => root.render(createElement(PluginHead, { icon: "invoice", name: "Billing", where: "Invoices", make })));
    act(() => host.querySelector<HTMLButtonElement>("button[aria-label='Make something new']")!.click());
    act(() =>
      [...host.querySelectorAll<HTMLButtonElement>("[role=menuitem]")]
        .find((b) => b.textContent?.startsWith("Invoice"))!
        .click(),
    );
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(viewClosed).toBe(1);
    await act(async () => (answer(null), await flush()));
    expect(host.querySelector("[role=menu]")).toBeNull();
    window.removeEventListener("keydown", onKey, true);
  });
});

describe("the growth banner", () => {
  const parts = (n: number) => Array.from({ length: n }, (_, i) => `P${i + 1}`);
  it.each([
    [
      [],
      parts(1),
      "CRM added P1 — new in this version. Nothing you typed was touched, and anything you remove stays removed.",
    ],
    [
      [],
      parts(3),
      "CRM added P1, P2 and P3 — new in this version. Nothing you typed was touched, and anything you remove stays removed.",
    ],
    [
      [],
      parts(5),
      "CRM added P1, P2, P3, P4 and 1 more — new in this version. Nothing you typed was touched, and anything you remove stays removed.",
    ],
    [
      parts(3),
      [],
      "Some of CRM's parts couldn't be added to this workspace: P1, P2, P3. Trying again adds what it can and leaves everything you've typed alone.",
    ],
    [
      parts(5),
      parts(1),
      "Some of CRM's parts couldn't be added to this workspace — 5 of them, including P1, P2, P3, P4 and 1 more. Trying again adds what it can and leaves everything you've typed alone.",
    ],
    [[], [], ""],
  ])("failed %j added %j", (failed, added, want) => {
    expect(bannerText("CRM", failed, added, true)).toBe(want);
  });

  it("reads the parts record leniently", () => {
    expect(readParts('{"v":1,"parts":{"crm":["a",3,"b"]}}')).toEqual({ crm: ["a", "b"] });
    expect(readParts("{nope")).toEqual({});
    expect(readParts('{"v":1,"parts":[1]}')).toEqual({});
  });
});
