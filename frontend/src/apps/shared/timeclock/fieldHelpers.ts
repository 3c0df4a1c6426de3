// What the CRM and accounting ask of the link's field and sales memory: sending a job back to the crew, and whether an invoice came from a card payment.
import { type LinkState, addLog, loadState, saveState } from "./state";

type Visit = Record<string, unknown>;
const map = (s: LinkState, k: string): Record<string, unknown> => {
  const v = s[k];
  if (v && typeof v === "object" && !Array.isArray(v)) return v as Record<string, unknown>;
  const fresh: Record<string, unknown> = {};
  s[k] = fresh;
  return fresh;
};

/**
 * The ticket's current visit goes to the past visits; its record, sent memory, message and refusal are
 * forgotten and the visit number goes up, so the next look sends it as a new job ("{key}-{n}").
 */
export function sendBack(s: LinkState, ticket: string, title: string): string {
  const work = map(s, "work");
  const visits = map(s, "workVisit");
  const n = Number(visits[ticket]) || 1;
  const past = map(s, "workPast");
  const earlier = Array.isArray(past[ticket]) ? (past[ticket] as Visit[]) : [];
  if (work[ticket]) past[ticket] = [...earlier, { ...(work[ticket] as Visit), n }];
  for (const k of ["work", "workSent", "workSaid", "workRefused"]) delete map(s, k)[ticket];
  visits[ticket] = n + 1;
  const text = `${title || ticket} sent back to the crew: visit ${n + 1} goes to Hourloom on the next look.`;
  addLog(s, text);
  return text;
}

export async function sendJobBack(ticket: string, title: string): Promise<string> {
  const s = await loadState();
  const text = sendBack(s, ticket, title);
  await saveState(s);
  return text;
}

/** The key a field job goes to Hourloom under: the ticket's key, then "-{visit}" from the second visit on. */
export function jobKey(s: LinkState, ticket: string): string {
  const n = Number((s["workVisit"] as Record<string, unknown> | undefined)?.[ticket]) || 1;
  return n > 1 ? `${ticket}-${n}` : ticket;
}

/** Whether an invoice came from a card payment: a recorded payment's invoice, or a quote's deposit invoice. */
export function cameFromCardPayment(s: LinkState, invoice: string): boolean {
  const k = invoice.trim();
  if (!k) return false;
  const pays = Object.values(map(s, "payments")) as Visit[];
  if (pays.some((p) => String(p?.["invoice"] ?? p?.["inv"] ?? "") === k)) return true;
  return Object.values(map(s, "quoteDeposit")).some(
    (v) => (typeof v === "string" ? v : String((v as Visit)?.["invoice"] ?? "")) === k,
  );
}
