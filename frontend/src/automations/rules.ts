// How automations read as sentences, the ready-made ones a table offers, and what one would do on a sample row.
import { plainPlural } from "../base/words";
import type { FieldDef } from "../fields/kinds";
import { kindOf } from "../fields/kinds";
import type { AutoAction, Automation } from "./types";
import { blankAction, newAutomation } from "./types";

export const OFFSETS: ReadonlyArray<readonly [number, string]> = [
  [0, "on the day"],
  [-1, "a day before"],
  [-2, "2 days before"],
  [-3, "3 days before"],
  [-7, "a week before"],
  [-14, "2 weeks before"],
  [-30, "a month before"],
  [1, "the day after"],
  [3, "3 days after"],
  [7, "a week after"],
  [14, "2 weeks after"],
  [30, "a month after"],
];

export function offsetWords(days: number): string {
  const known = OFFSETS.find(([n]) => n === days);
  if (known) return known[1];
  return days < 0 ? `${-days} days before` : `${days} days after`;
}

/** The days an offset box stands for: the typed count on the chosen side. */
export function daysFromBox(text: string, side: "before" | "after"): number | null {
  const n = Number.parseInt(text.replace(/[^0-9]/g, ""), 10);
  if (!Number.isFinite(n)) return null;
  return side === "before" ? -n : n;
}

export const ACTION_KINDS: ReadonlyArray<{ kind: string; offered: string; word: string }> = [
  { kind: "set", offered: "set a column on the row", word: "fill in" },
  { kind: "note", offered: "add a note to the row", word: "add a note to the row" },
  { kind: "add_row", offered: "add a row to another table", word: "add a row to" },
  { kind: "remind", offered: "leave a reminder", word: "leave a reminder for me" },
  { kind: "draft_email", offered: "draft an email (you send it)", word: "draft an email" },
];

export type Title = (column: string) => string;
const same: Title = (c) => c;

export function triggerText(a: Automation, title: Title = same): string {
  const w = a.when;
  if (w.kind === "added") return "a row is added";
  if (w.kind === "date") {
    const n = Math.abs(w.days);
    if (w.days > 0) return `${plainPlural(n, "day")} after ${title(w.column)}`;
    if (w.days < 0) return `${plainPlural(n, "day")} before ${title(w.column)}`;
    return `on ${title(w.column)}`;
  }
  return `${title(w.column)} changes${w.to.trim() ? ` to ${w.to}` : ""}`;
}

export function actionText(x: AutoAction, title: Title = same): string {
  switch (x.kind) {
    case "set":
      return `set ${title(x.column)} to ${x.value === "" ? "nothing" : x.value}${x.only_blank ? " if it's blank" : ""}`;
    case "note":
      return `add the note \u201c${x.value}\u201d`;
    case "add_row":
      return `add a row to ${x.table}`;
    case "remind":
      return `leave the reminder \u201c${x.value}\u201d`;
    case "draft_email":
      return `draft an email to ${x.to.trim() || "\u2026"}`;
    default:
      return x.kind;
  }
}

export function sentence(a: Automation, title: Title = same): string {
  const conds = a.only_if.length
    ? ", if " + a.only_if.map((c) => `${title(c.column)} ${c.op.replace(/_/g, " ")} ${c.value}`.trim()).join(" and ")
    : "";
  return `When ${triggerText(a, title)}${conds}: ${a.then.map((x) => actionText(x, title)).join(", then ")}.`;
}

/** The name an automation gets when none is typed. */
export function callItHint(a: Automation, title: Title = same): string {
  const w = a.when;
  if (w.kind === "added") return "When a row is added";
  if (w.kind === "date") return `${offsetWords(w.days)} ${w.column ? title(w.column) : "a date"}`;
  if (w.column) return `When ${title(w.column)} changes${w.to.trim() ? ` to ${w.to}` : ""}`;
  return "When a column changes";
}

// ---- ready-made automations ----

export interface ReadyMade {
  title: string;
  why: string;
  automation: Automation;
}

const FINISH = /done|complete|finish|paid|sent|closed|deliver|resolved|receiv/i;

export function defOf(defs: readonly FieldDef[], table: string, column: string): FieldDef | undefined {
  return defs.find((d) => d.table === table && d.column === column);
}

const isDate = (d: FieldDef | undefined) => !!d && (kindOf(d) === "date" || kindOf(d) === "datetime");

export function readyMade(
  table: string,
  columns: readonly string[],
  defs: readonly FieldDef[],
  title: Title,
): ReadyMade[] {
  const def = (c: string) => defOf(defs, table, c);
  let trigger: { column: string; value: string } | null = null;
  const yes = columns.find((c) => def(c) && kindOf(def(c)) === "yesno");
  if (yes) trigger = { column: yes, value: "Yes" };
  else {
    const choice = columns.find((c) => def(c) && kindOf(def(c)) === "choice" && (def(c)!.options ?? []).length > 0);
    if (choice) trigger = { column: choice, value: def(choice)!.options!.at(-1)! };
  }
  const dates = columns.filter((c) => isDate(def(c)));
  const finish = dates.find((c) => FINISH.test(`${c} ${title(c)}`));
  const out: ReadyMade[] = [];
  if (trigger && finish) {
    const a = newAutomation(table);
    a.name = `${title(finish)} when ${trigger.value}`;
    a.when = { kind: "changed", column: trigger.column, to: trigger.value, days: 0 };
    a.then = [{ ...blankAction("set"), column: finish, value: "{today}", only_blank: true }];
    out.push({
      title: `Fill in ${title(finish)} when ${title(trigger.column)} becomes ${trigger.value}`,
      why: "The date is right without anybody typing it, and a date already there is left alone.",
      automation: a,
    });
  }
  if (trigger) {
    const a = newAutomation(table);
    a.name = `Note when ${title(trigger.column)} is ${trigger.value}`;
    a.when = { kind: "changed", column: trigger.column, to: trigger.value, days: 0 };
    a.then = [{ ...blankAction("note"), value: `${title(trigger.column)}: ${trigger.value} on {today}` }];
    out.push({
      title: `Add a note when ${title(trigger.column)} becomes ${trigger.value}`,
      why: "The row keeps its own history of what happened and when.",
      automation: a,
    });
  }
  if (dates.length > 0) {
    const date = dates[0]!;
    const a = newAutomation(table);
    a.name = `The day before ${title(date)}`;
    a.when = { kind: "date", column: date, to: "", days: -1 };
    a.then = [{ ...blankAction("remind"), value: `{${columns[0] ?? ""}} \u2014 ${title(date)} is tomorrow` }];
    out.push({
      title: `Remind me the day before ${title(date)}`,
      why: "It waits under \u201cWaiting for you\u201d \u2014 nothing is sent anywhere.",
      automation: a,
    });
  }
  return out;
}

// ---- what this would do ----

export type Row = Record<string, string>;

/** Fills "{today}" and "{column}" from the row, names matched without regard to case; unknown ones stay. */
export function fillFrom(text: string, row: Row, today: string): string {
  return text.replace(/\{([^{}]*)\}/g, (whole, key: string) => {
    const k = key.trim();
    if (k.toLowerCase() === "today") return today;
    const name = Object.keys(row).find((c) => c.toLowerCase() === k.toLowerCase());
    return name === undefined ? whole : row[name]!;
  });
}

export interface Sample {
  row: Row;
  name: string;
  cursor: boolean;
}

/** Up to three rows to show an automation against: the cursor's, one with a blank naming cell, then the rest. */
export function sampleRows(
  rows: readonly { rid: number; row: Row }[],
  cursorRid: number | null,
  naming: string | null,
): Sample[] {
  const picked: { rid: number; row: Row; n: number }[] = [];
  const take = (i: number) => {
    if (i >= 0 && picked.length < 3 && !picked.some((p) => p.rid === rows[i]!.rid))
      picked.push({ ...rows[i]!, n: i + 1 });
  };
  take(rows.findIndex((r) => r.rid === cursorRid));
  if (naming) take(rows.findIndex((r) => (r.row[naming] ?? "").trim() === ""));
  for (let i = 0; i < rows.length; i++) take(i);
  return picked.map((p) => {
    const named = naming ? (p.row[naming] ?? "").trim() : "";
    const first = Object.values(p.row).find((v) => v.trim() !== "");
    return { row: p.row, name: named || first || `row ${p.n}`, cursor: p.rid === cursorRid };
  });
}

export type Verdict = "ok" | "unfinished" | "fails";

export function preview(
  x: AutoAction,
  s: Sample,
  naming: string | null,
  today: string,
  title: Title = same,
): { text: string; verdict: Verdict } {
  const fill = (t: string) => fillFrom(t, s.row, today);
  const ok = (text: string) => ({ text, verdict: "ok" as const });
  const unfinished = (text: string) => ({ text, verdict: "unfinished" as const });
  switch (x.kind) {
    case "note":
      if (!x.value.trim()) return unfinished("Write the note it should leave.");
      if (!naming) return unfinished("No column names each row, so there is nothing to file a note against.");
      if (!(s.row[naming] ?? "").trim())
        return {
          text: `This row\u2019s ${title(naming)} is empty, so a note has nothing to hang on.`,
          verdict: "fails",
        };
      return ok(`On ${s.name}, add the note \u201c${fill(x.value)}\u201d in Row notes.`);
    case "remind":
      if (!x.value.trim()) return unfinished("Write the reminder it should leave.");
      return ok(`On ${s.name}, put \u201c${fill(x.value)}\u201d under Waiting for you. Nothing is sent anywhere.`);
    case "set": {
      if (!x.column) return unfinished("Pick the column it should fill in.");
      if (!x.value.trim()) return unfinished(`Say what should go into ${title(x.column)}.`);
      const old = s.row[x.column] ?? "";
      const next = x.value.trim().toLowerCase() === "today" ? today : fill(x.value);
      if (x.only_blank && old.trim())
        return ok(`On ${s.name}, leave ${title(x.column)} as it is \u2014 it already says \u201c${old}\u201d.`);
      if (old === next)
        return ok(`On ${s.name}, ${title(x.column)} already says \u201c${old}\u201d \u2014 nothing to do.`);
      return ok(
        `On ${s.name}, put \u201c${next}\u201d into ${title(x.column)}, ${old ? `over the \u201c${old}\u201d that is there.` : "which is empty."}`,
      );
    }
    case "add_row": {
      if (!x.table) return unfinished("Pick the table it should add a row to.");
      const cells = x.map.filter((m) => m.value !== "").map((m) => `${m.column} = ${fill(m.value)}`);
      return ok(
        cells.length
          ? `Add a row to ${x.table}: ${cells.join(", ")}`
          : `Add a row to ${x.table} with nothing in it yet.`,
      );
    }
    case "draft_email":
      if (!x.to.trim())
        return unfinished("Nobody to send it to: put an address, or the row\u2019s email column, in \u201cTo\u201d.");
      return ok(
        `Draft an email to ${fill(x.to)} \u2014 \u201c${fill(x.subject)}\u201d. It waits under Waiting for you; nothing is sent.`,
      );
    default:
      return { text: `Don't know how to \u201c${x.kind}\u201d.`, verdict: "fails" };
  }
}

export function previewHeading(verdicts: readonly Verdict[]): string {
  if (verdicts.every((v) => v === "ok")) return "What this would do";
  if (verdicts.every((v) => v !== "fails")) return "Not finished yet";
  return "On this row it couldn\u2019t";
}

/** Local short month, day, hour and minute; the text itself when it isn't a time. */
export function timeText(at: string): string {
  const t = Date.parse(at);
  if (!at || Number.isNaN(t)) return at;
  return new Date(t).toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

/** The card's foot. */
export function footText(a: Automation): string {
  const head =
    a.runs > 0
      ? `Ran ${plainPlural(a.runs, "time")} \u00b7 last ${timeText(a.last_run)}`
      : a.fails > 0
        ? "Has never worked"
        : "Hasn't run yet";
  return head + (a.fails > 0 ? ` \u00b7 ${plainPlural(a.fails, "time")} it couldn't` : "");
}

/** The local date "YYYY-MM-DD" and the offset in minutes east of UTC. */
export function localToday(d = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}
export function localOffset(d = new Date()): number {
  return -d.getTimezoneOffset();
}
