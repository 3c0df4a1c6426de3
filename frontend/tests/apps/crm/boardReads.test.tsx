// The boards read again when what they read changed (a table's data version, the day, the set-up), not when the
// workspace hands down fresh copies of the same tables, bindings or settings.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

// With `held` set, page reads of that table wait to be let go, each answering a full page.
const fake = vi.hoisted(() => ({ reads: [] as string[], held: "", waiting: [] as (() => void)[], broken: false }));
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_t, k: string) => async (req: { id?: string }) => {
        if (fake.broken) throw new Error("The workspace file can't be read.");
        if (k === "queryPage" && req.id === fake.held) {
          fake.reads.push(`page ${req.id}`);
          await new Promise<void>((go) => fake.waiting.push(go));
          return { rids: Array.from({ length: 20000 }, (_, i) => i + 1), rows: [] };
        }
        if (k === "queryPage") return (fake.reads.push(`page ${req.id}`), { rids: [], rows: [] });
        if (k === "countRows") return (fake.reads.push(`count ${req.id}`), 0);
        return null;
      },
    },
  ),
}));

import { Boards } from "../../../src/apps/crm/Boards";
import { crmOf } from "../../../src/apps/crm/crm";
import { CRM_DECL } from "../../../src/apps/crm/declaration";
import { type CrmSettings, defaultSettings } from "../../../src/apps/crm/settings";
import type { Bindings } from "../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../src/base/table";

const infoOf = (name: string, n: number): DatasetInfo =>
  ({
    id: `ds${n}`,
    name,
    kind: "data",
    rows: 10,
    version: 1,
    segments: [],
    columns: CRM_DECL.tables
      .find((t) => t.name === name)!
      .fields.map((f) => ({ name: f.column, type: "text", tag: "" })),
  }) as DatasetInfo;
const NAMES = [
  "Customers",
  "Invoices",
  "Products",
  "Employees",
  "Tickets",
  "Ticket notes",
  "Time entries",
  "Invoice items",
];
const base = (): DatasetInfo[] => [
  ...NAMES.map((n, i) => infoOf(n, i + 1)),
  { ...infoOf("Customers", 99), name: "Ledger" },
];

let root: Root;
mountEach((_h, r) => (root = r));
beforeEach(() => Object.assign(fake, { reads: [], held: "", waiting: [], broken: false }));

// Each render hands the board fresh copies, as the workspace does on every reload of its table list.
const show = async (
  shown: string,
  tables: DatasetInfo[],
  today = "2025-07-14",
  bindings: Bindings = {},
  settings: Partial<CrmSettings> = {},
) => {
  const copies = tables.map((t) => ({ ...t, columns: t.columns.map((c) => ({ ...c })) }));
  const crm = crmOf({ ...bindings }, [], copies);
  const t = crm.tables.find((x) => x.declared === shown)!;
  await act(async () =>
    root.render(
      createElement(Boards, {
        crm,
        t,
        tables: copies,
        settings: { ...defaultSettings(), ...settings },
        today,
        bindings: { ...bindings },
        narrow: () => undefined,
        open: () => undefined,
        say: () => undefined,
      }),
    ),
  );
  await flush();
  await flush();
};
const bumped = (tables: DatasetInfo[], name: string, change: Partial<DatasetInfo>) =>
  tables.map((t) => (t.name === name ? { ...t, ...change } : t));

describe("the boards' reads", () => {
  it.each(["Tickets", "Customers", "Products", "Employees", "Invoices"])(
    "%s: four settles of fresh copies read once",
    async (shown) => {
      const tables = base();
      await show(shown, tables);
      const once = fake.reads.length;
      expect(once).toBeGreaterThan(0);
      for (let i = 0; i < 4; i++) await show(shown, tables);
      expect(fake.reads.length).toBe(once);
    },
  );

  it.each([
    [
      "a cell edited elsewhere: same rows, new version",
      (t: DatasetInfo[]) => bumped(t, "Tickets", { version: 2 }),
      true,
    ],
    ["a row added", (t: DatasetInfo[]) => bumped(t, "Tickets", { rows: 11, version: 2 }), true],
    ["a write to another table the board reads", (t: DatasetInfo[]) => bumped(t, "Customers", { version: 5 }), true],
    ["a write to a table outside the CRM", (t: DatasetInfo[]) => bumped(t, "Ledger", { version: 5 }), false],
  ])("the Tickets board after %s", async (_what, change, again) => {
    const tables = base();
    await show("Tickets", tables);
    const once = fake.reads.length;
    await show("Tickets", change(tables));
    expect(fake.reads.length).toBe(again ? 2 * once : once);
    // A cell edit keeps the row count: the board must not be left showing what it read before.
    expect(fake.reads.slice(once).filter((r) => r.endsWith(" ds5")).length > 0).toBe(again);
  });

  // The Customers board reads its newest customers page after page, the Employees board its people.
  it.each([
    ["Customers", "ds1"],
    ["Employees", "ds4"],
  ])("the %s board stops a read at its next page once it is gone", async (shown, id) => {
    const tables = base();
    fake.held = id;
    await show(shown, tables);
    const pages = () => fake.reads.filter((r) => r === `page ${id}`).length;
    expect(pages()).toBe(1);
    await act(async () => fake.waiting.shift()!());
    await flush();
    expect(pages()).toBe(2);
    await show("Tickets", tables);
    await act(async () => fake.waiting.shift()!());
    await flush();
    expect(pages()).toBe(2);
  });

  it("reads again on a new day and on the CRM's set-up changing, not on its settings", async () => {
    const tables = base();
    await show("Tickets", tables);
    const once = fake.reads.length;
    await show("Tickets", tables, "2025-07-15");
    expect(fake.reads.length).toBe(2 * once);
    const bound = { Tickets: { app: "crm", role: "Tickets" } } as unknown as Bindings;
    await show("Tickets", tables, "2025-07-15", bound);
    expect(fake.reads.length).toBe(3 * once);
    await show("Tickets", tables, "2025-07-15", bound, { answerWithinDays: 4, touchEveryDays: 9 });
    expect(fake.reads.length).toBe(3 * once);
  });
});

describe("the invoices board when its reads fail", () => {
  it("says so instead of showing nothing owed", async () => {
    fake.broken = true;
    await show("Invoices", base());
    const text = document.body.textContent ?? "";
    expect(text).toContain("Couldn't add up the invoices: The workspace file can't be read.");
    expect(text).not.toContain("Owed to you");
  });
});
