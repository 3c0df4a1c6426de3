// A journal entry being written by hand, and closing the books: what it adds up to and what may be done with it.
import { typedPlain } from "../../money/typed";
import { grouped, isDate, typed } from "./helpers";

export interface DraftLine {
  account: string;
  debit: string;
  credit: string;
  memo: string;
}

export const emptyLine = (): DraftLine => ({ account: "", debit: "", credit: "", memo: "" });

/** Typing on one side clears the other. */
export function typeIn(l: DraftLine, side: "debit" | "credit", text: string): DraftLine {
  return side === "debit" ? { ...l, debit: text, credit: "" } : { ...l, credit: text, debit: "" };
}

export interface Tally {
  debits: bigint;
  credits: bigint;
  outBy: bigint;
  counted: DraftLine[];
}

export function tally(lines: readonly DraftLine[]): Tally {
  let debits = 0n;
  let credits = 0n;
  for (const l of lines) {
    debits += typed(l.debit);
    credits += typed(l.credit);
  }
  const counted = lines.filter((l) => l.account.trim() && (typed(l.debit) !== 0n || typed(l.credit) !== 0n));
  return { debits, credits, outBy: debits - credits, counted };
}

const abs = (v: bigint) => (v < 0n ? -v : v);

/** The books are closed on that date: it is on or before the closing date. */
export const closedOn = (date: string, closedThrough: string): boolean =>
  !!closedThrough && !!date && date <= closedThrough;

export interface PostState {
  can: boolean;
  title: string;
  hint: string;
}

export function postState(t: Tally, date: string, closedThrough: string): PostState {
  const closed = closedOn(date, closedThrough);
  const few = t.counted.length < 2;
  const out = t.outBy !== 0n;
  const title = closed
    ? "The books are closed on that date"
    : few
      ? "An entry needs at least two lines — one each side"
      : out
        ? `Out by ${grouped(abs(t.outBy))}`
        : "Post it";
  const hint = few ? "Two lines at least, one each side." : out ? `Out by ${grouped(abs(t.outBy))}.` : "";
  return { can: !closed && !few && !out && !!date.trim(), title, hint };
}

/** The counted lines as the native side takes them: amounts in the plain form this page read them in. */
export const linesOut = (t: Tally) =>
  t.counted.map((l) => ({
    account: l.account.trim(),
    debit: typedPlain(l.debit),
    credit: typedPlain(l.credit),
    memo: l.memo,
  }));

export const DATE_FORM = "Write the date as YYYY-MM-DD, like 2026-03-31.";

export type CloseStep =
  { kind: "bad"; say: string } | { kind: "reason"; date: string } | { kind: "close"; date: string };

/** What a closing-date answer leads to: a refusal, a reason to ask for, or the close itself. */
export function closeAnswer(answer: string, closedThrough: string): CloseStep {
  const d = answer.trim();
  if (d && !isDate(d)) return { kind: "bad", say: DATE_FORM };
  if (closedThrough && (!d || d < closedThrough)) return { kind: "reason", date: d };
  return { kind: "close", date: d };
}

export const closedSay = (date: string): string => (date ? `Books closed up to ${date}.` : "The books are open again.");
