// Where a record's conversation can be e-mailed: the first linked record, in the declared order, with an address.
import { api } from "../../api";
import type { Crm } from "./crm";
import { byName } from "./crm";

interface View {
  columns?: string[];
  values?: string[];
}

/** The address a note to the customer goes to, or "" when none of the records it reaches has one. */
export async function reachAddress(crm: Crm, table: string, values: Readonly<Record<string, string>>): Promise<string> {
  for (const r of byName(crm, table)?.t.reachAt ?? []) {
    const key = (values[r.via] ?? "").trim();
    const link = crm.links.find((l) => l.from_table === table && l.from_column === r.via);
    if (!key || !link) continue;
    try {
      const v = (await api.recordGet(link.to_table, link.to_column, key)) as View | null;
      const at = v?.columns?.indexOf(r.email) ?? -1;
      const email = at >= 0 ? (v?.values?.[at] ?? "").trim() : "";
      if (email) return email;
    } catch {
      /* a record that can't be read has no address to offer */
    }
  }
  return "";
}
