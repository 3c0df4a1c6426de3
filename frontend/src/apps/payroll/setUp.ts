// Payroll's set-up: the declaration, with the example run of the day when asked, applied with the shared routine.
import type { DatasetInfo } from "../../base/table";
import { type SetUpResult, type SetUpRoutine, setUpApp } from "../frame/setup";
import { PAYROLL_APP, PAYROLL_DECL, PAYROLL_NAME } from "./declaration";
import { declWithExamples } from "./examples";

export function setUpPayroll(a: { tables: DatasetInfo[]; withExamples: boolean; today: string }): Promise<SetUpResult> {
  const decl = a.withExamples ? declWithExamples(a.today) : PAYROLL_DECL;
  return setUpApp(decl, a.withExamples, a.tables, { app: PAYROLL_APP, band: PAYROLL_NAME });
}

export const setUpPayrollRoutine: SetUpRoutine = (tables, withExamples, today) =>
  setUpPayroll({ tables, withExamples, today });
