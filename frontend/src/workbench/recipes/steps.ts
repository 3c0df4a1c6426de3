// Steps the tools record, the per-table steps log, the saved recipes and the recipe file.
import type { ReshapeRule } from "../reshape/rules";

/** One cleaning step, by column name (null: every column). */
export type Step = { op: string; col?: string | null; like?: boolean; enabled?: boolean; [k: string]: unknown };

export const LOG_KEY = "kelvra.steps";
export const RECIPES_KEY = "kelvra_recipes";
export const LOG_CAP = 200;

export interface Recipe {
  name: string;
  steps: Step[];
}

export const isStep = (v: unknown): v is Step =>
  typeof v === "object" && v !== null && !Array.isArray(v) && typeof (v as { op?: unknown }).op === "string";

function readObject(key: string): Record<string, unknown> {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(key) ?? "{}");
    return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Table ids ("ds1", …) repeat across workspaces, so the log is keyed by both.
export const logKey = (ws: string, table: string) => `${ws}/${table}`;

export function readLog(ws: string, table: string): Step[] {
  const v = readObject(LOG_KEY)[logKey(ws, table)];
  return Array.isArray(v) ? v.filter(isStep) : [];
}

/** Replaces one table's log; the rest is read again first, so another window's entries survive. */
export function writeLog(ws: string, table: string, steps: Step[]): void {
  const all = readObject(LOG_KEY);
  if (steps.length === 0) delete all[logKey(ws, table)];
  else all[logKey(ws, table)] = steps.slice(-LOG_CAP);
  try {
    localStorage.setItem(LOG_KEY, JSON.stringify(all));
  } catch {
    /* a full store keeps the old log */
  }
}

/** Adds a step to a table's log, keeping its last 200; the log as written. */
export function appendLog(ws: string, table: string, step: Step): Step[] {
  const next = [...readLog(ws, table), { ...step, enabled: true }].slice(-LOG_CAP);
  writeLog(ws, table, next);
  return next;
}

/** A tool's Undo took its last step back: the step leaves the log and waits for a redo. */
export function takeBack(log: readonly Step[], undone: readonly Step[]): { log: Step[]; undone: Step[] } {
  if (log.length === 0) return { log: [...log], undone: [...undone] };
  return { log: log.slice(0, -1), undone: [...undone, log[log.length - 1]!] };
}

/** A redo puts the last step taken back into the log again. */
export function bringBack(log: readonly Step[], undone: readonly Step[]): { log: Step[]; undone: Step[] } {
  if (undone.length === 0) return { log: [...log], undone: [] };
  return { log: [...log, undone[undone.length - 1]!].slice(-LOG_CAP), undone: undone.slice(0, -1) };
}

export function readRecipes(): Recipe[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(RECIPES_KEY) ?? "[]");
    if (!Array.isArray(v)) return [];
    return v
      .filter(
        (r): r is Recipe => typeof r === "object" && r !== null && typeof r.name === "string" && Array.isArray(r.steps),
      )
      .map((r) => ({ name: r.name, steps: r.steps.filter(isStep) }));
  } catch {
    return [];
  }
}

function writeRecipes(list: Recipe[]): Recipe[] {
  try {
    localStorage.setItem(RECIPES_KEY, JSON.stringify(list));
  } catch {
    /* kept in the panel */
  }
  return list;
}

/** Saves under a name: an old recipe of that name goes, the new one goes last. Read again before writing. */
export function saveRecipe(r: Recipe): Recipe[] {
  return writeRecipes([...readRecipes().filter((o) => o.name !== r.name), r]);
}

export function deleteRecipe(name: string): Recipe[] {
  return writeRecipes(readRecipes().filter((o) => o.name !== name));
}

export const NOT_A_RECIPE = "That file isn't a recipe.";
/** Longest recipe name a file may bring: a name of megabytes would be drawn on every card. */
export const MAX_RECIPE_NAME = 200;

/** The recipe file: compact JSON, keys in this order. */
export function recipeFile(r: Recipe): string {
  return JSON.stringify({
    format: "kelvra-recipe",
    version: 1,
    name: r.name,
    steps: r.steps.map((s) => ({ ...s, enabled: s.enabled !== false })),
  });
}

/** Reads a recipe file; throws the sentence to show. */
export function parseRecipeFile(text: string): Recipe {
  const v: unknown = JSON.parse(text);
  if (typeof v !== "object" || v === null || Array.isArray(v)) throw new Error(NOT_A_RECIPE);
  const o = v as { name?: unknown; steps?: unknown };
  if (!Array.isArray(o.steps) || !o.steps.every(isStep)) throw new Error(NOT_A_RECIPE);
  const name = typeof o.name === "string" && o.name.trim() !== "" ? o.name : "Imported recipe";
  let chars = 0;
  for (let i = 0; i < name.length; i++) {
    const u = name.charCodeAt(i);
    if (u < 0xdc00 || u > 0xdfff) chars++;
  }
  if (chars > MAX_RECIPE_NAME)
    throw new Error(
      `That recipe's name is too long (${chars.toLocaleString("en-US")} characters); a name can have at most ${MAX_RECIPE_NAME}.`,
    );
  return { name, steps: (o.steps as Step[]).map((s) => ({ ...s, enabled: s.enabled !== false })) };
}

/** The file name proposed for a recipe. */
export const recipeFileName = (name: string) => `${(name || "recipe").replace(/[^A-Za-z0-9_]+/g, "_")}.qyr`;

const MODE_LABELS: Record<string, string> = {
  removeFirst: "Remove first characters",
  removeLast: "Remove last characters",
  keepFirst: "Keep first characters",
  keepLast: "Keep last characters",
  removeSpaces: "Remove all spaces",
  trim: "Trim spaces at the ends",
  squeeze: "Close up double spaces",
  caseMatch: "Make capitals match",
  removeChars: "Remove characters",
  keepDigits: "Keep numbers only",
  upper: "UPPERCASE",
  lower: "lowercase",
  title: "Title Case",
  sentence: "Sentence case",
  prefix: "Add prefix",
  suffix: "Add suffix",
  pad: "Pad to width",
  removeAt: "Remove character at position",
  replaceAt: "Replace character at position",
};
export const modeLabel = (m: string) => MODE_LABELS[m] ?? m;

const q = (v: unknown) => `“${String(v ?? "")}”`;

/** A step in one line. */
export function describeStep(s: Step): string {
  const col = typeof s.col === "string" && s.col !== "" ? s.col : null;
  switch (s.op) {
    case "trim":
      return col ? `Trim spaces in ${q(col)}` : "Trim spaces (all columns)";
    case "dedupe":
      return "Remove duplicate rows";
    case "clearBlanks":
      return "Clear blank rows";
    case "dropMissing":
      return `Drop rows missing ${s.like ? "a column like " : ""}${q(col)}`;
    case "findReplace":
      return `Replace ${q(s.find)} → ${q(s.replace)}${col ? ` in ${q(col)}` : ""}`;
    case "transform":
      return `${modeLabel(String(s.mode ?? ""))} (${col ? q(col) : "all columns"})`;
    case "renameColumn":
      return `Rename ${q(col)} → ${q(s.name)}`;
    case "deleteColumn":
      return `Delete column ${q(col)}`;
    case "split":
      return `Split / extract ${q(col)} (${s.mode === "split" ? "into two" : String(s.mode ?? "")})`;
    case "addByRule": {
      const cols = Array.isArray(s.cols) ? (s.cols as { name?: unknown }[]) : [];
      return `New column${cols.length === 1 ? "" : "s"} ${cols.map((c) => q(c.name)).join(" and ")} from ${q(col)}`;
    }
    default:
      return s.op;
  }
}

/** The step a new-columns-by-example change records. */
export const addByRuleStep = (col: string, cols: { name: string; rule: ReshapeRule }[]): Step => ({
  op: "addByRule",
  col,
  cols,
});
