// Repeating documents: the next date of a schedule, the first one of a new schedule, key series and the tab's bands.
import { api } from "../../api";
import { nextKey } from "../frame/records";
import type { AppDecl, TableDecl } from "../frame/shapes";
import { days, daysTo, type DocValues } from "./docs";
import { monthDays } from "./helpers";
import { SHAPE } from "./declaration";
import { keyOf, recurringCopyOf, recurringSpecOf, role, tableOf, type RecurringSpec } from "./specs";
import type { DatasetInfo } from "../../base/table";

export const EVERY = ["Weekly", "Every 2 weeks", "Monthly", "Quarterly", "Yearly"] as const;
export const EVERY_WORDS: Record<string, string> = {
  weekly: "weekly",
  "every 2 weeks": "every two weeks",
  monthly: "monthly",
  quarterly: "quarterly",
  yearly: "yearly",
};
export const everyWords = (e: string): string => EVERY_WORDS[e.trim().toLowerCase()] ?? e.trim().toLowerCase();

const p2 = (n: number) => String(n).padStart(2, "0");
const FORTNIGHT = new Set(["every 2 weeks", "fortnightly", "biweekly", "bi-weekly", "every two weeks", "2 weeks"]);
const MONTHS: Record<string, number> = { monthly: 1, quarterly: 3, yearly: 12, annually: 12 };

/** The date after D by the every text E (anchor day A for months); "" when either doesn't read. */
export function nextDate(d: string, e: string, anchor = 0): string {
  if (d.length < 10) return "";
  const y = Number(d.slice(0, 4));
  const m = Number(d.slice(5, 7));
  const day = Number(d.slice(8, 10));
  if (!y || !m || !day) return "";
  const every = e.trim().toLowerCase();
  const step = every === "weekly" ? 7 : FORTNIGHT.has(every) ? 14 : 0;
  if (step) {
    const t = new Date(Date.UTC(y, m - 1, day + step));
    return `${String(t.getUTCFullYear()).padStart(4, "0")}-${p2(t.getUTCMonth() + 1)}-${p2(t.getUTCDate())}`;
  }
  const months = MONTHS[every];
  if (!months) return "";
  const k = y * 12 + (m - 1) + months;
  const ty = Math.floor(k / 12);
  const tm = (k % 12) + 1;
  const want = anchor > 0 ? anchor : day;
  return `${String(ty).padStart(4, "0")}-${p2(tm)}-${p2(Math.min(want, monthDays(ty, tm)))}`;
}

/** The first due date of a new schedule: the document's date stepped on until it is not before today. */
export function firstDate(docDate: string, every: string, today: string): string {
  let d = docDate.length >= 10 ? docDate.slice(0, 10) : today;
  const s = nextDate(d, every);
  if (s) d = s;
  for (let i = 0; i < 1000 && d < today; i++) {
    const n = nextDate(d, every);
    if (!n || n === d) break;
    d = n;
  }
  return d;
}

/** The key after this one: its trailing number plus one at the same width, or "-2" appended. */
export function followingKey(key: string): string {
  const m = /^(.*?)(\d+)$/.exec(key);
  if (!m) return `${key}-2`;
  const n = String(BigInt(m[2]!) + 1n).padStart(m[2]!.length, "0");
  return `${m[1]}${n}`;
}

export function keySeries(first: string, n: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < n; i++) out.push(i === 0 ? first : followingKey(out[i - 1]!));
  return out;
}

export const isActive = (active: string): boolean => {
  const a = active.trim().toLowerCase();
  return a === "" || ["yes", "true", "1", "active"].includes(a);
};

export interface ScheduleRow {
  key: string;
  rid: number;
  what: string;
  template: string;
  every: string;
  next: string;
  then: string;
  until: string;
  active: string;
  kind: string;
}

export function scheduleRow(r: DocValues, t: TableDecl | undefined): ScheduleRow {
  const v = (c: string) => (c ? (r.v[c] ?? "").trim() : "");
  const next = v(role(t, "next"));
  const every = v(role(t, "every"));
  return {
    key: v(keyOf(t)),
    rid: r.rid,
    what: v(role(t, "display") || t?.display || ""),
    template: v(role(t, "template")),
    every,
    next,
    then: next ? nextDate(next, every) : "",
    until: v(role(t, "until")),
    active: v(role(t, "active")),
    kind: v(role(t, "kind")),
  };
}

export const scheduleGroup = (s: ScheduleRow, today: string): string =>
  !isActive(s.active) ? "off" : s.next && s.next <= today ? "due" : "soon";

export function scheduleFact(s: ScheduleRow, today: string): { text: string; tone: "good" | "warn" | "bad" | "" } {
  if (!isActive(s.active)) return { text: "stopped", tone: "" };
  if (!s.next) return { text: "no next date", tone: "warn" };
  const n = daysTo(today, s.next) ?? 0;
  if (n < 0) return { text: `${days(-n)} past its date`, tone: "bad" };
  if (n === 0) return { text: "due today", tone: "bad" };
  return { text: `due in ${days(n)}`, tone: "" };
}

export const scheduleMeta = (s: ScheduleRow): string =>
  [
    s.key,
    s.template ? `copy of ${s.template}` : "",
    s.every ? `every ${s.every.toLowerCase()}` : "",
    s.then ? `then ${s.then}` : "",
  ]
    .filter(Boolean)
    .join(" · ");

/** What raising needs: the schedule table plus the target's date, due column and terms. */
export function raiseSpec(
  decl: AppDecl,
  kind: string,
  payDays: string,
): (RecurringSpec & { doc_due: string; due_days: number }) | null {
  const s = recurringSpecOf(decl);
  const target = tableOf(decl, /bill/i.test(kind) ? SHAPE.bill : SHAPE.invoice);
  if (!s || !target) return null;
  const n = Number(String(payDays).trim());
  return {
    ...s,
    source_table: target.name,
    source_key: keyOf(target),
    doc_date: role(target, "date"),
    doc_due: target.dueDate?.column ?? "",
    due_days: Number.isFinite(n) && n > 0 ? Math.floor(n) : 30,
  };
}

export interface DueDoc {
  key: string;
  template: string;
  dates: string[];
  description: string;
}

/** What has come due, for every schedule of either kind. */
export async function dueDocs(decl: AppDecl, payDays: string, today: string): Promise<DueDoc[]> {
  const spec = raiseSpec(decl, "Invoice", payDays);
  if (!spec) return [];
  try {
    const got = (await api.recurringCheck(spec, today)) as DueDoc[] | null;
    return Array.isArray(got) ? got : [];
  } catch {
    return [];
  }
}

/** Raises one schedule's due copies as drafts; answers what to say. */
export async function raiseDue(
  decl: AppDecl,
  info: (shape: string) => DatasetInfo | undefined,
  payDays: string,
  due: DueDoc,
  kindOf: string,
): Promise<string> {
  const kind = kindOf || "Invoice";
  const bill = /bill/i.test(kind);
  const copy = recurringCopyOf(decl, kind);
  const spec = raiseSpec(decl, kind, payDays);
  const target = tableOf(decl, bill ? SHAPE.bill : SHAPE.invoice);
  const targetInfo = info(bill ? SHAPE.bill : SHAPE.invoice);
  if (!copy || !spec || !target || !targetInfo)
    throw new Error("There's nowhere for this to go — the document table isn't set up.");
  const first = await nextKey(targetInfo.name, keyOf(target), target.keyFormat);
  const keys = keySeries(first, due.dates.length);
  await api.recurringRaise(spec, copy, due.key, due.template, keys, due.dates);
  const n = due.dates.length;
  const noun = bill ? (n === 1 ? "bill" : "bills") : n === 1 ? "invoice" : "invoices";
  return `${n} draft ${noun} raised from ${due.template}: ${keys.join(", ")}. Nothing is in the books yet.`;
}

/** The checks of the start dialog, first failing. */
export function scheduleCheck(a: {
  kind: string;
  template: string;
  what: string;
  first: string;
  until: string;
}): string {
  if (!a.template.trim()) return /bill/i.test(a.kind) ? "Which bill should it copy?" : "Which invoice should it copy?";
  if (!a.what.trim()) return "What should it be called?";
  if (!a.first.trim()) return "When is the first one?";
  if (a.until.trim() && a.until < a.first) return "It can't stop before it starts.";
  return "";
}
