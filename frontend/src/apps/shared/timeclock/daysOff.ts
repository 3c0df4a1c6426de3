// Days off for Hourloom's planner: Taken time off and leave hours summed per person and day, sent while people are shared.
import { addDays } from "../../../base/dates";
import { todayIso } from "../../frame/dates";
import type { Ws } from "./context";
import { boundTable, hlSend, readRows } from "./context";
import type { Section, SectionRun } from "./sections";
import { type LinkState, plural } from "./state";

export interface DayOff {
  person_ref: string;
  date: string;
  hours?: number;
}

interface Taken {
  person: string;
  date: string;
  hours: number;
}

const LEAVE = /vacation|holiday|sick|pto|leave/i;
const ISO = /^\d{4}-\d{2}-\d{2}$/;

/** Days from `from` on: summed per person and date; 24 hours or more is a whole day. Sorted by date, then person. */
export function daysOff(taken: readonly Taken[], from: string): DayOff[] {
  const sum = new Map<string, number>();
  for (const t of taken) {
    const d = t.date.slice(0, 10);
    if (!t.person || !ISO.test(d) || d < from || !(t.hours > 0)) continue;
    const k = `${d}\u0000${t.person}`;
    sum.set(k, (sum.get(k) ?? 0) + t.hours);
  }
  return [...sum]
    .map(([k, h]) => {
      const [date, person_ref] = k.split("\u0000") as [string, string];
      return h >= 24 ? { person_ref, date } : { person_ref, date, hours: Math.round(h * 100) / 100 };
    })
    .sort((a, b) => (a.date !== b.date ? (a.date < b.date ? -1 : 1) : a.person_ref < b.person_ref ? -1 : a.person_ref > b.person_ref ? 1 : 0));
}

const num = (t: string | undefined) => Number((t ?? "").replace(/[^0-9.-]/g, "")) || 0;

/** Taken Time off rows (no forfeits) and leave hours on Time entries, read from `from` on, narrowed natively. */
export async function readTaken(w: Ws, from: string): Promise<Taken[]> {
  const out: Taken[] = [];
  const off = boundTable(w, "payroll.time_off");
  if (off) {
    const who = off.role("employee", "emp_no");
    for (const r of await readRows(off, [{ column: "on", op: "after", value: addDays(from, -1) }]))
      if ((r["kind"] ?? "").trim().toLowerCase() === "taken" && !/forfeit/i.test(r["note"] ?? "")) out.push({ person: (r[who] ?? "").trim(), date: (r["on"] ?? "").trim(), hours: num(r["hours"]) });
  }
  const te = boundTable(w, "core.time_entry");
  if (te) {
    const who = te.role("employee", "who");
    for (const r of await readRows(te, [{ column: "worked_on", op: "after", value: addDays(from, -1) }]))
      if (LEAVE.test(r["pay_code"] ?? "")) out.push({ person: (r[who] ?? "").trim(), date: (r["worked_on"] ?? "").trim(), hours: num(r["hours"]) });
  }
  return out;
}

export async function daysOffSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const s: LinkState = r.s;
  const paired = new Set(Object.values(s.paired).filter((k) => k !== "-"));
  const list = s.offOn ? daysOff(await readTaken(r.w, addDays(todayIso(), -2)), addDays(todayIso(), -2)).filter((d) => paired.has(d.person_ref)) : [];
  const text = JSON.stringify(list);
  if (text === s.offSent) return { text: "", changed: false };
  const first = s.offSent === "";
  const a = (await hlSend(s, "put", "/v1/settings", { time_off: list })) as { time_off?: { skipped?: unknown[] } } | null;
  const skipped = Array.isArray(a?.time_off?.skipped) ? a!.time_off!.skipped : [];
  s["offSkipped"] = skipped;
  s["offSent"] = text;
  if (!s.offOn) return { text: "Days off cleared from Hourloom's planner.", changed: false };
  if (first && !list.length) return { text: "", changed: false };
  return { text: `Sent ${plural(list.length, "day off", "days off")} to Hourloom's planner.${skipped.length ? ` Hourloom skipped ${skipped.length.toLocaleString()}.` : ""}`, changed: false };
}

export const DAYS_OFF_SECTION: Section = { name: "Time off", on: (s) => s.peopleShared, run: daysOffSection };
