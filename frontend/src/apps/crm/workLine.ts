// The line under an employee in the list: their role, open and late tickets, and whether they are on the clock.
import type { DatasetInfo } from "../../base/table";
import { readRows, rowsWithKeys } from "../shared/schedule";
import { type Crm, byDeclared } from "./crm";
import { shiftDay } from "./conds";
import { isClosed } from "./overview";

export interface Work {
  open: number;
  late: number;
  onClock: boolean;
}

/** "Technician · 3 open · 1 late · on the clock"; "no tickets" for someone current with none. */
export function workLine(role: string, active: boolean, w: Work | undefined): string {
  const open = w?.open ?? 0;
  const parts = [role.trim(), open ? `${open.toLocaleString("en-US")} open` : active ? "no tickets" : ""];
  if (w?.late) parts.push(`${w.late.toLocaleString("en-US")} late`);
  if (w?.onClock) parts.push("on the clock");
  return parts.filter(Boolean).join(" · ");
}

const has = (info: DatasetInfo, c: string | undefined): c is string => !!c && info.columns.some((x) => x.name === c);

/** Each employee's open and late tickets and today's open clock-in, read for the keys shown only. */
export async function readWork(crm: Crm, keys: readonly string[], today: string): Promise<Map<string, Work>> {
  const out = new Map<string, Work>();
  const get = (k: string) => out.get(k) ?? (out.set(k, { open: 0, late: 0, onClock: false }), out.get(k)!);
  const T = byDeclared(crm, "Tickets");
  const E = byDeclared(crm, "Time entries");
  const who = T?.t.assignee;
  if (T?.info && has(T.info, who)) {
    const status = has(T.info, "status") ? "status" : "";
    const closedOption = T.t.retire?.value ?? "Closed";
    const rows = await rowsWithKeys(
      T.info,
      who,
      keys,
      status ? [{ column: status, op: "is_not", value: closedOption }] : [],
    );
    for (const r of rows) {
      const s = r.cells[status] ?? "";
      if (status && isClosed(s)) continue;
      const w = get(r.cells[who] ?? "");
      w.open++;
      const due = (r.cells["due"] ?? "").slice(0, 10);
      if (due && due < today && s.trim().toLowerCase() !== "on hold") w.late++;
    }
  }
  const by = E?.t.links?.find((l) => l.to === "Employees")?.column ?? "who";
  if (E?.info && has(E.info, by) && has(E.info, "worked_on") && has(E.info, "clock_in") && has(E.info, "clock_out")) {
    const rows = await readRows(E.info, [
      { column: "worked_on", op: "after", value: shiftDay(today, -1) },
      { column: "worked_on", op: "before", value: shiftDay(today, 1) },
      { column: "clock_in", op: "filled", value: "" },
      { column: "clock_out", op: "blank", value: "" },
    ]);
    const wanted = new Set(keys);
    for (const r of rows)
      if (r.cells["worked_on"]?.slice(0, 10) === today && wanted.has(r.cells[by] ?? ""))
        get(r.cells[by] ?? "").onClock = true;
  }
  return out;
}
