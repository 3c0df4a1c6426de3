// A ticket's own rules: its list state, priority rank, checklist text, friendly due, hold and closing wordings.
import { monthDayOf } from "../../base/dates";
import { firstName } from "../frame/pieces/marks";

export type ListState = "closed" | "hold" | "signoff" | "waiting" | "overdue" | "new" | "open";

const low = (s: string) => s.trim().toLowerCase();
const has = (s: string, ...words: string[]) => words.some((w) => low(s).includes(w));

export const closedStatus = (status: string): boolean => has(status, "closed", "resolved", "done");

/** The list state of a ticket, first match winning. */
export function listState(
  t: { status: string; due: string; key: string },
  field: ReadonlySet<string>,
  today: string,
): ListState {
  if (closedStatus(t.status)) return "closed";
  if (low(t.status) === "on hold") return "hold";
  if (field.has(t.key)) return "signoff";
  if (has(t.status, "waiting")) return "waiting";
  const due = t.due.trim().slice(0, 10);
  if (due !== "" && due < today) return "overdue";
  if (low(t.status) === "new") return "new";
  return "open";
}

export function priorityRank(p: string): number {
  return has(p, "urgent") ? 3 : has(p, "high") ? 2 : has(p, "normal") ? 1 : 0;
}

export interface Step {
  text: string;
  done: boolean;
}

const MARKED = /^-\s*\[([ xX])\]\s*(.*)$/;

/** The checklist column read: blank lines dropped, marked lines keep their tick, other lines are steps not done. */
export function readSteps(text: string): Step[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .map((l) => {
      const m = MARKED.exec(l);
      if (m) return { done: m[1] !== " ", text: m[2]!.trim() };
      return { done: false, text: l.replace(/^- /, "").trim() };
    })
    .filter((s) => s.text !== "");
}

export const writeSteps = (steps: readonly Step[]): string =>
  steps.map((s) => `- [${s.done ? "x" : " "}] ${s.text}`).join("\n");

export const DEFAULT_CHECKLISTS: Record<string, string[]> = {
  Access: [
    "Confirm who is asking and that they may have it",
    "Check what they can reach today",
    "Make the change and tell them what changed",
  ],
  "Access / Password reset": [
    "Confirm it's them (call back on a known number)",
    "Reset it and set to change on first sign-in",
    "Watch for a second lockout in the next hour",
  ],
  "Access / Locked out": [
    "Confirm it's them",
    "Unlock, and ask what they typed",
    "If it repeats, check for a saved old password on a device",
  ],
  Hardware: [
    "Ask what changed — moved, dropped, updated",
    "Power-cycle it once, properly",
    "Note the model and serial",
    "Book a look if it's not back",
  ],
  Software: [
    "Ask what they were doing when it happened",
    "Check it's the current version",
    "Try it on a second machine",
    "Reinstall before rebuilding",
  ],
  Network: [
    "Ask whether it's one device or everyone",
    "Check the link light and the cable",
    "Restart the device closest to them",
    "Check the connection from your side",
  ],
  Email: [
    "Ask whether sending, receiving or both",
    "Check the mailbox isn't full",
    "Send a test both ways",
    "Check the spam folder before anything else",
  ],
  Printing: [
    "Ask them to power-cycle the printer",
    "Clear the print queue on the server",
    "Check the driver on one machine",
    "Book a site visit if none of that",
  ],
  "Printing / Jam": [
    "Open every door and tray, remove every sheet",
    "Check the roller for a torn corner",
    "Print a test page",
  ],
  "Printing / Toner or ink": [
    "Confirm the cartridge is the right part",
    "Reseat it",
    "Order a spare if this is the last one",
  ],
  Billing: [
    "Find the invoice they mean",
    "Check what was paid against it",
    "Answer in writing, with the invoice attached",
  ],
  Request: [
    "Confirm exactly what they need, and by when",
    "Check whether it needs approval",
    "Say when they'll have it",
  ],
};

/** The key a checklist is stored under: issue and sub-issue, or the issue alone. */
export const checklistKey = (issue: string, sub: string): string =>
  sub.trim() ? `${issue.trim()} / ${sub.trim()}` : issue.trim();

/** The checklist for an issue and sub-issue: the sub-issue's before the issue's, the settings' over the defaults. */
export function checklistFor(issue: string, sub: string, own: Readonly<Record<string, string[]>>): string[] {
  if (!issue.trim()) return [];
  const keys = sub.trim() ? [checklistKey(issue, sub), issue.trim()] : [issue.trim()];
  for (const k of keys) {
    const got = own[k] ?? DEFAULT_CHECKLISTS[k];
    if (got) return [...got];
  }
  return [];
}

const p2 = (n: number) => String(n).padStart(2, "0");
const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

const DUE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/;

/** A due text as a local time; null when it holds no date. */
export function dueTime(due: string): Date | null {
  const m = DUE.exec(due.trim());
  return m ? new Date(+m[1]!, +m[2]! - 1, +m[3]!, m[4] ? +m[4] : 0, m[5] ? +m[5] : 0) : null;
}

/** A due date (optionally with a 24-hour time) as the ticket shows it against now. */
export function friendlyDue(due: string, now: Date): string {
  const m = DUE.exec(due.trim());
  if (!m) return due.trim();
  const day = new Date(+m[1]!, +m[2]! - 1, +m[3]!);
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const days = Math.round((day.getTime() - today.getTime()) / 86_400_000);
  const time = m[4] && `${m[4]}:${m[5]}` !== "00:00" ? ` ${m[4]}:${m[5]}` : "";
  const word =
    days === 0
      ? "Today"
      : days === 1
        ? "Tomorrow"
        : days === -1
          ? "Yesterday"
          : days >= 2 && days <= 6
            ? WEEKDAYS[day.getDay()]!
            : monthDayOf(day);
  return word + time;
}

/** The line under the stepper for a ticket with a due. */
export function dueLine(due: string, now: Date, o: { field: boolean; onHold: boolean }): string {
  const head = `Due ${friendlyDue(due, now)}`;
  if (o.field) return `${head} · done in the field, waiting for sign-off`;
  if (o.onHold) return `${head} · on hold, not counting as late`;
  const at = dueTime(due);
  if (!at) return head;
  const h = Math.round((at.getTime() - now.getTime()) / 3_600_000);
  return h >= 0 ? `${head} · ${h} h left` : `${head} · ${-h} h over`;
}

/** A date and a 24-hour time as a due is stored. */
export const dueText = (d: Date): string =>
  `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())} ${p2(d.getHours())}:${p2(d.getMinutes())}`;

/** The steps of the status stepper: the declared options, else the four standard ones. */
export const stepperOptions = (declared: readonly string[] | undefined): string[] =>
  declared?.length ? [...declared] : ["New", "Open", "Waiting on customer", "Closed"];

export const HOLD_COLOR = "#7c3aed";

/** A status field's options with "On hold" added after "Open" (at the end without one); null when it has it. */
export function withHold(options: readonly string[]): string[] | null {
  if (options.some((o) => low(o) === "on hold")) return null;
  const at = options.findIndex((o) => low(o) === "open");
  const out = [...options];
  out.splice(at < 0 ? out.length : at + 1, 0, "On hold");
  return out;
}

export type HoldWhat = "parts" | "materials" | "something else";

export const holdNote = (what: HoldWhat, note: string): string =>
  `On hold · waiting on ${what}.${note.trim() ? ` ${note.trim()}` : ""}`;

export const backToWorkNote = (what: string): string =>
  `Back to work${what.trim() ? ` — no longer waiting on ${what.trim()}` : ""}.`;

const HOLD = /^On hold · waiting on (.+?)\.(?:\s|$)/;

/** What a ticket waits on, from the newest room note that put it on hold. */
export function holdOf(
  notes: readonly { body: string; when: string; who: string; visible: boolean }[],
): { what: string; since: string; by: string; note: string } | null {
  const held = notes
    .filter((n) => !n.visible && HOLD.test(n.body.trim()))
    .sort((a, b) => (a.when < b.when ? 1 : a.when > b.when ? -1 : 0));
  const n = held[0];
  if (!n) return null;
  const m = HOLD.exec(n.body.trim())!;
  return { what: m[1]!, since: n.when, by: n.who, note: n.body.trim().slice(m[0].length).trim() };
}

/** Names as a sentence: "Ann", "Ann and Bo", "Ann, Bo and Cy". */
export function andJoin(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

/** The "it's done" mail the closing panel offers. */
export function doneMail(a: {
  name: string;
  subject: string;
  key: string;
  resolution: string;
  crew: readonly string[];
}): string {
  const hi = `Hi ${firstName(a.name) || "there"} — your request “${a.subject}” (${a.key}) is done`;
  const r = a.resolution.trim();
  const body = r ? `${hi}: ${/[.!?]$/.test(r) ? r : `${r}.`}` : `${hi}.`;
  const crew = a.crew.map(firstName).filter(Boolean);
  return crew.length ? `${body} ${andJoin(crew)} did the work.` : body;
}

/** The typical days to close: the middle of the sorted non-negative day counts. */
export function typicalClose(days: readonly number[]): string {
  const d = days.filter((n) => n >= 0).sort((a, b) => a - b);
  if (!d.length) return "—";
  const n = d[Math.floor(d.length / 2)]!;
  return n === 0 ? "same day" : `${n} ${n === 1 ? "day" : "days"}`;
}

/** The closing status: the option containing "closed", else "Closed". */
export const closedOption = (options: readonly string[]): string =>
  options.find((o) => low(o).includes("closed")) ?? "Closed";
