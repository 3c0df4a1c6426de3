// The schedule's readers: people, appointments, unscheduled tickets and a week's items, from the bound tables.
import { api } from "../../../api";
import type { Page } from "../../../base/page";
import type { DatasetInfo } from "../../../base/table";
import type { Bindings } from "../../frame/shapes";
import { type BoundTable, workspaceOf } from "../../frame/workspace";
import { dateWindow, dueAtTime, dueParts } from "./time";

export const SHAPES = {
  people: "core.employee",
  entries: "core.time_entry",
  timeOff: "payroll.time_off",
  tickets: "crm:Tickets",
  helpers: "crm:Ticket helpers",
  customers: "core.customer",
  nextSteps: "sales.next_step",
} as const;

export type Tables = readonly DatasetInfo[];
type Cond = { column: string; op: string; value: string };

export interface Row {
  rid: number;
  cells: Record<string, string>;
}

/** Rows per page; a read goes on to the next page until a short one. */
export const PAGE_ROWS = 20000;
/** Keys looked for at once when narrowing by a list of them. */
const KEYS_AT_ONCE = 1000;
const UNIT_SEP = "\u001f";

/** A bound table by shape: its role columns read through the binding. */
export const found = (b: Bindings, tables: Tables, shape: string): BoundTable | null =>
  workspaceOf(b, tables).byShape(shape);

/**
 * Every row passing the conditions (those on columns the table lacks are dropped), section rows skipped, cells trimmed.
 * An aborted `signal` stops the read before its next page: a screen that is gone reads on for nobody.
 */
export async function readRows(info: DatasetInfo, conds: readonly Cond[] = [], signal?: AbortSignal): Promise<Row[]> {
  const names = info.columns.map((c) => c.name);
  const known = conds.filter((c) => names.includes(c.column));
  const out: Row[] = [];
  for (let offset = 0; ; offset += PAGE_ROWS) {
    signal?.throwIfAborted();
    const page = (await api.queryPage({ id: info.id, offset, limit: PAGE_ROWS, conds: known })) as Page;
    // A plain loop: a week's read makes tens of thousands of these, and pairs made per cell cost more than the read.
    for (let i = 0; i < page.rids.length; i++) {
      const rid = page.rids[i];
      const row = page.rows[i];
      if (rid == null || page.segs?.[i] || !row) continue;
      const cells = Object.create(null) as Record<string, string>;
      for (let j = 0; j < names.length; j++) cells[names[j]!] = (row[j] ?? "").trim();
      out.push({ rid, cells });
    }
    if (page.rids.length < PAGE_ROWS) return out;
  }
}

/** The native side takes a condition of at most 4 KB; a little is kept back for the separators' count. */
const VALUE_BYTES = 4000;
const bytes = new TextEncoder();

/** Keys in runs that each fit one condition: at most a thousand, and their joined text within its size. A key too long for one alone matches nothing. */
export function keyBatches(keys: readonly string[]): string[][] {
  const out: string[][] = [];
  let run: string[] = [];
  let size = 0;
  for (const k of keys) {
    const n = bytes.encode(k).length;
    if (n > VALUE_BYTES) continue;
    if (run.length && (run.length >= KEYS_AT_ONCE || size + 1 + n > VALUE_BYTES)) {
      out.push(run);
      run = [];
      size = 0;
    }
    size += (run.length ? 1 : 0) + n;
    run.push(k);
  }
  if (run.length) out.push(run);
  return out;
}

/** Texts joined by the unit separator for a "one_of" condition, as many per batch as fit one condition. */
export const oneOfBatches = (values: readonly string[]): string[] => keyBatches(values).map((r) => r.join(UNIT_SEP));

/** Rows whose column holds one of the keys (trimmed, exact): narrowed natively, a run of keys at a time. */
export async function rowsWithKeys(
  info: DatasetInfo,
  column: string,
  keys: readonly string[],
  conds: readonly Cond[] = [],
  signal?: AbortSignal,
): Promise<Row[]> {
  const wanted = [...new Set(keys.map((k) => k.trim()).filter((k) => k !== "" && !k.includes(UNIT_SEP)))];
  if (!wanted.length || !info.columns.some((c) => c.name === column)) return [];
  const set = new Set(wanted);
  const out: Row[] = [];
  for (const value of oneOfBatches(wanted)) {
    const one = { column, op: "one_of", value };
    // The native match ignores case; the key must match as written.
    for (const r of await readRows(info, [...conds, one], signal)) if (set.has(r.cells[column] ?? "")) out.push(r);
  }
  return out;
}

export interface Person {
  key: string;
  name: string;
  active: boolean;
}

export async function readPeople(b: Bindings, tables: Tables): Promise<Person[]> {
  const t = found(b, tables, SHAPES.people);
  if (!t) return [];
  const key = t.role("key", "emp_no");
  const name = t.role("display", "full_name");
  const out: Person[] = [];
  for (const r of await readRows(t.info)) {
    const k = r.cells[key] ?? "";
    if (!k) continue;
    out.push({ key: k, name: r.cells[name] || k, active: (r.cells["status"] ?? "").toLowerCase() !== "inactive" });
  }
  return out;
}

export interface Appointment {
  ticket: string;
  rid: number;
  subject: string;
  customer: string;
  customerName: string;
  day: string;
  time: string;
  hours: number;
  assignee: string;
  assigneeName: string;
  /** The helpers' person keys, and their names in the same order. */
  helperKeys: string[];
  helpers: string[];
  status: string;
  queue: string;
}

const num = (s: string | undefined): number => {
  const n = Number((s ?? "").trim());
  return Number.isFinite(n) && (s ?? "").trim() !== "" ? n : 0;
};

/** Customer names by key: through the tickets' customer link, then the customers table for any it didn't name. */
async function customerNames(
  b: Bindings,
  tables: Tables,
  tickets: DatasetInfo,
  keys: readonly string[],
): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  const wanted = [...new Set(keys.filter((k) => k !== ""))];
  if (!wanted.length) return out;
  for (let i = 0; i < wanted.length; i += 2000) {
    const got = (await api.linkResolve(tickets.name, "customer_id", wanted.slice(i, i + 2000))) as Record<
      string,
      unknown
    > | null;
    for (const [k, v] of Object.entries(got ?? {})) if (typeof v === "string" && v.trim()) out.set(k, v.trim());
  }
  const rest = wanted.filter((k) => !out.has(k));
  const c = found(b, tables, SHAPES.customers);
  if (!rest.length || !c) return out;
  const key = c.role("key", "customer_id");
  const display = c.role("display", "account_name");
  for (const r of await rowsWithKeys(c.info, key, rest))
    if (r.cells[display]) out.set(r.cells[key] ?? "", r.cells[display]!);
  return out;
}

/** A read started ahead of its turn: awaited in its turn, so the first failure in order is the one met; a later
 *  one that fails meanwhile isn't left unhandled. */
function ahead<T>(p: Promise<T>): Promise<T> {
  p.catch(() => undefined);
  return p;
}

/** The tickets due with a time inside the window, sorted by day and time. */
export async function readAppointments(
  b: Bindings,
  tables: Tables,
  from: string,
  to: string,
  people?: readonly Person[] | Promise<readonly Person[]>,
): Promise<Appointment[]> {
  const t = found(b, tables, SHAPES.tickets);
  if (!t || !t.has("due")) return [];
  const keyCol = t.role("key", "ticket_no");
  const rows = (await readRows(t.info, dateWindow("due", from, to)))
    .map((r) => ({ r, due: dueParts(r.cells["due"] ?? "") }))
    .filter(({ due }) => due.time !== "" && due.day >= from && due.day <= to);
  if (!rows.length) return [];
  // The names and the helpers are asked together; the native side answers them in turn.
  const gotPeople = ahead(Promise.resolve(people ?? readPeople(b, tables)));
  const gotNames = ahead(
    customerNames(
      b,
      tables,
      t.info,
      rows.map(({ r }) => r.cells["customer_id"] ?? ""),
    ),
  );
  const h = found(b, tables, SHAPES.helpers);
  const gotHelpers = h
    ? ahead(
        rowsWithKeys(
          h.info,
          "ticket_no",
          rows.map(({ r }) => r.cells[keyCol] ?? ""),
          [{ column: "who", op: "filled", value: "" }],
        ),
      )
    : null;
  const who = new Map((await gotPeople).map((p) => [p.key, p.name]));
  const names = await gotNames;
  const helpers = new Map<string, string[]>();
  if (gotHelpers) {
    for (const r of await gotHelpers) {
      const list = helpers.get(r.cells["ticket_no"]!) ?? [];
      if (r.cells["who"]) list.push(r.cells["who"]);
      helpers.set(r.cells["ticket_no"]!, list);
    }
  }
  return rows
    .map(({ r, due }) => {
      const c = r.cells;
      const ticket = c[keyCol] ?? "";
      const customer = c["customer_id"] ?? "";
      const helperKeys = ticket ? (helpers.get(ticket) ?? []) : [];
      return {
        ticket,
        rid: r.rid,
        subject: c["subject"] ?? "",
        customer,
        customerName: names.get(customer) ?? "",
        day: due.day,
        time: due.time,
        hours: num(c["estimated_hours"]),
        assignee: c["assigned_to"] ?? "",
        assigneeName: who.get(c["assigned_to"] ?? "") ?? c["assigned_to"] ?? "",
        helperKeys,
        helpers: helperKeys.map((k) => who.get(k) ?? k),
        status: c["status"] ?? "",
        queue: c["queue"] ?? "",
      };
    })
    .sort((x, y) => (x.day + x.time < y.day + y.time ? -1 : x.day + x.time > y.day + y.time ? 1 : 0));
}

const CLOSED = /^(closed|resolved|done|cancel)/i;

/** Open tickets whose due has no time. */
export async function readUnscheduled(
  b: Bindings,
  tables: Tables,
): Promise<{ rid: number; ticket: string; subject: string; customerName: string }[]> {
  const t = found(b, tables, SHAPES.tickets);
  if (!t) return [];
  const keyCol = t.role("key", "ticket_no");
  // The usual closing words are left out natively; the rest of the rule is checked here.
  const open = ["closed", "resolved", "done", "cancelled", "canceled"].map((value) => ({
    column: "status",
    op: "is_not",
    value,
  }));
  const rows = (await readRows(t.info, open)).filter(
    (r) => !CLOSED.test(r.cells["status"] ?? "") && dueParts(r.cells["due"] ?? "").time === "",
  );
  const names = await customerNames(
    b,
    tables,
    t.info,
    rows.map((r) => r.cells["customer_id"] ?? ""),
  );
  return rows.map((r) => ({
    rid: r.rid,
    ticket: r.cells[keyCol] ?? "",
    subject: r.cells["subject"] ?? "",
    customerName: names.get(r.cells["customer_id"] ?? "") ?? "",
  }));
}

export type ItemKind = "job" | "off" | "sick" | "worked" | "followup";

export interface ScheduleItem {
  kind: ItemKind;
  who: string;
  day: string;
  time: string;
  hours: number;
  label: string;
  ref: string;
  customer?: string;
  customerName?: string;
  status?: string;
  rid?: number;
  removable?: boolean;
}

export interface Week {
  people: Person[];
  items: ScheduleItem[];
  sources: { jobs: boolean; off: boolean; worked: boolean; followups: boolean };
}

const YES = /^(y|yes|true|1|on|done)$/i;

/**
 * Everything on the team's plate from the first to the last day: jobs, days off, hours worked, follow-ups.
 * A caller that reads the appointments itself can leave the jobs out, so the tickets are read once.
 */
export async function readWeek(
  b: Bindings,
  tables: Tables,
  first: string,
  last: string,
  today: string,
  withJobs = true,
  peopleRead?: Promise<Person[]>,
): Promise<Week> {
  // Every table's window is asked at once: the page reads one answer while the native side works on the next.
  const off = found(b, tables, SHAPES.timeOff);
  const te = found(b, tables, SHAPES.entries);
  const ns = found(b, tables, SHAPES.nextSteps);
  const gotPeople = ahead(peopleRead ?? readPeople(b, tables));
  const gotJobs = withJobs ? ahead(readAppointments(b, tables, first, last, gotPeople)) : null;
  const gotOff = off
    ? ahead(readRows(off.info, [...dateWindow("on", first, last), { column: "kind", op: "is", value: "taken" }]))
    : null;
  const gotWorked = te ? ahead(readRows(te.info, dateWindow("worked_on", first, last))) : null;
  const gotSteps = ns ? ahead(readRows(ns.info, dateWindow("due", first, last))) : null;
  const people = await gotPeople;
  const items: ScheduleItem[] = [];
  const inWeek = (day: string) => day >= first && day <= last;

  for (const a of gotJobs ? await gotJobs : []) {
    const base = {
      kind: "job" as const,
      day: a.day,
      time: a.time,
      hours: a.hours,
      label: a.customerName || a.subject,
      ref: a.ticket,
      customer: a.customer,
      customerName: a.customerName,
      status: a.status,
    };
    for (const who of [a.assignee, ...a.helperKeys]) if (who) items.push({ ...base, who });
  }

  if (off && gotOff) {
    const emp = off.role("employee", "emp_no");
    const key = off.role("key", "toff_no");
    for (const r of await gotOff) {
      const c = r.cells;
      const note = c["note"] ?? "";
      const day = (c["on"] ?? "").slice(0, 10);
      if (
        (c["kind"] ?? "").toLowerCase() !== "taken" ||
        /on the timesheet|forfeit/i.test(note) ||
        !inWeek(day) ||
        !c[emp]
      )
        continue;
      items.push({
        kind: /sick/i.test(note) ? "sick" : "off",
        who: c[emp]!,
        day,
        time: "",
        hours: num(c["hours"]),
        label: note || "Day off",
        ref: c[key] ?? "",
        rid: r.rid,
        removable: day >= today,
      });
    }
  }

  if (te && gotWorked) {
    const who = te.role("employee", "who");
    const key = te.role("key", "entry_no");
    const worked = new Map<string, { who: string; day: string; hours: number; ref: string }>();
    for (const r of await gotWorked) {
      const c = r.cells;
      const day = (c["worked_on"] ?? "").slice(0, 10);
      const person = c[who] ?? "";
      if (!person || !inWeek(day)) continue;
      const code = c["pay_code"] ?? "";
      const low = code.toLowerCase();
      const hours = num(c["hours"]);
      if (low === "vacation" || low === "holiday")
        items.push({ kind: "off", who: person, day, time: "", hours, label: `${code} (timesheet)`, ref: c[key] ?? "" });
      else if (low === "sick")
        items.push({ kind: "sick", who: person, day, time: "", hours, label: "Sick (timesheet)", ref: c[key] ?? "" });
      else if (low !== "unpaid") {
        const at = `${person}\u0000${day}`;
        const w = worked.get(at) ?? { who: person, day, hours: 0, ref: c[key] ?? "" };
        w.hours += hours;
        worked.set(at, w);
      }
    }
    for (const w of worked.values())
      if (w.hours > 0)
        items.push({ kind: "worked", who: w.who, day: w.day, time: "", hours: w.hours, label: "Worked", ref: w.ref });
  }

  if (ns && gotSteps) {
    const key = ns.role("key", "step_no");
    for (const r of await gotSteps) {
      const c = r.cells;
      const day = (c["due"] ?? "").slice(0, 10);
      if (!c["whose"] || YES.test(c["done"] ?? "") || !inWeek(day)) continue;
      items.push({
        kind: "followup",
        who: c["whose"]!,
        day,
        time: dueAtTime(c["due_at"] ?? ""),
        hours: 0,
        label: c["what"] ?? "",
        ref: c[key] ?? "",
      });
    }
  }

  const order = items.map((it, i) => ({ it, i, t: it.time || "99" }));
  order.sort((x, y) => (x.t < y.t ? -1 : x.t > y.t ? 1 : x.i - y.i));
  return {
    people,
    items: order.map((o) => o.it),
    sources: { jobs: !!found(b, tables, SHAPES.tickets), off: !!off, worked: !!te, followups: !!ns },
  };
}
