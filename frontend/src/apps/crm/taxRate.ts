// The tax rate a new invoice starts with: the suggestion for its customer's state, else the business's own rate.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { allRows } from "../shared/papers";
import { suggestRate } from "../shared/papers";
import { workspaceOf } from "../frame/workspace";
import { type Crm, byDeclared, keyColumn } from "./crm";

interface View {
  columns?: string[];
  values?: string[];
}

export interface StartingRate {
  /** The rate as text, "" for none. */
  rate: string;
  /** What shows under the rate: why this one ("" for the business's own). */
  note: string;
}

/** The starting rate and its note; read failures fall back to the business's rate. */
export async function startingTaxRate(
  crm: Crm,
  tables: readonly DatasetInfo[],
  customerKey: string,
  today: string,
): Promise<StartingRate> {
  const business = ((await bestEffort("read the business", api.businessGet())) ?? {}) as { tax_rate?: unknown };
  const own = {
    rate: business.tax_rate === undefined || business.tax_rate === null ? "" : String(business.tax_rate),
    note: "",
  };
  const cust = byDeclared(crm, "Customers");
  if (!cust?.info || !customerKey.trim()) return own;
  try {
    const v = (await api.recordGet(cust.t.name, keyColumn(crm, cust.info), customerKey.trim())) as View | null;
    const at = v?.columns?.indexOf("state") ?? -1;
    const state = at >= 0 ? (v?.values?.[at] ?? "").trim() : "";
    if (!state) return own;
    const info = workspaceOf(crm.bindings, tables).byShape("tax.rate")?.info;
    const rates = info ? (await allRows(info)).slice(0, 1000) : [];
    return suggestRate(state, rates, today) ?? own;
  } catch {
    return own;
  }
}
