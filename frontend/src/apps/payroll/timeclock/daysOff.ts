// Days off for Hourloom's planner, sent while people are shared.
import { addDays } from "../../../base/dates";
import { todayIso } from "../../frame/dates";
import { hlSend } from "../../shared/timeclock";
import { type LinkState, plural } from "../../shared/timeclock";
import { daysOff, readTaken } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection } from "../../shared/timeclock";

export async function daysOffSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const s: LinkState = r.s;
  const paired = new Set(Object.values(s.paired).filter((k) => k !== "-"));
  const list = s.offOn
    ? daysOff(await readTaken(r.w, addDays(todayIso(), -2)), addDays(todayIso(), -2)).filter((d) =>
        paired.has(d.person_ref),
      )
    : [];
  const text = JSON.stringify(list);
  if (text === s.offSent) return { text: "", changed: false };
  const first = s.offSent === "";
  const a = (await hlSend(s, "put", "/v1/settings", { time_off: list })) as {
    time_off?: { skipped?: unknown[] };
  } | null;
  const skipped = Array.isArray(a?.time_off?.skipped) ? a!.time_off!.skipped : [];
  s["offSkipped"] = skipped;
  s["offSent"] = text;
  if (!s.offOn) return { text: "Days off cleared from Hourloom's planner.", changed: false };
  if (first && !list.length) return { text: "", changed: false };
  return {
    text: `Sent ${plural(list.length, "day off", "days off")} to Hourloom's planner.${skipped.length ? ` Hourloom skipped ${skipped.length.toLocaleString()}.` : ""}`,
    changed: false,
  };
}

export const DAYS_OFF_SECTION: TimeclockSection = {
  name: "Time off",
  order: 30,
  on: (s) => s.peopleShared,
  run: daysOffSection,
};
