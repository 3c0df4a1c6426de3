// A ticket done in the field: its visit summary from the link's memory, and sending it back to the crew as the next visit.
import { clock } from "./appointments";
import { duration } from "./hourloomViews";
import { firstName } from "../frame/pieces/marks";
import { monthDay } from "../../base/dates";
import type { Step } from "./ticketRules";

type O = Record<string, unknown>;
const obj = (v: unknown): O => (v && typeof v === "object" && !Array.isArray(v) ? (v as O) : {});
const str = (v: unknown): string => (typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : "");
const num = (v: unknown): number => (Number.isFinite(Number(v)) ? Number(v) : 0);

/** The visit number the ticket's current job is. */
export const visitOf = (state: unknown, ticket: string): number => num(obj(obj(state)["workVisit"])[ticket]) || 1;

/** "Visit 1 · 2025-07-14 · 9:02 AM–10:40 AM · marked done by Riley · Riley on site 1h 38m · 3 of 4 steps · signed by Ann"; "" without a job. */
export function visitSummary(state: unknown, ticket: string): string {
  const s = obj(state);
  if (!s["workShared"]) return "";
  const j = obj(obj(s["work"])[ticket]);
  if (!Object.keys(j).length) return "";
  const arrived = str(j["arrived"]);
  const left = str(j["left"]);
  const crew = (Array.isArray(j["crew"]) ? j["crew"] : []).map(obj).filter((c) => c["onSite"] === true);
  return [
    `Visit ${visitOf(s, ticket)}`,
    str(j["date"]),
    arrived || left ? `${clock(arrived) || "?"}–${clock(left) || "?"}` : "",
    str(j["by"]) ? `marked done by ${str(j["by"])}` : "",
    crew.map((c) => `${str(c["name"])} on site${num(c["mins"]) ? ` ${duration(num(c["mins"]))}` : ""}`).join(", "),
    num(j["total"]) ? `${num(j["done"])} of ${num(j["total"])} steps` : "",
    str(j["signed"]) ? `signed by ${str(j["signed"])}` : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

export type WhichSteps = "left" | "all";

/** The steps the next visit starts with: the chosen ones, all unticked, then the note as a step of its own. */
export function stepsBack(steps: readonly Step[], which: WhichSteps, note: string): Step[] {
  const kept = (which === "left" ? steps.filter((s) => !s.done) : steps).map((s) => ({ text: s.text, done: false }));
  const n = note.trim().replace(/\s+/g, " ");
  return n ? [...kept, { text: n, done: false }] : kept;
}

/** The room note saying so. */
export const sentBackNote = (visit: number, note: string): string =>
  `Sent back to the crew for visit ${visit}${note.trim() ? `: ${note.trim()}` : "."}`;

/** The line saying what goes to the time-clock service. */
export function sentBackLine(visit: number, owner: string): string {
  return `Visit ${visit + 1} goes to Hourloom as its own job${owner ? ` on ${owner}'s day` : ""}, with the same crew. Visit ${visit}'s times, photos and proof stay as they were.`;
}

const job = (state: unknown, ticket: string): O => {
  const s = obj(state);
  return s["workShared"] ? obj(obj(s["work"])[ticket]) : {};
};

/** " · in order, on the crew's phones" when the job went to Hourloom with its steps in order. */
export const inOrderNote = (state: unknown, ticket: string): string =>
  job(state, ticket)["inOrder"] === true ? " · in order, on the crew's phones" : "";

const p2 = (n: number) => String(n).padStart(2, "0");
const localDay = (d: Date) => `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}`;

/** When a tick was made: the time today, else the date and time. */
export function tickedAt(at: string, now: Date): string {
  const d = new Date(at);
  if (!at.trim() || Number.isNaN(d.getTime())) return "";
  const day = localDay(d);
  return day === localDay(now) ? clock(at) : `${monthDay(day)}, ${clock(at)}`;
}

/**
 * Per step, who ticked it on the crew's phone, "Ana · 10:02 AM"; "" where the step isn't ticked, or its
 * checklist item in Hourloom isn't ticked or no longer has the step's text at that place.
 */
export function phoneTicks(state: unknown, ticket: string, steps: readonly Step[], now = new Date()): string[] {
  const items = job(state, ticket)["items"];
  const list = Array.isArray(items) ? items.map(obj) : [];
  return steps.map((step, i) => {
    const it = list[i];
    if (!step.done || !it || it["done"] !== true || str(it["text"]) !== step.text.trim()) return "";
    return [firstName(str(it["by_name"])) || "The crew", tickedAt(str(it["at"]), now)].filter(Boolean).join(" · ");
  });
}

export const PHONE_TICK = "Ticked on the crew's phone, in Hourloom";
