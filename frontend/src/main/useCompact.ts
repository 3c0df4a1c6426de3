// Whether a bar is compact: labels hidden while its content at full size is wider than the bar.
import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

/** The next state from a measurement. `contentW` is what the content takes now (only
 *  a full-size measurement counts), `fullW` the width remembered at full size. */
export function nextCompact(
  compact: boolean,
  barW: number,
  contentW: number,
  fullW: number,
): { compact: boolean; fullW: number } {
  if (!compact) return contentW > barW + 1 ? { compact: true, fullW: contentW } : { compact: false, fullW: contentW };
  return fullW > barW + 1 ? { compact: true, fullW } : { compact: false, fullW };
}

/** The width the bar's children take side by side, with the gaps and padding; a spacer ("grow") counts nothing. */
export function contentWidth(bar: HTMLElement): number {
  const cs = getComputedStyle(bar);
  const gap = parseFloat(cs.columnGap) || 0;
  const pad = (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0);
  const kids = [...bar.children].filter(
    (k) =>
      k instanceof HTMLElement && getComputedStyle(k).position !== "fixed" && getComputedStyle(k).display !== "none",
  ) as HTMLElement[];
  let w = pad + gap * Math.max(0, kids.length - 1);
  for (const k of kids) if (!k.classList.contains("grow")) w += k.getBoundingClientRect().width;
  return Math.ceil(w);
}

/**
 * Measures the bar when it is first drawn, on resize of the window, and when the bar or one of its children
 * changes size (a child drawn later included). Never after a render as such: that would lay the whole
 * window out again in every commit of the main screen, whatever changed.
 */
export function useCompact(bar: RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(false);
  const state = useRef({ compact: false, fullW: 0 });
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const measure = (now: (f: () => void) => void) => {
      const s = state.current;
      const next = nextCompact(s.compact, el.clientWidth, s.compact ? s.fullW : contentWidth(el), s.fullW);
      state.current = next;
      if (next.compact !== s.compact) now(() => setCompact(next.compact));
    };
    measure((f) => f());
    // Observed sizes are reported once the page is laid out; the answer is drawn before that frame is painted.
    const later = () => measure(flushSync);
    window.addEventListener("resize", later);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    // A child drawn later is reported when observed; one taken away leaves the content narrower, which never
    // makes the bar compact.
    const mo =
      typeof MutationObserver === "undefined" || !ro
        ? null
        : new MutationObserver((ms) => {
            for (const m of ms) for (const k of m.addedNodes) if (k instanceof Element) ro.observe(k);
          });
    if (ro) {
      ro.observe(el);
      for (const k of el.children) ro.observe(k);
      mo?.observe(el, { childList: true });
    }
    return () => {
      window.removeEventListener("resize", later);
      ro?.disconnect();
      mo?.disconnect();
    };
  }, [bar]);
  return compact;
}
