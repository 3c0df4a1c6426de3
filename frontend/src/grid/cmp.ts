// Comparison rows: which cells differ, and taking B's value across into A.
import type { ColumnInfo, DatasetInfo } from "../base/table";

/** A column's name without its side: "Price (B)" → "Price". */
export function baseColumn(name: string): string {
  return name.replace(/ \((A|B)\)$/, "");
}

/** Whether the row's differences ("|col|col|") list the cell's base column. */
export function differs(diffs: string | null | undefined, column: string): boolean {
  return !!diffs && diffs.includes(`|${baseColumn(column)}|`);
}

/** A "B" cell of a differing row whose value can be taken into A. */
export function canTakeB(
  t: Pick<DatasetInfo, "kind" | "cmp">,
  col: Pick<ColumnInfo, "name" | "tag">,
  status: string | null,
  diffs: string | null,
): boolean {
  return (
    t.kind === "comparison" &&
    !!t.cmp?.src_a &&
    !!t.cmp?.src_b &&
    col.tag === "B" &&
    status === "diff" &&
    differs(diffs, col.name)
  );
}

export const takeTitle = (value: string, column: string) => `Put B's “${value}” into A's ${column}`;

export const takenMessage = (aName: string | null | undefined, column: string) => {
  const a = aName || "A";
  return `${a} now has B's ${column} — Undo in ${a} takes it back.`;
};

export const takeFailure = (sentence: string) => sentence.replace(/^Error: /, "");
