// The look's field-work section, its dry run and sharing: the credit setting, tickets out as work orders, and what came back.
import { hlSend } from "../../shared/timeclock";
import { readCustomers } from "../../shared/timeclock";
import {
  type Planned,
  NO_TICKETS,
  crmSettings,
  newWaiting,
  offHold,
  planWork,
  readTickets,
  sendWork,
  ticketsTable,
  titleOf,
} from "./fieldWork";
import { readEmployees } from "../../shared/timeclock";
import { readProducts } from "../../shared/timeclock";
import { mapOf, refusalGroups, resultsOf } from "../../shared/timeclock";
import { type LinkState, addLog, joinTexts, plural } from "../../shared/timeclock";
import { daysOff, readTaken } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection } from "../../shared/timeclock";
import { workBack } from "./workBack";
import { todayIso } from "../../frame/dates";
import { FIELD_WORK } from "./switches";

export async function fieldSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, w, force } = r;
  if (!ticketsTable(w)) throw new Error(NO_TICKETS);
  const texts: string[] = [];
  const set = await crmSettings();
  if (set.credit && set.credit !== s.creditSent) {
    await hlSend(s, "put", "/v1/settings", { customer_names: set.credit });
    s.creditSent = set.credit;
    texts.push(
      set.credit === "company"
        ? "Hourloom now credits the company on what customers see."
        : "Hourloom now names the techs on what customers see.",
    );
  }
  const tickets = await readTickets(w);
  texts.push(...offHold(s, tickets));
  const names = new Map((await readEmployees(w)).map((e) => [e.key, e.name]));
  const plan = planWork(s, tickets, names, { force, stepsInOrder: set.stepsInOrder });
  texts.push(...newWaiting(s, plan.waiting));
  texts.push(...(await sendWork(s, plan.items, force)));
  const back = await workBack(s, w, tickets, r.stillHere);
  if (!back) return { text: joinTexts(texts), changed: false };
  texts.push(...back.texts);
  return { text: joinTexts(texts), changed: back.wrote };
}

export const FIELD_SECTION: TimeclockSection = { ...FIELD_WORK, run: fieldSection };

export interface Stop {
  key: string;
  title: string;
  customer: string;
  when: string;
  assignee: string;
  helpers: string[];
  steps: number;
  service: string;
  off: string;
}

export interface FieldDryRun {
  stops: Stop[];
  waiting: { key: string; title: string; why: string }[];
  refused: string[];
  closing: number;
  notField: number;
}

const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Tue, Jul 14, 9:00 AM" for a due with a time, else the date alone; " · 2 h" with estimated hours. */
export function whenOf(due: string, est: number | null): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?/.exec(due);
  if (!m) return "";
  const d = new Date(+m[1]!, +m[2]! - 1, +m[3]!);
  let text = `${m[1]}-${m[2]}-${m[3]}`;
  if (m[4]) {
    const h = +m[4];
    text = `${DAYS[d.getDay()]}, ${MONTHS[d.getMonth()]} ${d.getDate()}, ${h % 12 || 12}:${m[5]} ${h < 12 ? "AM" : "PM"}`;
  }
  return est ? `${text} · ${est} h` : text;
}

export async function fieldDryRun(r: Pick<SectionRun, "s" | "w">): Promise<FieldDryRun> {
  const { s, w } = r;
  if (!ticketsTable(w)) throw new Error(NO_TICKETS);
  const tickets = await readTickets(w);
  const emps = await readEmployees(w);
  const names = new Map(emps.map((e) => [e.key, e.name]));
  const set = await crmSettings();
  const plan: Planned = planWork(s, tickets, names, { force: true, stepsInOrder: set.stepsInOrder });
  const res = resultsOf(await hlSend(s, "put", "/v1/work-orders?dry_run=1", { items: plan.items.map((x) => x.item) }));
  const byRef = new Map(plan.items.map((x) => [x.item.ref, x]));
  const custNames = new Map((await readCustomers(w)).map((c) => [c.key, c.name]));
  const products = new Map((await readProducts(w)).map((p) => [p.key, p.name]));
  const today = todayIso();
  const off = daysOff(await readTaken(w, today), today);
  const rejected = new Set(res.filter((x) => x.result.startsWith("reject")).map((x) => x.ref));
  const stops = plan.items
    .filter((x) => x.item.status === "open" && !rejected.has(x.item.ref))
    .map(({ ticket: t, item }) => {
      const day = String(item["due"]).slice(0, 10);
      const o = off.find((d) => d.person_ref === t.assignee && d.date === day);
      return {
        key: t.key,
        title: titleOf(t),
        customer: custNames.get(t.customer) || t.customer,
        when: whenOf(String(item["due"]), item["estimated_hours"] as number | null),
        assignee: names.get(t.assignee) || t.assignee,
        helpers: (item["helpers"] as { name: string }[]).map((h) => h.name),
        steps: (item["steps"] as string[]).length,
        service: t.service ? products.get(t.service) || t.service : "",
        off: o ? (o.hours === undefined ? "the whole day" : `${o.hours} h`) : "",
      };
    });
  return {
    stops,
    waiting: Object.entries(plan.waiting).map(([key, v]) => ({ key, ...v })),
    refused: refusalGroups(res, (ref) => (byRef.get(ref) ? titleOf(byRef.get(ref)!.ticket) : ref)),
    closing: plan.closing,
    notField: plan.notField,
  };
}

/** The confirmation's question and its line. */
export function fieldQuestion(d: FieldDryRun, org: string): { title: string; lines: string[]; yes: string } {
  const n = d.stops.length;
  const o = org || "Hourloom";
  if (!n)
    return {
      title: `Start sending field work to ${o}?`,
      lines: [
        "Nothing is ready to send yet. From now on, a Field ticket with a due time and somebody assigned goes to their day on the next look.",
      ],
      yes: `Yes, start with ${o}`,
    };
  return {
    title: `Send ${plural(n, "job")} to ${o}?`,
    lines: [
      `${n.toLocaleString()} ${n === 1 ? "becomes a stop" : "become stops"} on the crew’s days, and the crew sees ${n === 1 ? "it" : "them"} in the app. From then on, a changed ticket moves or updates its stop on the next look, until the visit starts.`,
    ],
    yes: `Yes, send to ${o}`,
  };
}

export async function shareField(r: SectionRun): Promise<string> {
  const { s } = r;
  s["workShared"] = true;
  try {
    const out = await fieldSection({ ...r, force: true });
    const n = Object.keys(mapOf(s, "workSent")).length;
    addLog(s, joinTexts([`Sent field work to Hourloom: ${plural(n, "job")} on the crew's days.`, out.text]));
    return out.text;
  } catch (e) {
    s["workShared"] = false;
    throw e;
  }
}

/** The card's line while shared: jobs sent and done. */
export function fieldFigures(s: LinkState): { jobs: number; done: number } {
  const work = mapOf<Record<string, unknown>>(s, "work");
  return {
    jobs: Object.keys(mapOf(s, "workSent")).length,
    done: Object.values(work).filter((v) => v?.["st"] === "done").length,
  };
}
