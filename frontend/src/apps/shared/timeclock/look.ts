// A look: sections out and in, then the shift feed decided against Time entries and written, with its error handling.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { addDays } from "../../../base/dates";
import { todayIso } from "../../frame/dates";
import type { TableRow } from "../../frame/readTable";
import type { BoundTable } from "../../frame/workspace";
import { PAGE, currentWs, freshKeys, hlGet, readWs } from "./context";
import { withLease } from "./lease";
import { givenSections } from "./sections";
import {
  type Counts,
  type Decision,
  type Employee,
  type EntryRow,
  SHIFT_COLUMNS,
  decide,
  indexPeople,
  matchPerson,
  newest,
  recordOf,
  shiftRow,
  summary,
} from "./shifts";
import {
  type LinkState,
  type Shift,
  type ShiftRecord,
  addLog,
  errorOf,
  joinTexts,
  loadState,
  saveState,
} from "./state";
import type { SectionRun, TimeclockSection, Ws } from "./types";

export interface LookResult {
  changed: boolean;
  text: string;
  error?: string;
}

export const NO_ENTRIES = "There's no Time entries table here for Hourloom's hours to land on. Set Payroll up first.";
const FEED_PAGES = 200;

/** The Time entries view a look decides against. */
export interface EntryContext {
  t: BoundTable;
  keyCol: string;
  personCol: string;
  employees: Employee[];
  runs: { key: string; from: string; to: string }[];
  /** Rows by shift id. */
  rows: Map<string, EntryRow>;
}

export const isPostedRun = (state: string): boolean => {
  const s = state.trim().toLowerCase();
  return s !== "" && !s.startsWith("void") && !s.startsWith("draft");
};

export async function readEmployees(w: Ws): Promise<Employee[]> {
  const e = w.ws.byShape("core.employee");
  if (!e) return [];
  const k = e.role("key", "emp_no");
  const n = e.role("display", "full_name");
  return (await e.read([], PAGE))
    .map((r) => ({ key: (r[k] ?? "").trim(), name: (r[n] ?? "").trim(), email: (r["email"] ?? "").trim() }))
    .filter((x) => x.key);
}

export async function postedRuns(w: Ws): Promise<EntryContext["runs"]> {
  const r = w.ws.byShape("payroll.run");
  if (!r) return [];
  const key = r.role("key", "run_no");
  return (await r.read([], PAGE))
    .filter((x) => isPostedRun(x[r.role("state", "state")] ?? ""))
    .map((x) => ({
      key: (x[key] ?? "").trim(),
      from: (x["period_start"] ?? "").trim().slice(0, 10),
      to: (x["period_end"] ?? "").trim().slice(0, 10),
    }));
}

function entryOf(c: Omit<EntryContext, "rows">, r: TableRow): EntryRow {
  const on = (r["worked_on"] ?? "").trim().slice(0, 10);
  const run = on ? c.runs.find((x) => x.from && x.to && x.from <= on && on <= x.to) : undefined;
  return {
    rid: Number(r.__rid),
    key: (r[c.keyCol] ?? "").trim(),
    review: (r["approved"] ?? "").trim(),
    person: (r[c.personCol] ?? "").trim(),
    values: r,
    paidBy: run?.key ?? "",
  };
}

/**
 * The Time entries context for the shifts to decide. Hourloom rows are read from the earliest day among
 * them, less a day, to the end; a remembered row outside that (its date changed by hand) is found by its key.
 */
export async function entryContext(w: Ws, shifts: readonly Shift[], s: LinkState): Promise<EntryContext | null> {
  const t = w.ws.byShape("core.time_entry");
  if (!t) return null;
  const base = {
    t,
    keyCol: t.role("key", "entry_no"),
    personCol: t.role("employee", "who"),
    employees: await readEmployees(w),
    runs: await postedRuns(w),
  };
  const rows = new Map<string, EntryRow>();
  const days = shifts.map((x) => (x.clock_in?.at ?? "").slice(0, 10)).filter((d) => /^\d{4}-\d{2}-\d{2}$/.test(d));
  if (shifts.length) {
    const from = days.length
      ? addDays(
          days.reduce((a, b) => (a < b ? a : b)),
          -2,
        )
      : "";
    const conds = [
      { column: "source", op: "is", value: "Hourloom" },
      ...(from ? [{ column: "worked_on", op: "after", value: from }] : []),
    ];
    for (const r of await t.read(conds, PAGE))
      if ((r["source"] ?? "").trim() === "Hourloom") rows.set((r["source_ref"] ?? "").trim(), entryOf(base, r));
    const missing = new Map<string, string>();
    for (const x of shifts) {
      const e = s.shifts[String(x.id)]?.e ?? "";
      if (e && !rows.has(String(x.id))) missing.set(e.toLowerCase(), String(x.id));
    }
    if (missing.size)
      for (const r of await t.read(
        [{ column: base.keyCol, op: "one_of", value: [...missing.keys()].join("\u001f") }],
        PAGE,
      )) {
        const id = missing.get((r[base.keyCol] ?? "").trim().toLowerCase());
        if (id && (r["source_ref"] ?? "").trim() === id) rows.set(id, entryOf(base, r));
      }
  }
  return { ...base, rows };
}

/** The shift feed from the cursor, or from a day when there is none; a bad cursor starts it over once. */
async function readFeed(s: LinkState): Promise<{ shifts: Shift[]; cursor: string }> {
  const from = () => {
    const days = Object.values(s.shifts)
      .map((r) => r.on)
      .filter((d) => /^\d{4}-\d{2}-\d{2}$/.test(d));
    return days.length
      ? addDays(
          days.reduce((a, b) => (a > b ? a : b)),
          -1,
        )
      : addDays(todayIso(), -30);
  };
  const run = async (cursor: string) => {
    const out: Shift[] = [];
    let at = cursor;
    let start = cursor ? `since=${encodeURIComponent(cursor)}` : `from=${from()}`;
    for (let page = 0; page < FEED_PAGES; page++) {
      const a = (await hlGet(s, `/v1/shifts?${start}&limit=500`)) as {
        shifts?: Shift[];
        next?: string;
        more?: boolean;
      };
      if (Array.isArray(a?.shifts)) out.push(...a.shifts);
      if (typeof a?.next === "string" && a.next) at = a.next;
      if (!a?.more || !a.next) break;
      start = `since=${encodeURIComponent(a.next)}`;
    }
    return { shifts: out, cursor: at };
  };
  try {
    return await run(s.cursor);
  } catch (e) {
    if (s.cursor && errorOf(e).code === "bad_cursor") return run("");
    throw e;
  }
}

interface Applied {
  wrote: boolean;
  counts: Counts;
}

/** Decides every shift and writes what the decisions say. */
export async function applyShifts(s: LinkState, c: EntryContext, shifts: readonly Shift[]): Promise<Applied> {
  const counts: Counts = { added: 0, changed: 0, unmatched: 0, afterApproval: 0 };
  const decided: Decision[] = [];
  const index = indexPeople(c.employees);
  for (const x of shifts) {
    const id = String(x.id);
    const person = matchPerson(x.employee, s.paired, index);
    decided.push(decide(x, s.shifts[id], c.rows.get(id), person));
  }
  const adds = decided.filter((d): d is Extract<Decision, { kind: "add" }> => d.kind === "add");
  const keys = await freshKeys(c.t, c.keyCol, adds.length);
  const edits: [number, number, string][] = [];
  const set = (rid: number, col: string, v: string) => {
    const i = c.t.index(col);
    if (i >= 0) edits.push([rid, i, v]);
  };
  const rows: string[][] = [];
  let added = 0;
  for (const d of decided) {
    if (d.kind === "seen") continue;
    const id = String(d.shift.id);
    const prev = s.shifts[id];
    if (d.kind === "add") {
      const key = keys[added++] ?? "";
      rows.push(c.t.cells({ ...shiftRow(d.shift), [c.keyCol]: key, [c.personCol]: d.person }));
      s.shifts[id] = recordOf(d.shift, key, prev);
      counts.added++;
    } else if (d.kind === "update") {
      const next: Record<string, string> = { ...shiftRow(d.shift), [c.personCol]: d.person };
      for (const col of [...SHIFT_COLUMNS, c.personCol])
        if ((d.row.values[col] ?? "") !== (next[col] ?? "")) set(d.row.rid, col, next[col] ?? "");
      s.shifts[id] = recordOf(d.shift, d.row.key, prev);
      counts.changed++;
    } else if (d.kind === "reject") {
      const what = (d.row.values["what"] ?? "").trim();
      set(d.row.rid, "approved", "Rejected");
      set(d.row.rid, "what", what ? `${what} · voided in Hourloom` : "Voided in Hourloom");
      s.shifts[id] = recordOf(d.shift, d.row.key, prev);
      counts.changed++;
    } else if (d.kind === "hold") {
      const row = c.rows.get(id);
      const base: ShiftRecord = prev ? { ...prev } : recordOf(d.shift, row?.key ?? "", undefined);
      if (!prev) base.v = 0;
      s.shifts[id] = { ...base, e: prev?.e || row?.key || "", held: d.shift, why: d.why, diff: d.diff };
      if (d.fresh) d.why === "unmatched" ? counts.unmatched++ : counts.afterApproval++;
    } else {
      s.shifts[id] = recordOf(d.shift, prev?.e || c.rows.get(id)?.key || "", prev);
    }
  }
  if (rows.length) await api.appendRows({ id: c.t.info.id, rows });
  if (edits.length) await api.setCells({ id: c.t.info.id, edits });
  const wrote = rows.length > 0 || edits.length > 0;
  return { wrote, counts };
}

async function hasKey(): Promise<boolean> {
  return !!(await bestEffort("Asking whether a time-clock key is kept", api.hourloomHasKey()));
}

async function lookOnce(force: boolean, sections: readonly TimeclockSection[]): Promise<LookResult> {
  try {
    return await lookGuarded(force, sections);
  } catch (e) {
    return { changed: false, text: "", error: errorOf(e).message };
  }
}

async function lookGuarded(force: boolean, sections: readonly TimeclockSection[]): Promise<LookResult> {
  if (!(await hasKey())) return { changed: false, text: "" };
  const first = await loadState();
  if (!force && first.halted) return { changed: false, text: "", error: first.halted };
  if (!force && first.waitUntil && Date.parse(first.waitUntil) > Date.now()) return { changed: false, text: "" };
  const ws = await currentWs();
  // The state is read again under the lease: what another window just wrote is seen, not repeated.
  return withLease(ws, () => lookHeld(force, ws, sections));
}

async function lookHeld(force: boolean, wsId: string, sections: readonly TimeclockSection[]): Promise<LookResult> {
  const s = await loadState();
  if (!force && s.halted) return { changed: false, text: "", error: s.halted };
  if (!force && s.waitUntil && Date.parse(s.waitUntil) > Date.now()) return { changed: false, text: "" };
  const now = () => new Date().toISOString();
  try {
    let w = await readWs();
    if (w.id !== wsId) return { changed: false, text: "" };
    if (!w.ws.byShape("core.time_entry")) {
      s.lastError = NO_ENTRIES;
      s.lastLook = now();
      await saveState(s);
      return { changed: false, text: "", error: NO_ENTRIES };
    }
    const ppl = (await hlGet(s, "/v1/employees")) as { employees?: unknown };
    if (Array.isArray(ppl?.employees)) s.people = ppl.employees as LinkState["people"];
    const texts: string[] = [];
    let troubled = false;
    let changed = false;
    // A forced look runs whatever the halt or wait; only sharing sends every record again.
    const run: SectionRun = { s, w, wsId, force: false, stillHere: async () => (await currentWs()) === wsId };
    for (const sec of sections) {
      if (!sec.on(s)) continue;
      try {
        const r = await sec.run(run);
        if (r.text) texts.push(r.text);
        if (r.changed) {
          changed = true;
          w = await readWs();
          run.w = w;
        }
      } catch (e) {
        troubled = true;
        texts.push(`${sec.name}: ${errorOf(e).message}`);
      }
    }
    const feed = await readFeed(s);
    if ((await currentWs()) !== wsId) return { changed: false, text: "" };
    const held = Object.values(s.shifts).flatMap((r) => (r.held ? [r.held] : []));
    const shifts = newest(held, feed.shifts);
    const c = await entryContext(w, shifts, s);
    if (!c) throw new Error(NO_ENTRIES);
    const a = await applyShifts(s, c, shifts);
    s.cursor = feed.cursor;
    s.lastLook = now();
    s.lastError = "";
    s.waitUntil = "";
    const sum = summary(a.counts);
    const sectionText = joinTexts(texts);
    const text = sectionText && sum === "Nothing new." ? sectionText : joinTexts([sectionText, sum]);
    const counted = a.counts.added + a.counts.changed + a.counts.unmatched + a.counts.afterApproval > 0;
    if (counted || text !== (s.log[0]?.text ?? "") || (sectionText && !troubled)) addLog(s, text);
    await saveState(s);
    return { changed: changed || a.wrote, text };
  } catch (e) {
    const r = errorOf(e);
    s.lastLook = now();
    s.lastError = r.message;
    if (r.status === 401 || r.status === 403) s.halted = r.message;
    if (r.status === 429) s.waitUntil = new Date(Date.now() + (r.retryAfter ?? 60) * 1000).toISOString();
    addLog(s, r.message);
    await bestEffort("Saving the time-clock link after a failure", saveState(s));
    return { changed: false, text: "", error: r.message };
  }
}

let running: Promise<LookResult> | null = null;

/** A look over the given sections (else those the page gave); a call while one runs in this window gets that look's result. */
export function look(o: { force?: boolean; sections?: readonly TimeclockSection[] } = {}): Promise<LookResult> {
  if (running) return running;
  running = lookOnce(!!o.force, o.sections ?? givenSections()).finally(() => {
    running = null;
  });
  return running;
}
