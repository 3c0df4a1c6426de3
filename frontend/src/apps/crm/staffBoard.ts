// The staff board: who has what, today's schedule, this week's hours, finished work not billed and missing details.
import { bestEffort } from "../../api/bestEffort";
import { centsGrouped } from "../../money/cents";
import { sheetCents } from "../../money/forgiving";
import { firstName } from "../frame/pieces/marks";
import { readRows, readWeek, rowsWithKeys, type ScheduleItem } from "../shared/schedule";
import { to12h } from "../shared/schedule";
import type { Bindings } from "../frame/shapes";
import type { DatasetInfo } from "../../base/table";
import { type DoneNotBilled, hundredths } from "./billing";
import type { Board, BoardBar, BoardRow, Card, SliceItem } from "./boards";
import { daysBefore, shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { mondayOf } from "./overviewReads";
import type { CrmSettings } from "./settings";
import { closedStatus } from "./ticketRules";

export interface StaffPerson {
  key: string;
  name: string;
  role: string;
  email: string;
  phone: string;
  rate: bigint | null;
  active: boolean;
}
export interface StaffTicket {
  key: string;
  subject: string;
  customerName: string;
  status: string;
  due: string;
  assignee: string;
}
export interface StaffEntry {
  who: string;
  day: string;
  /** Hundredths of an hour. */
  hours: number;
  billable: boolean;
  payCode: string;
  clockIn: string;
  clockOut: string;
}
export interface StaffData {
  people: StaffPerson[];
  tickets: StaffTicket[];
  entries: StaffEntry[];
  today: ScheduleItem[];
}

const OFF = /vacation|holiday|sick|unpaid/i;
const ROLE_COLORS = ["#3b6ef5", "#8b5cf6", "#10b981", "#d97b28", "#0ea5e9", "#e5484d"];
const n = (k: number) => k.toLocaleString("en-US");
const s = (k: number, one: string, many = `${one}s`) => `${n(k)} ${k === 1 ? one : many}`;
const tenths = (h: number) => (h / 100).toFixed(1);

/** What the board reads: everybody, the open tickets, this week's time, and today's schedule. */
export async function readStaffBoard(
  crm: Crm,
  bindings: Bindings,
  tables: readonly DatasetInfo[],
  today: string,
  signal?: AbortSignal,
): Promise<StaffData> {
  const out: StaffData = { people: [], tickets: [], entries: [], today: [] };
  const E = byDeclared(crm, "Employees");
  if (!E?.info) return out;
  const ek = keyColumn(crm, E.info);
  out.people = (await readRows(E.info, [], signal)).map(({ cells: c }) => ({
    key: c[ek] ?? "",
    name: c[E.t.display ?? "full_name"] || c[ek] || "",
    role: c["role"] ?? "",
    email: c["email"] ?? "",
    phone: c["phone"] ?? "",
    rate: (c["bill_rate"] ?? "").trim() ? sheetCents(c["bill_rate"] ?? "") : null,
    active: (c["status"] ?? "").trim().toLowerCase() !== "inactive",
  }));
  const T = byDeclared(crm, "Tickets");
  if (T?.info) {
    const tk = keyColumn(crm, T.info);
    const who = T.t.assignee ?? "assigned_to";
    const open = T.info.columns.some((c) => c.name === "status")
      ? [{ column: "status", op: "is_not", value: T.t.retire?.value ?? "Closed" }]
      : [];
    const rows = (await readRows(T.info, open, signal)).filter((r) => !closedStatus(r.cells["status"] ?? ""));
    const C = byDeclared(crm, "Customers");
    const names = new Map<string, string>();
    if (C?.info) {
      const ck = keyColumn(crm, C.info);
      for (const r of await rowsWithKeys(
        C.info,
        ck,
        rows.map((x) => x.cells["customer_id"] ?? ""),
        [],
        signal,
      ))
        names.set(r.cells[ck] ?? "", r.cells[C.t.display ?? "account_name"] ?? "");
    }
    out.tickets = rows.map(({ cells: c }) => ({
      key: c[tk] ?? "",
      subject: c["subject"] ?? "",
      customerName: names.get(c["customer_id"] ?? "") || c["customer_id"] || "",
      status: c["status"] ?? "",
      due: c["due"] ?? "",
      assignee: c[who] ?? "",
    }));
  }
  const TE = byDeclared(crm, "Time entries");
  if (TE?.info) {
    const by = TE.t.links?.find((l) => l.to === "Employees")?.column ?? "who";
    out.entries = (
      await readRows(TE.info, [{ column: "worked_on", op: "after", value: shiftDay(mondayOf(today), -1) }], signal)
    ).map(({ cells: c }) => ({
      who: c[by] ?? "",
      day: (c["worked_on"] ?? "").slice(0, 10),
      hours: hundredths(c["hours"] ?? ""),
      billable: (c["billable"] ?? "").trim().toLowerCase() !== "no",
      payCode: c["pay_code"] ?? "",
      clockIn: c["clock_in"] ?? "",
      clockOut: c["clock_out"] ?? "",
    }));
  }
  // The week's reader takes no signal: stop before it once the board is gone.
  signal?.throwIfAborted();
  out.today = (
    (await bestEffort("read today on the schedule", readWeek(bindings, tables, today, today, today)))?.items ?? []
  ).filter((i) => i.day === today);
  return out;
}

interface Per {
  p: StaffPerson;
  open: StaffTicket[];
  late: number;
  hours: number;
  billable: number;
  onClock: boolean;
  missing: string[];
}

/** Each person's open and late tickets, this week's hours, whether on the clock, and what details they lack. */
export function perPerson(d: StaffData, today: string, perRate: boolean): Per[] {
  const monday = mondayOf(today);
  const sunday = shiftDay(monday, 6);
  return d.people.map((p) => {
    const open = d.tickets
      .filter((t) => t.assignee === p.key)
      .sort((a, b) => (a.due || "9999").localeCompare(b.due || "9999"));
    const late = open.filter(
      (t) => t.status.trim().toLowerCase() !== "on hold" && !!t.due.trim() && t.due.slice(0, 10) < today,
    ).length;
    const week = d.entries.filter((e) => e.who === p.key && e.day >= monday && e.day <= sunday && !OFF.test(e.payCode));
    const hours = week.reduce((h, e) => h + e.hours, 0);
    const billable = week.filter((e) => e.billable).reduce((h, e) => h + e.hours, 0);
    const onClock = d.entries.some(
      (e) => e.who === p.key && e.day === today && e.clockIn.trim() !== "" && e.clockOut.trim() === "",
    );
    const missing: string[] = [];
    if (p.active) {
      if (perRate && p.rate === null) missing.push("no Bills at rate — their time bills at the labour product");
      const mail = !!p.email.trim();
      const phone = !!p.phone.trim();
      if (!mail && !phone) missing.push("no email or phone");
      else if (!mail) missing.push("no email");
      else if (!phone) missing.push("no phone number");
    }
    return { p, open, late, hours, billable, onClock, missing };
  });
}

function todayTag(i: ScheduleItem): string {
  if (i.kind === "sick") return "sick";
  if (i.kind === "off") return "off";
  return i.time.trim() ? to12h(i.time) : "any time";
}

function todayDetail(i: ScheduleItem): string {
  return i.kind === "job" ? i.ref : i.kind === "followup" ? "a follow-up" : i.kind === "sick" ? "off sick" : "off";
}

export function staffBoard(
  d: StaffData,
  settings: Pick<CrmSettings, "billTime">,
  today: string,
  section: string,
  done: readonly DoneNotBilled[],
  ticketsSection: string,
): Board {
  const perRate = settings.billTime?.mode === "person";
  const all = perPerson(d, today, perRate);
  const active = all.filter((x) => x.p.active);
  const activeKeys = new Set(active.map((x) => x.p.key));
  const open = (p: StaffPerson) => ({ section, key: p.key, label: p.name });
  const nobody = d.tickets.filter((t) => !activeKeys.has(t.assignee.trim()));
  const clockTimes = d.entries.some((e) => e.clockIn.trim() !== "");
  const noRate = perRate ? active.filter((x) => x.p.rate === null).length : 0;
  const sub = [
    ...(clockTimes ? [`${n(active.filter((x) => x.onClock).length)} on the clock now`] : []),
    `${s(d.tickets.length, "open ticket")} between them`,
    `${n(nobody.length)} nobody has`,
    ...(perRate ? [`${n(noRate)} without a Bills at rate`] : []),
  ].join(" · ");

  const roles = new Map<string, number>();
  for (const x of active) roles.set(x.p.role.trim(), (roles.get(x.p.role.trim()) ?? 0) + 1);
  let turn = 0;
  const slices: SliceItem[] = [...roles.entries()].map(([role, count]) =>
    role
      ? {
          id: role,
          label: role,
          color: ROLE_COLORS[turn++ % ROLE_COLORS.length]!,
          count,
          where: [{ role: "role", op: "is", value: role }],
        }
      : { id: "none", label: "No role", color: "#c9d4ea", count, where: [{ role: "role", op: "blank", value: "" }] },
  );

  const busiest = [...active].sort((a, b) => b.open.length - a.open.length || b.late - a.late);
  const most = Math.max(1, ...busiest.map((x) => x.open.length));
  const whoBars: BoardBar[] = busiest.map((x) => ({
    label: x.p.name,
    who: x.p.name,
    value: x.open.length / most,
    segs: [
      { value: x.late / most, color: "#e5484d" },
      { value: (x.open.length - x.late) / most, color: "#3b6ef5" },
    ],
    text: x.open.length ? (x.late ? `${n(x.open.length)} · ${n(x.late)} late` : n(x.open.length)) : "none",
    open: open(x.p),
  }));
  const lateBy = (due: string) => (due.trim() ? daysBefore(due, today) : null);
  const nobodyRows: BoardRow[] = nobody.slice(0, 3).map((t) => {
    const days = lateBy(t.due);
    const tag =
      days === null || days < 0 ? null : days === 0 ? "due today" : days === 1 ? "1 day late" : `${n(days)} days late`;
    return {
      name: [t.customerName, t.key, "nobody has it"].filter(Boolean).join(" · "),
      ...(tag ? { tag: { text: tag, tone: days! > 0 ? "bad" : "warn" } } : {}),
      open: { section: ticketsSection, key: t.key, label: t.subject || t.key },
      action: "Hand it out",
    };
  });

  const nameOf = new Map(d.people.map((p) => [p.key, p.name]));
  const booked = d.today.filter((i) => i.kind !== "worked");
  const free = active.filter((x) => !booked.some((i) => i.who === x.p.key)).map((x) => firstName(x.p.name));
  const todayRows: BoardRow[] = [
    ...booked.slice(0, 6).map((i) => ({
      who: nameOf.get(i.who) ?? i.who,
      name: `${firstName(nameOf.get(i.who) ?? i.who)} · ${i.label}`,
      detail: todayDetail(i),
      tag: { text: todayTag(i), tone: "plain" as const },
    })),
    ...(booked.length && free.length ? [{ name: free.join(", "), detail: "nothing booked today" }] : []),
  ];

  const worked = all.filter((x) => x.hours > 0).sort((a, b) => b.hours - a.hours);
  const longest = Math.max(1, ...worked.map((x) => x.hours));
  const hourBars: BoardBar[] = worked.map((x) => ({
    label: x.p.name,
    who: x.p.name,
    value: x.hours / longest,
    segs: [
      { value: x.billable / longest, color: "#10b981" },
      { value: (x.hours - x.billable) / longest, color: "#c9d4ea" },
    ],
    text: `${tenths(x.hours)} h`,
    open: open(x.p),
  }));

  const doneBy = new Map<string, DoneNotBilled[]>();
  for (const t of done) {
    const k = activeKeys.has(t.assignee.trim()) ? t.assignee.trim() : "";
    doneBy.set(k, [...(doneBy.get(k) ?? []), t]);
  }
  const doneText = (list: readonly DoneNotBilled[]) =>
    `${s(list.length, "ticket")} · about ${centsGrouped(list.reduce((c, t) => c + t.cents, 0n))}`;
  const doneRows: BoardRow[] = [
    ...[...doneBy.entries()]
      .filter(([k]) => k)
      .sort((a, b) => b[1].length - a[1].length)
      .slice(0, 4)
      .map(([k, list]) => ({
        who: nameOf.get(k) ?? k,
        name: nameOf.get(k) ?? k,
        detail: doneText(list),
        open: { section, key: k, label: nameOf.get(k) ?? k },
        action: "See them",
      })),
    ...(doneBy.has("") ? [{ name: "Nobody's", detail: doneText(doneBy.get("")!) }] : []),
  ];

  const lacking = active.filter((x) => x.missing.length);
  const cards: Card[][] = [
    [
      {
        id: "who",
        title: "Who has what",
        sub: "open tickets — red is late",
        empty: "Nobody is on the team yet.",
        bars: whoBars,
        rows: nobodyRows,
      },
      {
        id: "today",
        title: "Today",
        sub: "from the Team schedule",
        empty: "Nothing is booked for anybody today.",
        rows: todayRows,
      },
    ],
    [
      {
        id: "hours",
        title: "Hours this week",
        sub: "from time entries — green is billable",
        empty: "No hours recorded this week.",
        bars: hourBars,
      },
      {
        id: "unbilled",
        title: "Done but not billed",
        sub: "their closed work no invoice covers",
        empty: "Every finished job is on an invoice.",
        rows: doneRows,
      },
      {
        id: "missing",
        title: "Missing details",
        empty: "Everybody has what they need.",
        rows: lacking
          .slice(0, 4)
          .map((x) => ({ who: x.p.name, name: x.p.name, detail: x.missing[0]!, open: open(x.p), action: "Add it" })),
        more: Math.max(0, lacking.length - 4),
      },
    ],
  ];
  return {
    eyebrow: "The team",
    big: s(active.length, "person", "people"),
    sub,
    ...(slices.length > 1 ? { slices: { title: "By role", sub: "press one to show just those", items: slices } } : {}),
    grid: cards,
  };
}
