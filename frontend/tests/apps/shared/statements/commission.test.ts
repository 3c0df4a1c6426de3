// Commission records against stand-in answers.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  queryPage: vi.fn(),
  setCells: vi.fn(async () => null),
  nextKey: vi.fn(async () => "N-7"),
  appendRows: vi.fn(async () => null),
  identityGet: vi.fn(async () => ({ name: "Maya Okafor", resolved: "Maya Okafor" })),
  businessGet: vi.fn(async () => ({ name: "Okafor Paint" })),
  mailSend: vi.fn(async () => ({ id: "<m1@x>", filing_failed: "" })),
  recordGet: vi.fn(async () => ({ rid: 41, columns: [], values: [] })),
}));
vi.mock("../../../../src/api", () => ({ api }));

import {
  commissionTable,
  markCommissionsPaid,
  readCommissions,
  runOfPayslip,
  unpaidCommissions,
} from "../../../../src/apps/shared/statements/commission";
import type { DatasetInfo } from "../../../../src/base/table";

const table = (id: string, name: string, columns: string[]): DatasetInfo =>
  ({
    id,
    name,
    columns: columns.map((c) => ({ name: c, type: "text", tag: "" })),
    rows: 0,
    segments: [],
    kind: "data",
  }) as DatasetInfo;
const pageOf = (rows: string[][]) => ({ rids: rows.map((_, i) => i + 1), rows, segs: rows.map(() => null) });

beforeEach(() => vi.clearAllMocks());

describe("commission", () => {
  const comm = table("c", "Commission", ["comm_no", "rep", "amount", "paid_on", "deal_no"]);
  const bindings = { tables: { Commission: { shape: "sales.commission", core: { employee: "rep" } } } };

  it("finds its columns by role, else by the usual names, and needs employee, amount and paid", () => {
    expect(commissionTable(bindings, [comm])).toMatchObject({
      key: "comm_no",
      emp: "rep",
      amount: "amount",
      paid: "paid_on",
      deal: "deal_no",
      date: "",
      note: "",
    });
    expect(commissionTable({ tables: { Commission: { shape: "sales.commission" } } }, [comm])).toBeNull();
    expect(commissionTable(bindings, [])).toBeNull();
  });

  it.each([
    ["PR-2026-03-2", "PR-2026-03"],
    ["RUN7-12", "RUN7"],
    ["-5", "-5"],
    ["plain", "plain"],
  ])("the run of payslip %j is %j", (k, want) => expect(runOfPayslip(k)).toBe(want));

  it("reads every record and counts one paid on a deleted run as unpaid again", async () => {
    api.queryPage.mockResolvedValue(
      pageOf([
        ["C1", "E1", "$1,250.50", "", "D1"],
        ["C2", "E1", "100", "RUN1-1", "D2"],
        ["C3", "E2", "100", "RUN9-4", "D3"],
        ["C4", "", "100", "", "D4"],
        ["C5", "E2", "n/a", "", "D5"],
      ]),
    );
    const t = commissionTable(bindings, [comm])!;
    const all = await readCommissions(t);
    expect(all[0]).toEqual({
      rid: 1,
      key: "C1",
      emp: "E1",
      cents: 125050n,
      deal: "D1",
      wonOn: "",
      note: "",
      paidOn: "",
    });
    expect(unpaidCommissions(all, new Set(["RUN1"])).map((r) => r.key)).toEqual(["C1", "C3"]);
    await markCommissionsPaid(t, [
      { rid: 1, payslip: "RUN2-1" },
      { rid: 3, payslip: "RUN2-2" },
    ]);
    expect(api.setCells).toHaveBeenCalledWith({
      id: "c",
      edits: [
        { rid: 1, col: 3, value: "RUN2-1" },
        { rid: 3, col: 3, value: "RUN2-2" },
      ],
    });
  });
});
