// A dialog's own keys: Escape closes it, Tab keeps to it. Heard before the grid's keys, which would take Escape.
import { useEffect, useRef, type RefObject } from "react";
import { isTab } from "./keys";

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** A list, menu or picker open inside the dialog: Escape is its to close first. */
const OPEN_INSIDE = '[role="listbox"], [role="menu"], .link-picker, .q-pick-list';

/** The elements Tab visits inside a box, in order. */
export function focusables(box: HTMLElement): HTMLElement[] {
  const all = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
  // What isn't drawn can't take the focus; a page without layout (no box has any) draws everything.
  if (box.getClientRects().length === 0) return all;
  return all.filter((el) => el.getClientRects().length > 0 || el === document.activeElement);
}

/** Where Tab (or Shift+Tab) goes from the focused element, round the box's own elements; null when it has none. */
export function nextInside(list: readonly HTMLElement[], at: Element | null, back: boolean): HTMLElement | null {
  const n = list.length;
  if (!n) return null;
  const i = at ? list.indexOf(at as HTMLElement) : -1;
  if (i < 0) return back ? list[n - 1]! : list[0]!;
  return list[(i + (back ? n - 1 : 1)) % n]!;
}

/** Escape calls `close` (unless something open inside the dialog has it); Tab and Shift+Tab stay in the dialog.
 *  The focus moves in when it opens, and goes back where it was when it closes. */
export function useModalKeys(box: RefObject<HTMLElement | null>, close: () => void, on = true): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!on) return;
    const before = document.activeElement as HTMLElement | null;
    const el = box.current;
    if (el && !el.contains(document.activeElement)) (focusables(el)[0] ?? el).focus();
    const onKey = (e: KeyboardEvent) => {
      const b = box.current;
      if (!b || e.defaultPrevented) return;
      if (e.key === "Escape") {
        if (b.querySelector(OPEN_INSIDE)) return;
        e.stopPropagation();
        e.preventDefault();
        closeRef.current();
      } else if (isTab(e) && !e.ctrlKey && !e.altKey && !e.metaKey) {
        // The dialog walks its own ring: the page's order would lead out of it past anything it misses.
        const inside = b.contains(document.activeElement);
        const to = nextInside(focusables(b), inside ? document.activeElement : null, e.shiftKey);
        e.stopPropagation();
        e.preventDefault();
        (to ?? b).focus();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      // eslint-disable-next-line react-hooks/exhaustive-deps -- the box as it is at close: focus goes back only once it is gone
      if (before && before.isConnected && !box.current?.isConnected) before.focus();
    };
  }, [on]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: box is read as it stands then
}
