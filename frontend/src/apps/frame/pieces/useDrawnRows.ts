// How many rows of a long list of uneven rows to draw: a screenful first, more as its end scrolls into view.
import { type RefCallback, useCallback, useEffect, useRef, useState } from "react";

/** Rows drawn at first and added each time the end of the drawn rows comes into view. */
export const SCREENFUL = 60;

export interface DrawnRows {
  /** Draw rows [0, drawn). */
  drawn: number;
  /** Put on an element just after the drawn rows (only while some are left undrawn). */
  end: RefCallback<HTMLElement>;
}

/**
 * Drawing every row at once costs far more than reading them. Rows are only ever added while the
 * list stays the same, so what the user scrolled past never vanishes; `keep` (a row the keys moved
 * to) is always drawn, and a new `list` starts again from one screenful (`screenful` rows, the caller's measure).
 */
export function useDrawnRows(count: number, keep: number, list: unknown, screenful = SCREENFUL): DrawnRows {
  const [st, setSt] = useState({ list, n: screenful });
  const n = st.list === list ? st.n : screenful;
  const want = keep >= n ? keep + screenful : n;
  useEffect(() => {
    if (st.list !== list || want !== st.n) setSt({ list, n: want });
  }, [list, want, st]);
  const listRef = useRef(list);
  listRef.current = list;
  // A new callback for each n, so the end is observed afresh and is seen again if still on screen.
  const end = useCallback(
    (el: HTMLElement | null) => {
      if (!el || typeof IntersectionObserver === "undefined") return;
      const io = new IntersectionObserver((seen) => {
        if (!seen.some((e) => e.isIntersecting)) return;
        io.disconnect();
        const l = listRef.current;
        setSt((s) => ({ list: l, n: (s.list === l ? s.n : screenful) + screenful }));
      });
      io.observe(el);
      return () => io.disconnect();
    },
    [want, screenful], // eslint-disable-line react-hooks/exhaustive-deps -- want is listed so the callback is made anew when it changes
  );
  return { drawn: Math.min(count, want), end };
}
