// What the quote page works out beyond the list: the thread a revision carries on, and the customer's quoting so far.
import { cellCents } from "./helpers";
import type { Values } from "./docs";

/** The first quote of a revision chain (else the set, else the key): at most 20 steps back, never round a loop. */
export function threadRoot(quotes: readonly Values[], start: string, keyCol = "estimate_no"): string {
  const byKey = new Map(quotes.map((v) => [(v[keyCol] ?? "").trim(), v]));
  const seen = new Set<string>([start]);
  let root = start;
  for (let i = 0; i < 20; i++) {
    const back = (byKey.get(root)?.["revises"] ?? "").trim();
    if (!back || seen.has(back)) break;
    seen.add(back);
    root = back;
  }
  return root;
}

export interface CustomerQuoting {
  count: number;
  won: number;
  answered: number;
  alsoOut: { key: string; title: string; date: string }[];
  owed: bigint;
}

/**
 * The customer's quotes this year (a set counted by its "Option A"), how many they took of those answered, the others
 * still waiting on them, and what their invoices still owe.
 */
export function customerQuoting(
  quotes: readonly Values[],
  invoices: readonly Values[],
  q: { key: string; set: string; revises: string; customer: string; year: string },
  c: { key?: string; customer?: string; date?: string; state?: string; became?: string } = {},
): CustomerQuoting {
  const col = {
    key: "estimate_no",
    customer: "customer_id",
    date: "estimate_date",
    state: "state",
    became: "became",
    ...c,
  };
  const get = (v: Values, k: string) => (v[k] ?? "").trim();
  const theirs = quotes.filter((v) => get(v, col.customer) === q.customer);
  const counted = theirs.filter(
    (v) => get(v, col.date).startsWith(q.year) && (!get(v, "option_group") || get(v, "option_label") === "Option A"),
  );
  const won = counted.filter((v) => /accepted/i.test(get(v, col.state)) || !!get(v, col.became)).length;
  const declined = counted.filter((v) => /^declined$/i.test(get(v, col.state)) && !get(v, col.became)).length;
  const mine = new Set([q.key, q.set, q.revises].filter(Boolean));
  const alsoOut = theirs
    .filter((v) => get(v, col.state).toLowerCase() === "sent" && !get(v, col.became))
    .filter((v) => !mine.has(get(v, col.key)) && !(get(v, "option_group") && mine.has(get(v, "option_group"))))
    .map((v) => ({ key: get(v, col.key), title: get(v, "title"), date: get(v, col.date) }));
  const owed = invoices
    .filter((v) => get(v, "status").toLowerCase() !== "void")
    .reduce((s, v) => {
      const o = cellCents(get(v, "outstanding"));
      return o > 0n ? s + o : s;
    }, 0n);
  return { count: counted.length, won, answered: won + declined, alsoOut, owed };
}

/** Every piece of what was typed (split on commas, semicolons and spaces) that looks like a bare e-mail address. */
export const addressesIn = (text: string): string[] =>
  text.split(/[,;\s]+/).filter((x) => /^[^@\s<>"()]+@[^@\s<>"()]+\.[^@\s<>"()]+$/.test(x));
