// The earlier runs' year to date summed in the engine: taxable wages by person, "Other deduction" lines by person and code.
import { api } from "../../api";
import type { RunFacts, YearToDate } from "./build";
import type { YtdWages } from "./taxes";
import type { BoundTable } from "../frame/workspace";

interface Answer {
  plain?: boolean;
  wages?: [string, string, string][];
  codes?: [string, string, string][];
}

/**
 * The year to date the page's reads would fold, from one native read; null where the engine can't read it as the page
 * does (a column missing, a run number blank or not plain printable ASCII, a read-back number outside ASCII).
 */
export async function summedYearToDate(
  slipsT: BoundTable,
  linesT: BoundTable | null,
  runs: readonly RunFacts[],
  payDate: string,
): Promise<YearToDate | null> {
  if (!runs.length) return { wages: new Map(), byCode: new Map() };
  const slipCols = ["run_no", "emp_no", "slip_no", "gross", "fica_wages", "futa_wages"];
  const lineCols = ["slip_no", "kind", "code", "amount"];
  if (!slipCols.every((c) => slipsT.has(slipsT.col(c)))) return null;
  if (linesT && !lineCols.every((c) => linesT.has(linesT.col(c)))) return null;
  const got = (await api.payrollYearToDate({
    slips: {
      id: slipsT.info.id,
      run: slipsT.col("run_no"),
      emp: slipsT.col("emp_no"),
      key: slipsT.col("slip_no"),
      gross: slipsT.col("gross"),
      fica: slipsT.col("fica_wages"),
      futa: slipsT.col("futa_wages"),
    },
    ...(linesT
      ? {
          lines: {
            id: linesT.info.id,
            slip: linesT.col("slip_no"),
            kind: linesT.col("kind"),
            code: linesT.col("code"),
            amount: linesT.col("amount"),
          },
        }
      : {}),
    runs: runs.map((r) => r.key),
    early: runs.map((r) => (r.payDate < payDate ? "1" : "0")).join(""),
  })) as Answer | null;
  if (!got?.plain) return null;
  const wages = new Map<string, YtdWages>();
  for (const [emp, fica, futa] of got.wages ?? []) wages.set(emp, { fica: BigInt(fica), futa: BigInt(futa) });
  const byCode = new Map<string, Map<string, bigint>>();
  for (const [emp, code, cents] of got.codes ?? []) {
    const m = byCode.get(emp) ?? new Map<string, bigint>();
    m.set(code, BigInt(cents));
    byCode.set(emp, m);
  }
  return { wages, byCode };
}
