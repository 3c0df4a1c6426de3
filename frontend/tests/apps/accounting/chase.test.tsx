// A reminder "Chase" writes on the invoices tab opens in the reports' reminder panel, once.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({ ledgerAging: vi.fn(async () => []) }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));
const files = vi.hoisted(() => ({ draftReminder: vi.fn() }));
vi.mock("../../../src/apps/accounting/reportFiles", async (real) => ({
  ...(await real<object>()),
  draftReminder: files.draftReminder,
}));

import type { Books } from "../../../src/apps/accounting/books";
import { NO_NAMES } from "../../../src/apps/accounting/docs";
import { prepareReminder } from "../../../src/apps/accounting/reminders";
import { keptPeriod, Reports } from "../../../src/apps/accounting/Reports";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const books = {
  ledger: {},
  chart: {},
  ar: {},
  ap: null,
  decl: { tables: [] },
  info: () => undefined,
  business: {},
  lock: { closed_through: "" },
} as unknown as Books;
const show = async (tab: string) => {
  act(() =>
    root.render(
      createElement(Reports, {
        books,
        tables: [],
        names: { ...NO_NAMES, ar: new Map([["C1", "Northwind"]]) },
        say: vi.fn(),
        tab,
        setTab: vi.fn(),
        kept: keptPeriod(),
      }),
    ),
  );
  await flush();
  await flush();
};
const panel = () => host.querySelector("[role=dialog][aria-label^='Reminder about']");

beforeEach(() => {
  files.draftReminder.mockReset();
  files.draftReminder.mockImplementation(async (_b: unknown, _t: unknown, row: { document: string }) => ({
    invoice: row.document,
    to: "ap@northwind.test",
    subject: `Invoice ${row.document}`,
    body: "Dear Northwind",
    html: "",
  }));
});

describe("a chased invoice on the reports", () => {
  it("waits for Who owes you, opens there once with the customer's name and what is owed, and also while it shows", async () => {
    prepareReminder({ document: "INV-7", customer: "C1", total: 129600n, outstanding: 29600n });
    await show("trial");
    expect(panel()).toBeNull();
    act(() => root.render(createElement("div")));
    await show("ar");
    expect(panel()?.getAttribute("aria-label")).toBe("Reminder about INV-7");
    const [, , row, name] = files.draftReminder.mock.calls[0]!;
    expect([row.document, row.party, row.total, row.outstanding, name]).toEqual([
      "INV-7",
      "C1",
      129600,
      29600,
      "Northwind",
    ]);

    // Handed over once: the screen drawn again doesn't write it again.
    act(() => root.render(createElement("div")));
    await show("ar");
    expect(files.draftReminder).toHaveBeenCalledTimes(1);

    act(() => prepareReminder({ document: "INV-8", customer: "C1", total: 5000n, outstanding: 5000n }));
    await flush();
    expect(panel()?.getAttribute("aria-label")).toBe("Reminder about INV-8");
  });
});
