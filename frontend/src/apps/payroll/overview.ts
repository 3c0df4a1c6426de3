// The Overview's figures and title, worked out from the runs every time it is drawn.
import { daysBetween } from "../../base/dates";
import { runCents } from "./decimal";
import { addDays } from "./dates";
import { payday, periodContaining } from "./periods";
import type { Row } from "./tables";

export interface OverviewFigures {
  toApprove: Row[];
  toPost: Row[];
  postedThisYear: number;
  gross: bigint;
  withheld: bigint;
  employer: bigint;
  net: bigint;
  nextPayday: string;
}

const lower = (r: Row, c: string) => (r[c] ?? "").trim().toLowerCase();
const posted = (r: Row) => !!(r["posted_as"] ?? "").trim();

export function overviewFigures(runs: readonly Row[], schedules: readonly Row[], today: string): OverviewFigures {
  const year = today.slice(0, 4);
  const toApprove = runs.filter((r) => !posted(r) && !["approved", "voided"].includes(lower(r, "state")));
  const toPost = runs.filter((r) => !posted(r) && lower(r, "state") === "approved");
  const inYear = runs.filter(
    (r) => posted(r) && ((r["pay_date"] ?? "").trim() || (r["period_end"] ?? "").trim()).slice(0, 4) === year,
  );
  const total = (c: string) => inYear.reduce((s, r) => s + runCents(r[c]), 0n);
  let next = "";
  for (const s of schedules) {
    if (lower(s, "active") === "no") continue;
    const key = (s["schedule_no"] ?? "").trim();
    const ends = runs
      .filter((r) => (r["schedule_no"] ?? "").trim() === key && !lower(r, "state").startsWith("void"))
      .map((r) => (r["period_end"] ?? "").trim())
      .filter(Boolean)
      .sort();
    const from = ends.length ? addDays(ends[ends.length - 1]!, 1) : today;
    const p = periodContaining((s["frequency"] ?? "").trim() || "Biweekly", s["anchor"] ?? "", from);
    if (!p) continue;
    const d = payday(p.end, s["pay_lag"] ?? "");
    if (!next || d < next) next = d;
  }
  return {
    toApprove,
    toPost,
    postedThisYear: inYear.length,
    gross: total("total_gross"),
    withheld: total("total_withheld"),
    employer: total("total_employer"),
    net: total("total_net"),
    nextPayday: next,
  };
}

export function relativeDay(date: string, today: string): string {
  const days = daysBetween(today, date) ?? NaN;
  if (days === 0) return "today";
  if (days === 1) return "tomorrow";
  if (days === -1) return "yesterday";
  return days > 0 ? `in ${days} days` : `${-days} days ago`;
}

export function overviewTitle(f: OverviewFigures, today: string): string {
  const n = (x: number) => x.toLocaleString();
  if (f.toPost.length)
    return `${n(f.toPost.length)} approved ${f.toPost.length === 1 ? "run isn't" : "runs aren't"} in the books yet.`;
  if (f.toApprove.length)
    return `${n(f.toApprove.length)} ${f.toApprove.length === 1 ? "run is" : "runs are"} still a draft.`;
  if (f.nextPayday) return `Next payday is ${f.nextPayday}, ${relativeDay(f.nextPayday, today)}.`;
  if (f.postedThisYear === 0) return "Nothing has been paid yet.";
  return "Nothing is waiting. No schedule says when the next payday is.";
}
