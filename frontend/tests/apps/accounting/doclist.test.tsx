// The document list on a long tab: the first screenful drawn, more as scrolling nears the end, counts and search over every row.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DocList, FIRST_DRAWN, type ListRow } from "../../../src/apps/accounting/DocList";
import { flush, mountEach } from "../../support/mount";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

// An observer the test moves: `near()` tells every live one its marker came into reach.
let live: { fire: (e: Partial<IntersectionObserverEntry>[]) => void; on: boolean }[] = [];
const near = () => act(() => live.filter((o) => o.on).forEach((o) => o.fire([{ isIntersecting: true }])));
beforeEach(() => {
  live = [];
  globalThis.IntersectionObserver = class {
    o: (typeof live)[number];
    constructor(cb: (e: IntersectionObserverEntry[]) => void) {
      this.o = { fire: (e) => cb(e as IntersectionObserverEntry[]), on: true };
      live.push(this.o);
    }
    observe() {}
    disconnect() {
      this.o.on = false;
    }
  } as unknown as typeof IntersectionObserver;
});
afterEach(() => {
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
});

const row = (n: number, group: string): ListRow => ({
  key: `INV-${String(n).padStart(4, "0")}`,
  party: `C${n}`,
  headline: `Customer ${n}`,
  meta: "",
  total: 100n,
  group,
  actions: [],
});
const rows = [
  ...Array.from({ length: 100 }, (_, i) => row(i + 1, "overdue")),
  ...Array.from({ length: 30 }, (_, i) => row(i + 101, "paid")),
];
const show = () =>
  act(() =>
    root.render(
      createElement(DocList, {
        crumbs: [],
        kicker: "",
        title: "t",
        figures: [],
        actions: [],
        rows,
        groups: [
          { id: "overdue", label: "Overdue" },
          { id: "paid", label: "Paid" },
        ],
        states: [
          { id: "all", label: "All" },
          { id: "late", label: "Late", groups: ["overdue"] },
          { id: "done", label: "Done", groups: ["paid", "void"] },
        ],
        open: () => undefined,
        empty: null,
        noun: "invoices",
        resetKey: "invoices",
      }),
    ),
  );
const drawn = () => host.querySelectorAll(".acct-docrow").length;
const heads = () => [...host.querySelectorAll(".acct-band h4")].map((h) => h.textContent);

describe("a long document list", () => {
  it("draws the first rows, counts every one, and draws the rest as the end nears", async () => {
    show();
    await flush();
    expect(drawn()).toBe(FIRST_DRAWN);
    expect(heads()).toEqual(["Overdue · 100"]);
    expect([...host.querySelectorAll("[role=tab]")].map((t) => t.textContent)).toEqual([
      "All 130",
      "Late 100",
      "Done 30",
    ]);
    for (let i = 0; i < 5 && host.querySelector(".acct-more"); i++) {
      near();
      await flush();
    }
    expect(drawn()).toBe(130);
    expect(heads()).toEqual(["Overdue · 100", "Paid · 30"]);
    expect(host.querySelector(".acct-more")).toBeNull();
  });

  it("searches every row, not only those drawn, and starts a new search from the top", async () => {
    show();
    await flush();
    const box = host.querySelector<HTMLInputElement>("input[type=search]")!;
    const type = (v: string) =>
      act(
        () => (
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(box, v),
          box.dispatchEvent(new Event("input", { bubbles: true }))
        ),
      );
    type("INV-0125");
    await flush();
    expect([...host.querySelectorAll(".acct-docrow")].map((r) => r.getAttribute("data-key"))).toEqual(["INV-0125"]);
    type("");
    await flush();
    expect(drawn()).toBe(FIRST_DRAWN);
  });
});
