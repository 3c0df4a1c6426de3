// Sales' set-up: the declaration, with the example pipeline of the day when asked, applied with the shared routine.
import type { DatasetInfo } from "../../base/table";
import { type SetUpResult, type SetUpRoutine, setUpApp } from "../frame/setup";
import { SALES_APP, SALES_DECL, SALES_NAME } from "./declaration";
import { declWithExamples } from "./examples";

export function setUpSales(a: { tables: DatasetInfo[]; withExamples: boolean; today: string }): Promise<SetUpResult> {
  const decl = a.withExamples ? declWithExamples(a.today) : SALES_DECL;
  return setUpApp(decl, a.withExamples, a.tables, { app: SALES_APP, band: SALES_NAME });
}

export const setUpSalesRoutine: SetUpRoutine = (tables, withExamples, today) =>
  setUpSales({ tables, withExamples, today });

/** "Added …." and the skipped texts, or "Sales is ready." when there is neither. */
export function setUpMessage(r: SetUpResult): string {
  const said = [r.added.length ? `Added ${r.added.join(", ")}.` : "", ...r.skipped].filter(Boolean).join(" ");
  return said || "Sales is ready.";
}
