// Pan-scrolling with a held mouse button and the sideways wheel: the grid's own
// listeners for the two bindings the key dispatcher leaves alone.
import type { Binding, KeyMap } from "../shortcuts/keymap";

const PAN_DEAD = 10;
const PAN_RATE = 0.18;

type Mods = Pick<MouseEvent, "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

function sameMods(b: Binding, e: Mods): boolean {
  return b.ctrl === (e.ctrlKey || e.metaKey) && b.alt === e.altKey && b.shift === e.shiftKey;
}

/** How far one frame of panning moves on an axis, for a pointer `d` px from the press. */
export function panStep(d: number): number {
  const beyond = Math.max(0, Math.abs(d) - PAN_DEAD);
  return Math.sign(d) * beyond * PAN_RATE;
}

/** Sideways pixels for a wheel turn: the larger axis, lines of 40 px, pages of the viewport width. */
export function wheelSideways(e: Pick<WheelEvent, "deltaX" | "deltaY" | "deltaMode">, viewportW: number): number {
  const d = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  return e.deltaMode === 1 ? d * 40 : e.deltaMode === 2 ? d * viewportW : d;
}

/** Installs both on the grid's scroller; returns the function that removes them. */
export function installMotion(
  el: HTMLElement,
  keymap: () => KeyMap,
  mark: (at: { x: number; y: number } | null) => void,
): () => void {
  const onWheel = (e: WheelEvent) => {
    const b = keymap()["wheelSideways"];
    if (!b || b.key !== "Wheel" || !sameMods(b, e)) return;
    if (el.scrollWidth <= el.clientWidth) return;
    e.preventDefault();
    el.scrollLeft += wheelSideways(e, el.clientWidth);
  };

  let pan: { button: number; x: number; y: number; px: number; py: number; frame: number } | null = null;
  const stopPan = () => {
    if (!pan) return;
    cancelAnimationFrame(pan.frame);
    pan = null;
    el.style.cursor = "";
    mark(null);
  };
  const frame = () => {
    if (!pan) return;
    el.scrollLeft += panStep(pan.px - pan.x);
    el.scrollTop += panStep(pan.py - pan.y);
    pan.frame = requestAnimationFrame(frame);
  };
  const onDown = (e: MouseEvent) => {
    const b = keymap()["panScroll"];
    if (!b || b.key !== `Mouse${e.button}` || !sameMods(b, e)) return;
    e.preventDefault();
    stopPan();
    pan = { button: e.button, x: e.clientX, y: e.clientY, px: e.clientX, py: e.clientY, frame: 0 };
    el.style.cursor = "move";
    mark({ x: e.clientX, y: e.clientY });
    pan.frame = requestAnimationFrame(frame);
  };
  const onMove = (e: MouseEvent) => {
    if (pan) {
      pan.px = e.clientX;
      pan.py = e.clientY;
    }
  };
  const onUp = (e: MouseEvent) => {
    if (pan && e.button === pan.button) stopPan();
  };
  el.addEventListener("wheel", onWheel, { passive: false });
  el.addEventListener("mousedown", onDown);
  document.addEventListener("mousemove", onMove);
  document.addEventListener("mouseup", onUp);
  return () => {
    stopPan();
    el.removeEventListener("wheel", onWheel);
    el.removeEventListener("mousedown", onDown);
    document.removeEventListener("mousemove", onMove);
    document.removeEventListener("mouseup", onUp);
  };
}
