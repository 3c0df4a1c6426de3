// What an invoice's stage reads as in a list: the payments against it decide "Paid" and "Overdue", not the typed stage.
import { invoiceState } from "../shared/papers";

/** The stage to show for an invoice row; the table's own stage when it keeps no `outstanding`. */
export function shownStage(
  values: Record<string, string>,
  columns: readonly string[],
  stageColumn: string,
  dueColumn: string,
  today: string,
): string {
  const stage = (values[stageColumn] ?? "").trim();
  if (!stage) return "";
  return invoiceState({
    stage,
    ...(columns.includes("outstanding") ? { outstanding: values["outstanding"] ?? "" } : {}),
    due: columns.includes(dueColumn) ? (values[dueColumn] ?? "") : "",
    today,
  }).label;
}
