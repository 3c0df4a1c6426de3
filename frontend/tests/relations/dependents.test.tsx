// After a change here, lookups and rollups are refreshed only where they read from the table, and only their tables reload.
import { act, createElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";

const invoke = vi.fn(async (..._a: unknown[]): Promise<unknown> => 1);
const emit = vi.fn(async (..._a: unknown[]) => undefined);
vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: (...a: unknown[]) => invoke(...a),
  emit: (...a: unknown[]) => emit(...a),
  currentLabel: () => "main",
}));

import { CHANGED_EVENT, call } from "../../src/api/wrapper";
import type { DatasetInfo } from "../../src/base/table";
import { type Relationships, NO_RELATIONSHIPS } from "../../src/relations/relations";
import { useDependentsRefresh } from "../../src/relations/useDependentsRefresh";

mountEach((_h, r) => (root = r));
let root: import("react-dom/client").Root;

const t = (id: string, name: string): DatasetInfo => ({ id, name, columns: [], rows: 0, segments: [], kind: "data" });
const tables = [t("c", "Customers"), t("i", "Invoices"), t("n", "Notes")];
const rel: Relationships = {
  ...NO_RELATIONSHIPS,
  links: [
    {
      from_table: "Invoices",
      from_column: "customer",
      to_table: "Customers",
      to_column: "id",
      display: "",
      broken: false,
    },
  ],
  rollups: [
    {
      table: "Customers",
      column: "total",
      from_table: "Invoices",
      via_column: "customer",
      op: "sum",
      field: "amount",
      field2: "",
      skip_column: "",
      skip_value: "",
      filters: [],
      broken: false,
    },
  ],
};

function Probe(p: { added: (infos: DatasetInfo[]) => void }) {
  useDependentsRefresh({ rel, tables, added: p.added });
  return null;
}
const settle = () => act(() => new Promise((r) => setTimeout(r, 400)));

describe("refreshing what reads from a changed table", () => {
  it("asks only for a table something reads from, and announces only the tables it fills", async () => {
    const added = vi.fn();
    act(() => root.render(createElement(Probe, { added })));
    await call("update_cell", { id: "n", rid: 1, col: 0, value: "x" });
    await settle();
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["update_cell"]);
    expect(added).not.toHaveBeenCalled();

    invoke.mockClear();
    emit.mockClear();
    await call("update_cell", { id: "i", rid: 1, col: 2, value: "15" });
    await call("update_cell", { id: "i", rid: 2, col: 2, value: "16" });
    await settle();
    // Two edits in a row make one refresh, past the wrapper.
    expect(invoke.mock.calls.filter((c) => c[0] === "lookups_refresh_dependents")).toEqual([
      ["lookups_refresh_dependents", { changedTable: "Invoices" }],
    ]);
    expect(added).toHaveBeenCalledWith([tables[0]]);
    const announced = emit.mock.calls.map((c) => c[1] as { ids: string[] | null });
    expect(announced).toContainEqual(expect.objectContaining({ ids: ["c"] }));
    expect(announced.every((p) => p.ids !== null)).toBe(true);
    expect(emit.mock.calls.every((c) => c[0] === CHANGED_EVENT)).toBe(true);
  });
});
