// The sales-tax rate suggested for a customer: the workspace's own rate for their state, else the state's base rate.
import { findState } from "../../../templates/states";

export type Row = Record<string, string>;

const NUMERIC = /^-?(\d+\.?\d*|\.\d+)$/;

/** The rate and the note under it, or null when the state isn't one of the list. */
export function suggestRate(
  state: string,
  rates: readonly Row[],
  today: string,
): { rate: string; note: string } | null {
  const st = findState(state);
  if (!st) return null;
  const mine = rates.filter((r) => {
    const s = (r["state"] ?? "").trim();
    const found = findState(s);
    const same = found ? found.code === st.code : s.toLowerCase() === st.name.toLowerCase();
    const eff = (r["effective"] ?? r["effective_date"] ?? "").trim().slice(0, 10);
    return (
      same &&
      (r["active"] ?? "").trim().toLowerCase() !== "no" &&
      NUMERIC.test((r["rate"] ?? "").trim()) &&
      (eff === "" || eff <= today)
    );
  });
  const eff = (r: Row) => (r["effective"] ?? r["effective_date"] ?? "").trim().slice(0, 10);
  const best = mine.reduce<Row | null>((a, r) => (a === null || eff(r) > eff(a) ? r : a), null);
  if (best) {
    const rate = String(Number((best["rate"] ?? "").trim()));
    const place = (best["place"] ?? best["name"] ?? "").trim() || st.name;
    const since = eff(best) ? `, in effect since ${eff(best)}` : "";
    return { rate, note: `${rate}% — your own rate for ${place}${since}.` };
  }
  if (st.rate === 0) return { rate: "0", note: `${st.name} has no state sales tax.` };
  return { rate: String(st.rate), note: `${st.rate}% — the statewide rate for ${st.name}.` };
}
