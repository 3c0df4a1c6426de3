// The schedule's writers: moving an appointment, marking a day off and taking it back.
import { api } from "../../../api";
import type { Bindings } from "../../frame/shapes";
import { nextKey } from "../../frame/records";
import { found, SHAPES, type Tables } from "./readers";

const refuse = (text: string): never => {
  throw new Error(text);
};

/** Puts a ticket at a day and time (the day alone without a time), and on someone else when asked. */
export async function moveAppointment(
  b: Bindings,
  tables: Tables,
  rid: number,
  day: string,
  time: string,
  assignee?: string,
): Promise<void> {
  const t =
    found(b, tables, SHAPES.tickets) ??
    refuse("Appointments are CRM tickets, and this workspace has no tickets table.");
  const cols = t.info.columns.map((c) => c.name);
  if (!t.has("due")) refuse("The tickets table has no Due column.");
  const edits = [{ rid, col: cols.indexOf("due"), value: time.trim() ? `${day} ${time.trim()}` : day }];
  if (assignee !== undefined && t.has("assigned_to"))
    edits.push({ rid, col: cols.indexOf("assigned_to"), value: assignee });
  await api.setCells({ id: t.info.id, edits });
}

/** Writes one Time off row taking the hours on that day; answers its key. */
export async function markDayOff(
  b: Bindings,
  tables: Tables,
  person: string,
  day: string,
  hours: number,
  note: string,
): Promise<string> {
  const t =
    found(b, tables, SHAPES.timeOff) ?? refuse("Days off are kept by Payroll, and this workspace hasn't set it up.");
  if (!(hours > 0)) refuse("How many hours off?");
  const keyCol = t.role("key", "toff_no");
  const key = t.has(keyCol) ? await nextKey(t.info.name, keyCol) : "";
  const v: Record<string, string> = {
    [keyCol]: key,
    [t.role("employee", "emp_no")]: person,
    on: day,
    kind: "Taken",
    hours: String(hours),
    note,
  };
  await api.appendRows({ id: t.info.id, rows: [t.info.columns.map((c) => v[c.name] ?? "")] });
  return key;
}

export async function removeDayOff(b: Bindings, tables: Tables, rid: number): Promise<void> {
  const t = found(b, tables, SHAPES.timeOff) ?? refuse("Payroll's time off isn't here.");
  await api.deleteRows(t.info.id, [rid]);
}
