// Dates and times as the apps show them: today, "5 min ago", and the version line.
import { plainPlural } from "../../base/words";
import { BUILD_TEXT } from "../../base/settings";

const p2 = (n: number) => String(n).padStart(2, "0");

/** Today in the local calendar as year-month-day. */
export function todayIso(now = new Date()): string {
  return `${now.getFullYear()}-${p2(now.getMonth() + 1)}-${p2(now.getDate())}`;
}

/** Today as eight digits, as dated keys take it. */
export const todayDigits = (now = new Date()): string => todayIso(now).replaceAll("-", "");

/** "just now", "5 min ago", "2 hours ago", "3 days ago", else the local date; "" when the time doesn't read. */
export function relativeTime(text: string, now = Date.now()): string {
  const t = Date.parse(text);
  if (!text.trim() || Number.isNaN(t)) return "";
  const s = Math.max(0, (now - t) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${plainPlural(Math.floor(s / 3600), "hour")} ago`;
  if (s < 30 * 86400) return `${plainPlural(Math.floor(s / 86400), "day")} ago`;
  return todayIso(new Date(t));
}

/** Shown after "Powered by DuckDB · " and sent as the build with feedback. */
export const VERSION_LINE = BUILD_TEXT;
