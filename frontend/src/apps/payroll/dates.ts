// Calendar days for pay: ISO dates stepped on UTC days, weekdays, and a month's last day.
const p2 = (n: number) => String(n).padStart(2, "0");
const ISO = /^(\d{4})-(\d{2})-(\d{2})$/;

export const isIso = (s: string): boolean => {
  const m = ISO.exec(s);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCMonth() === Number(m[2]) - 1;
};

const parts = (iso: string): [number, number, number] => {
  const m = ISO.exec(iso.slice(0, 10))!;
  return [Number(m[1]), Number(m[2]), Number(m[3])];
};

const fmt = (d: Date) => `${d.getUTCFullYear()}-${p2(d.getUTCMonth() + 1)}-${p2(d.getUTCDate())}`;

export { addDays } from "../../base/dates";

/** 0 = Sunday … 6 = Saturday. */
export function weekday(iso: string): number {
  const [y, m, d] = parts(iso);
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay();
}

export const daysIn = (y: number, m: number): number => new Date(Date.UTC(y, m, 0)).getUTCDate();

export const ymd = (y: number, m: number, d: number): string => fmt(new Date(Date.UTC(y, m - 1, d)));

export const isMonthEnd = (iso: string): boolean => {
  const [y, m, d] = parts(iso);
  return d === daysIn(y, m);
};

export { parts as dateParts };
