// The rail of tools: ids, labels and hints in rail order, and which show on a comparison table.
import type { DatasetInfo } from "../base/table";
import { isComparison } from "../base/table";
import type { ToolId, ToolSeed } from "./types";

export interface RailEntry {
  id: ToolId;
  label: string;
  hint: string;
  title: string;
  /** A gap is drawn above it. */
  gap?: boolean;
}

export const RAIL: RailEntry[] = [
  { id: "tidy", label: "Tidy", hint: "What's untidy in a column, and the rows", title: "Tidy up" },
  { id: "fr", label: "Find", hint: "Find and change text", title: "Find & change text" },
  { id: "split", label: "Reshape", hint: "Pull a column apart", title: "Make new columns by example" },
  { id: "compare", label: "Compare", hint: "Compare two tables", title: "Compare two tables" },
  { id: "bulk", label: "Lookup", hint: "Look up a list of values", title: "Look up a list" },
  {
    id: "recipe",
    label: "Steps",
    hint: "Everything done to this table — save it as a recipe",
    title: "Steps",
    gap: true,
  },
];

const ON_COMPARISON: ReadonlySet<ToolId> = new Set(["compare", "bulk"]);

export function railFor(table: Pick<DatasetInfo, "kind"> | null): RailEntry[] {
  return table && isComparison(table) ? RAIL.filter((r) => ON_COMPARISON.has(r.id)) : RAIL;
}

export const toolTitle = (id: ToolId) => RAIL.find((r) => r.id === id)?.title ?? "";

/**
 * A seed's column name as a position: null when the table has no such column (Find and Tidy
 * then work on the whole table); a Reshape seed without a column is dropped.
 */
export function resolveSeed(seed: ToolSeed, columns: readonly string[]): { col: number | null } | null {
  const name = "col" in seed ? seed.col : undefined;
  const at = name === undefined ? -1 : columns.indexOf(name);
  if (seed.tool === "split" && at < 0) return null;
  return { col: at < 0 ? null : at };
}
