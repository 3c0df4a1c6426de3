// The side panel's width: dragged on its left edge, kept between sensible bounds, remembered.
export const SIDE_KEY = "sidePanelW";
export const MIN_SIDE = 260;

/** Width for a pointer at x in a window of the given width. */
export function clampSide(windowWidth: number, pointerX: number): number {
  const max = Math.min(900, Math.round(windowWidth * 0.8));
  return Math.max(MIN_SIDE, Math.min(max, Math.round(windowWidth - pointerX)));
}

export function setSideWidth(px: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--side-w", `${Math.round(px)}px`);
}

export function storeSideWidth(px: number): void {
  try {
    localStorage.setItem(SIDE_KEY, String(Math.round(px)));
  } catch {
    /* ignored */
  }
}

/** At start: put a stored width back. */
export function restoreSideWidth(root: HTMLElement = document.documentElement): void {
  let t: string | null = null;
  try {
    t = localStorage.getItem(SIDE_KEY);
  } catch {
    return;
  }
  const n = t === null ? NaN : Number.parseInt(t, 10);
  if (Number.isFinite(n) && n > 0) setSideWidth(n, root);
}

/** Starts a drag from the handle; the caller wires it to pointerdown. */
export function startSideDrag(ev: { preventDefault(): void }, root: HTMLElement = document.documentElement): void {
  ev.preventDefault();
  let last = -1;
  document.body.classList.add("col-resizing");
  const move = (e: PointerEvent) => {
    last = clampSide(window.innerWidth, e.clientX);
    setSideWidth(last, root);
  };
  const up = () => {
    document.body.classList.remove("col-resizing");
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    const now = Number.parseInt(getComputedStyle(root).getPropertyValue("--side-w"), 10);
    const w = Number.isFinite(now) ? now : last;
    if (w > 0) storeSideWidth(w);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}
