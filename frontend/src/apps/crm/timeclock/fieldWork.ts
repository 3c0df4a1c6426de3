// Field tickets as Hourloom work orders: reading tickets, the items sent, the waiting reasons, and taking the results in.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import type { BoundTable } from "../../frame/workspace";
import { PAGE, hlSend } from "../../shared/timeclock";
import { jobKey, sendBack } from "../../shared/timeclock";
import { mapOf, resultsOf } from "../../shared/timeclock";
import { type LinkState, plural } from "../../shared/timeclock";
import type { Ws } from "../../shared/timeclock";

export const NO_TICKETS = "There's no Tickets table here to send. Set the CRM up first.";

export interface Ticket {
  key: string;
  rid: number;
  customer: string;
  subject: string;
  status: string;
  due: string;
  est: number;
  assignee: string;
  queue: string;
  steps: string;
  service: string;
  helpers: string[];
}

export const titleOf = (t: Pick<Ticket, "subject" | "key">): string => t.subject || t.key;
const low = (v: unknown) =>
  String(v ?? "")
    .trim()
    .toLowerCase();

export function ticketsTable(w: Ws): { t: BoundTable; key: string } | null {
  const t = w.ws.byShape("crm:Tickets");
  return t ? { t, key: t.role("key", "ticket_no") } : null;
}

export async function readTickets(w: Ws): Promise<Ticket[]> {
  const tt = ticketsTable(w);
  if (!tt) return [];
  const helpers = new Map<string, string[]>();
  const h = w.ws.byShape("crm:Ticket helpers");
  if (h)
    for (const r of await h.read([], PAGE)) {
      const doing = low(r["doing"]);
      const who = (r["who"] ?? "").trim();
      const tk = (r["ticket_no"] ?? "").trim();
      if (who && tk && (doing === "" || doing === "helping")) helpers.set(tk, [...(helpers.get(tk) ?? []), who]);
    }
  const c = (r: Record<string, string>, k: string) => (r[k] ?? "").trim();
  return (await tt.t.read([], PAGE))
    .map((r) => ({
      key: c(r, tt.key),
      rid: Number(r.__rid),
      customer: c(r, "customer_id"),
      subject: c(r, "subject"),
      status: c(r, "status"),
      due: c(r, "due"),
      est: Number(c(r, "estimated_hours").replace(/[^0-9.-]/g, "")) || 0,
      assignee: c(r, "assigned_to"),
      queue: c(r, "queue"),
      steps: r["steps"] ?? "",
      service: c(r, "service"),
      helpers: helpers.get(c(r, tt.key)) ?? [],
    }))
    .filter((t) => t.key);
}

const MARKER = /^\s*(?:[-*+]|\d+[.)])?\s*(?:\[( |x|X)\])?\s*/;

/** A ticket's steps: one per non-blank line, its list marker and box taken off; `done` from the box. */
export function stepsOf(text: string): { text: string; done: boolean }[] {
  return text
    .split(/\r?\n/)
    .filter((l) => l.trim())
    .map((l) => {
      const m = MARKER.exec(l)!;
      return { text: l.slice(m[0].length).trim(), done: m[1] === "x" || m[1] === "X" };
    });
}

export const stepLines = (steps: readonly { text: string; done: boolean }[]): string =>
  steps.map((s) => `- [${s.done ? "x" : " "}] ${s.text}`).join("\n");

const p2 = (n: number) => String(n).padStart(2, "0");
const DUE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{1,2}):(\d{2}))?/;

/**
 * The due time as sent: the date alone without a time, else the local date-time with the UTC offset
 * of that moment. `offset` gives minutes east of UTC at a local time (the machine's zone unless given).
 */
export function dueOf(due: string, offset: (d: Date) => number = (d) => -d.getTimezoneOffset()): string {
  const m = DUE.exec(due.trim());
  if (!m) return "";
  const date = `${m[1]}-${m[2]}-${m[3]}`;
  if (!m[4]) return date;
  const o = offset(new Date(+m[1]!, +m[2]! - 1, +m[3]!, +m[4], +m[5]!));
  const a = Math.abs(o);
  return `${date}T${p2(+m[4])}:${m[5]}:00${o < 0 ? "-" : "+"}${p2(Math.floor(a / 60))}:${p2(a % 60)}`;
}

export type WorkItem = Record<string, unknown> & { ref: string; status: "open" | "closed" };

export const workHash = (i: WorkItem): string =>
  JSON.stringify([
    i["customer_ref"],
    i["title"],
    i["due"],
    i["assignee_ref"],
    ((i["helpers"] as { ref: string }[] | undefined) ?? []).map((x) => x.ref),
    i["steps"],
    i["estimated_hours"],
    i.status,
    i["service_ref"] ?? "",
  ]);

export interface Planned {
  items: { ticket: Ticket; item: WorkItem }[];
  waiting: Record<string, { why: string; title: string }>;
  closing: number;
  notField: number;
}

const isField = (t: Ticket) => low(t.queue) === "field";
const isClosed = (t: Ticket) => /closed|resolved|done/.test(low(t.status));
const onHold = (t: Ticket) => low(t.status) === "on hold";

/** What goes to Hourloom for each ticket: an open item, a closing one, a waiting reason, or nothing. */
export function planWork(
  s: LinkState,
  tickets: readonly Ticket[],
  names: ReadonlyMap<string, string>,
  o: { force: boolean; stepsInOrder: boolean },
): Planned {
  const sent = mapOf<{ rid: number; h: string }>(s, "workSent");
  const hold = mapOf<unknown>(s, "workHold");
  const custPaired = new Set(Object.values(mapOf<string>(s, "custPaired")).filter((k) => k !== "-"));
  const peoplePaired = new Set(Object.values(s.paired).filter((k) => k !== "-"));
  const out: Planned = { items: [], waiting: {}, closing: 0, notField: 0 };
  for (const t of tickets) {
    const ref = jobKey(s, t.key);
    const n = Number(mapOf<unknown>(s, "workVisit")[t.key]) || 1;
    const base = (status: "open" | "closed"): WorkItem => ({
      ref,
      ...(n > 1 ? { visit_of: t.key } : {}),
      customer_ref: t.customer,
      title: titleOf(t),
      due: dueOf(t.due),
      assignee_ref: t.assignee,
      helpers: t.helpers.filter((h) => h !== t.assignee).map((h) => ({ ref: h, name: names.get(h) || h })),
      steps: stepsOf(t.steps).map((x) => x.text),
      estimated_hours: t.est > 0 ? t.est : null,
      status,
      ...(t.service ? { service_ref: t.service } : {}),
    });
    if (!isField(t) || isClosed(t) || onHold(t)) {
      const was = sent[t.key];
      if (!was) {
        out.notField++;
        continue;
      }
      const item = { ...base("closed"), ...(onHold(t) ? { on_hold: true } : {}) };
      if (was.h !== workHash(item) || (onHold(t) && !hold[t.key])) {
        out.items.push({ ticket: t, item });
        out.closing++;
      } else out.notField++;
      continue;
    }
    const why = !dueOf(t.due)
      ? "Needs a due time"
      : !t.assignee
        ? "Needs somebody assigned"
        : !t.customer
          ? "Needs a customer"
          : !custPaired.has(t.customer)
            ? "Its customer isn't in Hourloom yet"
            : !peoplePaired.has(t.assignee)
              ? "Its person isn't in Hourloom yet"
              : "";
    if (why) {
      out.waiting[t.key] = { why, title: titleOf(t) };
      continue;
    }
    const item = base("open");
    const was = sent[t.key];
    const wasClosed = !!was && (JSON.parse(was.h) as unknown[])[7] === "closed";
    if (o.stepsInOrder && (!was || wasClosed)) item["steps_in_order"] = true;
    if (o.force || !was || was.h !== workHash(item)) out.items.push({ ticket: t, item });
  }
  return out;
}

/** Step 2: tickets sent as on hold and taken off it; a finished visit goes back to the crew as its next one. */
export function offHold(s: LinkState, tickets: readonly Ticket[]): string[] {
  const hold = mapOf<unknown>(s, "workHold");
  const work = mapOf<Record<string, unknown>>(s, "work");
  const texts: string[] = [];
  for (const t of tickets) {
    if (!hold[t.key] || onHold(t)) continue;
    delete hold[t.key];
    const st = String(work[t.key]?.["st"] ?? "");
    if (isClosed(t) || (st !== "done" && st !== "skipped")) continue;
    sendBack(s, t.key, titleOf(t));
    texts.push(
      `${titleOf(t)} is back to work: visit ${Number(mapOf<unknown>(s, "workVisit")[t.key]) || 1} goes to Hourloom as a new job.`,
    );
  }
  return texts;
}

/** Step 4: the waiting reasons replace the old ones; each new one is said once. */
export function newWaiting(s: LinkState, waiting: Planned["waiting"]): string[] {
  const old = mapOf<{ why?: string }>(s, "workWaiting");
  const texts = Object.entries(waiting)
    .filter(([k, v]) => old[k]?.why !== v.why)
    .map(([, v]) => `${v.title} isn't going to Hourloom yet: ${v.why[0]!.toLowerCase()}${v.why.slice(1)}.`);
  s["workWaiting"] = waiting;
  return texts;
}

/** Step 5: sends the items and takes each result back to its ticket. */
export async function sendWork(s: LinkState, items: Planned["items"], force: boolean): Promise<string[]> {
  if (!items.length) return [];
  const answer = await hlSend(s, "put", "/v1/work-orders", { items: items.map((x) => x.item) });
  const res = resultsOf(answer);
  const unlinked = unlinkedOf(answer);
  const unlinkedMap = mapOf<unknown[]>(s, "workUnlinked");
  const byRef = new Map(items.map((x) => [x.item.ref, x]));
  const sent = mapOf<{ rid: number; h: string }>(s, "workSent");
  const refused = mapOf<string>(s, "workRefused");
  const said = mapOf<string>(s, "workSaid");
  const hold = mapOf<unknown>(s, "workHold");
  const work = mapOf<Record<string, unknown>>(s, "work");
  const refusals: string[] = [];
  const texts: string[] = [];
  let changed = 0;
  for (const r of res) {
    const x = byRef.get(r.ref);
    if (!x) continue;
    const k = x.ticket.key;
    const title = titleOf(x.ticket);
    if (r.result.startsWith("reject")) {
      if (refused[k] !== r.message) refusals.push(`${title} (${r.message})`);
      refused[k] = r.message;
      continue;
    }
    delete refused[k];
    if (r.message && said[k] !== r.message) texts.push(`${title}: ${r.message}`);
    if (r.message) said[k] = r.message;
    else delete said[k];
    sent[k] = { rid: x.ticket.rid, h: workHash(x.item) };
    if (x.item["on_hold"]) hold[k] = true;
    const u = unlinked.get(r.ref) ?? [];
    if (u.length) unlinkedMap[k] = u;
    else delete unlinkedMap[k];
    if (r.hourloom_id && !work[k] && x.item.status === "open")
      work[k] = {
        id: r.hourloom_id,
        st: "scheduled",
        n: Number(mapOf<unknown>(s, "workVisit")[k]) || 1,
        ...(x.item["steps_in_order"] ? { inOrder: true } : {}),
      };
    if (!r.result.startsWith("unchanged")) changed++;
  }
  if (changed && !force) texts.unshift(`Sent ${plural(changed, "change")} to field work.`);
  if (refusals.length) texts.push(`Hourloom refused ${refusals.join("; ")}.`);
  return texts;
}

/** Helpers the service could not link, per ticket, out of the raw answer. */
export function unlinkedOf(answer: unknown): Map<string, unknown[]> {
  const out = new Map<string, unknown[]>();
  const v = answer as { results?: unknown; items?: unknown } | unknown[];
  const list = Array.isArray(v)
    ? v
    : Array.isArray((v as { results?: unknown })?.results)
      ? (v as { results: unknown[] }).results
      : Array.isArray((v as { items?: unknown })?.items)
        ? (v as { items: unknown[] }).items
        : [];
  for (const r of list as Record<string, unknown>[])
    if (r && typeof r === "object")
      out.set(String(r["ref"] ?? ""), Array.isArray(r["unlinked_helpers"]) ? (r["unlinked_helpers"] as unknown[]) : []);
  return out;
}

/** CRM settings the field work reads. */
export async function crmSettings(): Promise<{ credit: string; stepsInOrder: boolean }> {
  const t = await bestEffort("Reading the CRM settings for field work", api.crmSettingsGet());
  let v: Record<string, unknown> = {};
  try {
    v = (typeof t === "string" ? JSON.parse(t || "{}") : (t ?? {})) as Record<string, unknown>;
  } catch {
    v = {};
  }
  return {
    credit: v["credit"] === "company" ? "company" : v["credit"] === "people" ? "people" : "",
    stepsInOrder: v["stepsInOrder"] === true,
  };
}
