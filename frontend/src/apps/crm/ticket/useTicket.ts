// The ticket's reads and writes: the record with its thread, time, the customer's standing and billing; its cells, the
// step list, notes for the room or the customer, the hold, back to work and the next visit.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { errorText } from "../../../api/bridge";
import type { DatasetInfo } from "../../../base/table";
import type { FieldDef } from "../../../fields/kinds";
import { addNote, declaredNotesContext } from "../../frame/pieces/notes";
import { sendJobBack } from "../../shared/timeclock";
import { type Unbilled, readBilling, unbilledWork } from "../billing";
import { type CrmPages, useCrm } from "../context";
import { type Crm, byDeclared, byName, commitCell } from "../crm";
import { printTicket } from "../ticketPrint";
import { type Note, type Standing, type TimeEntry, standingOf, ticketNotes, ticketTime } from "../ticketReads";
import {
  HOLD_COLOR,
  type HoldWhat,
  type Step,
  backToWorkNote,
  holdNote,
  holdOf,
  stepperOptions,
  withHold,
  writeSteps,
} from "../ticketRules";
import type { RecordView, TrailEntry } from "../types";
import { useRecord } from "../useRecord";
import { useHourloom } from "../useHourloom";
import { sentBackNote, visitOf } from "../fieldBack";

export const low = (s: string): string => s.trim().toLowerCase();

/** Step presses in flight: each goes out after the one before, from the list that one wrote. */
export interface StepWrites {
  chain: Promise<unknown>;
  text: string | null;
  out: number;
}

export const stepWrites = (): StepWrites => ({ chain: Promise.resolve(), text: null, out: 0 });

/** What the ticket's writes act on: the record as read, and what they need from the CRM. */
export interface TicketDeps {
  crm: Crm;
  tables: readonly DatasetInfo[];
  info: DatasetInfo;
  view: RecordView;
  values: Record<string, string>;
  defs: Record<string, FieldDef>;
  /** The stepper's options, in order. */
  options: string[];
  me: string;
  today: string;
  changed: () => void;
  say: (t: string) => void;
  /** Reads the record again. */
  reload: () => void;
  /** The step list shown before it is read back, null for the stored one. */
  showSteps: (text: string | null) => void;
  steps: StepWrites;
  /** Hourloom's link state, for the visit count. */
  link: unknown;
  /** The thread as read, for what a hold waits on. */
  notes: readonly Note[];
}

export interface TicketActions {
  /** Writes a cell (before: what it held), says a refusal, reads the record again either way; false when refused. */
  commit: (column: string, value: string, before?: string) => Promise<boolean>;
  writeStepList: (next: Step[]) => void;
  /** Adds a note to the thread, emailed when it is for the customer; answers what to say, "" for nothing. */
  roomNote: (body: string, toCustomer?: boolean, to?: string, cc?: string[]) => Promise<string>;
  putOnHold: (what: HoldWhat, note: string) => Promise<void>;
  backToWork: () => Promise<void>;
  /** The next visit: false when the link refused it and nothing was written. */
  sendBack: (next: Step[], at: string, note: string) => Promise<boolean>;
}

export function ticketActions(d: TicketDeps): TicketActions {
  const key = d.view.key;
  const subject = (d.values["subject"] ?? "").trim() || key;
  const commit = async (column: string, value: string, before = d.values[column] ?? ""): Promise<boolean> => {
    try {
      const done = await commitCell(d.info, d.view.rid, column, value, before);
      if (done) d.changed();
      return true;
    } catch (e) {
      d.say(errorText(e));
      return false;
    } finally {
      d.reload();
    }
  };
  // Presses on the steps show at once and go out one after another, each from the list the one before wrote:
  // a press made before the page has read the last one back builds on it instead of undoing it.
  const writeStepList = (next: Step[]) => {
    const w = d.steps;
    const text = writeSteps(next);
    const before = w.text ?? d.values["steps"] ?? "";
    w.text = text;
    w.out++;
    d.showSteps(text);
    w.chain = w.chain.then(async () => {
      const ok = await commit("steps", text, before);
      w.out--;
      // A refused write leaves the list as stored, which the read after it shows.
      if (!ok) w.text = null;
    });
  };
  const roomNote = async (body: string, toCustomer = false, to = "", cc: string[] = []) => {
    const nt = byDeclared(d.crm, "Ticket notes");
    if (!nt?.info) return "";
    const n = declaredNotesContext(
      {
        name: nt.t.name,
        key: nt.t.key ?? "note_no",
        ...(nt.t.said ? { said: nt.t.said as never } : {}),
        links: nt.t.links ?? [],
        fields: nt.t.fields,
      },
      d.info.name,
      [...d.tables],
    );
    if (!n) return "";
    const r = await addNote(
      n,
      key,
      d.me || "You",
      body,
      toCustomer,
      d.today,
      toCustomer && to ? { to, cc, subject: `[${key}] ${subject}` } : undefined,
    );
    if (r.error) return `Saved, but it didn't send — ${r.error}`;
    if (r.sent)
      return r.sent.filing_failed
        ? `Sent to ${to} — but no copy went to your Sent folder: ${r.sent.filing_failed}`
        : `Sent to ${to}.`;
    return "";
  };
  const putOnHold = async (what: HoldWhat, note: string) => {
    const def = d.defs["status"];
    const next = def?.kind === "choice" ? withHold(def.options ?? []) : null;
    if (def && next)
      await bestEffort(
        "add On hold to the status choices",
        api.fieldSet({ ...def, options: next, colors: { ...(def.colors ?? {}), "On hold": HOLD_COLOR } }),
      );
    await roomNote(holdNote(what, note));
    await commit("status", d.options.find((o) => low(o) === "on hold") ?? "On hold");
  };
  const backToWork = async () => {
    await roomNote(backToWorkNote(holdOf(d.notes)?.what ?? ""));
    await commit("status", d.options.find((o) => low(o) === "open") ?? "Open");
  };
  // The link re-queues the job, then the ticket takes the time, the steps and a note saying so.
  const sendBack = async (next: Step[], at: string, note: string) => {
    const visit = visitOf(d.link, key) + 1;
    try {
      await sendJobBack(key, subject);
    } catch (e) {
      d.say(errorText(e));
      return false;
    }
    await commit("due", at);
    if (d.view.columns.includes("steps")) await commit("steps", writeSteps(next));
    await roomNote(sentBackNote(visit, note));
    return true;
  };
  return { commit, writeStepList, roomNote, putOnHold, backToWork, sendBack };
}

export type Panel = "hold" | "close" | "back" | null;

/** The ticket as its page shows it, once the record is read. */
export interface Ticket extends TicketActions {
  info: DatasetInfo;
  view: RecordView;
  key: string;
  values: Record<string, string>;
  defs: Record<string, FieldDef>;
  /** A value, trimmed. */
  v: (column: string) => string;
  has: (column: string) => boolean;
  notes: Note[];
  time: TimeEntry[];
  standing: Standing | null;
  unbilled: Unbilled | null;
  monthly: boolean;
  /** The step list as written last (shown at once), else as stored. */
  stepsText: string;
  link: Record<string, unknown> | null;
  subject: string;
  options: string[];
  print: () => void;
  reload: () => void;
}

const ticketsKey = (crm: Crm) =>
  `${crm.tables.map((x) => `${x.t.name}:${x.info?.id ?? ""}:${x.info?.version ?? ""}:${x.info?.columns.length ?? 0}`).join("|")}|${crm.links.length}`;

/** The ticket's reads and writes; `ticket` is null until the record is read, `error` says why it couldn't be. */
export function useTicket(entry: TrailEntry): { error: string; ticket: Ticket | null } {
  const c = useCrm();
  const [readError, setReadError] = useState("");
  const [notes, setNotes] = useState<Note[]>([]);
  const [time, setTime] = useState<TimeEntry[]>([]);
  const [standing, setStanding] = useState<Standing | null>(null);
  const [unbilled, setUnbilled] = useState<Unbilled | null>(null);
  const [monthly, setMonthly] = useState(false);
  const [round, setRound] = useState(0);
  const link = useHourloom();
  const info = c.tables.find((t) => t.name === entry.table) ?? null;
  const reload = useCallback(() => setRound((r) => r + 1), []);
  const { view, defs, error: recordError } = useRecord(entry, round);

  // What hangs off the record: its thread, time, the customer's standing and the billing, read once the record is.
  // The CRM's view and the settings come as new objects after every write; they are read again only when what
  // they hold moved (a table's data version, its columns, the links, a setting).
  const crmKey = ticketsKey(c.crm);
  const settingsKey = JSON.stringify(c.settings);
  const latest = useRef<CrmPages>(c);
  latest.current = c;
  useEffect(() => {
    if (!view) return;
    let live = true;
    const p = latest.current;
    void (async () => {
      try {
        const vals = Object.fromEntries(view.columns.map((col, i) => [col, view.values[i] ?? ""]));
        const [n, t, s] = await Promise.all([
          bestEffort("read the thread", ticketNotes(p.crm, view.key)),
          bestEffort("read the time on it", ticketTime(p.crm, view.key)),
          bestEffort("read the customer's standing", standingOf(p.crm, (vals["customer_id"] ?? "").trim(), p.today)),
        ]);
        if (!live) return;
        setNotes(n ?? []);
        setTime(t ?? []);
        setStanding(s ?? null);
        const d = await readBilling(p.crm, p.settings, { ticket: view.key });
        const one = d.tickets[0];
        if (live && one) {
          setUnbilled(unbilledWork(one, d, p.settings, p.today));
          setMonthly(d.monthly.has(one.customer));
        }
      } catch (e) {
        if (live) setReadError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [view, crmKey, settingsKey, c.today]);
  const values = useMemo(
    () => (view ? Object.fromEntries(view.columns.map((col, i) => [col, view.values[i] ?? ""])) : {}),
    [view],
  );
  const { named } = c;
  useEffect(() => {
    if (view) named((values["subject"] ?? "").trim() || view.key);
  }, [view, values, named]);
  const [shownSteps, setShownSteps] = useState<string | null>(null);
  const steps = useRef<StepWrites>(stepWrites());
  useEffect(() => {
    const w = steps.current;
    if (w.out > 0) return;
    w.text = null;
    setShownSteps(null);
  }, [view]);

  const error = recordError || readError;
  if (error || !view || !info) return { error, ticket: null };
  const key = view.key;
  const options = stepperOptions(
    defs["status"]?.options ?? byName(c.crm, entry.table)?.t.fields.find((f) => f.column === "status")?.options,
  );
  const v = (col: string) => (values[col] ?? "").trim();
  const acts = ticketActions({
    crm: c.crm,
    tables: c.tables,
    info,
    view,
    values,
    defs,
    options,
    me: c.me,
    today: c.today,
    changed: c.changed,
    say: c.say,
    reload,
    showSteps: setShownSteps,
    steps: steps.current,
    link,
    notes,
  });
  const print = () =>
    void printTicket(c.crm, values, key).then(
      (path) => c.say(`Saved ${path}`),
      (e: unknown) => c.say(errorText(e)),
    );
  return {
    error: "",
    ticket: {
      ...acts,
      info,
      view,
      key,
      values,
      defs,
      v,
      has: (col) => view.columns.includes(col),
      notes,
      time,
      standing,
      unbilled,
      monthly,
      stepsText: shownSteps ?? v("steps"),
      link,
      subject: v("subject") || key,
      options,
      print,
      reload,
    },
  };
}
