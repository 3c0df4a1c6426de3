// Moving the grid's cursor to a row given by its id, wherever the view has put it.
import type { RefObject } from "react";
import type { GridHandle } from "./types";
import { ROW_MISSING } from "./reports";

/** Puts the cursor on the row and an underlying column; says why when the view doesn't show the row. */
export async function gotoRowById(
  grid: RefObject<GridHandle | null>,
  rid: number,
  col: number,
  say: (text: string) => void,
): Promise<void> {
  const g = grid.current;
  if (!g) return;
  let found;
  try {
    found = await g.findRow(rid);
  } catch {
    return;
  }
  if ("pos" in found) grid.current?.gotoCell(found.pos, col);
  else say(ROW_MISSING[found.missing]);
}
