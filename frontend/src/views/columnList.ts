// The column list's rules, shared with the column menu: reorder by a drop, hide and show, freeze up to a column.
import { type ColumnLayout, layoutOrder, shownColumns } from "../grid/layout";

export const ONLY_ONE_SHOWING = "That's the only column showing — show another before hiding this one.";

export interface ListRow {
  name: string;
  hidden: boolean;
  frozen: boolean;
  /** The last shown column can't be hidden. */
  onlyShown: boolean;
}

const hiddenOf = (l: ColumnLayout | null | undefined) => new Set(Array.isArray(l?.hidden) ? l!.hidden! : []);
const frozenOf = (l: ColumnLayout | null | undefined) =>
  typeof l?.frozen === "number" ? Math.max(0, Math.floor(l.frozen)) : 0;

/** Every column in layout order, hidden ones too, with their marks. */
export function listRows(columns: readonly string[], l: ColumnLayout | null | undefined): ListRow[] {
  const hidden = hiddenOf(l);
  const shown = shownColumns(columns, l);
  const frozenSet = new Set(shown.slice(0, frozenOf(l)));
  const shownCount = shown.length;
  return layoutOrder(columns, l).map((i) => {
    const name = columns[i]!;
    const isHidden = hidden.has(name) && shownCount < columns.length;
    return { name, hidden: isHidden, frozen: frozenSet.has(i), onlyShown: !isHidden && shownCount === 1 };
  });
}

/** A row dropped on another: after it when moving down, before it when moving up. Null when nothing moves. */
export function droppedOrder(
  columns: readonly string[],
  l: ColumnLayout | null | undefined,
  moved: string,
  target: string,
): string[] | null {
  const order = layoutOrder(columns, l).map((i) => columns[i]!);
  const from = order.indexOf(moved);
  const to = order.indexOf(target);
  if (from < 0 || to < 0 || from === to) return null;
  const rest = order.filter((n) => n !== moved);
  const t = rest.indexOf(target);
  rest.splice(to > from ? t + 1 : t, 0, moved);
  return rest;
}

/** The hidden list after hiding a column, or the sentence when it is the only one showing. */
export function hideColumn(
  columns: readonly string[],
  l: ColumnLayout | null | undefined,
  name: string,
): { hidden: string[] } | { message: string } {
  const shown = shownColumns(columns, l);
  const hidden = hiddenOf(l);
  if (hidden.has(name)) return { hidden: [...hidden] };
  if (shown.length <= 1) return { message: ONLY_ONE_SHOWING };
  return { hidden: [...hidden, name] };
}

export function showColumn(l: ColumnLayout | null | undefined, name: string): string[] {
  return [...hiddenOf(l)].filter((n) => n !== name);
}

/** The column menu's freeze entry for a column: freeze up to it, or unfreeze on the last frozen one. */
export function freezeEntry(
  columns: readonly string[],
  l: ColumnLayout | null | undefined,
  col: number,
): { label: string; hint?: string; frozen: number } | null {
  const shown = shownColumns(columns, l);
  const at = shown.indexOf(col);
  if (at < 0) return null;
  const frozen = Math.min(frozenOf(l), shown.length);
  if (frozen > 0 && at === frozen - 1) return { label: "Unfreeze columns", frozen: 0 };
  return {
    label: "Freeze columns up to here",
    hint: `keeps ${at + 1} in view while scrolling sideways`,
    frozen: at + 1,
  };
}
