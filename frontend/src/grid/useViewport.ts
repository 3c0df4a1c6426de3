// The scroller and what it shows: measuring, jumps that land on their row, revealing a row, scrolling sideways, panning.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { HEAD_H } from "./columns";
import { Geometry, ROW_H } from "./geometry";
import { type KeyMap, defaultMap } from "../shortcuts/keymap";
import type { PageLoader } from "./loader";
import { installMotion } from "./motion";
import { rowAt } from "./staging";

/** What the scroller showed at the last measurement. */
export interface Port {
  scrollTop: number;
  /** The unscaled top of the rows on screen. */
  top: number;
  h: number;
  /** The height the totals row takes from the rows. */
  foot: number;
  left: number;
  w: number;
  dpr: number;
}

/** The height the totals row, stuck to the bottom, takes from the rows. */
export function footHeight(el: HTMLElement | null): number {
  return el?.querySelector<HTMLElement>(":scope > .g-totals")?.offsetHeight ?? 0;
}

export interface Viewport {
  scroller: RefObject<HTMLDivElement | null>;
  port: Port;
  geo: Geometry;
  measure(): void;
  /** The unscaled top of the rows at the last measurement. */
  lastTop: { current: number };
  /** A top to hold on screen once a new row count is drawn. */
  keepTop: { current: number | null };
  scrollToTop(top: number): void;
  reveal(row: number): void;
  scrollSide(dx: number | "start" | "end"): void;
  /** The view position under a pointer's height. */
  rowUnder(clientY: number): number;
}

export function useViewport(count: number, loader: PageLoader): Viewport {
  const scroller = useRef<HTMLDivElement>(null);
  const [port, setPort] = useState<Port>({ scrollTop: 0, top: 0, h: 600, foot: 0, left: 0, w: 800, dpr: 1 });
  const jumpTarget = useRef<{ scroll: number; top: number } | null>(null);
  const lastTop = useRef(0);
  const keepTop = useRef<number | null>(null);
  const geo = useMemo(
    () => new Geometry(count, Math.max(ROW_H, port.h - HEAD_H - port.foot), port.dpr),
    [count, port.h, port.foot, port.dpr],
  );

  // Measure the viewport now, on resize and on scroll.
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const foot = footHeight(el);
    const g = new Geometry(
      count,
      Math.max(ROW_H, (el.clientHeight || 600) - HEAD_H - foot),
      window.devicePixelRatio || 1,
    );
    const j = jumpTarget.current;
    // A jump lands on its exact row even though the browser rounds the scroll offset.
    const top = j && Math.abs(el.scrollTop - j.scroll) < 2 ? j.top : g.topFor(el.scrollTop);
    if (!j || Math.abs(el.scrollTop - j.scroll) >= 2) jumpTarget.current = null;
    lastTop.current = top;
    setPort({
      scrollTop: el.scrollTop,
      top,
      h: el.clientHeight || 600,
      foot,
      left: el.scrollLeft,
      w: el.clientWidth || 800,
      dpr: window.devicePixelRatio || 1,
    });
    loader.want(g.needed(top));
  }, [count, loader]);

  // When a reload changes the row count of a scaled table, the same scroll offset
  // would show rows far from the ones the user was looking at: keep those rows.
  useLayoutEffect(() => {
    const top = keepTop.current;
    keepTop.current = null;
    const el = scroller.current;
    if (top === null || !el) return;
    const s = geo.scrollFor(top);
    if (Math.abs(el.scrollTop - s) < 1) return;
    jumpTarget.current = { scroll: s, top };
    el.scrollTop = s;
  }, [geo]);

  useEffect(() => {
    measure();
    const on = () => measure();
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, [measure]);

  const scrollToTop = (top: number) => {
    const el = scroller.current;
    if (!el) return;
    const s = geo.scrollFor(top);
    jumpTarget.current = { scroll: s, top };
    el.scrollTop = s;
    measure();
  };

  const reveal = (row: number) => {
    const t = geo.revealTop(row, port.top);
    if (t !== null) scrollToTop(t);
  };

  const scrollSide = (dx: number | "start" | "end") => {
    const el = scroller.current;
    if (!el) return;
    el.scrollLeft = dx === "start" ? 0 : dx === "end" ? el.scrollWidth : el.scrollLeft + dx;
  };

  const rowUnder = (clientY: number): number => {
    const el = scroller.current!;
    return rowAt(geo.topFor(el.scrollTop), clientY - el.getBoundingClientRect().top - HEAD_H, count);
  };

  return { scroller, port, geo, measure, lastTop, keepTop, scrollToTop, reveal, scrollSide, rowUnder };
}

/** The totals row coming or going changes the room the rows have. Called after the totals are known. */
export function useFootHeight(
  scroller: RefObject<HTMLDivElement | null>,
  foot: number,
  showTotals: boolean,
  measure: () => void,
): void {
  useLayoutEffect(() => {
    if (footHeight(scroller.current) !== foot) measure();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; foot, measure, scroller read as they stand then
  }, [showTotals]);
}

/** Pan-scrolling with a held button and the sideways wheel, by the key map in use; the mark shown while panning. */
export function usePanMotion(
  scroller: RefObject<HTMLDivElement | null>,
  keymap: (() => KeyMap) | undefined,
): { x: number; y: number } | null {
  const keymapRef = useRef(keymap ?? defaultMap);
  keymapRef.current = keymap ?? defaultMap;
  const [panMark, setPanMark] = useState<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const el = scroller.current;
    return el ? installMotion(el, () => keymapRef.current(), setPanMark) : undefined;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; scroller read as they stand then
  }, []);
  return panMark;
}
