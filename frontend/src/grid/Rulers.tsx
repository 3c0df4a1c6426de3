// The rulers over the grid area: row numbers along the right edge, column numbers
// along the bottom. They never catch the pointer.
import { useLayoutEffect, useState, type ReactElement, type RefObject } from "react";
import { HEADER_FALLBACK, RULER_H, colRuler, rowRuler, type ColRulerIn } from "./rulers";

interface Props extends Omit<ColRulerIn, "viewportW"> {
  scroller: RefObject<HTMLDivElement | null>;
  count: number;
  top: number;
  viewportH: number;
  viewportW: number;
  /** Content height below the header. */
  bodyH: number;
  /** The totals row's height: the rulers stay clear of it. */
  footH: number;
}

export function Rulers(p: Props): ReactElement | null {
  const [headerH, setHeaderH] = useState(HEADER_FALLBACK);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- measures after every render; an unchanged height renders nothing more
  useLayoutEffect(() => {
    const h = p.scroller.current?.querySelector<HTMLElement>(".g-header")?.offsetHeight ?? 0;
    setHeaderH(h > 0 ? h : HEADER_FALLBACK);
  });
  const rows = rowRuler({
    count: p.count,
    top: p.top,
    viewportH: p.viewportH,
    contentH: headerH + p.bodyH,
    headerH,
    footH: p.footH,
  });
  const cols = colRuler(p);
  if (!rows && !cols) return null;
  return (
    <>
      {rows && (
        <div
          className="g-ruler g-ruler-rows"
          style={{ left: p.viewportW - 56, height: p.viewportH }}
          aria-hidden="true"
        >
          {rows.map((m) => (
            <span key={m.label} style={{ top: m.at }}>
              {m.label}
            </span>
          ))}
        </div>
      )}
      {cols && (
        <div
          className="g-ruler g-ruler-cols"
          style={{ top: p.viewportH - p.footH - RULER_H, width: p.viewportW }}
          aria-hidden="true"
        >
          {cols.map((m) => (
            <span key={m.label} style={{ left: m.at }}>
              {m.label}
            </span>
          ))}
        </div>
      )}
    </>
  );
}
