// Calendar days on year-month-day texts: days between, days ahead, and the short ways the page writes a day.
// Plain arithmetic on the proleptic Gregorian calendar, so no time zone or summer-time change shifts a day.

const LEADING = /^(\d{4})-(\d{2})-(\d{2})/;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

const lastDay = (y: number, m: number): number =>
  m === 2 ? (y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 29 : 28) : [4, 6, 9, 11].includes(m) ? 30 : 31;

// Days since 1970-01-01 of a real date, and back (the same count the native side uses).
function fromCivil(y: number, m: number, d: number): number {
  y -= m <= 2 ? 1 : 0;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  return era * 146097 + yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy - 719468;
}

function toCivil(z: number): [number, number, number] {
  z += 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return [yoe + era * 400 + (m <= 2 ? 1 : 0), m, d];
}

/** The leading year-month-day of a text (white space trimmed, a time after it allowed), or null unless it is a real day. */
export function ymdOf(text: string): [number, number, number] | null {
  const m = LEADING.exec((text ?? "").trim());
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return mo >= 1 && mo <= 12 && d >= 1 && d <= lastDay(y, mo) ? [y, mo, d] : null;
}

/** Days since 1970-01-01 of a text's leading date; null when it holds no real day. */
export function dayNumber(text: string): number | null {
  const p = ymdOf(text);
  return p ? fromCivil(...p) : null;
}

const p2 = (n: number) => String(n).padStart(2, "0");

/** A day number as "YYYY-MM-DD". */
export function dayText(z: number): string {
  const [y, m, d] = toCivil(z);
  return `${String(y).padStart(4, "0")}-${p2(m)}-${p2(d)}`;
}

/** Whole days from a to b (b − a); null when either doesn't read. */
export function daysBetween(a: string, b: string): number | null {
  const x = dayNumber(a);
  const y = dayNumber(b);
  return x === null || y === null ? null : y - x;
}

/** The date n days after a text's leading date; "" when it doesn't read. */
export function addDays(text: string, n: number): string {
  const z = dayNumber(text);
  return z === null ? "" : dayText(z + n);
}

/** "Jul 23" from a text's leading date; the text as it is when it holds none. */
export function monthDay(text: string): string {
  const p = ymdOf(text);
  return p ? `${MONTHS[p[1] - 1]} ${p[2]}` : text;
}

/** "Jul 23" of a moment's local day. */
export const monthDayOf = (d: Date): string => `${MONTHS[d.getMonth()]} ${d.getDate()}`;

/** "Mon 9" from a text's leading date; the text as it is when it holds none. */
export function shortDay(text: string): string {
  const z = dayNumber(text);
  if (z === null) return text;
  return `${WEEKDAYS[(((z + 4) % 7) + 7) % 7]} ${toCivil(z)[2]}`;
}
