// Shifts coming in: a shift's Time entries row, whose it is, how it differs from its row, and what to do with it.
import type { Place, ServicePerson, Shift, ShiftRecord } from "./state";
import { plural } from "./state";

/** The Time entries fields a shift writes, by declared column. */
export type ShiftRow = Record<
  | "worked_on"
  | "hours"
  | "what"
  | "source"
  | "source_ref"
  | "clock_in"
  | "clock_out"
  | "in_where"
  | "out_where"
  | "in_accuracy"
  | "out_accuracy",
  string
>;

export const SHIFT_COLUMNS: readonly (keyof ShiftRow)[] = [
  "worked_on",
  "hours",
  "what",
  "source",
  "source_ref",
  "clock_in",
  "clock_out",
  "in_where",
  "out_where",
  "in_accuracy",
  "out_accuracy",
];

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const r2 = (x: number) => Math.round(x * 100) / 100;

/** Latitude and longitude with five decimals, joined by a comma; empty without a position. */
export function where(p: Place | undefined): string {
  const lat = num(p?.lat);
  const lon = num(p?.lon);
  return lat === null || lon === null ? "" : `${lat.toFixed(5)},${lon.toFixed(5)}`;
}

/** The hours a shift pays: its own figure, else clock-out less clock-in; nothing while open. */
export function shiftHours(s: Shift): number {
  if (s.status !== "closed") return 0;
  const h = num(s.hours);
  if (h !== null) return h;
  const a = Date.parse(s.clock_in?.at ?? "");
  const b = Date.parse(s.clock_out?.at ?? "");
  return Number.isNaN(a) || Number.isNaN(b) ? 0 : r2((b - a) / 3_600_000);
}

/** Miles out of the shift's distance; kilometres converted. */
export function miles(s: Shift): number | null {
  const v = num(s.distance?.value);
  if (v === null) return null;
  return r2((s.distance?.unit ?? "").toLowerCase() === "km" ? v * 0.621371 : v);
}

export function shiftRow(s: Shift): ShiftRow {
  const closed = s.status === "closed";
  const acc = (p: Place | undefined) => {
    const a = num(p?.accuracy_m);
    return a === null ? "" : String(Math.round(a));
  };
  return {
    worked_on: (s.clock_in?.at ?? "").slice(0, 10),
    hours: String(r2(shiftHours(s))),
    what: (s.notes ?? "").trim(),
    source: "Hourloom",
    source_ref: String(s.id),
    clock_in: s.clock_in?.at ?? "",
    clock_out: closed ? (s.clock_out?.at ?? "") : "",
    in_where: where(s.clock_in),
    out_where: closed ? where(s.clock_out) : "",
    in_accuracy: acc(s.clock_in),
    out_accuracy: closed ? acc(s.clock_out) : "",
  };
}

/** A moment's wall-clock time as written, in 12-hour form; "" when it has none. */
export function time12(at: string): string {
  const m = /T(\d{2}):(\d{2})/.exec(at);
  if (!m) return "";
  const h = Number(m[1]);
  return `${h % 12 === 0 ? 12 : h % 12}:${m[2]} ${h < 12 ? "AM" : "PM"}`;
}

export interface Employee {
  key: string;
  name: string;
  email: string;
}

/** Employees by key and by e-mail, lower case, built once per look. */
export interface PeopleIndex {
  keys: Map<string, string>;
  mail: Map<string, string>;
}

export function indexPeople(employees: readonly Employee[]): PeopleIndex {
  const mail = new Map<string, string>();
  for (const e of employees) {
    const m = e.email.trim().toLowerCase();
    if (m && !mail.has(m)) mail.set(m, e.key);
  }
  return { keys: new Map(employees.map((e) => [e.key.trim().toLowerCase(), e.key])), mail };
}

/** The employee key of a shift's person; "-" for somebody set aside; "" for no match. */
export function matchPerson(
  p: Shift["employee"] | ServicePerson | undefined,
  paired: Record<string, string>,
  employees: readonly Employee[] | PeopleIndex,
): string {
  const id = String(p?.id ?? "");
  if (paired[id] === "-") return "-";
  const { keys, mail } = Array.isArray(employees) ? indexPeople(employees) : (employees as PeopleIndex);
  const ref = String((p as { ref?: string } | undefined)?.ref ?? "")
    .trim()
    .toLowerCase();
  if (ref && keys.has(ref)) return keys.get(ref)!;
  const pk = (paired[id] ?? "").trim().toLowerCase();
  if (pk && keys.has(pk)) return keys.get(pk)!;
  const m = String(p?.email ?? "")
    .trim()
    .toLowerCase();
  if (m && mail.has(m)) return mail.get(m)!;
  const n = String(p?.number ?? "")
    .trim()
    .toLowerCase();
  if (n && keys.has(n)) return keys.get(n)!;
  return "";
}

/** What a row of Time entries holds for a shift, as the look reads it. */
export interface EntryRow {
  rid: number;
  key: string;
  review: string;
  person: string;
  values: Record<string, string>;
  /** The pay run that already used these hours, when one did. */
  paidBy: string;
}

export const locked = (r: EntryRow): boolean => r.review.trim().toLowerCase() === "approved" || r.paidBy !== "";

const dash = (t: string) => time12(t) || "—";

/** How the shift now differs from its row, in the order the user reads them. */
export function differences(
  row: EntryRow,
  next: ShiftRow,
  person: string,
  oldMiles: number | null,
  newMiles: number | null,
  deleted: boolean,
): string[] {
  const v = row.values;
  const out: string[] = [];
  const oldH = Number(v["hours"] || 0) || 0;
  if (oldH !== Number(next.hours)) out.push(`hours ${v["hours"]?.trim() || "0"} → ${next.hours}`);
  if ((v["clock_in"] ?? "") !== next.clock_in)
    out.push(`clocked in ${dash(v["clock_in"] ?? "")} → ${dash(next.clock_in)}`);
  if ((v["clock_out"] ?? "") !== next.clock_out)
    out.push(
      next.clock_out === "" ? "clocked back in" : `clocked out ${dash(v["clock_out"] ?? "")} → ${dash(next.clock_out)}`,
    );
  if ((v["in_where"] ?? "") !== next.in_where || (v["out_where"] ?? "") !== next.out_where)
    out.push("where it started or ended");
  if (person !== row.person) out.push("whose shift it is");
  if (oldMiles !== newMiles) out.push(`miles ${oldMiles ?? "—"} → ${newMiles ?? "—"}`);
  if (deleted) out.push("voided in Hourloom");
  return out;
}

export type Decision =
  | { kind: "seen" }
  | { kind: "note"; shift: Shift; person: string }
  | { kind: "add"; shift: Shift; person: string }
  | { kind: "update"; shift: Shift; person: string; row: EntryRow }
  | { kind: "reject"; shift: Shift; person: string; row: EntryRow }
  | { kind: "hold"; shift: Shift; why: "unmatched" | "changed"; diff: string[]; fresh: boolean };

/** What to do with one shift, given its memory and its row. */
export function decide(s: Shift, rec: ShiftRecord | undefined, row: EntryRow | undefined, person: string): Decision {
  if (rec && !rec.held && rec.v >= s.version) return { kind: "seen" };
  const fresh = !(rec?.held && rec.held.version === s.version);
  if (person === "-") return { kind: "note", shift: s, person: "" };
  if (!row) {
    if (s.status === "deleted") return { kind: "note", shift: s, person };
    return person ? { kind: "add", shift: s, person } : { kind: "hold", shift: s, why: "unmatched", diff: [], fresh };
  }
  const who = person || row.person;
  const diff = differences(row, shiftRow(s), who, rec?.mi ?? null, miles(s), s.status === "deleted");
  if (locked(row))
    return diff.length
      ? { kind: "hold", shift: s, why: "changed", diff, fresh }
      : { kind: "note", shift: s, person: who };
  if (s.status === "deleted") return { kind: "reject", shift: s, person: who, row };
  return diff.length ? { kind: "update", shift: s, person: who, row } : { kind: "note", shift: s, person: who };
}

/** The memory of a shift as seen now. */
export function recordOf(s: Shift, key: string, prev: ShiftRecord | undefined): ShiftRecord {
  const vis = (s.visits ?? []).map((x) => ({
    c: String(x.customer?.id ?? ""),
    r: String(x.customer?.ref ?? ""),
    s: String(x.site ?? ""),
    m: Number(x.minutes) || 0,
  }));
  return {
    v: s.version,
    e: key,
    emp: String(s.employee?.id ?? ""),
    name: String(s.employee?.name ?? ""),
    st: s.status,
    on: (s.clock_in?.at ?? "").slice(0, 10),
    at: s.clock_in?.at ?? "",
    out: s.status === "closed" ? (s.clock_out?.at ?? "") : "",
    mi: miles(s),
    route: String(s.route_url ?? ""),
    flags: Array.isArray(s.flags) ? s.flags.map(String) : [],
    rev: String(s.reviewed_in_hourloom?.by ?? ""),
    ip: String(s.clock_in?.place ?? ""),
    op: s.status === "closed" ? String(s.clock_out?.place ?? "") : "",
    sent: num(s.approved_in_kelvra?.version) ?? prev?.sent ?? 0,
    vis,
  };
}

/** The highest version of each shift, held ones first in their order. */
export function newest(held: readonly Shift[], fetched: readonly Shift[]): Shift[] {
  const by = new Map<string, Shift>();
  for (const s of [...held, ...fetched]) {
    const id = String(s.id);
    const had = by.get(id);
    if (!had || s.version > had.version) by.set(id, s);
  }
  return [...by.values()];
}

export interface Counts {
  added: number;
  changed: number;
  unmatched: number;
  afterApproval: number;
}

/** "2 new shifts, 1 changed." or "Nothing new." */
export function summary(c: Counts): string {
  const parts = [
    c.added ? plural(c.added, "new shift") : "",
    c.changed ? `${c.changed.toLocaleString()} changed` : "",
    c.unmatched ? `${c.unmatched.toLocaleString()} for somebody to pair` : "",
    c.afterApproval ? `${c.afterApproval.toLocaleString()} changed after approval` : "",
  ].filter(Boolean);
  return parts.length ? `${parts.join(", ")}.` : "Nothing new.";
}

const FLAGS: Record<string, string> = {
  edited_by_admin: "Edited in Hourloom",
  auto_clock_out: "Clocked out automatically",
  manual_entry: "Entered by an admin",
  no_location: "No location",
  mock_location: "Location looked faked",
  outside_geofence: "Outside the site",
  offline_sync: "Sent once the phone had signal",
  late_sync: "Sent long after it happened",
  clock_skew: "Phone's clock was off",
  crew: "Clocked in with a crew",
};

/** A shift's flags by label, with whether each needs attention; "offline_sync" hides behind any other. */
export function flagLabels(flags: readonly string[]): { label: string; attention: boolean }[] {
  const shown = flags.length > 1 ? flags.filter((f) => f !== "offline_sync") : flags;
  return shown.map((f) => ({ label: FLAGS[f] ?? f, attention: f !== "offline_sync" && f !== "crew" }));
}

/** Minutes as "1 h 30 m", or "45 m" under an hour. */
export function onSite(m: number): string {
  const h = Math.floor(m / 60);
  return h ? `${h} h ${m % 60} m` : `${m} m`;
}
