// Find and change text: modes and ops, readiness, the requests sent, and the sentences shown.
import { plural } from "../../base/words";
import type { FindMode } from "../types";

export const MODES: { id: FindMode; label: string; ops: [string, string][] }[] = [
  { id: "replace", label: "Replace text", ops: [["replace", "Replace"]] },
  {
    id: "case",
    label: "Change case",
    ops: [
      ["upper", "UPPERCASE"],
      ["lower", "lowercase"],
      ["title", "Title Case"],
      ["sentence", "Sentence case"],
    ],
  },
  {
    id: "trim",
    label: "Trim to length",
    ops: [
      ["removeFirst", "Remove the first"],
      ["removeLast", "Remove the last"],
      ["keepFirst", "Keep the first"],
      ["keepLast", "Keep the last"],
    ],
  },
  {
    id: "add",
    label: "Add text",
    ops: [
      ["prefix", "Before"],
      ["suffix", "After"],
      ["pad", "Pad to a width"],
    ],
  },
  {
    id: "remove",
    label: "Remove characters",
    ops: [
      ["removeSpaces", "Every space"],
      ["removeChars", "These characters"],
      ["keepDigits", "All but numbers"],
    ],
  },
  {
    id: "position",
    label: "By position",
    ops: [
      ["removeAt", "Remove"],
      ["replaceAt", "Replace"],
    ],
  },
];

export type Scope = "col" | "all" | "sel";

export interface FindSettings {
  mode: FindMode;
  op: string;
  find: string;
  replace: string;
  matchCase: boolean;
  wholeCell: boolean;
  regex: boolean;
  n: number;
  count: number;
  text: string;
  side: "left" | "right";
  scope: Scope;
}

/** A number field holds a whole number of at least 1; anything else is 1. */
export function wholeAtLeastOne(typed: string): number {
  const n = Number(typed);
  return Number.isInteger(n) && n >= 1 ? n : 1;
}

/** The pad-character field keeps only the last character typed. */
export const lastChar = (typed: string) => [...typed].slice(-1).join("");

export const setMode = (s: FindSettings) => s.mode === "replace" && s.find === "";

export function ready(s: FindSettings): boolean {
  if (s.mode === "replace") return s.find !== "" || (s.scope !== "all" && s.replace !== "");
  if (["removeFirst", "removeLast", "keepFirst", "keepLast", "pad"].includes(s.op) && s.n < 1) return false;
  if ((s.op === "removeAt" || s.op === "replaceAt") && (s.n < 1 || s.count < 1)) return false;
  if (["removeChars", "prefix", "suffix"].includes(s.op) && s.text === "") return false;
  return true;
}

export interface ColScope {
  col: number;
  rids: number[];
}

export function findReq(id: string, s: FindSettings, col: number | null, scope: ColScope[] | null) {
  return {
    id,
    col: s.scope === "col" ? col : null,
    find: s.find,
    replace: s.replace,
    match_case: s.matchCase,
    whole_cell: s.wholeCell,
    regex: s.regex,
    scope: s.scope === "sel" ? scope : null,
  };
}

export function transformReq(id: string, s: FindSettings, col: number | null, scope: ColScope[] | null) {
  const usesN = ["removeFirst", "removeLast", "keepFirst", "keepLast", "pad", "removeAt", "replaceAt"].includes(s.op);
  const usesText = ["removeChars", "prefix", "suffix", "pad", "replaceAt"].includes(s.op);
  return {
    id,
    col: s.scope === "col" ? col : null,
    op: s.op,
    n: usesN ? s.n : 0,
    count: s.op === "removeAt" || s.op === "replaceAt" ? s.count : 0,
    text: usesText ? s.text : "",
    side: s.op === "pad" || s.op === "removeAt" || s.op === "replaceAt" ? s.side : "",
    scope: s.scope === "sel" ? scope : null,
  };
}

/** Where the change works, in words. */
export function place(s: FindSettings, colName: string | null): string {
  if (s.scope === "all") return "the whole table";
  if (s.scope === "sel") return "the cells you picked";
  return colName ?? "a column";
}

export function statusLine(
  p: { cells: number; rows: number; shown: number } | null,
  loading: boolean,
  where: string,
): string {
  if (!p) return loading ? "Looking…" : "";
  if (p.cells === 0) return `Nothing in ${where} would change.`;
  const more = p.cells > p.shown ? ` — the grid shows the first ${p.shown.toLocaleString("en-US")}` : "";
  return `${plural(p.cells, "cell")} change in ${plural(p.rows, "row")}${more}`;
}

export function verb(s: FindSettings): { done: string; button: string } {
  if (setMode(s)) return { done: "Set", button: "Set" };
  return s.mode === "replace" ? { done: "Replaced in", button: "Replace in" } : { done: "Changed", button: "Change" };
}

export function footLabel(s: FindSettings, cells: number | null, busy: boolean): string {
  if (busy) return "Changing…";
  if (cells && cells > 0) return `${verb(s).button} ${plural(cells, "cell")}`;
  return s.mode === "replace" ? "Replace" : "Change";
}

export const doneText = (s: FindSettings, cells: number) =>
  `${verb(s).done} ${plural(cells, "cell")}. Nothing else matches now.`;

/** Stepping through the shown changes wraps around at both ends. */
export const stepTo = (at: number, by: 1 | -1, total: number) =>
  total === 0 ? -1 : ((((at < 0 ? (by > 0 ? -1 : 0) : at) + by) % total) + total) % total;

/** The step recorded for a change not limited to picked cells. */
export function findStep(s: FindSettings, colName: string | null) {
  const col = s.scope === "col" ? colName : null;
  if (s.mode === "replace")
    return {
      op: "findReplace",
      col,
      find: s.find,
      replace: s.replace,
      matchCase: s.matchCase,
      wholeCell: s.wholeCell,
      regex: s.regex,
    };
  const r = transformReq("", s, 0, null);
  return { op: "transform", col, mode: s.op, n: r.n, count: r.count, text: r.text, side: r.side };
}
