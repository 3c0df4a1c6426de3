// Staging for deletion: the pointer arithmetic, what deleting asks, and deleting staged rows and columns.
import { describe, expect, it, vi } from "vitest";
import {
  colAt,
  deleteStaged,
  edgeStep,
  rowAt,
  rowsQuestion,
  colsQuestion,
  type DeleteCtx,
} from "../../src/grid/staging";
import { PLAIN_VIEW, type DatasetInfo } from "../../src/base/table";
import type { Page } from "../../src/base/page";

const table: DatasetInfo = {
  id: "t1",
  name: "Customers",
  columns: ["A", "B", "C", "D"].map((name) => ({ name, type: "text", tag: "" })),
  rows: 4,
  segments: [],
  kind: "data",
};

describe("staging arithmetic", () => {
  it.each([
    ["middle of the grid", 300, 0],
    ["just inside the bottom zone", 575, 5.5],
    ["past the bottom edge caps the step", 700, 28],
    ["just inside the top zone", 110, -13],
    ["above the top edge", 0, -28],
  ])("%s", (_, p, step) => {
    // Body from 100 to 600 px.
    expect(edgeStep(p, 100, 600)).toBe(step);
  });

  it("finds the row under the pointer, clamped to the view", () => {
    expect(rowAt(0, 0, 10)).toBe(0);
    expect(rowAt(45, 20, 10)).toBe(2);
    expect(rowAt(0, -50, 10)).toBe(0);
    expect(rowAt(0, 9999, 10)).toBe(9);
  });

  it.each([
    // Widths 100 each after the 96 px row numbers.
    ["left of the columns is the first", 10, 0, 0, 0],
    ["plain", 250, 0, 0, 1],
    ["scrolled", 250, 0, 200, 3],
    ["frozen column stays put when scrolled", 150, 1, 200, 0],
    ["beside the frozen one, a scrolled column", 250, 1, 200, 3],
    ["past the last is the last", 5000, 0, 0, 3],
  ])("%s", (_, x, frozen, scrollLeft, col) => {
    expect(colAt(x, [100, 100, 100, 100], frozen, scrollLeft)).toBe(col);
  });
});

describe("what deleting asks", () => {
  it.each([
    [
      "linked rows ask even with the setting off",
      1,
      [{ table: "Invoices", total: 3 }],
      false,
      "3 in Invoices point at this row. Deleting leaves them pointing at nothing: the link stops resolving and the bare identifier shows instead. You can undo this afterward.",
      "Delete anyway",
    ],
    [
      "one link points; several tables are listed",
      2,
      [{ table: "Invoices", total: 1 }],
      true,
      "1 in Invoices points at these rows. Deleting leaves it pointing at nothing: the link stops resolving and the bare identifier shows instead. You can undo this afterward.",
      "Delete anyway",
    ],
    [
      "the plain question with the setting on",
      1,
      [],
      true,
      "This removes 1 row from the table. You can undo it afterward.",
      "Delete row",
    ],
    ["many rows", 1200, [], true, "This removes 1,200 rows from the table. You can undo it afterward.", "Delete rows"],
  ] as const)("%s", (_, n, impact, on, body, ok) => {
    expect(rowsQuestion(n, impact, on)).toMatchObject({
      title: n === 1 ? "Delete 1 row?" : `Delete ${n.toLocaleString()} rows?`,
      body,
      ok,
    });
  });

  it("lists every linking table", () => {
    expect(
      rowsQuestion(
        3,
        [
          { table: "Invoices", total: 2 },
          { table: "Tickets", total: 1 },
        ],
        false,
      )!.body,
    ).toMatch(/^2 in Invoices, 1 in Tickets point at these rows\. Deleting leaves them/);
  });

  it("asks nothing with the setting off and no links", () => {
    expect(rowsQuestion(4, [], false)).toBeNull();
    expect(colsQuestion(4, false)).toBeNull();
  });

  it.each([
    [1, "Delete 1 column?", "This removes 1 column and everything in it. You can undo it afterward.", "Delete column"],
    [
      3,
      "Delete 3 columns?",
      "This removes 3 columns and everything in them. You can undo it afterward.",
      "Delete columns",
    ],
  ])("columns: %d", (n, title, body, ok) => {
    expect(colsQuestion(n, true)).toMatchObject({ title, body, ok });
  });
});

function ctx(over: Partial<Omit<DeleteCtx, "api">>, page?: Page) {
  const info = { ...table, rows: 1 };
  const c = {
    api: {
      queryPage: vi.fn(async () => page ?? { rids: [], rows: [], segs: [], status: [], tints: [], nums: [] }),
      deleteImpact: vi.fn(async (): Promise<unknown> => []),
      deleteRows: vi.fn(async () => info),
      deleteColumn: vi.fn(async () => info),
    },
    table,
    view: PLAIN_VIEW,
    staged: null,
    colMap: null,
    confirmDelete: false,
    confirm: vi.fn(async () => true),
    applyInfo: vi.fn(),
    toast: vi.fn(),
    clearStaged: vi.fn(),
    clearSelectedRows: vi.fn(),
    ...over,
  };
  return c;
}

describe("deleting what is staged", () => {
  // Positions 1…3: a row, a section band, a row.
  const page: Page = {
    rids: [11, null, 12],
    rows: [[], [], []],
    segs: [null, { id: "s", ord: 1, label: "", color: "" }, null],
    status: [],
    tints: [],
    nums: [],
  };

  it("reads the staged rows, skips bands, and asks first when other rows link to them", async () => {
    const c = ctx({ staged: { kind: "rows", a: 3, b: 1 } }, page);
    c.api.deleteImpact.mockResolvedValueOnce([{ table: "Invoices", total: 3 }]);
    await deleteStaged(c);
    expect(c.api.queryPage).toHaveBeenCalledWith(expect.objectContaining({ id: "t1", offset: 1, limit: 3 }));
    expect(c.api.deleteImpact).toHaveBeenCalledWith("t1", [11, 12]);
    expect(c.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Delete 2 rows?", ok: "Delete anyway" }));
    expect(c.api.deleteRows).toHaveBeenCalledWith("t1", [11, 12]);
    expect(c.applyInfo).toHaveBeenCalledTimes(1);
    expect(c.clearStaged).toHaveBeenCalled();
    expect(c.clearSelectedRows).toHaveBeenCalled();
  });

  it("a refused question deletes nothing and keeps the staging", async () => {
    const c = ctx(
      { staged: { kind: "rows", a: 1, b: 3 }, confirmDelete: true, confirm: vi.fn(async () => false) },
      page,
    );
    await deleteStaged(c);
    expect(c.api.deleteRows).not.toHaveBeenCalled();
    expect(c.clearStaged).not.toHaveBeenCalled();
  });

  it("a failing impact check counts as none; with the setting off nothing is asked", async () => {
    const c = ctx({ staged: { kind: "rows", a: 1, b: 1 } }, { ...page, rids: [11], segs: [null] });
    c.api.deleteImpact.mockRejectedValueOnce(new Error("no such command"));
    await deleteStaged(c);
    expect(c.confirm).not.toHaveBeenCalled();
    expect(c.api.deleteRows).toHaveBeenCalledWith("t1", [11]);
  });

  it("staged bands alone clear the staging and delete nothing", async () => {
    const c = ctx({ staged: { kind: "rows", a: 2, b: 2 } }, { ...page, rids: [null], segs: [page.segs[1]!] });
    await deleteStaged(c);
    expect(c.api.deleteImpact).not.toHaveBeenCalled();
    expect(c.clearStaged).toHaveBeenCalled();
  });

  it("deletes staged columns as underlying positions, highest first", async () => {
    const c = ctx({ staged: { kind: "cols", a: 0, b: 2 }, colMap: [3, 0, 2, 1], confirmDelete: true });
    await deleteStaged(c);
    expect(c.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Delete 3 columns?" }));
    expect(c.api.deleteColumn.mock.calls.map((x: unknown[]) => x[1])).toEqual([3, 2, 0]);
    expect(c.applyInfo).toHaveBeenCalledTimes(1);
    expect(c.toast).toHaveBeenCalledWith("Deleted 3 columns");
    expect(c.clearStaged).toHaveBeenCalled();
  });

  it("a failing column shows its sentence, shows the columns already gone and clears the staging", async () => {
    const c = ctx({ staged: { kind: "cols", a: 1, b: 2 } });
    c.api.deleteColumn
      .mockResolvedValueOnce({ ...table, columns: table.columns.slice(0, 2) })
      .mockRejectedValueOnce(new Error("“B” is locked — it can't be renamed or deleted"));
    await deleteStaged(c);
    expect(c.toast).toHaveBeenCalledWith("“B” is locked — it can't be renamed or deleted");
    expect(c.applyInfo).toHaveBeenCalledWith(expect.objectContaining({ columns: table.columns.slice(0, 2) }));
    expect(c.clearStaged).toHaveBeenCalled();
  });
});
