// The display names of a list's link values, read for the rows it holds.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import type { Crm } from "./crm";

/** The display names of the rows' link values, by link column then key; a link that can't be read keeps its keys. */
export async function linkNames(
  crm: Crm,
  info: DatasetInfo,
  rows: readonly { values: Record<string, string> }[],
): Promise<Record<string, Record<string, string>>> {
  const cols = info.columns.map((c) => c.name);
  const names: Record<string, Record<string, string>> = {};
  for (const l of crm.links.filter((x) => x.from_table === info.name && cols.includes(x.from_column))) {
    const values = [...new Set(rows.map((x) => (x.values[l.from_column] ?? "").trim()).filter(Boolean))];
    if (!values.length) continue;
    try {
      names[l.from_column] =
        ((await api.linkResolve(info.name, l.from_column, values)) as Record<string, string>) ?? {};
    } catch {
      /* plain keys */
    }
  }
  return names;
}
