// The five spreadsheet templates of the Add menu and their actions: which kind each makes, and what it says.
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";

export interface TemplateEntry {
  kind: string;
  label: string;
  action: string;
  toast: string;
  /** What the action (from the key map or the command list) says. */
  short: string;
}

export const TEMPLATE_ENTRIES: readonly TemplateEntry[] = [
  {
    kind: "invoice",
    label: "Invoice",
    action: "tmplInvoice",
    toast: "Invoice created — type items; costs & totals fill in automatically",
    short: "Invoice created",
  },
  {
    kind: "budget",
    label: "Budget",
    action: "tmplBudget",
    toast: "Budget created — planned vs actual fills in automatically",
    short: "Budget created",
  },
  {
    kind: "inventory",
    label: "Inventory",
    action: "tmplInventory",
    toast: "Inventory created — total value fills in automatically",
    short: "Inventory created",
  },
  {
    kind: "timesheet",
    label: "Timesheet",
    action: "tmplTimesheet",
    toast: "Timesheet created — pay fills in automatically",
    short: "Timesheet created",
  },
  {
    kind: "expense",
    label: "Expense report",
    action: "tmplExpense",
    toast: "Expense report created — total fills in automatically",
    short: "Expense report created",
  },
];

/** Makes a template table: it joins the list and becomes active, then the toast (or the failure's text). */
export async function makeTemplate(
  entry: TemplateEntry,
  text: string,
  deps: { join: (t: DatasetInfo[]) => void; say: (text: string) => void },
): Promise<void> {
  try {
    deps.join([(await api.newTemplate(entry.kind)) as DatasetInfo]);
    deps.say(text);
  } catch (e) {
    deps.say(errorText(e));
  }
}

/** Runs a template action of the key map; false for any other action. */
export function templateAction(
  id: string,
  deps: { join: (t: DatasetInfo[]) => void; say: (text: string) => void },
): boolean {
  const entry = TEMPLATE_ENTRIES.find((e) => e.action === id);
  if (!entry) return false;
  void makeTemplate(entry, entry.short, deps);
  return true;
}
