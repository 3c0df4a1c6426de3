// Payroll tax figures from the runs Payroll made: the 941 for a quarter, monthly deposits, the W-2s and FUTA.
import { leadingCents } from "../../money/leading";
import type { Quarter } from "./days";
import { statusWord } from "./worksheet";

export const CODES = {
  fit: "Federal income tax",
  ss: "Social Security",
  ssEr: "Social Security (employer)",
  med: "Medicare",
  medEr: "Medicare (employer)",
  addl: "Additional Medicare",
  flat: "Withholding",
  futa: "FUTA",
} as const;

export interface Slip {
  key: string;
  run: string;
  emp: string;
  name: string;
  payDate: string;
  gross: bigint;
  fitWages: bigint;
  ficaWages: bigint;
  /** Deduction and employer-tax lines summed by code. */
  codes: Map<string, bigint>;
}

export interface RunRow {
  key: string;
  payDate: string;
  state: string;
}

/** Runs that count: neither voided nor a draft. */
export const runCounts = (state: string): boolean => !["voided", "void", "draft"].includes(statusWord(state));

/** A slip from its cells; blank taxable wages fall back to gross. */
export function slipOf(
  v: { key: string; run: string; emp: string; name: string; payDate: string; gross: string; fit: string; fica: string },
  codes: Map<string, bigint>,
): Slip {
  const gross = leadingCents(v.gross);
  return {
    key: v.key,
    run: v.run,
    emp: v.emp,
    name: v.name,
    payDate: v.payDate,
    gross,
    fitWages: v.fit.trim() ? leadingCents(v.fit) : gross,
    ficaWages: v.fica.trim() ? leadingCents(v.fica) : gross,
    codes,
  };
}

const code = (s: Slip, c: string) => s.codes.get(c) ?? 0n;
const liability = (s: Slip) =>
  code(s, CODES.fit) +
  code(s, CODES.ss) +
  code(s, CODES.ssEr) +
  code(s, CODES.med) +
  code(s, CODES.medEr) +
  code(s, CODES.addl);

export interface Form941 {
  quarter: Quarter;
  people: number;
  wages: bigint;
  fit: bigint;
  ss: bigint;
  medicare: bigint;
  addl: bigint;
  total: bigint;
  runs: { run: string; payDate: string; wages: bigint; taxes: bigint }[];
  flat: { slips: number; amount: bigint };
}

export function form941(slips: readonly Slip[], q: Quarter): Form941 {
  const inQ = slips.filter((s) => s.payDate >= q.from && s.payDate <= q.to);
  const sum = (f: (s: Slip) => bigint) => inQ.reduce((t, s) => t + f(s), 0n);
  const runs = new Map<string, { run: string; payDate: string; wages: bigint; taxes: bigint }>();
  for (const s of inQ) {
    const r = runs.get(s.run) ?? { run: s.run, payDate: s.payDate, wages: 0n, taxes: 0n };
    r.wages += s.fitWages;
    r.taxes += liability(s);
    runs.set(s.run, r);
  }
  const flat = inQ.filter((s) => code(s, CODES.flat) > 0n);
  const fit = sum((s) => code(s, CODES.fit));
  const ss = sum((s) => code(s, CODES.ss) + code(s, CODES.ssEr));
  const medicare = sum((s) => code(s, CODES.med) + code(s, CODES.medEr));
  const addl = sum((s) => code(s, CODES.addl));
  return {
    quarter: q,
    people: new Set(inQ.map((s) => s.emp)).size,
    wages: sum((s) => s.fitWages),
    fit,
    ss,
    medicare,
    addl,
    total: fit + ss + medicare + addl,
    runs: [...runs.values()].sort((a, b) => a.payDate.localeCompare(b.payDate) || a.run.localeCompare(b.run)),
    flat: { slips: flat.length, amount: flat.reduce((t, s) => t + code(s, CODES.flat), 0n) },
  };
}

const p2 = (n: number) => String(n).padStart(2, "0");

/** Each month of the year with pay in it: what was withheld and owed, due the 15th of the next month. */
export function deposits(slips: readonly Slip[], year: number): { month: string; amount: bigint; due: string }[] {
  const out: { month: string; amount: bigint; due: string }[] = [];
  for (let m = 1; m <= 12; m++) {
    const month = `${year}-${p2(m)}`;
    const amount = slips
      .filter((s) => s.payDate.slice(0, 7) === month)
      .reduce((t, s) => t + liability(s) + code(s, CODES.flat), 0n);
    const due = m === 12 ? `${year + 1}-01-15` : `${year}-${p2(m + 1)}-15`;
    if (amount !== 0n) out.push({ month, amount, due });
  }
  return out;
}

export interface W2 {
  emp: string;
  name: string;
  box1: bigint;
  fica: bigint;
  /** Social Security wages: FICA wages held at the year's wage base. */
  box3: bigint;
  fit: bigint;
  ss: bigint;
  medicare: bigint;
  flat: bigint;
}

/** Per person for the year, largest wages first; box 3 stops at the Social Security wage base when one is known. */
export function w2s(slips: readonly Slip[], year: number, ssBase: bigint | null): W2[] {
  const by = new Map<string, W2>();
  for (const s of slips) {
    if (s.payDate.slice(0, 4) !== String(year)) continue;
    const w = by.get(s.emp) ?? {
      emp: s.emp,
      name: s.name || s.emp,
      box1: 0n,
      fica: 0n,
      box3: 0n,
      fit: 0n,
      ss: 0n,
      medicare: 0n,
      flat: 0n,
    };
    w.box1 += s.fitWages;
    w.fica += s.ficaWages;
    w.fit += code(s, CODES.fit);
    w.ss += code(s, CODES.ss);
    w.medicare += code(s, CODES.med) + code(s, CODES.addl);
    w.flat += code(s, CODES.flat);
    by.set(s.emp, w);
  }
  const out = [...by.values()].map((w) => ({
    ...w,
    box3: ssBase !== null && ssBase > 0n && w.fica > ssBase ? ssBase : w.fica,
  }));
  return out.sort((a, b) => (a.box1 === b.box1 ? a.name.localeCompare(b.name) : a.box1 > b.box1 ? -1 : 1));
}

export function futa(slips: readonly Slip[], year: number): { amount: bigint; runs: number } {
  const inY = slips.filter((s) => s.payDate.slice(0, 4) === String(year) && code(s, CODES.futa) !== 0n);
  return { amount: inY.reduce((t, s) => t + code(s, CODES.futa), 0n), runs: new Set(inY.map((s) => s.run)).size };
}

/** The Social Security wage base for the year from Payroll's tax table rows. */
export function ssBaseOf(
  rows: readonly { tax: string; cap: string; effective: string }[],
  year: number,
): bigint | null {
  const end = `${year}-12-31`;
  let best: { cap: bigint; eff: string } | null = null;
  for (const r of rows) {
    if (r.tax.trim().toLowerCase() !== "social security") continue;
    const cap = leadingCents(r.cap);
    const eff = r.effective.trim();
    if (cap <= 0n || (eff && eff > end)) continue;
    if (!best || eff > best.eff) best = { cap, eff };
  }
  return best?.cap ?? null;
}
