// The CRM's settings record: answer and touch targets, customer tiers and the other choices, read forgivingly, written whole.
import { TIERS, type Tier } from "../shared/papers";

export interface CrmSettings {
  answerWithinDays: number;
  touchEveryDays: number;
  checklists: Record<string, string[]>;
  tiers: Tier[];
  billTime?: { mode: "one" | "person"; sku: string };
  credit?: "people" | "company";
  stepsInOrder?: true;
  crewOn?: "all";
}

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** A day count kept from a stored value: a number, or numeric text, of at least 0. */
function days(v: unknown): number | null {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : null;
}

const obj = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

export const defaultSettings = (): CrmSettings => ({
  answerWithinDays: 1,
  touchEveryDays: 3,
  checklists: {},
  tiers: TIERS.map((t) => ({ ...t })),
});

/** The record from its stored text; anything unreadable falls back to the defaults, field by field. */
export function readSettings(text: unknown): CrmSettings {
  const out = defaultSettings();
  let raw: unknown = text;
  if (typeof text === "string") {
    try {
      raw = JSON.parse(text);
    } catch {
      return out;
    }
  }
  const r = obj(raw);
  if (!r) return out;
  out.answerWithinDays = days(r["answerWithinDays"]) ?? 1;
  out.touchEveryDays = days(r["touchEveryDays"]) ?? 3;
  const lists = obj(r["checklists"]);
  if (lists)
    for (const [k, v] of Object.entries(lists))
      if (Array.isArray(v)) out.checklists[k] = v.filter((x): x is string => typeof x === "string");
  if (Array.isArray(r["tiers"]))
    out.tiers = out.tiers.map((t) => {
      const s = (r["tiers"] as unknown[]).map(obj).find((x) => x && x["name"] === t.name);
      if (!s) return t;
      const c = s["color"];
      return {
        ...t,
        color: typeof c === "string" && COLOR.test(c) ? c : t.color,
        answerDays: days(s["answerWithinDays"]) ?? t.answerDays,
        touchDays: days(s["touchEveryDays"]) ?? t.touchDays,
      };
    });
  const bt = obj(r["billTime"]);
  if (bt && (bt["mode"] === "one" || bt["mode"] === "person") && typeof bt["sku"] === "string")
    out.billTime = { mode: bt["mode"], sku: bt["sku"] };
  if (r["credit"] === "people" || r["credit"] === "company") out.credit = r["credit"];
  if (r["stepsInOrder"] === true) out.stepsInOrder = true;
  if (r["crewOn"] === "all") out.crewOn = "all";
  return out;
}

/** The whole record as the text that is stored. */
export function settingsText(s: CrmSettings): string {
  return JSON.stringify({
    answerWithinDays: s.answerWithinDays,
    touchEveryDays: s.touchEveryDays,
    checklists: s.checklists,
    tiers: s.tiers.map((t) => ({
      name: t.name,
      color: t.color,
      answerWithinDays: t.answerDays,
      touchEveryDays: t.touchDays,
    })),
    ...(s.billTime ? { billTime: s.billTime } : {}),
    ...(s.credit ? { credit: s.credit } : {}),
    ...(s.stepsInOrder ? { stepsInOrder: true } : {}),
    ...(s.crewOn ? { crewOn: s.crewOn } : {}),
  });
}

export interface Promise_ {
  answer: number;
  touch: number;
  tier?: string;
}

/** What a customer's tier promises; without a tier of that name, the general targets. */
export function promiseOf(s: CrmSettings, tier: string): Promise_ {
  const t = s.tiers.find((x) => x.name.toLowerCase() === tier.trim().toLowerCase());
  return t
    ? { answer: t.answerDays, touch: t.touchDays, tier: t.name }
    : { answer: s.answerWithinDays, touch: s.touchEveryDays };
}

/**
 * A typed target: an empty box counts as 0; unreadable or negative text falls back (1 and 3 for the
 * general targets, a tier's previous value for a tier).
 */
export function typedDays(text: string, fallback: number): number {
  if (text.trim() === "") return 0;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? Math.floor(n) : fallback;
}

/** Done in the field, by ticket key: its current job reads "done" while field work is shared. */
export function doneInField(state: unknown): Set<string> {
  const s = obj(state);
  const out = new Set<string>();
  if (!s || !s["workShared"]) return out;
  const work = obj(s["work"]);
  for (const [k, v] of Object.entries(work ?? {})) if (obj(v)?.["st"] === "done") out.add(k);
  return out;
}

/** Whether the time-clock link raised the invoice for money taken by card: a card payment, or a quote's deposit. */
export function cardTaken(state: unknown, invoice: string): boolean {
  const s = obj(typeof state === "string" ? jsonOrNull(state) : state);
  const key = invoice.trim();
  if (!s || !key) return false;
  const paid = Array.isArray(s["payments"]) ? (s["payments"] as unknown[]) : [];
  if (paid.some((p) => String(obj(p)?.["inv"] ?? "").trim() === key)) return true;
  return Object.values(obj(s["quoteDeposit"]) ?? {}).some((v) => String(v ?? "").trim() === key);
}

function jsonOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
