// The watch on other states: this year's sales by the customer's state against the nexus thresholds.
import { centsGrouped } from "../../money/cents";
import { leadingCents, leadingMicros } from "../../money/leading";
import { type UsState, findState } from "../../templates/states";
import { statusWord } from "./worksheet";

export interface Threshold {
  state: string;
  sales: string;
  txns: string;
}

export type Level = "over" | "near" | "quiet" | "unset";

export interface StateWatch {
  code: string;
  name: string;
  sales: bigint;
  invoices: number;
  level: Level;
  closeness: number;
  standing: string;
}

export interface Watch {
  states: StateWatch[];
  unplaced: { count: number; sales: bigint };
}

const grouped = (n: number) => n.toLocaleString("en-US");

/** The threshold row for a state: its own, else the blank-state default. */
function rowFor(code: string, rows: readonly Threshold[]): { row: Threshold; defaulted: boolean } | null {
  const own = rows.find((r) => r.state.trim().toUpperCase() === code);
  if (own) return { row: own, defaulted: false };
  const def = rows.find((r) => !r.state.trim());
  return def ? { row: def, defaulted: true } : null;
}

export function standingOf(
  sales: bigint,
  invoices: number,
  rows: readonly Threshold[],
  code: string,
): { level: Level; closeness: number; standing: string } {
  const found = rowFor(code, rows);
  if (!found)
    return { level: "unset", closeness: -1, standing: "no threshold row matches — add one to Nexus thresholds" };
  const limit = leadingCents(found.row.sales);
  const txns = leadingMicros(found.row.txns) / 1_000_000n;
  const parts: string[] = [];
  let closeness = 0;
  if (limit > 0n) {
    // A ratio for ranking only; the figures shown stay whole cents.
    closeness = Math.max(closeness, Number((sales * 1_000_000n) / limit) / 1_000_000);
    parts.push(`${centsGrouped(sales)} of ${centsGrouped(limit)}`);
  }
  if (txns > 0n) {
    closeness = Math.max(closeness, invoices / Number(txns));
    parts.push(`${grouped(invoices)} of ${grouped(Number(txns))} invoices`);
  }
  const level: Level = closeness >= 1 ? "over" : closeness >= 0.8 ? "near" : "quiet";
  const tail =
    level === "over"
      ? " — over. Whether to register there is a question for your accountant."
      : level === "near"
        ? " — getting close."
        : "";
  return { level, closeness, standing: `${parts.join(" · ")}${found.defaulted ? " (default row)" : ""}${tail}` };
}

/** Folds invoices as pages arrive: this year up to today, not void; drafts count. */
export class WatchFold {
  private by = new Map<string, { sales: bigint; invoices: number }>();
  private unplaced = { count: 0, sales: 0n };
  private known = new Map<string, UsState | null>();
  // A year of invoices carries a handful of status texts: each is compared once.
  private voids = new Map<string, boolean>();
  constructor(
    private year: string,
    private today: string,
    private states: Map<string, string>,
  ) {}

  add(inv: { date: string; subtotal: string; customer: string; status: string }): void {
    const d = inv.date.trim().slice(0, 10);
    if (d.slice(0, 4) !== this.year || d > this.today) return;
    let v = this.voids.get(inv.status);
    if (v === undefined) {
      v = statusWord(inv.status) === "void";
      this.voids.set(inv.status, v);
    }
    if (v) return;
    const sub = leadingCents(inv.subtotal);
    let s = this.known.get(inv.customer);
    if (s === undefined) {
      s = findState(this.states.get(inv.customer.trim()) ?? "");
      this.known.set(inv.customer, s);
    }
    if (!s) {
      this.unplaced.count++;
      this.unplaced.sales += sub;
      return;
    }
    let a = this.by.get(s.code);
    if (!a) {
      a = { sales: 0n, invoices: 0 };
      this.by.set(s.code, a);
    }
    a.sales += sub;
    a.invoices++;
  }

  /** Invoices the engine added up by their customer's state text, in the order of each one's first invoice. */
  addSum(g: { state: string; count: number; subtotal: bigint }): void {
    const s = findState(g.state);
    if (!s) {
      this.unplaced.count += g.count;
      this.unplaced.sales += g.subtotal;
      return;
    }
    let a = this.by.get(s.code);
    if (!a) {
      a = { sales: 0n, invoices: 0 };
      this.by.set(s.code, a);
    }
    a.sales += g.subtotal;
    a.invoices += g.count;
  }

  finish(rows: readonly Threshold[]): Watch {
    const states = [...this.by.entries()].map(([code, a]) => ({
      code,
      name: findState(code)?.name ?? code,
      sales: a.sales,
      invoices: a.invoices,
      ...standingOf(a.sales, a.invoices, rows, code),
    }));
    states.sort((x, y) => y.closeness - x.closeness || (x.sales === y.sales ? 0 : x.sales > y.sales ? -1 : 1));
    return { states, unplaced: { ...this.unplaced } };
  }
}

export const watched = (s: StateWatch): boolean => s.level !== "quiet";
