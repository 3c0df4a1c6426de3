// A table's column layout in this grid: which columns show, in which order, and how
// many stay frozen at the left. Stored by column name so it survives column moves
// on the native side; positions are worked out against the table's columns each time.

export interface ColumnLayout {
  order?: string[];
  hidden?: string[];
  frozen?: number;
}

const names = (l: unknown): string[] => (Array.isArray(l) ? l.filter((x): x is string => typeof x === "string") : []);
const frozenOf = (l: ColumnLayout | null | undefined): number =>
  typeof l?.frozen === "number" && Number.isFinite(l.frozen) ? Math.floor(l.frozen) : 0;

export function isEmptyLayout(l: ColumnLayout | null | undefined): boolean {
  return !l || (names(l.order).length === 0 && names(l.hidden).length === 0 && frozenOf(l) <= 0);
}

/**
 * Column positions in layout order. Unknown and repeated names drop out; a column the
 * order doesn't name goes right after the nearest earlier column (in the table's own
 * order) that it does name, or first when there is none, so new columns stay near
 * their neighbours.
 */
export function layoutOrder(columns: readonly string[], l: ColumnLayout | null | undefined): number[] {
  const at = new Map<string, number>();
  columns.forEach((n, i) => !at.has(n) && at.set(n, i));
  const listed: number[] = [];
  const seen = new Set<number>();
  for (const n of names(l?.order)) {
    const i = at.get(n);
    if (i === undefined || seen.has(i)) continue;
    seen.add(i);
    listed.push(i);
  }
  if (listed.length === 0) return columns.map((_, i) => i);
  const lead: number[] = [];
  const after = new Map<number, number[]>();
  let prev = -1;
  for (let i = 0; i < columns.length; i++) {
    if (seen.has(i)) prev = i;
    else if (prev < 0) lead.push(i);
    else after.set(prev, [...(after.get(prev) ?? []), i]);
  }
  return [...lead, ...listed.flatMap((i) => [i, ...(after.get(i) ?? [])])];
}

/** The shown columns in layout order; every column when hiding would leave none. */
export function shownColumns(columns: readonly string[], l: ColumnLayout | null | undefined): number[] {
  const order = layoutOrder(columns, l);
  const hidden = new Set(names(l?.hidden));
  const shown = order.filter((i) => !hidden.has(columns[i]!));
  return shown.length > 0 ? shown : order;
}

/** The grid's column map (null when the table's own order shows whole) and frozen count. */
export function columnView(
  columns: readonly string[],
  l: ColumnLayout | null | undefined,
): { colMap: number[] | null; frozen: number } {
  if (isEmptyLayout(l)) return { colMap: null, frozen: 0 };
  const shown = shownColumns(columns, l);
  const own = shown.length === columns.length && shown.every((u, i) => u === i);
  return { colMap: own ? null : shown, frozen: Math.max(0, Math.min(frozenOf(l), shown.length)) };
}

/**
 * The layout order after dragging the header shown at `from` onto the one shown at
 * `to`: after the target when moving right, before it when moving left. Null when
 * nothing moves.
 */
export function movedOrder(
  columns: readonly string[],
  l: ColumnLayout | null | undefined,
  from: number,
  to: number,
): string[] | null {
  const shown = shownColumns(columns, l);
  const moved = shown[from];
  const target = shown[to];
  if (moved === undefined || target === undefined || moved === target) return null;
  const order = layoutOrder(columns, l).filter((u) => u !== moved);
  const t = order.indexOf(target);
  order.splice(to > from ? t + 1 : t, 0, moved);
  return order.map((u) => columns[u]!);
}
