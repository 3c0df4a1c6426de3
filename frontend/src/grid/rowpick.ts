// Clicking row numbers: the set of selected rows (held by the main screen per table)
// and the row last clicked.

export interface RowPick {
  selected: number[];
  last: number | null;
}

/**
 * The selected rows after a click on a row number. `window` lists the row ids of the
 * loaded window in view order; a plain click with sticky off then clears the set
 * again, as clearing the selection does.
 */
export function pickRow(
  p: RowPick,
  rid: number,
  mods: { shift: boolean; ctrl: boolean },
  sticky: boolean,
  window: readonly (number | null)[],
): RowPick {
  let selected: number[];
  let last = p.last;
  if (mods.shift) {
    const a = last === null ? -1 : window.indexOf(last);
    const b = window.indexOf(rid);
    const add =
      a >= 0 && b >= 0
        ? window.slice(Math.min(a, b), Math.max(a, b) + 1).filter((x): x is number => x !== null)
        : [rid];
    selected = [...p.selected, ...add.filter((x) => !p.selected.includes(x))];
  } else if (mods.ctrl) {
    selected = p.selected.includes(rid) ? p.selected.filter((x) => x !== rid) : [...p.selected, rid];
    last = rid;
  } else {
    selected = [rid];
    last = rid;
  }
  if (!mods.shift && !mods.ctrl && !sticky) selected = [];
  return { selected, last };
}
