// The year to date summed in the engine against the page's fold of the same rows, on a real workspace with awkward cells.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { SHAPES } from "../../../src/apps/payroll/declaration";
import { foldedYearToDate } from "../../../src/apps/payroll/gather";
import { summedYearToDate } from "../../../src/apps/payroll/earlierSums";
import type { RunFacts, YearToDate } from "../../../src/apps/payroll/build";
import { setUpPayroll } from "../../../src/apps/payroll/setUp";
import type { BoundTable } from "../../../src/apps/frame/workspace";
import { loadPayroll } from "../../../src/apps/payroll/tables";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 60000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");

const run = (key: string, payDate = "2026-01-16"): RunFacts => ({
  key,
  start: "2026-01-01",
  end: "2026-01-14",
  payDate,
  state: "Posted",
  schedule: "",
});

// Runs in odd case, one a prefix of another's slips, two that differ only in case, one paid on the new run's date.
const RUNS = [
  run("R1"),
  run("r2"),
  run("XR1"),
  run("Run 3"),
  run("R%_"),
  run("r1"),
  run("R-5"),
  run("R6", "2026-02-01"),
];
// slip, run, emp, gross, fica wages, futa wages; one slip number on two runs (the later one owns its lines)
const SLIPS: string[][] = [
  ["R1-E1", "R1", "E1", "1004.50", "", " "],
  ["r1-e2", " r1 ", "E2", "100", "\u00a0", "\ufeff"],
  ["R2-E1", "R2", "E1", "junk", "12.345", "-0.005"],
  ["R1-E3", "R1\t", "E3", "5", "1e3", "$5"],
  ["RUN 3-E1", "RUN 3", " E1 ", "0", "99999999999999999.99", "92233720368547758.07"],
  ["run  3-E2", "run  3", "E2", "1", "2", "3"],
  ["-E9", "", "E9", "1", "1", "1"],
  ["XR1-E4", "xr1", "E4", " 7.5 ", "", ""],
  ["R1-E1", "R6", "E5", "40", "40", "40"],
  ["R6-E6", "R6", "E6", "40", "", ""],
  ["r-5-R-5-E7", "R-5", "E7", "+.5", ".5", "5."],
];
// slip, kind, code, amount
const LINES: string[][] = [
  ["R1-E1", "Other deduction", "401K", "10.00"],
  [" R1-E1 ", " other DEDUCTION ", " Dental ", "5.555"],
  ["XR1-E4", "Other deduction", "401K", "1"],
  ["R1-E1", "Earning", "Regular", "100"],
  ["R2-E1", "Other deduction", "HSA", "2,25"],
  ["R6-E6", "Other deduction", "Gym", "8"],
  ["r-5-R-5-E7", "Other deduction", "Car", "6"],
  ["R1-E1", "Other deduction", "Loan", "x"],
  ["XR1-R1-E2", "Other deduction", "Loan", "-3"],
  ["R6-E6", "Other deduction", "Union", "9223372036854775807"],
  ["R6-E6", "Other deduction", "Union", "1"],
];

const plain = (y: YearToDate) => ({
  wages: Object.fromEntries([...y.wages].map(([k, v]) => [k, `${v.fica}|${v.futa}`])),
  byCode: Object.fromEntries(
    [...y.byCode].map(([k, m]) => [
      k,
      Object.fromEntries([...m].filter(([, c]) => c !== 0n).map(([c, v]) => [c, String(v)])),
    ]),
  ),
});

async function seeded(slips = SLIPS, lines = LINES): Promise<{ slipsT: BoundTable; linesT: BoundTable }> {
  await setUpPayroll({ tables: await tables(), withExamples: false, today: "2026-03-15" });
  const w = await loadPayroll(await tables());
  await w.byShape(SHAPES.slip)!.append(
    slips.map(([slip_no, run_no, emp_no, gross, fica_wages, futa_wages]) => ({
      slip_no: slip_no!,
      run_no: run_no!,
      emp_no: emp_no!,
      gross: gross!,
      fica_wages: fica_wages!,
      futa_wages: futa_wages!,
    })),
  );
  await w
    .byShape(SHAPES.line)!
    .append(
      lines.map(([slip_no, kind, code, amount]) => ({ slip_no: slip_no!, kind: kind!, code: code!, amount: amount! })),
    );
  const w2 = await loadPayroll(await tables());
  return { slipsT: w2.byShape(SHAPES.slip)!, linesT: w2.byShape(SHAPES.line)! };
}

describe.skipIf(!KELVRA_CALL)("the year to date summed in the engine", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("equals the page's fold of the same rows, in one call", async () => {
    const { slipsT, linesT } = await seeded();
    const cases: [string, RunFacts[], string][] = [
      ["every run, some paid on the day", RUNS, "2026-02-01"],
      ["every run paid before", RUNS, "2026-12-31"],
      ["one run", [run("R1")], "2026-02-01"],
      ["none paid before", RUNS, "2026-01-01"],
    ];
    for (const [what, runs, payDate] of cases) {
      const folded = await foldedYearToDate(slipsT, linesT, runs, payDate);
      ws.sent.length = 0;
      const summed = await summedYearToDate(slipsT, linesT, runs, payDate);
      expect(
        ws.sent.map((s) => s.cmd),
        what,
      ).toEqual(["payroll_year_to_date"]);
      expect(plain(summed!), what).toEqual(plain(folded));
    }
    // The awkward cases are really there: a wage sum past int64, a line met by two runs (and three) whose slip
    // number the later run's slip owns.
    const got = plain((await summedYearToDate(slipsT, linesT, RUNS, "2026-02-01"))!);
    expect(got.wages["E1"]).toBe("21235|9223372036854795806");
    expect(got.byCode["E5"]).toEqual({ "401K": "2000", Dental: "1112" });
    expect(got.byCode["E4"]).toEqual({ "401K": "300" });
    expect(await summedYearToDate(slipsT, null, RUNS, "2026-02-01")).toEqual(
      await foldedYearToDate(slipsT, null, RUNS, "2026-02-01"),
    );
  });

  it("hands back to the page's fold where the engine can't read as it does", async () => {
    const { slipsT, linesT } = await seeded(
      [...SLIPS, ["S11", "R1\u00a0", "E6", "1", "1", "1"]],
      [...LINES, ["R1-\u00e9", "Other deduction", "Odd", "1"]],
    );
    for (const runs of [[run("R1"), run("")], [run("R\u0130")], [run("R1")], [run("R2")]])
      expect(await summedYearToDate(slipsT, linesT, runs, "2026-02-01")).toBeNull();
    expect(await summedYearToDate(slipsT, linesT, [], "2026-02-01")).toEqual({ wages: new Map(), byCode: new Map() });
  });
});
