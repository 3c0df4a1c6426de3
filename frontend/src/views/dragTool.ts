// The drag tool the column list, the board and the calendar share: press, 6 px to start, a label at the pointer, drop on a key.
import { type MouseEvent as ReactMouseEvent, useEffect, useRef, useState } from "react";

export const DRAG_START_PX = 6;
export const LABEL_DX = 12;
export const LABEL_DY = 10;

/** Presses on these inside an item are theirs, not the start of a drag. */
const OWN_PRESS = "button, input, select, textarea, a";

export interface DragShown {
  label: string;
  x: number;
  y: number;
  over: string | null;
}

/** The element's drop key: the nearest `data-drop` at or above it. */
export function dropKeyAt(el: EventTarget | null): string | null {
  const e = el instanceof Element ? el.closest("[data-drop]") : null;
  return e ? (e.getAttribute("data-drop") ?? null) : null;
}

/** The gesture itself, free of React and the document, so its rules can be tested alone. */
export class DragTool<T> {
  private press: { item: T; label: string; x: number; y: number } | null = null;
  private on = false;
  private swallow = false;
  enabled = true;

  constructor(
    private readonly drop: (item: T, target: string) => void,
    private readonly show: (s: DragShown | null) => void,
  ) {}

  /** A left press on an item; false when it isn't the start of a drag. */
  down(
    item: T,
    label: string,
    x: number,
    y: number,
    button: number,
    target: EventTarget | null,
    item_el?: Element | null,
  ): boolean {
    if (!this.enabled || button !== 0) return false;
    if (target instanceof Element) {
      const own = target.closest(OWN_PRESS);
      if (own && (!item_el || item_el.contains(own)) && own !== item_el) return false;
    }
    this.press = { item, label, x, y };
    this.on = false;
    return true;
  }

  move(x: number, y: number, under: EventTarget | null): void {
    const p = this.press;
    if (!p) return;
    if (!this.on && Math.hypot(x - p.x, y - p.y) < DRAG_START_PX) return;
    this.on = true;
    this.show({ label: p.label, x: x + LABEL_DX, y: y + LABEL_DY, over: dropKeyAt(under) });
  }

  up(under: EventTarget | null): void {
    const p = this.press;
    const was = this.on;
    this.press = null;
    this.on = false;
    if (!p || !was) return;
    this.show(null);
    // The click that ends a drag must not open the item.
    this.swallow = true;
    const key = dropKeyAt(under);
    if (key !== null) this.drop(p.item, key);
  }

  /** Any new press ends a swallow no click came for. */
  fresh(): void {
    this.swallow = false;
  }

  cancel(): void {
    if (this.on) this.show(null);
    this.press = null;
    this.on = false;
  }

  /** True once for the click that follows a drag. */
  takeClick(): boolean {
    const s = this.swallow;
    this.swallow = false;
    return s;
  }

  get dragging(): boolean {
    return this.on;
  }
}

/** The tool with its document listeners: returns the item press handler and what to draw. */
export function useDragTool<T>(onDrop: (item: T, target: string) => void, enabled: boolean) {
  const dropRef = useRef(onDrop);
  dropRef.current = onDrop;
  const [shown, setShown] = useState<DragShown | null>(null);
  const toolRef = useRef<DragTool<T> | null>(null);
  if (!toolRef.current) toolRef.current = new DragTool<T>((item, key) => dropRef.current(item, key), setShown);
  const tool = toolRef.current;
  tool.enabled = enabled;

  useEffect(() => {
    const move = (e: MouseEvent) => tool.move(e.clientX, e.clientY, e.target);
    const up = (e: MouseEvent) => tool.up(e.target);
    const key = (e: KeyboardEvent) => e.key === "Escape" && tool.cancel();
    const down = () => tool.fresh();
    const click = (e: MouseEvent) => {
      if (tool.takeClick()) {
        e.stopPropagation();
        e.preventDefault();
      }
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    document.addEventListener("keydown", key);
    document.addEventListener("click", click, true);
    document.addEventListener("mousedown", down, true);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      document.removeEventListener("keydown", key);
      document.removeEventListener("click", click, true);
      document.removeEventListener("mousedown", down, true);
    };
  }, [tool]);

  const press = (item: T, label: string) => (e: ReactMouseEvent) => {
    if (!tool.down(item, label, e.clientX, e.clientY, e.button, e.target, e.currentTarget as Element)) return;
    // No text selection while dragging; a press still takes the keys from a field, as any click would.
    e.preventDefault();
    const active = document.activeElement;
    if (active instanceof HTMLElement && active.matches("input, textarea, select")) active.blur();
  };
  return { press, shown, tool };
}
