// The sales-tax worksheet: invoices folded page by page into places and rate lines, credit notes taken off, checked.
import { leadingCents, leadingMicros, microsPlain } from "../../money/leading";
import { divRound } from "../../money/forgiving";
import { findState } from "../../templates/states";

export interface Invoice {
  rid: number | null;
  key: string;
  date: string;
  subtotal: string;
  tax: string;
  customer: string;
  rate: string;
  status: string;
}

export interface Credit {
  key: string;
  date: string;
  against: string;
  subtotal: string;
  tax: string;
}

export interface RateLine {
  /** The rate as written plainly: "8.25". */
  rate: string;
  count: number;
  taxable: bigint;
  tax: bigint;
  expected: bigint;
  ok: boolean;
}

export interface Place {
  /** The state's name, or "" for invoices whose customer names none. */
  name: string;
  code: string;
  count: number;
  lines: RateLine[];
  untaxed: { count: number; subtotal: bigint };
  taxable: bigint;
  tax: bigint;
  rids: number[];
  unlockable: number;
}

export interface Worksheet {
  byState: boolean;
  places: Place[];
  total: { count: number; taxable: bigint; tax: bigint; untaxed: bigint };
  credited: { count: number; tax: bigint };
  skipped: string[];
  /** Row ids of the invoices counted: what a filing locks. */
  rids: number[];
  /** Counted invoices without a row id. */
  unlockable: number;
}

/** Rows the engine added up together: one customer state text, rate text and taxed-or-untaxed. */
export interface SumGroup {
  state: string;
  rate: string;
  zero: boolean;
  count: number;
  subtotal: bigint;
  tax: bigint;
  rids: number[];
}

export type SkipWhy = "date" | "void" | "draft";

export const NO_STATE = "No state on the customer";
const NOWHERE = { id: "", name: "", code: "" };

/** A status as compared: case and spaces ignored, so " Void " and "VOID" are void. */
export const statusWord = (s: string): string => s.replace(/\s+/g, "").toLowerCase();

interface Acc {
  name: string;
  code: string;
  count: number;
  lines: Map<string, { rate: bigint; count: number; taxable: bigint; tax: bigint }>;
  untaxedCount: number;
  untaxed: bigint;
  rids: number[];
  unlockable: number;
}

/**
 * Folds invoices as they are read, keeping only totals, row ids and the place and rate of the invoices
 * that credit notes correct (`wanted`), so a year of invoices never sits in memory at once.
 */
export class WorksheetFold {
  private places = new Map<string, Acc>();
  private skipped: string[] = [];
  private credited = { count: 0, tax: 0n };
  private corrected = new Map<string, { place: string; rate: bigint }>();

  constructor(
    private from: string,
    private to: string,
    /** Customer key → the state text on their record; null when customers carry no state. */
    private states: Map<string, string> | null,
    private wanted: Set<string> = new Set(),
  ) {}

  // Customers buy many times; their state is looked up once.
  private known = new Map<string, { id: string; name: string; code: string }>();
  private rates = new Map<string, bigint>();
  // A rate's line key, worked out once per rate rather than once per invoice.
  private ids = new Map<bigint, string>();
  private statuses = new Map<string, string>();
  // A state text's place, for the groups the engine added up.
  private byText = new Map<string, { id: string; name: string; code: string }>();

  private placeOf(customer: string): { id: string; name: string; code: string } {
    if (!this.states) return NOWHERE;
    let p = this.known.get(customer);
    if (!p) {
      const s = findState(this.states.get(customer.trim()) ?? "");
      p = s ? { id: s.code, name: s.name, code: s.code } : NOWHERE;
      this.known.set(customer, p);
    }
    return p;
  }

  private acc(p: { id: string; name: string; code: string }): Acc {
    let a = this.places.get(p.id);
    if (!a) {
      a = {
        name: p.name,
        code: p.code,
        count: 0,
        lines: new Map(),
        untaxedCount: 0,
        untaxed: 0n,
        rids: [],
        unlockable: 0,
      };
      this.places.set(p.id, a);
    }
    return a;
  }

  add(inv: Invoice): void {
    const key = inv.key.trim();
    const date = inv.date.trim().slice(0, 10);
    const place = this.placeOf(inv.customer);
    let rate = this.rates.get(inv.rate);
    if (rate === undefined) {
      rate = leadingMicros(inv.rate);
      this.rates.set(inv.rate, rate);
    }
    if (key && this.wanted.has(key)) this.corrected.set(key, { place: place.id, rate });
    if (!date) {
      this.skip(key, "date");
      return;
    }
    if ((this.from && date < this.from) || (this.to && date > this.to)) return;
    let status = this.statuses.get(inv.status);
    if (status === undefined) {
      status = statusWord(inv.status);
      this.statuses.set(inv.status, status);
    }
    if (status === "void" || status === "draft") {
      this.skip(key, status);
      return;
    }
    const a = this.acc(place);
    if (inv.rid === null) a.unlockable++;
    else a.rids.push(inv.rid);
    a.count++;
    const sub = leadingCents(inv.subtotal);
    const tax = leadingCents(inv.tax);
    if (tax === 0n) {
      a.untaxedCount++;
      a.untaxed += sub;
      return;
    }
    const line = this.line(a, rate);
    line.count++;
    line.taxable += sub;
    line.tax += tax;
  }

  /** An invoice left out, by its trimmed key: undated, void or a draft. */
  skip(key: string, why: SkipWhy): void {
    const named = key || "(no number)";
    this.skipped.push(
      `${named} — ${why === "date" ? "no date, so it can't be placed in a period" : why === "void" ? "void, so its tax was never collected" : "a draft, so nobody has been charged its tax yet"}`,
    );
  }

  private rateOf(text: string): bigint {
    let rate = this.rates.get(text);
    if (rate === undefined) {
      rate = leadingMicros(text);
      this.rates.set(text, rate);
    }
    return rate;
  }

  private placeFor(state: string): { id: string; name: string; code: string } {
    if (!this.states) return NOWHERE;
    let p = this.byText.get(state);
    if (!p) {
      const s = findState(state);
      p = s ? { id: s.code, name: s.name, code: s.code } : NOWHERE;
      this.byText.set(state, p);
    }
    return p;
  }
  /** Counted invoices the engine added up, one group at a time in the order of each group's first invoice. */
  addSum(g: SumGroup): void {
    const a = this.acc(this.placeFor(g.state));
    for (const rid of g.rids) a.rids.push(rid);
    a.count += g.count;
    if (g.zero) {
      a.untaxedCount += g.count;
      a.untaxed += g.subtotal;
      return;
    }
    const line = this.line(a, this.rateOf(g.rate));
    line.count += g.count;
    line.taxable += g.subtotal;
    line.tax += g.tax;
  }

  /** Credit notes the engine added up through the invoice each corrects, after every invoice, as `credit` takes them. */
  creditSum(g: SumGroup): void {
    const code = this.placeFor(g.state).id;
    const s = code ? findState(code) : null;
    const a = this.acc({ id: code, name: s?.name ?? "", code });
    if (g.zero) {
      a.untaxed -= g.subtotal;
      return;
    }
    const line = this.line(a, this.rateOf(g.rate));
    line.taxable -= g.subtotal;
    line.tax -= g.tax;
    this.credited.count += g.count;
    this.credited.tax += g.tax;
  }

  /** A credit note in the period whose invoice isn't there. */
  unmatched(key: string, against: string): void {
    this.skipped.push(
      `${key || "(no number)"} — credits ${against || "no invoice"}, which isn't here, so it can't be placed`,
    );
  }

  private line(a: Acc, rate: bigint) {
    let id = this.ids.get(rate);
    if (id === undefined) {
      id = String(rate);
      this.ids.set(rate, id);
    }
    let l = a.lines.get(id);
    if (!l) {
      l = { rate, count: 0, taxable: 0n, tax: 0n };
      a.lines.set(id, l);
    }
    return l;
  }

  /** Credit notes dated in the period, after every invoice has been folded. */
  credit(c: Credit): void {
    const date = c.date.trim().slice(0, 10);
    if (!date || (this.from && date < this.from) || (this.to && date > this.to)) return;
    const against = c.against.trim();
    const inv = against ? this.corrected.get(against) : undefined;
    if (!inv) {
      this.unmatched(c.key.trim(), against);
      return;
    }
    const code = inv.place;
    const s = code ? findState(code) : null;
    const a = this.acc({ id: code, name: s?.name ?? "", code });
    const sub = leadingCents(c.subtotal);
    const tax = leadingCents(c.tax);
    if (tax === 0n) {
      a.untaxed -= sub;
      return;
    }
    const line = this.line(a, inv.rate);
    line.taxable -= sub;
    line.tax -= tax;
    this.credited.count++;
    this.credited.tax += tax;
  }

  finish(): Worksheet {
    const places: Place[] = [];
    const total = { count: 0, taxable: 0n, tax: 0n, untaxed: 0n };
    for (const a of this.places.values()) {
      const lines: RateLine[] = [...a.lines.values()].map((l) => {
        const expected = divRound(l.taxable * l.rate, 100_000_000n);
        const off = l.tax - expected;
        return {
          rate: microsPlain(l.rate),
          count: l.count,
          taxable: l.taxable,
          tax: l.tax,
          expected,
          ok: (off < 0n ? -off : off) <= BigInt(l.count),
        };
      });
      lines.sort((x, y) => (x.tax === y.tax ? 0 : x.tax > y.tax ? -1 : 1));
      const taxable = lines.reduce((s, l) => s + l.taxable, 0n);
      const tax = lines.reduce((s, l) => s + l.tax, 0n);
      places.push({
        name: a.name,
        code: a.code,
        count: a.count,
        lines,
        untaxed: { count: a.untaxedCount, subtotal: a.untaxed },
        taxable,
        tax,
        rids: a.rids,
        unlockable: a.unlockable,
      });
      total.count += a.count;
      total.taxable += taxable;
      total.tax += tax;
      total.untaxed += a.untaxed;
    }
    const cmp = (x: bigint, y: bigint) => (x === y ? 0 : x > y ? -1 : 1);
    places.sort((x, y) =>
      (x.code === "") !== (y.code === "") ? (x.code === "" ? 1 : -1) : cmp(x.tax, y.tax) || cmp(x.taxable, y.taxable),
    );
    return {
      byState: this.states !== null,
      places,
      total,
      credited: { ...this.credited },
      skipped: [...this.skipped],
      rids: places.flatMap((p) => p.rids),
      unlockable: places.reduce((n, p) => n + p.unlockable, 0),
    };
  }
}

/** The worksheet of a list of invoices and credit notes at once. */
export function worksheetOf(a: {
  invoices: readonly Invoice[];
  credits: readonly Credit[];
  from: string;
  to: string;
  states: Map<string, string> | null;
}): Worksheet {
  const fold = new WorksheetFold(
    a.from,
    a.to,
    a.states,
    new Set(a.credits.map((c) => c.against.trim()).filter(Boolean)),
  );
  for (const i of a.invoices) fold.add(i);
  for (const c of a.credits) fold.credit(c);
  return fold.finish();
}

export function placeName(p: Place): string {
  return p.code ? p.name : NO_STATE;
}
