// Who is on a ticket besides whose it is: the crew and the watchers from its helper rows, how a role is set, and the picker's marks.
import { api } from "../../api";
import { nextKey } from "../frame/records";
import { readRows, rowsWithKeys } from "../shared/schedule";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { closedStatus } from "./ticketRules";

export type Role = "crew" | "watching";

export interface HelperRow {
  rid: number;
  who: string;
  doing: string;
}

export interface OnIt {
  who: string;
  role: Role;
  /** Watching, and marked as approving. */
  approving: boolean;
  rows: HelperRow[];
}

const low = (s: string) => s.trim().toLowerCase();
const isCrewRow = (doing: string) => low(doing) !== "watching" && low(doing) !== "approving";

/** One entry per person, in the order they first appear; the assignee is whose it is, not on it. */
export function peopleOn(rows: readonly HelperRow[], assignee: string): OnIt[] {
  const out = new Map<string, OnIt>();
  for (const r of rows) {
    const who = r.who.trim();
    if (!who || who === assignee.trim()) continue;
    const p = out.get(who) ?? { who, role: "watching" as Role, approving: false, rows: [] };
    p.rows.push(r);
    out.set(who, p);
  }
  for (const p of out.values()) {
    p.role = p.rows.some((r) => isCrewRow(r.doing)) ? "crew" : "watching";
    p.approving = p.role === "watching" && p.rows.some((r) => low(r.doing) === "approving");
  }
  return [...out.values()];
}

export type RoleChange = { set: { rid: number; value: string } | null; remove: number[] } | { append: string };

/** Setting a person's role: their first row takes it (when it differs or is blank) and the others go; without rows, one is added. */
export function roleChange(rows: readonly HelperRow[], role: Role): RoleChange {
  const value = role === "crew" ? "Helping" : "Watching";
  const [first, ...rest] = rows;
  if (!first) return { append: value };
  return { set: first.doing.trim() === value ? null : { rid: first.rid, value }, remove: rest.map((r) => r.rid) };
}

export interface Pickable {
  key: string;
  name: string;
}

/** What the picker says beside a person, and whether they can be picked for the role. */
export function pickMark(o: {
  person: string;
  assignee: string;
  on: OnIt | undefined;
  picking: Role;
  jobsThatDay: number | null;
}): { text: string; can: boolean } {
  if (o.person === o.assignee) return { text: "Whose it is", can: false };
  if (o.on?.role === o.picking)
    return { text: `Already ${o.picking === "crew" ? "on the crew" : "watching"}`, can: false };
  if (o.on) {
    const now = o.on.approving ? "Approving" : o.on.role === "crew" ? "On the crew" : "Watching";
    return { text: `${now} · moves ${o.picking === "crew" ? "to the crew" : "to watching"}`, can: true };
  }
  if (o.picking === "crew" && o.jobsThatDay !== null)
    return {
      text: o.jobsThatDay
        ? `${o.jobsThatDay} other ${o.jobsThatDay === 1 ? "job" : "jobs"} that day`
        : "Nothing else that day",
      can: true,
    };
  return { text: "", can: true };
}

/** People matching the picker's text by name or key. */
export const findPeople = (people: readonly Pickable[], text: string): Pickable[] => {
  const t = low(text);
  return t ? people.filter((p) => low(p.name).includes(t) || low(p.key).includes(t)) : [...people];
};

/** The note under an unlinked crew: who, and that they go by name only. */
export function unlinkedNote(firstNames: readonly string[]): string {
  if (!firstNames.length) return "";
  const many = firstNames.length > 1;
  return `${firstNames.join(" and ")} ${many ? "aren't" : "isn't"} in Hourloom yet, so ${many ? "they go" : "goes"} on the job by name only, with no app and no hours. Link them under Payroll → Hourloom to put it on their phone.`;
}

const has = (cols: readonly { name: string }[], c: string) => cols.some((x) => x.name === c);

/** The ticket's helper rows. */
export async function readHelpers(crm: Crm, ticket: string): Promise<HelperRow[]> {
  const H = byDeclared(crm, "Ticket helpers");
  if (!H?.info || !ticket) return [];
  return (await rowsWithKeys(H.info, "ticket_no", [ticket])).map((r) => ({
    rid: r.rid,
    who: r.cells["who"] ?? "",
    doing: r.cells["doing"] ?? "",
  }));
}

/** Everyone in Employees, current ones only. */
export async function readStaffList(crm: Crm): Promise<Pickable[]> {
  const E = byDeclared(crm, "Employees");
  if (!E?.info) return [];
  const k = keyColumn(crm, E.info);
  const name = E.t.display ?? "full_name";
  return (await readRows(E.info))
    .filter((r) => low(r.cells["status"] ?? "") !== "inactive")
    .map((r) => ({ key: r.cells[k] ?? "", name: r.cells[name] || r.cells[k] || "" }))
    .filter((p) => p.key);
}

/** Per person, the other open tickets due that day they are on, as whose or crew. */
export async function jobsOn(crm: Crm, day: string, ticket: string): Promise<Map<string, number>> {
  const out = new Map<string, number>();
  const T = byDeclared(crm, "Tickets");
  if (!T?.info || !day || !has(T.info.columns, "due")) return out;
  const k = keyColumn(crm, T.info);
  const who = T.t.assignee ?? "assigned_to";
  const those = (await readRows(T.info, [{ column: "due", op: "contains", value: day }])).filter(
    (r) => !closedStatus(r.cells["status"] ?? "") && r.cells[k] !== ticket,
  );
  const people = new Map<string, Set<string>>();
  const add = (p: string, t: string) => p && (people.get(p) ?? people.set(p, new Set()).get(p)!).add(t);
  for (const r of those) add(r.cells[who] ?? "", r.cells[k] ?? "");
  const H = byDeclared(crm, "Ticket helpers");
  if (H?.info)
    for (const r of await rowsWithKeys(
      H.info,
      "ticket_no",
      those.map((x) => x.cells[k] ?? ""),
    ))
      if (isCrewRow(r.cells["doing"] ?? "")) add(r.cells["who"] ?? "", r.cells["ticket_no"] ?? "");
  for (const [p, s] of people) out.set(p, s.size);
  return out;
}

/** Puts a person on the ticket in a role, by the rule above. */
export async function setRole(
  crm: Crm,
  ticket: string,
  who: string,
  rows: readonly HelperRow[],
  role: Role,
  today: string,
): Promise<void> {
  const H = byDeclared(crm, "Ticket helpers")!;
  const info = H.info!;
  const change = roleChange(rows, role);
  if ("append" in change) {
    const hk = keyColumn(crm, info);
    const row: Record<string, string> = {
      [hk]: await nextKey(info.name, hk, H.t.keyFormat),
      ticket_no: ticket,
      who,
      doing: change.append,
      added_on: today,
    };
    await api.appendRows({ id: info.id, rows: [info.columns.map((c) => row[c.name] ?? "")] });
  } else {
    if (change.set) {
      const col = ((await api.tableColumns(info.name)) as string[]).indexOf("doing");
      if (col >= 0) await api.setCells({ id: info.id, edits: [{ rid: change.set.rid, col, value: change.set.value }] });
    }
    if (change.remove.length) await api.deleteRows(info.id, change.remove);
  }
}

/** Takes a person off the ticket: every row of theirs goes. */
export async function takeOff(crm: Crm, rows: readonly HelperRow[]): Promise<void> {
  const info = byDeclared(crm, "Ticket helpers")!.info!;
  if (rows.length)
    await api.deleteRows(
      info.id,
      rows.map((r) => r.rid),
    );
}
