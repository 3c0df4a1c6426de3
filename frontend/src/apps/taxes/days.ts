// Calendar arithmetic on year-month-day texts: a whole date, months ahead clamped to the month's end, quarters.
import { dayNumber } from "../../base/dates";

const YMD = /^(\d{4})-(\d{2})-(\d{2})$/;
const p2 = (n: number) => String(n).padStart(2, "0");

/** Whether the text, trimmed, is exactly a year-month-day of a real day, with nothing after it. */
export const isWholeDate = (iso: string): boolean => YMD.test(iso.trim()) && dayNumber(iso) !== null;

export const lastDayOf = (year: number, month: number): number => new Date(Date.UTC(year, month, 0)).getUTCDate();

/** n months on, keeping the day but no later than the new month's last day. */
export function addMonths(iso: string, n: number): string {
  const m = YMD.exec(iso.trim());
  if (!m) return iso;
  const total = Number(m[1]) * 12 + (Number(m[2]) - 1) + n;
  const y = Math.floor(total / 12);
  const mo = (total % 12) + 1;
  return `${y}-${p2(mo)}-${p2(Math.min(Number(m[3]), lastDayOf(y, mo)))}`;
}

export interface Quarter {
  year: number;
  /** 1 to 4. */
  n: number;
  from: string;
  to: string;
  label: string;
  /** The last day of the month after it. */
  due941: string;
}

export function quarterOf(year: number, n: number): Quarter {
  const first = (n - 1) * 3 + 1;
  const last = first + 2;
  const [dy, dm] = last === 12 ? [year + 1, 1] : [year, last + 1];
  return {
    year,
    n,
    from: `${year}-${p2(first)}-01`,
    to: `${year}-${p2(last)}-${p2(lastDayOf(year, last))}`,
    label: `Q${n} ${year}`,
    due941: `${dy}-${p2(dm)}-${p2(lastDayOf(dy, dm))}`,
  };
}

/** The quarter a date falls in. */
export const quarterAt = (iso: string): Quarter =>
  quarterOf(Number(iso.slice(0, 4)), Math.floor((Number(iso.slice(5, 7)) - 1) / 3) + 1);

/** The quarter k quarters before this one. */
export function quarterBefore(q: Quarter, k: number): Quarter {
  const idx = q.year * 4 + (q.n - 1) - k;
  return quarterOf(Math.floor(idx / 4), (idx % 4) + 1);
}
