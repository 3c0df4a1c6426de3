// What a recipe would do on a table: notes per item from a trial, and the sentences about them.
import type { RecipeTrial, StepEffect } from "../../grid/preview";
import { adaptSteps, complete, itemStep, type Item } from "./ingredients";
import type { Step } from "./steps";

export type Note = { waiting: true } | { skipped: string } | { notReached: true } | { effect: StepEffect };

const s = (n: number) => (n === 1 ? "" : "s");
const n$ = (n: number) => n.toLocaleString("en-US");

export interface Plan {
  /** The steps sent, adapted to the table. */
  steps: Step[];
  /** For each adapted step, the item it came from. */
  itemOf: number[];
  notes: Note[];
  key: string;
}

/** Items → steps fitted to the table, with the notes known before any trial. */
export function planTrial(items: readonly Item[], columns: readonly string[]): Plan {
  const notes: Note[] = items.map(() => ({ waiting: true }));
  const from: number[] = [];
  const steps: Step[] = [];
  items.forEach((it, i) => {
    if (!complete(it)) notes[i] = { skipped: "finish choosing what it asks" };
    else {
      steps.push(itemStep(it));
      from.push(i);
    }
  });
  const a = adaptSteps(steps, columns);
  for (const sk of a.skipped) notes[from[sk.at]!] = { skipped: sk.reason };
  return { steps: a.steps, itemOf: a.kept.map((k) => from[k]!), notes, key: JSON.stringify(steps) };
}

/** Notes after the trial: effects in order until a step fails, the rest not reached. */
export function notesAfter(plan: Plan, trial: RecipeTrial | { error: string }): Note[] {
  const notes = [...plan.notes];
  if ("error" in trial) {
    for (const i of plan.itemOf)
      notes[i] = { effect: { cells: 0, rows_gone: 0, cols_added: [], cols_removed: [], error: trial.error } };
    return notes;
  }
  let stopped = false;
  plan.itemOf.forEach((i, k) => {
    const e = trial.steps[k];
    if (stopped || !e) notes[i] = { notReached: true };
    else {
      notes[i] = { effect: e };
      if (e.error) stopped = true;
    }
  });
  return notes;
}

export function effectText(n: Note): { text: string; bad?: boolean } {
  if ("waiting" in n) return { text: "…" };
  if ("skipped" in n) return { text: `skipped — ${n.skipped}` };
  if ("notReached" in n) return { text: "not reached" };
  const e = n.effect;
  if (e.error) return { text: e.error, bad: true };
  const parts: string[] = [];
  if (e.cells) parts.push(`${n$(e.cells)} cell${s(e.cells)}`);
  if (e.rows_gone) parts.push(`${n$(e.rows_gone)} row${s(e.rows_gone)} go`);
  if (e.cols_added.length && e.cols_removed.length) parts.push(`renames ${e.cols_removed.join(", ")}`);
  else {
    if (e.cols_added.length) parts.push(`adds ${e.cols_added.join(", ")}`);
    if (e.cols_removed.length) parts.push(`removes ${e.cols_removed.join(", ")}`);
  }
  return { text: parts.length ? parts.join(" · ") : "nothing here" };
}

export function totals(t: Pick<RecipeTrial, "cells" | "rows_gone" | "cols_added" | "cols_removed">): string {
  const parts: string[] = [];
  if (t.cells) parts.push(`${n$(t.cells)} cell${s(t.cells)}`);
  if (t.rows_gone) parts.push(`${n$(t.rows_gone)} row${s(t.rows_gone)}`);
  if (t.cols_added.length) parts.push(`${t.cols_added.length} new column${s(t.cols_added.length)}`);
  if (t.cols_removed.length) parts.push(`${t.cols_removed.length} column${s(t.cols_removed.length)} gone`);
  return parts.join(", ");
}

/** The first step that can't run, counted from 1; null when none. */
export const stopsAt = (notes: readonly Note[]) => {
  const i = notes.findIndex((n) => "effect" in n && n.effect.error);
  return i < 0 ? null : i + 1;
};

/** Other tables, most shared column names first, ties in list order. */
export function otherTables<T extends { id: string; columns: { name: string }[] }>(tables: readonly T[], self: T): T[] {
  const mine = new Set(self.columns.map((c) => c.name));
  const shared = (t: T) => t.columns.filter((c) => mine.has(c.name)).length;
  return tables
    .filter((t) => t.id !== self.id)
    .map((t, i) => ({ t, i, n: shared(t) }))
    .sort((a, b) => b.n - a.n || a.i - b.i)
    .map((x) => x.t);
}
