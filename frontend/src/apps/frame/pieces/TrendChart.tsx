// A small bar-and-line chart of figures over time, as wide as its container, with the pointed column's figures under it.
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { labelEvery, valueScale } from "./scale";
import "./pieces.css";

export interface TrendPoint {
  label: string;
  bars: number[];
  line: number | null;
}
export interface TrendSeries {
  label: string;
  color: string;
}

interface Props {
  points: TrendPoint[];
  bars: TrendSeries[];
  line?: TrendSeries;
  format: (v: number) => string;
  height?: number;
  caption?: string;
}

const PAD = { top: 10, right: 6, bottom: 18, left: 52 };

export function TrendChart({ points, bars, line, format, height = 156, caption }: Props) {
  const box = useRef<HTMLDivElement>(null);
  // Where the page can say how wide the chart is, it is drawn once, at that width; until then only its box.
  const [measured, setWidth] = useState<number | null>(() => (typeof ResizeObserver === "undefined" ? 480 : null));
  const width = measured ?? 480;
  const [at, setAt] = useState<number | null>(null);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    if (typeof ResizeObserver === "undefined") {
      if (el.clientWidth > 0) setWidth(el.clientWidth);
      return;
    }
    // Measured when the page is laid out anyway, and redrawn before that frame is painted: reading the width
    // here would lay the whole page out once more on every mount.
    const ro = new ResizeObserver(() => {
      const w = el.clientWidth;
      if (w > 0) flushSync(() => setWidth(w));
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const values = points.flatMap((p) => [...p.bars, ...(p.line === null ? [] : [p.line])]);
  const sc = valueScale(values);
  const plotW = Math.max(1, width - PAD.left - PAD.right);
  const plotH = Math.max(1, height - PAD.top - PAD.bottom);
  const y = (v: number) => PAD.top + ((sc.hi - v) / (sc.hi - sc.lo)) * plotH;
  const slot = points.length > 0 ? plotW / points.length : plotW;
  const groupW = Math.min(slot * 0.62, 26 * Math.max(1, bars.length));
  const barW = Math.max(1, groupW / Math.max(1, bars.length) - 2);
  const every = labelEvery(
    points.map((p) => p.label),
    slot,
  );
  const cx = (i: number) => PAD.left + slot * i + slot / 2;

  // The line breaks where a point has no value.
  const runs: string[] = [];
  let run: string[] = [];
  points.forEach((p, i) => {
    if (p.line === null) {
      if (run.length > 1) runs.push(run.join(" "));
      run = [];
    } else run.push(`${cx(i).toFixed(1)},${y(p.line).toFixed(1)}`);
  });
  if (run.length > 1) runs.push(run.join(" "));

  const shown = at === null ? null : points[at];
  return (
    <figure className="trend" ref={box}>
      <svg width={width} height={height} role="img" aria-label={caption ?? "Trend"} onMouseLeave={() => setAt(null)}>
        {measured !== null && (
          <>
            {sc.ticks.map((t) => (
              <g key={t} className={t === 0 ? "trend-zero" : "trend-grid"}>
                <line x1={PAD.left} x2={width - PAD.right} y1={y(t)} y2={y(t)} />
                <text x={PAD.left - 6} y={y(t) + 4} textAnchor="end">
                  {format(t)}
                </text>
              </g>
            ))}
            {points.map((p, i) => {
              const x0 = cx(i) - groupW / 2;
              return (
                <g key={i} className={`trend-slot${at === i ? " is-at" : ""}`} onMouseEnter={() => setAt(i)}>
                  <rect
                    className="trend-hit"
                    x={PAD.left + slot * i}
                    y={PAD.top}
                    width={slot}
                    height={plotH}
                    fill="transparent"
                  />
                  {p.bars.map((v, b) => {
                    const top = Math.min(y(v), y(0));
                    const h = v === 0 ? 0 : Math.max(1, Math.abs(y(v) - y(0)));
                    return (
                      <rect
                        key={b}
                        className="trend-bar"
                        x={x0 + b * (groupW / Math.max(1, bars.length)) + 1}
                        y={v < 0 ? y(0) : top}
                        width={barW}
                        height={h}
                        fill={bars[b]?.color ?? "#888"}
                      />
                    );
                  })}
                  {(points.length - 1 - i) % every === 0 && (
                    <text className="trend-x" x={cx(i)} y={height - 4} textAnchor="middle">
                      {p.label}
                    </text>
                  )}
                </g>
              );
            })}
            {line &&
              runs.map((pts, i) => (
                <polyline key={i} className="trend-line" points={pts} fill="none" stroke={line.color} />
              ))}
            {line &&
              points.map((p, i) =>
                p.line === null ? null : (
                  <circle
                    key={i}
                    className="trend-dot"
                    cx={cx(i)}
                    cy={y(p.line)}
                    r={at === i ? 4 : 2.6}
                    fill={line.color}
                  />
                ),
              )}
          </>
        )}
      </svg>
      <div className="trend-read" aria-live="polite">
        {shown ? (
          <>
            <b>{shown.label}</b>
            {bars.map((s, b) => (
              <span key={b}>
                {" "}
                {s.label}: {format(shown.bars[b] ?? 0)}
              </span>
            ))}
            {line && shown.line !== null && (
              <span>
                {" "}
                {line.label}: {format(shown.line)}
              </span>
            )}
          </>
        ) : (
          "Point at a column for its figures."
        )}
      </div>
      <div className="trend-legend">
        {[...bars, ...(line ? [line] : [])].map((s, i) => (
          <span key={i}>
            <i style={{ background: s.color }} />
            {s.label}
          </span>
        ))}
      </div>
      {caption && <figcaption>{caption}</figcaption>}
    </figure>
  );
}
