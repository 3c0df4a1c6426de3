// Earlier runs read in two reads against each run's own reads, on a real workspace with awkward cells.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { SHAPES } from "../../../src/apps/payroll/declaration";
import { type EarlierRead, readAllRuns, readEachRun } from "../../../src/apps/payroll/gather";
import type { RunFacts } from "../../../src/apps/payroll/build";
import { setUpPayroll } from "../../../src/apps/payroll/setUp";
import type { BoundTable } from "../../../src/apps/frame/workspace";
import { loadPayroll } from "../../../src/apps/payroll/tables";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 60000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");

const run = (key: string): RunFacts => ({
  key,
  start: "2026-01-01",
  end: "2026-01-14",
  payDate: "2026-01-16",
  state: "Posted",
  schedule: "",
});

// Run numbers in odd case and spacing, one a prefix of another's slips, two that differ only in case, one with a dash.
const RUNS = ["R1", "r2", "XR1", "Run 3", "R%_", "R4", "r1", "R-5"].map(run);
const SLIPS: [string, string, string][] = [
  ["S1", "R1", "E1"],
  ["S2", " r1 ", "E2"],
  ["S3", "R2", "E1"],
  ["S4", "R1\t", "E3"],
  ["S5", "RUN 3", "E1"],
  ["S6", "run  3", "E2"],
  ["S7", "", "E9"],
  ["S8", "xr1", "E4"],
  ["S9", "R%_", "E5"],
  ["S10", "Rx_", "E5"],
];
const LINES: [string, string, string, string][] = [
  ["R1-E1", "Other deduction", "401K", "10.00"],
  ["r1-e2", " other DEDUCTION ", "Dental", "5.5"],
  ["XR1-E4", "Other deduction", "401K", "1"],
  ["R1-E1", "Earning", "Regular", "100"],
  ["R2-E1", "Other deduction", "HSA", "2.25"],
  ["run 3-E1", "Other deduction", "Union", "3"],
  ["R%_-E5", "Other deduction", "Loan", "4"],
  ["RAB-E5", "Other deduction", "Loan", "40"],
  ["", "Other deduction", "Lost", "7"],
  [" R4- ", "Other deduction", "Gym", "8"],
  ["R4", "Other deduction", "Gym", "9"],
  ["r-5-R-5-E1", "Other deduction", "Car", "6"],
];

const shape = (reads: EarlierRead[]) =>
  reads.map((r) => ({
    run: r.run.key,
    slips: r.slipRows.map((s) => s["slip_no"]),
    lines: r.lineRows.map((l) => `${l["slip_no"]}|${l["code"]}|${l["amount"]}`),
  }));

async function seeded(slips = SLIPS, lines = LINES): Promise<{ slipsT: BoundTable; linesT: BoundTable }> {
  await setUpPayroll({ tables: await tables(), withExamples: false, today: "2026-03-15" });
  const w = await loadPayroll(await tables());
  const slipsT = w.byShape(SHAPES.slip)!;
  const linesT = w.byShape(SHAPES.line)!;
  await slipsT.append(slips.map(([slip_no, run_no, emp_no]) => ({ slip_no, run_no, emp_no, gross: "100" })));
  await linesT.append(lines.map(([slip_no, kind, code, amount]) => ({ slip_no, kind, code, amount })));
  const w2 = await loadPayroll(await tables());
  return { slipsT: w2.byShape(SHAPES.slip)!, linesT: w2.byShape(SHAPES.line)! };
}

describe.skipIf(!KELVRA_CALL)("earlier runs read at once", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("find each run's slips and deduction lines as its own reads do, in two reads", async () => {
    const { slipsT, linesT } = await seeded();
    const each = await readEachRun(slipsT, linesT, RUNS);
    ws.sent.length = 0;
    const all = await readAllRuns(slipsT, linesT, RUNS);
    expect(ws.sent.map((s) => s.cmd)).toEqual(["query_page", "query_page"]);
    expect(shape(all!)).toEqual(shape(each));
    // The awkward cases are really there: a slip met by two runs, a line met by two runs' prefixes.
    const got = shape(all!);
    expect(got.find((r) => r.run === "R1")!.slips).toEqual(["S1", "S2"]);
    expect({ ...got.find((r) => r.run === "r1")!, run: "R1" }).toEqual(got.find((r) => r.run === "R1"));
    expect(got.find((r) => r.run === "r2")!.slips).toEqual(["S3"]);
    expect(got.find((r) => r.run === "XR1")!.lines).toEqual(["XR1-E4|401K|1"]);
    expect(got.find((r) => r.run === "R1")!.lines).toHaveLength(3);
    expect(got.find((r) => r.run === "R%_")!.lines).toEqual(["R%_-E5|Loan|4"]);
    expect(got.find((r) => r.run === "R-5")!.lines).toEqual(["r-5-R-5-E1|Car|6"]);
  });

  it("give way to each run's own reads where the page can't fold as the engine does", async () => {
    const { slipsT, linesT } = await seeded();
    for (const runs of [[run("R1"), run("")], [run("R1"), run("R\u0130")], [run("R1\u001fR2")]])
      expect(await readAllRuns(slipsT, linesT, runs)).toBeNull();
    expect(await readAllRuns(slipsT, linesT, [])).toEqual([]);
  });

  it("give way on cells the page can't fold as the engine does", async () => {
    const { slipsT, linesT } = await seeded(
      [...SLIPS, ["S11", "R1\u00a0", "E6"], ["S12", "r\u0130", "E1"]],
      [...LINES, ["R1-\u00e9", "Other deduction", "Odd", "1"]],
    );
    const runs = [run("R1"), run("ri")];
    const all = await readAllRuns(slipsT, linesT, runs);
    const each = await readEachRun(slipsT, linesT, runs);
    // A no-break space, an İ or an é in the rows read hands the whole read back to each run's own.
    expect(all).toBeNull();
    expect(shape(each).find((r) => r.run === "R1")!.slips).toContain("S11");
    expect(shape(each).find((r) => r.run === "R1")!.lines).toContain("R1-\u00e9|Odd|1");
  });
});
