// Writing entries by hand and closing the books: the dialogs against a stand-in native side.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({
  nextKey: vi.fn(),
  journalCreate: vi.fn(),
  periodClose: vi.fn(),
  openingPreview: vi.fn(),
  openingPost: vi.fn(),
}));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import type { Account, Books } from "../../../src/apps/accounting/books";
import { ClosingDialog, EntryDialog, OpeningDialog } from "../../../src/apps/accounting/dialogs";
import { ACCOUNTING_DECL } from "../../../src/apps/accounting/declaration";
import { closeAnswer } from "../../../src/apps/accounting/entry";
import { chartSpecOf, ledgerSpecOf } from "../../../src/apps/accounting/specs";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const accounts: Account[] = [
  { no: "1000", name: "Bank", kind: "Asset", active: "Yes" },
  { no: "1010", name: "Petty cash", kind: "Asset", active: "No" },
  { no: "6900", name: "Bank charges", kind: "Expense", active: "Yes" },
  { no: "3000", name: "Owner's equity", kind: "Equity", active: "Yes" },
];
const books = (closed = "", accts = accounts) =>
  ({
    ledger: ledgerSpecOf(ACCOUNTING_DECL),
    chart: chartSpecOf(ACCOUNTING_DECL),
    accounts: accts,
    lock: { closed_through: closed, history: [] },
    setLock: vi.fn(),
  }) as unknown as Books;
let said: string[];
let done: ReturnType<typeof vi.fn>;
let closed: ReturnType<typeof vi.fn>;
beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  api.nextKey.mockResolvedValue("JE20260401.0001");
  said = [];
  done = vi.fn();
  closed = vi.fn();
});
const props = (b: Books) => ({ books: b, say: (t: string) => said.push(t), done, close: closed });

const $ = <T extends Element = HTMLInputElement>(sel: string) => host.querySelector(sel) as unknown as T;
function type(el: HTMLInputElement | HTMLSelectElement, value: string) {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;
const click = (text: string) => act(() => button(text).click());

describe("a new journal entry", () => {
  const fill = (date: string, debit: string, credit: string) => {
    type($('[aria-label="Date"]'), date);
    type($('[aria-label="What it\'s for"]'), "Bank charges");
    type($<HTMLSelectElement>('[aria-label="Account 1"]'), "6900");
    type($<HTMLSelectElement>('[aria-label="Account 2"]'), "1000");
    type($('[aria-label="Debit 1"]'), debit);
    type($('[aria-label="Credit 2"]'), credit);
  };

  it("clears one side when the other is typed, and offers no retired account", () => {
    act(() => root.render(createElement(EntryDialog, props(books()))));
    type($('[aria-label="Credit 1"]'), "5");
    type($('[aria-label="Debit 1"]'), "7");
    expect($('[aria-label="Credit 1"]').value).toBe("");
    type($('[aria-label="Credit 1"]'), "9");
    expect($('[aria-label="Debit 1"]').value).toBe("");
    const offered = [...$<HTMLSelectElement>('[aria-label="Account 1"]').options].map((o) => o.value);
    expect(offered).toEqual(["", "1000", "6900", "3000"]);
  });

  it.each([
    ["2026-03-31", "1,000", "1000", false, "The books are closed on that date"],
    ["2026-04-01", "1,000", "1000", true, "Post it"],
    ["2026-04-01", "15.00", "10.00", false, "Out by 5.00"],
    ["2026-04-01", "15.00", "", false, "An entry needs at least two lines — one each side"],
  ])("dated %s with %s against %s: can post %s, titled %j", (date, debit, credit, can, title) => {
    act(() => root.render(createElement(EntryDialog, props(books("2026-03-31")))));
    fill(date, debit, credit);
    const post = button("Post entry");
    expect(post.disabled).toBe(!can);
    expect(post.title).toBe(title);
    expect(host.textContent?.includes("⚠ The books are closed up to 2026-03-31.")).toBe(date <= "2026-03-31");
  });

  it("sends the amounts in the plain form it counted them in", async () => {
    api.journalCreate.mockResolvedValue({ debit: 100000, credit: 100000, lines: 2 });
    act(() => root.render(createElement(EntryDialog, props(books()))));
    fill("2026-04-01", "1,000", "1,000.00");
    expect(host.textContent).toContain("Balanced");
    click("Post entry");
    await flush();
    expect(api.journalCreate.mock.calls[0]!.slice(1)).toEqual([
      "JE20260401.0001",
      "2026-04-01",
      "Bank charges",
      [
        { account: "6900", debit: "1000.00", credit: "", memo: "" },
        { account: "1000", debit: "", credit: "1000.00", memo: "" },
      ],
    ]);
    expect(said).toEqual(["JE20260401.0001 posted — 1000.00 across 2 lines."]);
    expect(done).toHaveBeenCalledWith("JE20260401.0001");
  });
});

describe("closing the books", () => {
  it.each([
    ["2026-3-31", "", { kind: "bad", say: "Write the date as YYYY-MM-DD, like 2026-03-31." }],
    ["2026-02-30", "", { kind: "bad", say: "Write the date as YYYY-MM-DD, like 2026-03-31." }],
    [" 2026-03-31 ", "", { kind: "close", date: "2026-03-31" }],
    ["2026-04-30", "2026-03-31", { kind: "close", date: "2026-04-30" }],
    ["2026-01-31", "2026-03-31", { kind: "reason", date: "2026-01-31" }],
    ["", "2026-03-31", { kind: "reason", date: "" }],
    ["", "", { kind: "close", date: "" }],
  ])("answer %j with the books closed to %j", (answer, through, step) =>
    expect(closeAnswer(answer, through)).toEqual(step),
  );

  it("refuses a reopening without a reason, and reopens with one", async () => {
    act(() => root.render(createElement(ClosingDialog, props(books("2026-03-31")))));
    expect(host.textContent).toContain(
      "The books are closed up to 2026-03-31. Close them to a new date (YYYY-MM-DD), or clear this to reopen everything.",
    );
    type($('[aria-label="Closing date"]'), "");
    click("OK");
    expect(host.textContent).toContain("Reopening a closed period goes on the record. Why?");
    click("OK");
    expect(said).toEqual(["Reopening needs a reason."]);
    expect(api.periodClose).not.toHaveBeenCalled();

    act(() => root.render(createElement("div")));
    api.periodClose.mockResolvedValue({ closed_through: "", history: [{}] });
    act(() => root.render(createElement(ClosingDialog, props(books("2026-03-31")))));
    type($('[aria-label="Closing date"]'), "");
    click("OK");
    type($('[aria-label="Why"]'), "Late supplier credit");
    click("OK");
    await flush();
    expect(api.periodClose).toHaveBeenCalledWith("", "Late supplier credit");
    expect(said.at(-1)).toBe("The books are open again.");
  });

  it("says how to write a date it can't take, and closes nothing", () => {
    act(() => root.render(createElement(ClosingDialog, props(books()))));
    type($('[aria-label="Closing date"]'), "2026-3-31");
    click("OK");
    expect(said).toEqual(["Write the date as YYYY-MM-DD, like 2026-03-31."]);
    expect(api.periodClose).not.toHaveBeenCalled();
  });
});

describe("opening balances", () => {
  it("posts balances that balance on their own with no equity account, in plain amounts", async () => {
    api.openingPreview.mockResolvedValue({ lines: [], debit: 150000, credit: 150000, to_equity: 0 });
    api.openingPost.mockResolvedValue({ debit: 150000, credit: 150000, lines: 2 });
    const noEquity = accounts
      .filter((a) => a.kind !== "Equity")
      .concat([{ no: "2000", name: "Accounts payable", kind: "Liability", active: "Yes" }]);
    act(() => root.render(createElement(OpeningDialog, props(books("", noEquity)))));
    expect(host.querySelector('[aria-label="6900 Bank charges"]')).toBeNull();
    type($('[aria-label="1000 Bank"]'), "1,500");
    type($('[aria-label="2000 Accounts payable"]'), "1500");
    await flush();
    expect(host.textContent).not.toContain("It goes to:");
    click("Post opening balances");
    await flush();
    const args = api.openingPost.mock.calls[0]!;
    expect(args[4]).toBe("");
    expect(args[5]).toEqual([
      { account: "1000", amount: "1500.00" },
      { account: "2000", amount: "1500.00" },
    ]);
    expect(said).toEqual(["Opening balances posted as JE20260401.0001 — 1,500.00 each side."]);
  });
});
