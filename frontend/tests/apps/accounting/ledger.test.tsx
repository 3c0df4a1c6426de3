// The ledger screen drawn from the shared state: its counts, the rail's marks and the queue card.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";

// The chosen entry's own reads answer nothing here.
vi.mock("../../../src/api", () => ({ api: new Proxy({}, { get: () => async () => null }), seriesStarts: new Map() }));

import type { Books, Entry } from "../../../src/apps/accounting/books";
import { ACCOUNTING_DECL } from "../../../src/apps/accounting/declaration";
import { FIRST_DRAWN } from "../../../src/apps/accounting/DocList";
import { Ledger, ledgerTitle } from "../../../src/apps/accounting/Ledger";
import type { QueueItem } from "../../../src/apps/accounting/queue";
import { ledgerSpecOf } from "../../../src/apps/accounting/specs";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const entry = (key: string, state: string, more: Partial<Entry> = {}): Entry => ({
  key,
  date: "2026-03-01",
  memo: `Memo ${key}`,
  state,
  source: "",
  amended: "",
  ...more,
});
const queue: QueueItem[] = Array.from({ length: 20 }, (_, i) => ({
  rule: "invoice",
  key: `INV-${i + 1}`,
  what: `Invoice INV-${i + 1}`,
}));

function draw(
  entries: Entry[],
  q: QueueItem[],
  counts = { entries: entries.length, drafts: 0, posted: entries.length, amended: 0 },
  selected = "",
) {
  const books = { ledger: ledgerSpecOf(ACCOUNTING_DECL), entries, counts, queue: q, rules: {} } as unknown as Books;
  act(() =>
    root.render(
      createElement(Ledger, {
        books,
        selected,
        select: () => undefined,
        say: () => undefined,
        busy: false,
        run: async () => undefined,
        refresh: () => undefined,
        newEntry: () => undefined,
      }),
    ),
  );
}
const texts = (sel: string) => [...host.querySelectorAll(sel)].map((e) => (e as HTMLElement).textContent?.trim() ?? "");

describe("the ledger screen", () => {
  it("shows twelve of twenty waiting, and how many more, with one button for all", () => {
    draw([], queue);
    const card = host.querySelector("[aria-label='Waiting to be posted']")!;
    expect(card.querySelectorAll("li")).toHaveLength(12);
    expect(card.textContent).toContain("and 8 more");
    expect(texts("button").filter((t) => t === "Post all 20")).toHaveLength(2);
    expect(host.querySelector("h1")!.textContent).toBe("20 documents are waiting to be posted.");
  });

  it("marks each entry in the rail with its source, state and amendment", () => {
    draw(
      [
        entry("JE-2", "Posted", { source: "Invoices" }),
        entry("JE-1", "Reversed", { amended: "fixed a typo" }),
        entry("", "Draft", { memo: "" }),
      ],
      [],
      { entries: 3, drafts: 1, posted: 2, amended: 1 },
    );
    const rail = texts(".acct-rail > button").slice(0, 3);
    expect(rail).toEqual([
      "JE-2Invoices Memo JE-2 · Posted",
      "JE-1Memo JE-1 · Reversed · amended",
      "no number yet— · Draft",
    ]);
    expect(host.querySelector(".acct-source")!.getAttribute("title")).toBe("Posted from Invoices, not written by hand");
    expect(host.textContent).toContain("Ledger · 3 entries");
    expect(texts(".acct-figures span")).toEqual([
      "0 waiting to be posted",
      "1 drafts",
      "2 posted, read-only",
      "1 amended",
    ]);
    expect(host.querySelector("[aria-label='Waiting to be posted']")).toBeNull();
  });

  describe("with many entries", () => {
    let near: (() => void)[] = [];
    afterEach(() => void delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver);
    const watching = () => {
      near = [];
      globalThis.IntersectionObserver = class {
        constructor(cb: (e: Partial<IntersectionObserverEntry>[]) => void) {
          near.push(() => cb([{ isIntersecting: true }]));
        }
        observe() {}
        disconnect() {}
      } as unknown as typeof IntersectionObserver;
    };
    const many = Array.from({ length: 500 }, (_, i) => entry(`JE-${500 - i}`, "Posted"));
    const rail = () => texts(".acct-rail > button");

    it("draws a screenful of the rail, more as its end nears, and the new-entry button after them", () => {
      watching();
      draw(many, []);
      expect([rail().length, rail()[0], rail().at(-1)]).toEqual([
        FIRST_DRAWN + 1,
        "JE-500Memo JE-500 · Posted",
        "+ New entry",
      ]);
      act(() => near.at(-1)!());
      expect(rail().length).toBeGreaterThan(FIRST_DRAWN + 1);
      expect(rail().at(-1)).toBe("+ New entry");
    });

    it("draws down to the chosen entry however far down it is", () => {
      watching();
      draw(many, [], undefined, "JE-3");
      expect([rail().length, host.querySelector(".acct-rail > button.is-on")?.textContent]).toEqual([
        499,
        "JE-3Memo JE-3 · Posted",
      ]);
    });
  });

  it.each([
    [1, 0, "1 document is waiting to be posted."],
    [0, 1, "Everything raised is posted. 1 entry is still a draft."],
    [0, 4, "Everything raised is posted. 4 entries are still a draft."],
    [0, 0, "Everything is posted."],
  ])("titles %s waiting and %s drafts", (q, d, t) => expect(ledgerTitle(q, d)).toBe(t));
});
