// Taxes' set-up: the declaration for today (the federal dates on their next days) applied with the shared routine.
import type { DatasetInfo } from "../../base/table";
import { type SetUpResult, type SetUpRoutine, setUpApp } from "../frame/setup";
import { TAXES_APP, TAXES_NAME, taxesDecl } from "./declaration";

export function setUpTaxes(a: { tables: DatasetInfo[]; withExamples: boolean; today: string }): Promise<SetUpResult> {
  return setUpApp(taxesDecl(a.today), a.withExamples, a.tables, { app: TAXES_APP, band: TAXES_NAME });
}

export const setUpTaxesRoutine: SetUpRoutine = (tables, withExamples, today) =>
  setUpTaxes({ tables, withExamples, today });

/** "Added {list}." and the skipped texts, or "Taxes is ready.". */
export function setUpSaid(r: SetUpResult): string {
  return (
    [r.added.length ? `Added ${r.added.join(", ")}.` : "", ...r.skipped].filter(Boolean).join(" ") || "Taxes is ready."
  );
}
