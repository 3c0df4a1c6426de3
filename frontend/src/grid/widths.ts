// Column widths: stored per table and column for the life of the grid, 170 px when
// none is stored; spare room is shared out so the table fills the viewport.

export const DEFAULT_W = 170;
export const MIN_W = 56;
export const FIT_MAX = 560;

/** The width a double-click fits to: the header name (+40) or the widest loaded text, plus 24. */
export function fitWidth(headerTextW: number, cellTextWs: readonly number[]): number {
  const widest = Math.max(headerTextW + 40, ...cellTextWs);
  return Math.min(FIT_MAX, Math.max(MIN_W, Math.ceil(widest) + 24));
}

/** Dragging the handle: never under 56 px. */
export function dragWidth(start: number, dx: number): number {
  return Math.max(MIN_W, Math.round(start + dx));
}

/** Widths with the spare room shared evenly when the row is narrower than the viewport. */
export function spreadWidths(widths: readonly number[], fixed: number, viewportW: number): number[] {
  const natural = fixed + widths.reduce((a, b) => a + b, 0);
  if (widths.length === 0 || natural >= viewportW) return [...widths];
  const share = (viewportW - natural) / widths.length;
  return widths.map((w) => w + share);
}

let canvas: HTMLCanvasElement | null = null;
/** Text width in a font, by the page's canvas; 7 px a character when there is none. */
export function textWidth(text: string, font: string): number {
  try {
    canvas ??= document.createElement("canvas");
    const ctx = canvas.getContext("2d");
    if (ctx) {
      ctx.font = font;
      return ctx.measureText(text).width;
    }
  } catch {
    /* no canvas */
  }
  return [...text].length * 7;
}
