// Where rows are on screen. Every row is 30 px; only one window of rows around the
// screen is loaded and about the visible rows are drawn. Past the browser's height
// limit the content is scaled down and positions are mapped, not truncated.

export const ROW_H = 30;
/** Rows loaded above and below what is on screen. */
export const LOAD_MARGIN = 120;
/** Rows drawn above and below what is on screen. */
export const DRAW_MARGIN = 20;
export const MAX_HEIGHT = 28_000_000;

export interface Span {
  /** First view position (inclusive). */
  a: number;
  /** End view position (exclusive). */
  b: number;
}

/** 1, or the factor that brings count × 30 px under 28,000,000 px ÷ the pixel ratio. */
export function heightScale(count: number, dpr = 1): number {
  const full = count * ROW_H;
  const max = MAX_HEIGHT / (dpr > 0 ? dpr : 1);
  return full > max ? max / full : 1;
}

/** Rows that fit the viewport; 40 before the first layout. */
export function rowsOnScreen(viewportH: number | null): number {
  return viewportH && viewportH > 0 ? Math.ceil(viewportH / ROW_H) : 40;
}

/**
 * The map between the scroll offset of the (scaled) content and the unscaled top of
 * the rows. Scaling alone would leave the last screens unreachable: the scroll range
 * ends one viewport before the scaled height, which is less than one scaled-down
 * viewport. So the scroll range [0, scaled − h] is mapped onto [0, full − h].
 */
export class Geometry {
  readonly scale: number;
  readonly full: number;
  readonly scaled: number;
  private readonly k: number;

  constructor(
    readonly count: number,
    readonly viewportH: number,
    dpr = 1,
  ) {
    this.scale = heightScale(count, dpr);
    this.full = count * ROW_H;
    this.scaled = this.scale === 1 ? this.full : Math.floor(this.full * this.scale);
    const room = this.scaled - viewportH;
    this.k = this.scale === 1 || room <= 0 ? 1 : (this.full - viewportH) / room;
  }

  /** Unscaled top of the rows for a scroll offset. */
  topFor(scrollTop: number): number {
    return Math.max(0, scrollTop) * this.k;
  }

  /** Scroll offset that puts the unscaled `top` at the top of the viewport. */
  scrollFor(top: number): number {
    return Math.max(0, top) / this.k;
  }

  /** First row on screen. */
  firstRow(top: number): number {
    return Math.floor(top / ROW_H);
  }

  /** The positions to have loaded for a top: the screen and 120 rows either side. */
  needed(top: number): Span {
    const r = this.firstRow(top);
    const n = rowsOnScreen(this.viewportH);
    return { a: Math.max(0, r - LOAD_MARGIN), b: Math.min(this.count, r + n + LOAD_MARGIN) };
  }

  /** The rows to draw: the screen and 20 rows either side. */
  drawn(top: number): Span {
    const a = Math.max(0, Math.floor(top / ROW_H) - DRAW_MARGIN);
    const b = Math.min(this.count, Math.ceil((top + this.viewportH) / ROW_H) + DRAW_MARGIN);
    return { a, b: Math.max(a, b) };
  }

  /** Heights of the empty spacers above and below the drawn rows. */
  spacers(top: number, scrollTop: number, drawn: Span): { above: number; below: number } {
    const h = (drawn.b - drawn.a) * ROW_H;
    const above = Math.max(0, Math.min(Math.round(scrollTop - (top - drawn.a * ROW_H)), this.scaled - h));
    return { above, below: Math.max(0, this.scaled - above - h) };
  }

  /** The top that brings a row into view, moving as little as possible; null when it is in view. */
  revealTop(row: number, top: number): number | null {
    const y = row * ROW_H;
    if (y < top) return y;
    if (y + ROW_H > top + this.viewportH) return y + ROW_H - this.viewportH;
    return null;
  }

  /** The top that centres a row. */
  centreTop(row: number): number {
    return Math.max(0, row * ROW_H - this.viewportH / 2 + ROW_H);
  }
}

/** The page request of a span: offset a, at least one row. */
export function pageArgs(span: Span): { offset: number; limit: number } {
  return { offset: span.a, limit: Math.max(1, span.b - span.a) };
}

/** Whether a loaded window [start, start + len) covers the span. */
export function covers(start: number, len: number, span: Span): boolean {
  return !(start > span.a || start + len < span.b);
}
