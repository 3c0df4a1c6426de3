// Tidy up: the five checks, the preview composed from the scan, the phrases and the column's health.
import { previewKey, type EditCell, type TidyScan, type ToolPreview } from "../../grid/preview";
import { dbTrim } from "../reshape/rules";

export type CheckId = "case" | "squeeze" | "trim" | "empty" | "dupes";

export const CHECKS: {
  id: CheckId;
  op?: string;
  label: string;
  unit: "cell" | "row";
  phrase: (n: number) => string;
}[] = [
  {
    id: "case",
    op: "caseMatch",
    label: "The same thing, different capitals",
    unit: "cell",
    phrase: (n) => `${n} spelling${s(n)} matched`,
  },
  {
    id: "squeeze",
    op: "squeeze",
    label: "More than one space in a row",
    unit: "cell",
    phrase: (n) => `${n} double space${s(n)} closed up`,
  },
  {
    id: "trim",
    op: "trim",
    label: "Spaces at the start or end",
    unit: "cell",
    phrase: (n) => `${n} cell${s(n)} trimmed`,
  },
  { id: "empty", label: "Empty rows", unit: "row", phrase: (n) => `${n} empty row${s(n)} deleted` },
  { id: "dupes", label: "Rows that repeat another", unit: "row", phrase: (n) => `${n} repeated row${s(n)} removed` },
];

function s(n: number): string {
  return n === 1 ? "" : "s";
}

export function count(scan: TidyScan, id: CheckId): number {
  if (id === "empty") return scan.empty_rows;
  if (id === "dupes") return scan.dupe_rows;
  return scan[id].cells;
}

export const ticked = (scan: TidyScan | null, off: ReadonlySet<CheckId>): CheckId[] =>
  scan ? CHECKS.filter((c) => count(scan, c.id) > 0 && !off.has(c.id)).map((c) => c.id) : [];

// The native squeeze closes up runs of U+0020 only and leaves the ends for trim.
export function squeezeInside(v: string): string {
  const m = /^( *)(.*?)( *)$/s.exec(v)!;
  if (m[2] === "") return v;
  return m[1] + m[2]!.replace(/ {2,}/g, " ") + m[3];
}

/** The cells the ticked fixes would change, each computed from its scanned value, and the rows that would go. */
export function composePreview(scan: TidyScan, on: readonly CheckId[], scopeCols: ReadonlySet<number>): ToolPreview {
  const has = (id: CheckId) => on.includes(id);
  const caseAfter = new Map(scan.case.shown.map((c) => [previewKey(c.rid, c.col), c.after]));
  const cells = new Map<string, { before: string; after: string }>();
  const take = (list: EditCell[]) => {
    for (const c of list) {
      const k = previewKey(c.rid, c.col);
      if (cells.has(k)) continue;
      let v = c.before;
      if (has("case") && caseAfter.has(k)) v = caseAfter.get(k)!;
      if (has("squeeze")) v = squeezeInside(v);
      if (has("trim")) v = dbTrim(v);
      cells.set(k, { before: c.before, after: v });
    }
  };
  if (has("case")) take(scan.case.shown);
  if (has("squeeze")) take(scan.squeeze.shown);
  if (has("trim")) take(scan.trim.shown);
  const gone = new Set<number>([...(has("empty") ? scan.empty : []), ...(has("dupes") ? scan.dupes : [])]);
  return { cells, scopeCols, goneRows: gone };
}

export interface Health {
  right: number;
  needs: number;
  blank: number;
}

/** A column's health: never a negative count of values that look right. */
export function health(scan: TidyScan): Health {
  const rids = new Set<number>();
  for (const p of [scan.trim, scan.squeeze, scan.case]) for (const c of p.shown) rids.add(c.rid);
  const needs = Math.min(rids.size, scan.rows);
  const blank = scan.blank_cells;
  return { right: Math.max(0, scan.rows - needs - blank), needs, blank };
}

export function healthLine(h: Health): string {
  const v = (n: number) => `${n.toLocaleString("en-US")} value${s(n)}`;
  return `${v(h.right)} look right${h.needs > 0 ? ` · ${h.needs.toLocaleString("en-US")} need tidying` : ""}${h.blank > 0 ? ` · ${h.blank.toLocaleString("en-US")} blank` : ""}`;
}

/** A value with every leading, trailing or doubled space drawn as "·". */
export function showSpaces(v: string): string {
  const m = /^( *)(.*?)( *)$/s.exec(v)!;
  return "·".repeat(m[1]!.length) + m[2]!.replace(/ {2,}/g, (r) => "·".repeat(r.length)) + "·".repeat(m[3]!.length);
}

/** The row phrase counts the rows actually removed: dedupe runs after the capitals are matched. */
export function rowsRemoved(before: number, after: number): number {
  return Math.max(0, before - after);
}

/** What a quick clean-up says: the Clean menu's words, with the rows it took away when it removes rows. */
export function quickMessage(what: "trim" | "dedupe" | "clearBlanks", before: number, after: number): string {
  if (what === "trim") return "Trimmed spaces";
  const n = rowsRemoved(before, after);
  const head = what === "dedupe" ? "Removed duplicates" : "Cleared blank rows";
  if (n === 0) return `${head} — there were none`;
  return `${head} — ${n.toLocaleString()} row${n === 1 ? "" : "s"} ${what === "dedupe" ? "that repeated another" : "with nothing in them"}`;
}

export function doneMessage(phrases: string[]): string {
  return phrases.length ? `Tidied. ${phrases.join(" · ")}.` : "Tidied.";
}
