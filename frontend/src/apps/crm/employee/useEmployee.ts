// The employee page's reads and writes: the record, their open tickets and this week's hours, their day on the
// schedule, their work done but not billed, and a cell written back.
import { useCallback, useEffect, useMemo, useState } from "react";
import { readWeek, rowsWithKeys, type ScheduleItem } from "../../shared/schedule";
import { type DoneNotBilled, doneNotBilled, hundredths, readBilling } from "../billing";
import { shiftDay } from "../conds";
import { type Crm, byDeclared, byName } from "../crm";
import { mondayOf } from "../overviewReads";
import type { TrailEntry } from "../types";
import { commitOn, useRecord } from "../useRecord";
import { closedStatus } from "../ticketRules";
import { useCrm } from "../context";

export interface Theirs {
  tickets: { key: string; subject: string; status: string; due: string }[];
  week: { day: string; hours: number; billable: number }[];
  onClock: boolean;
}

export const DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
const OFF = /vacation|holiday|sick|unpaid/i;

/** Their open tickets, late first then soonest due, and this week's hours from Monday. */
export async function readTheirs(crm: Crm, who: string, today: string): Promise<Theirs> {
  const out: Theirs = { tickets: [], week: [], onClock: false };
  const tk = byDeclared(crm, "Tickets");
  if (tk?.info) {
    const k = tk.t.key ?? "ticket_no";
    out.tickets = (await rowsWithKeys(tk.info, tk.t.assignee ?? "assigned_to", [who]))
      .map(({ cells: c }) => ({
        key: c[k] ?? "",
        subject: c["subject"] ?? "",
        status: c["status"] ?? "",
        due: c["due"] ?? "",
      }))
      .filter((t) => !closedStatus(t.status));
  }
  const monday = mondayOf(today);
  out.week = DAYS.map((_, i) => ({ day: shiftDay(monday, i), hours: 0, billable: 0 }));
  const te = byDeclared(crm, "Time entries");
  if (te?.info)
    for (const { cells: c } of await rowsWithKeys(
      te.info,
      "who",
      [who],
      [{ column: "worked_on", op: "after", value: shiftDay(monday, -1) }],
    )) {
      const d = out.week.find((w) => w.day === (c["worked_on"] ?? "").slice(0, 10));
      if (d && !OFF.test(c["pay_code"] ?? "")) {
        const h = hundredths(c["hours"] ?? "");
        d.hours += h;
        if ((c["billable"] ?? "").trim().toLowerCase() !== "no") d.billable += h;
      }
      if ((c["worked_on"] ?? "").startsWith(today) && (c["clock_in"] ?? "").trim() && !(c["clock_out"] ?? "").trim())
        out.onClock = true;
    }
  const late = (t: Theirs["tickets"][number]) =>
    t.status.trim().toLowerCase() !== "on hold" && !!t.due.trim() && t.due.slice(0, 10) < today;
  out.tickets.sort((a, b) => Number(late(b)) - Number(late(a)) || (a.due || "9999").localeCompare(b.due || "9999"));
  return out;
}

export function useEmployee(entry: TrailEntry) {
  const c = useCrm();
  const p = { ...c, entry, bindings: c.bindings ?? undefined };
  const [theirs, setTheirs] = useState<Theirs | null>(null);
  const [round, setRound] = useState(0);
  const { view, defs, error } = useRecord(p.entry, round);
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const et = byName(p.crm, p.entry.table)!;
  const reload = useCallback(() => setRound((r) => r + 1), []);
  const key = view?.key ?? "";
  useEffect(() => {
    if (!key) return;
    let live = true;
    readTheirs(p.crm, key, p.today).then(
      (t) => live && setTheirs(t),
      () => live && setTheirs({ tickets: [], week: [], onClock: false }),
    );
    return () => {
      live = false;
    };
  }, [key, p.crm, p.today, round]);
  const [day, setDay] = useState<ScheduleItem[]>([]);
  const [unbilled, setUnbilled] = useState<DoneNotBilled[]>([]);
  const { bindings, settings } = p;
  useEffect(() => {
    if (!key || !bindings) return;
    let live = true;
    readWeek(bindings, p.tables, p.today, p.today, p.today).then(
      (w) => live && setDay(w.items.filter((i) => i.who === key && i.day === p.today && i.kind !== "worked")),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [key, bindings, p.tables, p.today, round]);
  useEffect(() => {
    if (!key || !settings) return;
    let live = true;
    readBilling(p.crm, settings, {}).then(
      (d) => live && setUnbilled(doneNotBilled(d, settings, p.today).filter((t) => t.assignee.trim() === key)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [key, settings, p.crm, p.today, round]);
  const values = useMemo(
    () => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}),
    [view],
  );
  const name = (values["full_name"] ?? "").trim() || p.entry.key;
  const { named } = p;
  useEffect(() => {
    if (view) named(name);
  }, [view, name, named]);
  if (error || !view || !info) return { error, employee: null };
  const ready = { view, info };
  const commit = (column: string, value: string) =>
    commitOn({ info: ready.info, view: ready.view, column, value, changed: p.changed, say: p.say, reload });
  return { error, employee: { view, info, values, defs, theirs, day, unbilled, name, et, reload, commit } };
}
