// The bank screen: statement CSV and dates, the mapper's reading, keys for keyless lines, and the screen's keys and reconcile button.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";

const calls: { cmd: string; args: unknown[] }[] = [];
const answers: Record<string, (...a: unknown[]) => unknown> = {};
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, cmd: string) =>
        (...args: unknown[]) => {
          calls.push({ cmd, args });
          const f = answers[cmd];
          return Promise.resolve(f ? f(...args) : null);
        },
    },
  ),
  seriesStarts: new Map(),
}));

import { readBankLines } from "../../../src/apps/accounting/bankActs";
import {
  type BankLine,
  bankTitle,
  csvDate,
  finishable,
  guessColumns,
  keysFrom,
  noDateWarning,
  parseCsv,
  previewAmount,
  previewRows,
  reconcileHint,
  statementRange,
} from "../../../src/apps/accounting/bankLines";
import { Bank } from "../../../src/apps/accounting/Bank";
import type { Books } from "../../../src/apps/accounting/books";
import { ACCOUNTING_DECL } from "../../../src/apps/accounting/declaration";
import { bankSpecOf } from "../../../src/apps/accounting/specs";
import type { DatasetInfo } from "../../../src/base/table";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const spec = bankSpecOf(ACCOUNTING_DECL)!;
const bankFields = ACCOUNTING_DECL.tables.find((t) => t.name === "Bank transactions")!.fields;
const info = {
  id: "t1",
  name: "Bank transactions",
  kind: "data",
  rows: 2,
  columns: bankFields.map((f) => ({ name: f.column })),
} as unknown as DatasetInfo;
const row = (r: Record<string, string>) => bankFields.map((f) => r[f.column] ?? "");

describe("reading a statement", () => {
  it.each([
    ["03/04/2026", true, "2026-04-03"],
    ["03/04/2026", false, "2026-03-04"],
    ["13/04/2026", false, "2026-04-13"],
    ["13/04/2026", true, "2026-04-13"],
    ["12/13/26", true, "2026-12-13"],
    ["2026-05-07T10:00", false, "2026-05-07"],
    ["7.5.2026", true, "2026-05-07"],
    ["31/31/2026", false, null],
    ["yesterday", false, null],
  ])("reads %s (day first %s) as %s", (cell, dayFirst, want) => expect(csvDate(cell, dayFirst)).toBe(want));

  it("splits quoted cells with doubled quotes, drops CR and blank rows, keeps a last row without a line feed", () => {
    expect(parseCsv('a,"b ""c""",d\r\n\r\n , \r\n1\t2')).toEqual([
      ["a", 'b "c"', "d"],
      ["1", "2"],
    ]);
    expect(parseCsv('"x,\ny"')).toEqual([["x,\ny"]]);
  });

  it("guesses the columns from the header and reads money out as negative", () => {
    const c = guessColumns(["Posted", "Date", "Payee", "Paid in", "Paid out"]);
    expect(c).toMatchObject({ date: 1, description: 2, paidIn: 3, paidOut: 4, separate: true, skip: 1 });
    expect(previewAmount(["", "", "", "", "12.00"], c)).toBe("-12.00");
    expect(previewAmount(["", "", "", "", "-12.00"], c)).toBe("-12.00");
    expect(previewAmount(["", "", "", "1,296.00", ""], c)).toBe("1296.00");
    expect(previewAmount(["", "", "", "5.00", "0"], c)).toBe("5.00");
    expect(guessColumns(["When", "What", "Amount"])).toMatchObject({
      date: 0,
      description: 1,
      amount: 2,
      separate: false,
    });
  });

  it.each([
    [["2026-12-22", "2026-12-21", "2026-12-20"], "3 transactions from 2026-12-20 to 2026-12-22"],
    [["2026-12-20", "2026-12-22", "2026-12-21"], "3 transactions from 2026-12-20 to 2026-12-22"],
    [["", "2026-12-21"], "2 transactions from 2026-12-21 to 2026-12-21"],
  ])("names a statement's range by its dates, oldest first (%#)", (dates, want) =>
    expect(statementRange(dates)).toBe(want),
  );

  it("warns about the rows of the preview that have no date", () => {
    const rows = [
      ["Date", "Desc", "Amount"],
      ["x", "a", "1"],
      ["01/02/2026", "b", "2"],
      ["", "c", "3"],
    ];
    const p = previewRows(rows, guessColumns(rows[0]!));
    expect(p.map((r) => r.date)).toEqual([null, "2026-01-02", null]);
    expect(noDateWarning(2)).toBe(
      "⚠ 2 of these rows have no readable date. Check the date column and whether the dates are day first — importing now would leave those lines out.",
    );
    expect(noDateWarning(1)).toMatch(/^⚠ 1 of these rows has no/);
  });

  it.each([
    ["BT-0009", 3, ["BT-0009", "BT-0010", "BT-0011"]],
    ["BT-99", 2, ["BT-99", "BT-100"]],
    ["LINE", 2, ["LINE", "LINE-2"]],
  ])("numbers keys on from %s", (first, n, want) => expect(keysFrom(first, n)).toEqual(want));
});

describe("an account's lines", () => {
  it("reads only the chosen account, newest first, fills blank keys in one write, and shows them by date", async () => {
    calls.length = 0;
    let round = 0;
    answers["queryPage"] = () => {
      round++;
      const k = (n: string) => (round === 1 ? "" : n);
      return {
        rows: [
          row({ txn_no: k("BT-0007"), posted_on: "2026-03-09", amount: "-1,200.00", bank_account: "1000" }),
          row({ txn_no: k("BT-0008"), posted_on: "2026-03-02", amount: "5", bank_account: "1000" }),
        ],
        rids: [4, 5],
        segs: [null, null],
      };
    };
    answers["nextKey"] = () => "BT-0007";
    const lines = await readBankLines(info, spec, "1000");
    const q = calls.find((c) => c.cmd === "queryPage")!.args[0] as { conds: unknown; sort_dir: string; limit: number };
    expect(q.conds).toEqual([{ column: "bank_account", op: "is", value: "1000" }]);
    expect([q.sort_dir, q.limit]).toEqual(["desc", 1000]);
    const sets = calls.filter((c) => c.cmd === "setCells");
    expect(sets).toHaveLength(1);
    expect((sets[0]!.args[0] as { edits: unknown }).edits).toEqual([
      { rid: 4, col: 0, value: "BT-0007" },
      { rid: 5, col: 0, value: "BT-0008" },
    ]);
    expect(lines.map((l) => [l.key, l.date, l.cents, l.state])).toEqual([
      ["BT-0008", "2026-03-02", 500n, "Unmatched"],
      ["BT-0007", "2026-03-09", -120000n, "Unmatched"],
    ]);
  });

  const line = (state: string, matched = ""): BankLine => ({
    key: "k",
    rid: 1,
    date: "",
    description: "",
    memo: "",
    amount: "1",
    cents: 100n,
    state,
    matched,
  });
  it.each([
    [[], null, "Nothing here for this account yet."],
    [[line("Unmatched"), line("Unmatched"), line("Matched", "INV-1")], null, "2 lines to sort out, of 3."],
    [[line("Unmatched")], null, "1 line to sort out, of 1."],
    [[line("Matched", "x")], null, "All 1 sorted. Say what the bank says, and it can be reconciled."],
    [[line("Reconciled", "JE-1")], { difference: 0 }, "Everything is sorted, and it agrees with the bank."],
    [[line("Reconciled", "JE-1")], { difference: -2475 }, "Everything is sorted, but it's out by 24.75."],
    // Ticked off with nothing recorded: never sorted, whatever the figures say.
    [
      [line("Reconciled", "JE-1"), line("Reconciled"), line("reconciled", " ")],
      { difference: 0, books_difference: 0 },
      "2 lines on the statement, not in the books.",
    ],
    [
      [line("Reconciled", "JE-1")],
      { difference: 0, books_difference: 18305 },
      "Everything is ticked off, but the books are out by 183.05 from the bank.",
    ],
    [
      [line("Reconciled", "JE-1")],
      { difference: 0, books_difference: 0 },
      "Everything is sorted, and it agrees with the bank.",
    ],
  ])("titles the screen (%#)", (lines, f, want) => expect(bankTitle(lines as BankLine[], f as never)).toBe(want));

  it("says which way the difference lies, the ticked lines first and then the books", () => {
    const f = { cleared: 100, statement: 100, difference: 0, ticked: 1, outstanding: 0 };
    expect(reconcileHint({ ...f, cleared: 100, statement: 350, difference: 250 })).toMatch(
      /^2\.50 more on the statement than ticked off here\./,
    );
    expect(reconcileHint({ ...f, cleared: 350, statement: 100, difference: -250, books_difference: 9 })).toMatch(
      /^2\.50 more ticked off here than the statement says\./,
    );
    expect(reconcileHint({ ...f, books: 118305, books_difference: -18305, unbooked: 3 })).toBe(
      "183.05 more in the books than on the statement. 3 ticked lines are on the statement, not in the books — pick each and take a match to put them in.",
    );
    expect(reconcileHint({ ...f, books: 0, books_difference: 100, unbooked: 0 })).toBe(
      "1.00 more on the statement than in the books. Something in the books for this account isn't on the statement — look through its entries in the ledger.",
    );
    expect(finishable({ ...f, books_difference: 100 })).toBe(false);
    expect(finishable({ ...f, books_difference: 0 })).toBe(true);
  });
});

describe("the bank screen", () => {
  const accounts = [
    { no: "1000", name: "Bank", kind: "Asset", active: "Yes" },
    { no: "4100", name: "Sales", kind: "Income", active: "Yes" },
  ];
  const books = {
    bank: spec,
    accounts,
    info: () => info,
    ledger: null,
    rules: {},
    lock: { closed_through: "" },
    ar: null,
    ap: null,
  } as unknown as Books;
  async function draw(
    rows = [
      row({
        txn_no: "BT-1",
        posted_on: "2026-03-02",
        description: "CITY PARKING",
        amount: "-24.75",
        bank_account: "1000",
        state: "Unmatched",
      }),
    ],
  ) {
    answers["queryPage"] = () => ({ rows, rids: rows.map((_, i) => i + 1), segs: rows.map(() => null) });
    answers["bankSuggest"] = () => [];
    answers["bankReconciliation"] = (_s, _a, _u, bal) => ({
      cleared: 0,
      statement: Number(String(bal)) * 100,
      difference: Number(String(bal)) * 100,
      ticked: 0,
      outstanding: 1,
    });
    await act(async () => root.render(createElement(Bank, { books, say: () => undefined, changed: () => undefined })));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
  }
  const press = async (target: EventTarget, key: string) => {
    await act(async () => {
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    });
  };

  it("says it is reading, not that there is nothing, until the account's lines are in", async () => {
    let answer: (p: unknown) => void = () => undefined;
    const rows = [
      row({
        txn_no: "BT-1",
        posted_on: "2026-03-01",
        description: "RENT",
        amount: "-900.00",
        bank_account: "1000",
        state: "Reconciled",
      }),
      row({
        txn_no: "BT-2",
        posted_on: "2026-03-02",
        description: "CITY PARKING",
        amount: "-24.75",
        bank_account: "1000",
        state: "Unmatched",
      }),
    ];
    answers["queryPage"] = () => new Promise((r) => (answer = r));
    answers["bankSuggest"] = () => [];
    await act(async () => root.render(createElement(Bank, { books, say: () => undefined, changed: () => undefined })));
    expect(host.querySelector("h1")!.textContent).toBe("Reading the statement lines…");
    expect(host.textContent).not.toContain("Nothing here");
    await act(async () => answer({ rows, rids: [1, 2], segs: [null, null] }));
    expect(host.querySelector("h1")!.textContent).toBe("1 line to sort out, of 2.");
    expect(host.querySelector(".acct-bank-line.is-on")?.getAttribute("data-key")).toBe("BT-2");
  });

  it("offers what the rules say once they change, though an offer asked before lands after", async () => {
    let late: (s: unknown) => void = () => undefined;
    let asked = 0;
    const rule = { kind: "rule", key: "6800", label: "Parking", amount: -2475, score: 1, why: "mentions PARKING" };
    await draw();
    answers["bankRulesGet"] = () => [];
    answers["bankSuggest"] = () => (asked++ === 0 ? new Promise((r) => (late = r)) : [rule]);
    const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;
    // Offers asked before the rules dialog opens are still out when it closes.
    await act(async () =>
      root.render(createElement(Bank, { key: "again", books, say: () => undefined, changed: () => undefined })),
    );
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    await act(async () => button("Rules").click());
    await act(async () => button("Done").click());
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    await act(async () => late([]));
    expect(host.querySelector(".acct-bank-line.is-on .acct-offer.is-best")?.textContent).toContain("6800 · Parking");
  });

  it("moves with the arrows though a listener on the document swallows them, as the grid's keys do", async () => {
    const swallow = (e: KeyboardEvent) => e.key.startsWith("Arrow") && e.stopPropagation();
    document.addEventListener("keydown", swallow, true);
    try {
      await draw([
        row({
          txn_no: "BT-1",
          posted_on: "2026-03-01",
          description: "A",
          amount: "-1.00",
          bank_account: "1000",
          state: "Unmatched",
        }),
        row({
          txn_no: "BT-2",
          posted_on: "2026-03-02",
          description: "B",
          amount: "-2.00",
          bank_account: "1000",
          state: "Unmatched",
        }),
      ]);
      const on = () => host.querySelector(".acct-bank-line.is-on")?.getAttribute("data-key");
      expect(on()).toBe("BT-1");
      await press(document.body, "ArrowDown");
      expect(on()).toBe("BT-2");
      await press(document.body, "ArrowUp");
      expect(on()).toBe("BT-1");
    } finally {
      document.removeEventListener("keydown", swallow, true);
    }
  });

  it("ticks the selected line with Space, but leaves Space to the balance field", async () => {
    calls.length = 0;
    await draw();
    expect(host.querySelector("h1")!.textContent).toBe("1 line to sort out, of 1.");
    const field = host.querySelector("input[aria-label='Closing balance']") as HTMLInputElement;
    await press(field, " ");
    expect(calls.filter((c) => c.cmd === "bankClear")).toHaveLength(0);
    await press(document.body, " ");
    expect(calls.filter((c) => c.cmd === "bankClear").map((c) => c.args.slice(1))).toEqual([[["BT-1"], true]]);
  });

  it("draws a screenful, reaches lines past it by keys and by scrolling, and keeps them drawn across a reload", async () => {
    const ends: { el: Element; seen: (e: { isIntersecting: boolean }[]) => void }[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private seen: (e: { isIntersecting: boolean }[]) => void) {}
        observe(el: Element) {
          ends.push({ el, seen: this.seen });
        }
        disconnect() {}
      },
    );
    try {
      const many = Array.from({ length: 150 }, (_, i) =>
        row({
          txn_no: `BT-${i + 1}`,
          posted_on: `2026-03-01`,
          description: `LINE ${i + 1}`,
          amount: "-1.00",
          bank_account: "1000",
          state: "Unmatched",
        }),
      );
      calls.length = 0;
      await draw(many);
      const drawn = () => host.querySelectorAll(".acct-bank-line").length;
      const on = () => host.querySelector(".acct-bank-line.is-on")?.getAttribute("data-key");
      expect(drawn()).toBeGreaterThan(0);
      expect(drawn()).toBeLessThan(150);
      const first = drawn();
      for (let i = 0; i < first + 5; i++) await press(document.body, i % 2 ? "j" : "ArrowDown");
      expect(on()).toBe(`BT-${first + 6}`);
      await press(document.body, "k");
      expect(on()).toBe(`BT-${first + 5}`);
      await press(document.body, " ");
      expect(calls.filter((c) => c.cmd === "bankClear").map((c) => c.args.slice(1))).toEqual([
        [[`BT-${first + 5}`], true],
      ]);
      await act(async () => new Promise((r) => setTimeout(r, 0)));
      // The reload after the tick keeps what was drawn; the end coming into view adds more, up to the last line.
      const after = drawn();
      expect(after).toBeGreaterThan(first + 5);
      for (let i = 0; i < 10 && drawn() < 150; i++) {
        const end = ends.at(-1)!;
        expect(end.el.isConnected).toBe(true);
        await act(async () => end.seen([{ isIntersecting: true }]));
      }
      expect(drawn()).toBe(150);
      expect(host.querySelector(".acct-bank-line:last-of-type")?.getAttribute("data-key")).toBe("BT-150");
      expect(on()).toBe(`BT-${first + 5}`);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows a ticked line nothing was recorded for as not in the books, and won't finish while the books are out", async () => {
    calls.length = 0;
    await draw([
      row({
        txn_no: "BT-1",
        posted_on: "2026-03-01",
        description: "RENT",
        amount: "-900.00",
        bank_account: "1000",
        state: "Reconciled",
        matched_to: "JE-1",
      }),
      row({
        txn_no: "BT-2",
        posted_on: "2026-03-02",
        description: "CITY PARKING",
        amount: "-24.75",
        bank_account: "1000",
        state: "Reconciled",
      }),
    ]);
    answers["bankReconciliation"] = () => ({
      cleared: -92475,
      statement: -92475,
      difference: 0,
      ticked: 2,
      outstanding: 0,
      books: -90000,
      books_difference: -2475,
      unbooked: 1,
      unbooked_cents: -2475,
    });
    const field = host.querySelector("input[aria-label='Closing balance']") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "-924.75");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(host.querySelector("h1")!.textContent).toBe("1 line on the statement, not in the books.");
    expect(host.querySelector(".acct-bank-line[data-key='BT-2'] .acct-unbooked")?.textContent).toBe(
      "on the statement, not in the books",
    );
    expect(host.querySelector(".acct-bank-line[data-key='BT-1'] .acct-unbooked")).toBeNull();
    // It is the line picked to sort out, with its offers.
    expect(host.querySelector(".acct-bank-line.is-on")?.getAttribute("data-key")).toBe("BT-2");
    expect(host.querySelector(".acct-figures")!.textContent).toContain("-900.00 per the books");
    expect(host.querySelector(".acct-figures")!.textContent).toContain("24.75 out by");
    expect([...host.querySelectorAll("button")].find((b) => b.textContent === "Finish reconciling")!.disabled).toBe(
      true,
    );
    // The books are asked about with the ledger the app holds.
    expect(calls.filter((c) => c.cmd === "bankReconciliation").at(-1)!.args).toHaveLength(5);
  });

  it("keeps Finish reconciling off until the difference is nought", async () => {
    await draw();
    const finish = () => [...host.querySelectorAll("button")].find((b) => b.textContent === "Finish reconciling")!;
    expect(finish().disabled).toBe(true);
    const field = host.querySelector("input[aria-label='Closing balance']") as HTMLInputElement;
    const type = async (v: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, v);
        field.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((r) => setTimeout(r, 0));
      });
    await type("12");
    expect(finish().disabled).toBe(true);
    await type("0");
    expect(finish().disabled).toBe(false);
  });
});
