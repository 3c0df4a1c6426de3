// Days off as the workspace has them: Taken time off and leave hours, summed per person and day.
import { addDays } from "../../../base/dates";
import { PAGE } from "./context";
import type { Ws } from "./types";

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
    .sort((a, b) =>
      a.date !== b.date
        ? a.date < b.date
          ? -1
          : 1
        : a.person_ref < b.person_ref
          ? -1
          : a.person_ref > b.person_ref
            ? 1
            : 0,
    );
}

const num = (t: string | undefined) => Number((t ?? "").replace(/[^0-9.-]/g, "")) || 0;

/** Taken Time off rows (no forfeits) and leave hours on Time entries, read from `from` on, narrowed natively. */
export async function readTaken(w: Ws, from: string): Promise<Taken[]> {
  const out: Taken[] = [];
  const off = w.ws.byShape("payroll.time_off");
  if (off) {
    const who = off.role("employee", "emp_no");
    for (const r of await off.read([{ column: "on", op: "after", value: addDays(from, -1) }], PAGE))
      if ((r["kind"] ?? "").trim().toLowerCase() === "taken" && !/forfeit/i.test(r["note"] ?? ""))
        out.push({ person: (r[who] ?? "").trim(), date: (r["on"] ?? "").trim(), hours: num(r["hours"]) });
  }
  const te = w.ws.byShape("core.time_entry");
  if (te) {
    const who = te.role("employee", "who");
    for (const r of await te.read([{ column: "worked_on", op: "after", value: addDays(from, -1) }], PAGE))
      if (LEAVE.test(r["pay_code"] ?? ""))
        out.push({ person: (r[who] ?? "").trim(), date: (r["worked_on"] ?? "").trim(), hours: num(r["hours"]) });
  }
  return out;
}
