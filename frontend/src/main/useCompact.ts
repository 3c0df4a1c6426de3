// Whether a bar is compact: labels hidden while its content at full size is wider than the bar.
import { type RefObject, useLayoutEffect, useRef, useState } from "react";

/** The next state from a measurement. `contentW` is what the content takes now (only
 *  a full-size measurement counts), `fullW` the width remembered at full size. */
export function nextCompact(compact: boolean, barW: number, contentW: number, fullW: number): { compact: boolean; fullW: number } {
  if (!compact) return contentW > barW + 1 ? { compact: true, fullW: contentW } : { compact: false, fullW: contentW };
  return fullW > barW + 1 ? { compact: true, fullW } : { compact: false, fullW };
}

/** The width the bar's children take side by side, with the gaps and padding; a spacer ("grow") counts nothing. */
export function contentWidth(bar: HTMLElement): number {
  const cs = getComputedStyle(bar);
  const gap = parseFloat(cs.columnGap) || 0;
  const pad = (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0);
  const kids = [...bar.children].filter((k) => k instanceof HTMLElement && getComputedStyle(k).position !== "fixed" && getComputedStyle(k).display !== "none") as HTMLElement[];
  let w = pad + gap * Math.max(0, kids.length - 1);
  for (const k of kids) if (!k.classList.contains("grow")) w += k.getBoundingClientRect().width;
  return Math.ceil(w);
}

/** Measures the bar after every render, on resize of the window and of the bar or its children. */
export function useCompact(bar: RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(false);
  const state = useRef({ compact: false, fullW: 0 });
  const measure = useRef(() => {});
  measure.current = () => {
    const el = bar.current;
    if (!el) return;
    const s = state.current;
    const next = nextCompact(s.compact, el.clientWidth, s.compact ? s.fullW : contentWidth(el), s.fullW);
    state.current = next;
    if (next.compact !== s.compact) setCompact(next.compact);
  };
  useLayoutEffect(() => measure.current());
  useLayoutEffect(() => {
    const el = bar.current;
    const on = () => measure.current();
    window.addEventListener("resize", on);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(on);
    if (el && ro) {
      ro.observe(el);
      for (const k of el.children) ro.observe(k);
    }
    return () => {
      window.removeEventListener("resize", on);
      ro?.disconnect();
    };
  });
  return compact;
}
