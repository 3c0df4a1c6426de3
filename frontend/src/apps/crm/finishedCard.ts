// The wordings of the card of jobs finished in Hourloom and not invoiced yet.
import { centsGrouped, centsOf } from "../../money/cents";
import type { CustomerJobs, JobLine } from "./timeclock/finishedJobs";
import { counted } from "./texts";

export const CARD_TITLE = "Finished in Hourloom, not invoiced yet";
export const CARD_FOOT =
  "Skipped jobs never appear here. Untick a job to leave it off this draft; it stays here for the next one.";
export const NOTHING_PRICED = "Nothing ticked here has a price yet.";

const priced = (l: JobLine) => l.price !== null;

/** "3 jobs · 135.00 at your prices · 1 can’t be invoiced yet". */
export function finishedHead(groups: readonly CustomerJobs[]): string {
  const lines = groups.flatMap((g) => g.lines);
  const total = groups.reduce((a, g) => a + centsOf(g.total), 0n);
  const stuck = lines.filter((l) => !priced(l)).length;
  return [
    counted(lines.length, "job"),
    `${centsGrouped(total)} at your prices`,
    stuck ? `${stuck.toLocaleString("en-US")} can’t be invoiced yet` : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

/** A job's line: the title with the date, the ticket, and the reason it has no price, else the product. */
export const jobText = (l: JobLine): string => [l.title, l.date, l.job, l.why || l.name].filter(Boolean).join(" · ");

/** What one job counts as: one unit, or a dash when it can't be priced. */
export const jobUnit = (l: JobLine): string => (priced(l) ? `1${l.unit ? ` ${l.unit}` : ""}` : "—");

/** The ticked jobs of a customer: their count and sum, or that none has a price. */
export function tickedText(g: CustomerJobs, unticked: ReadonlySet<string>): string {
  if (!g.lines.some(priced)) return "nothing with a price yet";
  const on = g.lines.filter((l) => priced(l) && !unticked.has(l.job));
  return `${counted(on.length, "job")} ticked · ${centsGrouped(on.reduce((a, l) => a + centsOf(l.price!), 0n))}`;
}

/** The jobs a draft takes: the ticked ones that have a price. */
export const tickedJobs = (g: CustomerJobs, unticked: ReadonlySet<string>): string[] =>
  g.lines.filter((l) => priced(l) && !unticked.has(l.job)).map((l) => l.job);

export const draftedText = (key: string, customer: string): string =>
  `Drafted ${key} for ${customer}. Check it, then issue it as usual; nothing is sent until you do.`;
