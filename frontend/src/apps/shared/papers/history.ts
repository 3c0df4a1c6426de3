// A record's history in sentences, from the audit log's entries about its row.
import type { AuditEntry } from "../../../audit/audit";

export interface Event {
  ts: number | null;
  text: string;
  tone: "good" | "";
}

/** Up to four sentences per entry about the row, and "and {n} more changes" for the rest; newest first. */
export function historyEvents(
  entries: readonly AuditEntry[],
  rid: number,
  label: (col: string) => string,
  cols: { posted?: string; sent?: string } = {},
): Event[] {
  const out: Event[] = [];
  for (const e of entries) {
    if (e.rid !== rid) continue;
    if (e.changes.length === 0) {
      out.push({ ts: e.ts, text: [e.action, e.detail].filter((x) => x.trim()).join(" — "), tone: "" });
      continue;
    }
    const said: Event[] = e.changes.slice(0, 4).map((c) => {
      const was = c.before.trim();
      const now = c.after.trim();
      if (cols.posted && c.col === cols.posted)
        return now
          ? { ts: e.ts, text: `Posted to the books as ${now}`, tone: "good" }
          : { ts: e.ts, text: `Taken out of the books (was ${was})`, tone: "" };
      if (cols.sent && c.col === cols.sent && now) return { ts: e.ts, text: "Sent to the customer", tone: "" };
      const l = label(c.col);
      if (!was) return { ts: e.ts, text: `${l} set to ${now}`, tone: "" };
      if (!now) return { ts: e.ts, text: `${l} cleared (was ${was})`, tone: "" };
      return { ts: e.ts, text: `${l} changed from ${was} to ${now}`, tone: "" };
    });
    const total = Math.max(e.changed_total, e.changes.length);
    if (total > 4) said.push({ ts: e.ts, text: `and ${total - 4} more changes`, tone: "" });
    out.push(...said);
  }
  return out.sort((a, b) => (b.ts ?? 0) - (a.ts ?? 0));
}

const WHEN = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
export const eventTime = (ts: number | null): string => (ts === null ? "" : WHEN.format(new Date(ts * 1000)));

/** The tiles of a payment's or credit's effect on its invoice, in cents. */
export function whatItDid(a: {
  total: bigint;
  paid: bigint;
  credited: bigint;
  outstanding: bigint | null;
  mine: bigint;
  word: string;
}): { others: bigint; othersWord: string; owed: bigint } {
  const w = a.word.trim().toLowerCase();
  const paidBesides = w.startsWith("paid") ? a.paid - a.mine : a.paid;
  const creditedBesides = w.startsWith("credited") ? a.credited - a.mine : a.credited;
  const others = paidBesides + creditedBesides;
  const othersWord =
    paidBesides > 0n && creditedBesides > 0n
      ? "paid and credited besides"
      : creditedBesides > 0n
        ? "credited besides"
        : "paid";
  const left = a.outstanding ?? a.total - a.paid - a.credited;
  return { others, othersWord, owed: left < 0n ? 0n : left };
}
