// Spreading cents and hours over departments by weights, so the parts always add up to the whole.
import { type Micro, MICRO, hundredths, roundHours } from "./decimal";

/** Largest remainder: shares of a total by weights, ties to the earlier share. */
export function spreadCents(total: bigint, weights: readonly bigint[]): bigint[] {
  const zeros = weights.map(() => 0n);
  const pos = weights.map((w) => (w > 0n ? w : 0n));
  const s = pos.reduce((a, b) => a + b, 0n);
  if (weights.length === 0 || s <= 0n || total === 0n) return zeros;
  const sign = total < 0n ? -1n : 1n;
  const u = total * sign;
  const cut = pos.map((w) => (w * u) / s);
  const rem = pos.map((w) => (w * u) % s);
  let left = u - cut.reduce((a, b) => a + b, 0n);
  const order = rem.map((r, i) => [r, i] as const).sort((a, b) => (a[0] === b[0] ? a[1] - b[1] : a[0] > b[0] ? -1 : 1));
  for (const [, i] of order) {
    if (left <= 0n) break;
    cut[i]! += 1n;
    left--;
  }
  return cut.map((c) => c * sign);
}

export interface DeptHours {
  department: string;
  hours: Micro;
}

/** Hours above 0 summed per trimmed department, in first-seen order, each rounded. */
export function hoursByDepartment(entries: readonly { department?: string; hours: Micro }[]): DeptHours[] {
  const out = new Map<string, Micro>();
  for (const e of entries) {
    if (e.hours <= 0n) continue;
    const d = (e.department ?? "").trim();
    out.set(d, (out.get(d) ?? 0n) + e.hours);
  }
  return [...out].map(([department, hours]) => ({ department, hours: roundHours(hours) }));
}

export interface Bucket {
  code: string;
  hours: Micro;
  cents: bigint;
}

export interface EarningLine {
  code: string;
  department: string;
  hours: Micro;
  cents: bigint;
}

/** Each bucket's hours and cents spread over the departments by their hours; hours without a department go to the fallback. */
export function spreadEarnings(
  buckets: readonly Bucket[],
  depts: readonly DeptHours[],
  fallback: string,
): EarningLine[] {
  const kept = buckets.filter((b) => b.cents !== 0n || b.hours !== 0n);
  const place = (d: string) => d || fallback;
  if (!depts.some((d) => d.hours > 0n))
    return kept.map((b) => ({ code: b.code, department: fallback, hours: b.hours, cents: b.cents }));
  const weights = depts.map((d) => hundredths(d.hours));
  const out: EarningLine[] = [];
  for (const b of kept) {
    const hs = spreadCents(hundredths(b.hours), weights);
    const cs = spreadCents(b.cents, weights);
    depts.forEach((d, i) => {
      if (hs[i] === 0n && cs[i] === 0n) return;
      const department = place(d.department);
      const same = out.find((l) => l.code === b.code && l.department === department);
      if (same) {
        same.hours += hs[i]! * (MICRO / 100n);
        same.cents += cs[i]!;
      } else out.push({ code: b.code, department, hours: hs[i]! * (MICRO / 100n), cents: cs[i]! });
    });
  }
  return out;
}

export interface Share {
  department: string;
  cents: bigint;
}

/** Cents over department shares; with no share above 0, all of it to no department. */
export function spreadByShares(cents: bigint, shares: readonly Share[]): Share[] {
  const pos = shares.filter((s) => s.cents > 0n);
  if (pos.length === 0) return cents === 0n ? [] : [{ department: "", cents }];
  const parts = spreadCents(
    cents,
    pos.map((s) => s.cents),
  );
  return pos.map((s, i) => ({ department: s.department, cents: parts[i]! })).filter((s) => s.cents !== 0n);
}

/** Cents of lines with the same department added, in first-seen order. */
export function sumByDepartment(lines: readonly Share[]): Share[] {
  const out = new Map<string, bigint>();
  for (const l of lines) out.set(l.department, (out.get(l.department) ?? 0n) + l.cents);
  return [...out].map(([department, cents]) => ({ department, cents }));
}
