// The header's find box for Accounting: what it searches, and what picking a hit asks of the screens.
import type { DatasetInfo } from "../../base/table";
import type { FindHit, FindSource } from "../frame/find";
import type { AppDecl } from "../frame/shapes";
import { SHAPE } from "./declaration";
import { keyOf, role, tableOf, type LedgerSpec } from "./specs";

/** The document-cycle tabs: path, shape, and the word a hit shows. */
export const CYCLE_TABS = [
  ["invoices", SHAPE.invoice, "Invoice"],
  ["quotes", SHAPE.estimate, "Quote"],
  ["bills", SHAPE.bill, "Bill"],
  ["orders", SHAPE.order, "Order"],
  ["credits", SHAPE.credit, "Credit note"],
  ["expenses", SHAPE.expense, "Expense"],
  ["recurring", SHAPE.recurring, "Recurring"],
] as const;

export function findSources(
  decl: AppDecl,
  info: (shape: string) => DatasetInfo | undefined,
  ledger: LedgerSpec | null,
  entries: DatasetInfo | undefined,
): FindSource[] {
  const out: FindSource[] = [];
  for (const [, shape, word] of CYCLE_TABS) {
    const t = tableOf(decl, shape);
    const i = info(shape);
    if (!t || !i) continue;
    const key = keyOf(t);
    const total = role(t, "total");
    const sub = [role(t, "date"), total].filter((c) => c && i.columns.some((x) => x.name === c));
    out.push({
      table: i,
      kind: word,
      key,
      label: t.display && t.display !== key ? t.display : "",
      sub,
      money: total ? [total] : [],
    });
  }
  if (entries && ledger)
    out.push({
      table: entries,
      kind: "Entry",
      key: ledger.entry_key,
      label: "",
      sub: [ledger.entry_date, ledger.entry_memo],
    });
  return out;
}

/**
 * A request to the cycle screen to open one document; the counter grows with every pick, so the same pick opens
 * it again. Once the screen has acted on it, it is `taken`: a cycle screen mounted later leaves it alone.
 */
export interface OpenRequest {
  key: string;
  tab: string;
  n: number;
  taken?: boolean;
}

export type Pick = { entry: string } | { screen: string; open: OpenRequest };

export function picked(h: FindHit, last: OpenRequest | null): Pick {
  if (h.kind === "Entry") return { entry: h.key };
  const tab = CYCLE_TABS.find(([, , w]) => w === h.kind)?.[0] ?? "invoices";
  return { screen: `cycle/${tab}`, open: { key: h.key, tab, n: (last?.n ?? 0) + 1 } };
}
