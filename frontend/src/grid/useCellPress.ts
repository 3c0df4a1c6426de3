// Pressing cells: selecting by drag, scrolling near the edges, and a press held still that opens the peek card.
import {
  type Dispatch,
  type MouseEvent as ReactMouseEvent,
  type SetStateAction,
  useEffect,
  useRef,
  useState,
} from "react";
import { HEAD_H, ROWNUM_W } from "./columns";
import { type PageWindow, entryAt } from "../base/page";
import type { PeekAt } from "./types";
import { type Selection, moveTo, pressCell, release } from "./selection";
import { DRAG_START, type Staged, edgeStep } from "./staging";
import type { ColumnInfo } from "../base/table";
import { useDocumentMouse } from "./useDocumentMouse";

/** Edge zone that scrolls while selecting by drag, and how long a still press waits to peek. */
const SEL_EDGE = 48;
const HOLD_MS = 1_500;

/** A left press on a cell: once it moves it scrolls near the edges; held still it peeks. */
interface CellPress {
  pos: number;
  c: number;
  x0: number;
  y0: number;
  x: number;
  y: number;
  far: boolean;
  frame: number;
  hold: ReturnType<typeof setTimeout>;
}

export interface CellPressing {
  /** Where the pointer is while a drag selects; null for no badge. */
  badge: { x: number; y: number } | null;
  /** How many rows the drag selection spans; the badge shows from two. */
  badgeRows: number;
  cellDown(ev: ReactMouseEvent, pos: number, c: number): void;
  cellEnter(pos: number, c: number): void;
}

export function useCellPress(a: {
  scroller: { current: HTMLElement | null };
  rowUnder: (clientY: number) => number;
  sel: Selection;
  setSel: Dispatch<SetStateAction<Selection>>;
  setCursor: (s: Selection) => void;
  setStaged: (s: Staged | null) => void;
  sticky: boolean;
  ext: { rows: number; cols: number };
  moved: { current: boolean };
  winRef: { current: PageWindow };
  cols: readonly ColumnInfo[];
  shown: readonly number[];
  setPeek: (p: PeekAt) => void;
}): CellPressing {
  const { scroller, rowUnder, sel, setSel, setCursor, setStaged, sticky, ext, moved, winRef, cols, shown, setPeek } = a;
  const dragging = useRef(false);
  const press = useRef<CellPress | null>(null);
  const [badge, setBadge] = useState<{ x: number; y: number } | null>(null);

  // Drag selection ends wherever the button is released.
  useEffect(() => {
    const up = () => {
      if (!dragging.current) return;
      dragging.current = false;
      setSel((s) => release(s));
    };
    document.addEventListener("mouseup", up);
    return () => document.removeEventListener("mouseup", up);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; setSel read as they stand then
  }, []);

  const endPress = () => {
    const p = press.current;
    if (!p) return;
    cancelAnimationFrame(p.frame);
    clearTimeout(p.hold);
    press.current = null;
  };
  const startPress = (pos: number, c: number, x: number, y: number) => {
    endPress();
    press.current = {
      pos,
      c,
      x0: x,
      y0: y,
      x,
      y,
      far: false,
      frame: requestAnimationFrame(() => fns.current.selFrame()),
      hold: setTimeout(() => fns.current.hold(), HOLD_MS),
    };
  };

  const selFrame = () => {
    const p = press.current;
    const el = scroller.current;
    if (!p || !el) return;
    if (p.far && dragging.current) {
      const r = el.getBoundingClientRect();
      const dx = edgeStep(p.x, r.left + ROWNUM_W, r.right, SEL_EDGE);
      const dy = edgeStep(p.y, r.top + HEAD_H, r.bottom, SEL_EDGE);
      if (dx !== 0) el.scrollLeft += dx;
      if (dy !== 0) {
        el.scrollTop += dy;
        // The rows moved under a still pointer: the cursor follows the row it is over.
        const row = rowUnder(p.y);
        moved.current = true;
        setSel((s) => (s.cursor && s.cursor.r !== row ? moveTo(s, row, s.cursor.c, true, ext) : s));
      }
    }
    p.frame = requestAnimationFrame(() => fns.current.selFrame());
  };

  // Held still: the drag selection stops where it is and the peek card opens at the pointer.
  const hold = () => {
    const p = press.current;
    if (!p || p.far || !dragging.current) return;
    endPress();
    dragging.current = false;
    setBadge(null);
    setSel((s) => release(s));
    const e = entryAt(winRef.current, p.pos);
    if (e?.real) setPeek({ name: cols[shown[p.c] ?? -1]?.name ?? "", value: e.row[p.c] ?? "", x: p.x, y: p.y });
  };

  const move = (e: MouseEvent) => {
    if (dragging.current) setBadge({ x: e.clientX, y: e.clientY });
    const p = press.current;
    if (p) {
      p.x = e.clientX;
      p.y = e.clientY;
      if (!p.far && Math.hypot(p.x - p.x0, p.y - p.y0) > DRAG_START) {
        p.far = true;
        clearTimeout(p.hold);
      }
    }
  };

  const up = (e: MouseEvent) => {
    setBadge(null);
    if (e.button === 0) endPress();
  };

  // Frames, timers and document listeners call the latest render's functions.
  const fns = useRef({ move, up, selFrame, hold, endPress });
  fns.current = { move, up, selFrame, hold, endPress };
  // Registered before the row and header drags' listeners, which run after these.
  useDocumentMouse(fns, () => fns.current.endPress());
  const badgeRows = dragging.current && sel.cursor && sel.anchor ? Math.abs(sel.cursor.r - sel.anchor.r) + 1 : 0;

  const cellDown = (ev: ReactMouseEvent, pos: number, c: number) => {
    if (ev.button !== 0) return;
    setStaged(null);
    dragging.current = true;
    setCursor(pressCell(sel, { r: pos, c }, { shift: ev.shiftKey, ctrl: ev.ctrlKey || ev.metaKey }, sticky, ext));
    startPress(pos, c, ev.clientX, ev.clientY);
  };
  const cellEnter = (pos: number, c: number) => {
    if (dragging.current) setCursor(moveTo(sel, pos, c, true, ext));
  };

  return { badge, badgeRows, cellDown, cellEnter };
}
