// The trend chart's value scale and label spacing.

/** The nice step for a quarter of the range: a power of ten times 1, 2, 2.5 or 5 (else 10). */
export function niceStep(range: number): number {
  if (!(range > 0) || !Number.isFinite(range)) return 1;
  const quarter = range / 4;
  const pow = 10 ** Math.floor(Math.log10(quarter));
  for (const m of [1, 2, 2.5, 5]) if (pow * m >= quarter - 1e-12 * pow) return pow * m;
  return pow * 10;
}

export interface Scale {
  lo: number;
  hi: number;
  step: number;
  /** Tick values: the top, 0 and the bottom, without repeats. */
  ticks: number[];
}

/** The scale for every bar and line value, 0 always in it. */
export function valueScale(values: number[]): Scale {
  const finite = values.filter((v) => Number.isFinite(v));
  let lo = Math.min(0, ...finite);
  let hi = Math.max(0, ...finite);
  if (lo === hi) hi = lo + 1;
  const step = niceStep(hi - lo);
  // "+ 0" turns a -0 into 0.
  lo = Math.floor(lo / step + 1e-9) * step + 0;
  hi = Math.ceil(hi / step - 1e-9) * step + 0;
  const ticks = [...new Set([hi, 0, lo])];
  return { lo, hi, step, ticks };
}

/** Labels stand on every n-th slot counted from the last: the least n that gives each label room. */
export function labelEvery(labels: string[], slotWidth: number): number {
  const longest = labels.reduce((m, l) => Math.max(m, l.length), 0);
  const need = longest * 6.4 + 10;
  if (!(slotWidth > 0)) return Math.max(1, labels.length);
  return Math.max(1, Math.ceil(need / slotWidth));
}
