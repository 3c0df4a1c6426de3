// Row numbers and headers under the pointer: moving rows, reordering columns, staging by right-drag, and plain clicks.
import { type MouseEvent as ReactMouseEvent, useRef, useState } from "react";
import type { Api } from "../api";
import { HEAD_H, ROWNUM_W } from "./columns";
import type { PageWindow } from "../base/page";
import { rowMove } from "./rowdrag";
import { pickRow } from "./rowpick";
import { type Selection, addRow, keepCurrent } from "./selection";
import { DRAG_START, type Staged, type StagedKind, colAt, edgeStep } from "./staging";
import type { DatasetInfo } from "../base/table";
import { useDocumentMouse } from "./useDocumentMouse";

/** A press on a row number or header that may become a drag. */
type Gesture =
  | {
      kind: "stage";
      what: StagedKind;
      from: number;
      x0: number;
      y0: number;
      x: number;
      y: number;
      on: boolean;
      menu: (() => void) | null;
      frame: number;
    }
  | { kind: "rows"; rid: number; pos: number; x0: number; y0: number; on: boolean; drop: number | null }
  | { kind: "cols"; from: number; x0: number; y0: number; on: boolean; target: number | null };

const COL_DRAG_START = 8;

export interface RowColumnDrags {
  /** The position rows being dragged would drop before; null while none is. */
  dropRow: number | null;
  /** The header a dragged one would land on, and on which side. */
  headDrop: { col: number; after: boolean } | null;
  /** Opens a right-click menu, unless it belongs to a staging drag. */
  menuAfter(open: () => void): void;
  rowNumberDown(ev: ReactMouseEvent, rid: number, pos: number): void;
  /** Selects rows by their numbers, as the row picker decides. */
  rowNumberClick(ev: ReactMouseEvent, rid: number, pos: number): void;
  headerDown(ev: ReactMouseEvent, c: number): void;
  /** Sorts by the column, unless the click ends a drag. */
  headerClick(c: number): void;
  /** A drag ended elsewhere (a column resize): the click its release brings does nothing. */
  endDrag(): void;
}

export function useRowColumnDrags(a: {
  api: Api;
  table: DatasetInfo;
  comparison: boolean;
  count: number;
  scroller: { current: HTMLElement | null };
  rowUnder: (clientY: number) => number;
  /** Drawn widths and the frozen count, to find the column under a pointer. */
  colW: readonly number[];
  frozenN: number;
  shown: readonly number[];
  win: PageWindow;
  winRef: { current: PageWindow };
  sel: Selection;
  setCursor: (s: Selection) => void;
  sticky: boolean;
  ext: { rows: number; cols: number };
  setStaged: (s: Staged | null | ((s: Staged | null) => Staged | null)) => void;
  selectedRids: readonly number[] | undefined;
  onSelectedRows: ((rids: number[]) => void) | undefined;
  onSort: ((col: number) => void) | undefined;
  onColumnMove: ((from: number, to: number) => void) | undefined;
  applyInfo: ((info: DatasetInfo) => void) | undefined;
  report: (p: Promise<void>) => Promise<void>;
}): RowColumnDrags {
  const {
    api,
    table,
    comparison,
    count,
    scroller,
    rowUnder,
    colW,
    frozenN,
    shown,
    win,
    winRef,
    sel,
    setCursor,
    sticky,
    ext,
    setStaged,
  } = a;
  const gesture = useRef<Gesture | null>(null);
  const swallowMenu = useRef(false);
  const endedDrag = useRef(false);
  const lastClicked = useRef(new Map<string, number>());
  const [dropRow, setDropRow] = useState<number | null>(null);
  const [headDrop, setHeadDrop] = useState<{ col: number; after: boolean } | null>(null);

  // Columns are looked up by arithmetic: frozen ones stay put while the rest scroll.
  const colUnder = (clientX: number): number => {
    const el = scroller.current!;
    return colAt(clientX - el.getBoundingClientRect().left, colW, frozenN, el.scrollLeft, ROWNUM_W);
  };

  // The click that ends a drag does nothing else.
  const endDrag = () => {
    endedDrag.current = true;
    setTimeout(() => (endedDrag.current = false), 0);
  };

  const menuAfter = (open: () => void) => {
    if (swallowMenu.current) {
      swallowMenu.current = false;
      return;
    }
    const g = gesture.current;
    // Where the menu comes with the press, it waits for the release: a drag stages instead.
    if (g?.kind === "stage") g.menu = open;
    else open();
  };

  // Stages from the pressed row or column to the one under the pointer.
  const stageTo = (g: Extract<Gesture, { kind: "stage" }>) => {
    const end = g.what === "rows" ? rowUnder(g.y) : colUnder(g.x);
    if (end >= 0)
      setStaged((s) =>
        s && s.kind === g.what && s.a === g.from && s.b === end ? s : { kind: g.what, a: g.from, b: end },
      );
  };

  const stageFrame = () => {
    const g = gesture.current;
    const el = scroller.current;
    if (!g || g.kind !== "stage" || !g.on || !el) return;
    const r = el.getBoundingClientRect();
    if (g.what === "rows") el.scrollTop += edgeStep(g.y, r.top + HEAD_H, r.bottom);
    else el.scrollLeft += edgeStep(g.x, r.left + ROWNUM_W, r.right);
    stageTo(g);
    g.frame = requestAnimationFrame(() => fns.current.frame());
  };

  const move = (e: MouseEvent) => {
    const g = gesture.current;
    if (!g) return;
    const far = (n: number) => Math.hypot(e.clientX - g.x0, e.clientY - g.y0) >= n;
    if (g.kind === "stage") {
      g.x = e.clientX;
      g.y = e.clientY;
      if (!g.on && far(DRAG_START)) {
        g.on = true;
        setStaged({ kind: g.what, a: g.from, b: g.from });
        g.frame = requestAnimationFrame(() => fns.current.frame());
      }
    } else if (g.kind === "rows") {
      if (!g.on && Math.abs(e.clientY - g.y0) >= DRAG_START) g.on = true;
      if (g.on) {
        g.drop = rowUnder(e.clientY);
        setDropRow(g.drop);
      }
    } else {
      if (!g.on && far(COL_DRAG_START)) g.on = true;
      if (g.on) {
        const top = scroller.current!.getBoundingClientRect().top;
        g.target = e.clientY >= top && e.clientY <= top + HEAD_H ? colUnder(e.clientX) : null;
        setHeadDrop(g.target !== null && g.target !== g.from ? { col: g.target, after: g.target > g.from } : null);
      }
    }
  };

  const up = (e: MouseEvent) => {
    const g = gesture.current;
    if (!g || e.button !== (g.kind === "stage" ? 2 : 0)) return;
    gesture.current = null;
    if (g.kind === "stage") {
      cancelAnimationFrame(g.frame);
      // The release's place counts even when no frame ran since the last move.
      if (g.on) {
        g.x = e.clientX;
        g.y = e.clientY;
        stageTo(g);
      }
      // A staging drag swallows the menu its release brings; one that came with the press is dropped.
      if (g.on && !g.menu) {
        swallowMenu.current = true;
        setTimeout(() => (swallowMenu.current = false), 300);
      } else if (!g.on) g.menu?.();
      return;
    }
    if (!g.on) return;
    endDrag();
    if (g.kind === "rows") {
      setDropRow(null);
      if (g.drop === null) return;
      const plan = rowMove({
        rid: g.rid,
        pos: g.pos,
        drop: g.drop,
        count,
        selected: a.selectedRids ?? [],
        window: winRef.current,
      });
      if (plan)
        void a.report(
          api
            .moveRows({ id: table.id, rids: plan.rids, before: plan.before })
            .then((info: DatasetInfo) => a.applyInfo?.(info)),
        );
    } else {
      setHeadDrop(null);
      if (g.target !== null && g.target !== g.from) a.onColumnMove?.(g.from, g.target);
    }
  };

  // Frames and document listeners call the latest render's functions.
  const fns = useRef({ move, up, frame: stageFrame });
  fns.current = { move, up, frame: stageFrame };
  useDocumentMouse(fns, () => {
    const g = gesture.current;
    if (g?.kind === "stage") cancelAnimationFrame(g.frame);
  });

  const rowNumberDown = (ev: ReactMouseEvent, rid: number, pos: number) => {
    if (ev.button === 0) setStaged(null);
    // A comparison's rows don't move, but they stage: "Accept rows" takes the staged ones.
    if ((comparison && ev.button === 0) || (ev.button !== 0 && ev.button !== 2)) return;
    gesture.current =
      ev.button === 0
        ? { kind: "rows", rid, pos, x0: ev.clientX, y0: ev.clientY, on: false, drop: null }
        : {
            kind: "stage",
            what: "rows",
            from: pos,
            x0: ev.clientX,
            y0: ev.clientY,
            x: ev.clientX,
            y: ev.clientY,
            on: false,
            menu: null,
            frame: 0,
          };
  };

  const rowNumberClick = (ev: ReactMouseEvent, rid: number, pos: number) => {
    if (endedDrag.current) return;
    const mods = { shift: ev.shiftKey, ctrl: ev.ctrlKey || ev.metaKey };
    const picked = pickRow(
      { selected: [...(a.selectedRids ?? [])], last: lastClicked.current.get(table.id) ?? null },
      rid,
      mods,
      sticky,
      win.rids,
    );
    if (picked.last !== null) lastClicked.current.set(table.id, picked.last);
    a.onSelectedRows?.(picked.selected);
    const base = !mods.shift && !mods.ctrl && !sticky ? { ...sel, ranges: [] } : keepCurrent(sel);
    setCursor(addRow(base, pos, ext));
  };

  const headerDown = (ev: ReactMouseEvent, c: number) => {
    // A comparison's rows don't move, but they stage: "Accept rows" takes the staged ones.
    if ((comparison && ev.button === 0) || (ev.button !== 0 && ev.button !== 2)) return;
    gesture.current =
      ev.button === 0
        ? { kind: "cols", from: c, x0: ev.clientX, y0: ev.clientY, on: false, target: null }
        : {
            kind: "stage",
            what: "cols",
            from: c,
            x0: ev.clientX,
            y0: ev.clientY,
            x: ev.clientX,
            y: ev.clientY,
            on: false,
            menu: null,
            frame: 0,
          };
  };

  const headerClick = (c: number) => {
    if (!endedDrag.current) a.onSort?.(shown[c]!);
  };

  return { dropRow, headDrop, menuAfter, rowNumberDown, rowNumberClick, headerDown, headerClick, endDrag };
}
