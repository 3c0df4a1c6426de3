// The customers' and vendors' names the app holds for its screens: overview, reports, reminders.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ queryPage: vi.fn() }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { ACCOUNTING_DECL, SHAPE } from "../../../src/apps/accounting/declaration";
import { nameOf, partyNames } from "../../../src/apps/accounting/docs";
import { keyOf, tableOf } from "../../../src/apps/accounting/specs";
import type { DatasetInfo } from "../../../src/base/table";

const tables: Record<string, { info: DatasetInfo; rows: string[][] }> = {};
function table(shape: string, id: string, n: number, word: string) {
  const t = tableOf(ACCOUNTING_DECL, shape)!;
  const columns = [keyOf(t), t.display!, "email"];
  const rows = Array.from({ length: n }, (_, i) => [`${word.slice(0, 1)}-${i + 1}`, `${word} ${i + 1}`, ""]);
  tables[shape] = {
    info: {
      id,
      name: t.name,
      kind: "data",
      rows: n,
      columns: columns.map((name) => ({ name })),
    } as unknown as DatasetInfo,
    rows,
  };
}

beforeEach(() => {
  table(SHAPE.customer, "c", 6000, "Customer");
  table(SHAPE.vendor, "v", 3, "Vendor");
  api.queryPage.mockReset();
  api.queryPage.mockImplementation(async (req: { id: string; offset: number; limit: number }) => {
    const t = Object.values(tables).find((x) => x.info.id === req.id)!;
    const rows = t.rows.slice(req.offset, req.offset + req.limit);
    return { rows, rids: rows.map((_, i) => req.offset + i + 1), segs: rows.map(() => null) };
  });
});

describe("the names the app holds", () => {
  it("names customers past the first five thousand, and vendors, from one read of each", async () => {
    const n = await partyNames((shape) => tables[shape]?.info, ACCOUNTING_DECL);
    expect([nameOf(n.ar, "C-5500"), nameOf(n.ar, "C-1"), nameOf(n.ap, "V-3"), nameOf(n.ap, "V-9")]).toEqual([
      "Customer 5500",
      "Customer 1",
      "Vendor 3",
      "V-9",
    ]);
    expect(api.queryPage).toHaveBeenCalledTimes(2);
  });
});
