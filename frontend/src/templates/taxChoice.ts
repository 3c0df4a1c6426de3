// What the sales-tax choice under a template table sends: a state with its rate, none, or a typed percent.
import { findState } from "./states";

export interface TaxReq {
  id: string;
  state: string | null;
  rate: number;
}

/** The rate typed into the percent field: 0 when it does not read as a number. */
export function typedRate(text: string): number {
  const t = text.trim();
  const n = t === "" ? NaN : Number(t);
  return Number.isFinite(n) ? n : 0;
}

/** The request for the typed percent with the current state, or null when the rate is unchanged. */
export function typedTax(id: string, text: string, state: string | null, current: number): TaxReq | null {
  const rate = typedRate(text);
  return rate === current ? null : { id, state, rate };
}

/** The request for a choice of the list: a state's name, or "" for "Custom / none". */
export function chosenTax(id: string, choice: string): TaxReq {
  const s = choice === "" ? null : findState(choice);
  return s ? { id, state: s.name, rate: s.rate } : { id, state: null, rate: 0 };
}
