// The plain text editor of a cell: Enter saves and moves down, Tab saves and moves right, Alt+Enter breaks the line, Escape cancels.
import { type ReactElement, useLayoutEffect, useRef, useState } from "react";
import { ROWNUM_W } from "./columns";

/** The editor grows with its lines up to this height, then scrolls inside. */
const MAX_H = 180;

/** Scrolls the grid so that the cell holding the editor is wholly in view: clear of the
 *  row numbers and frozen columns on the left, the header above and the totals below. */
function revealCell(cell: HTMLElement): void {
  const view = cell.closest<HTMLElement>(".grid-view");
  if (!view) return;
  const v = view.getBoundingClientRect();
  const r = cell.getBoundingClientRect();
  const head = view.querySelector<HTMLElement>(":scope > .g-header")?.offsetHeight ?? 0;
  const foot = view.querySelector<HTMLElement>(":scope > .g-totals")?.offsetHeight ?? 0;
  if (!cell.classList.contains("frz")) {
    let leftEdge = v.left + ROWNUM_W;
    for (const f of view.querySelectorAll<HTMLElement>(":scope > .g-header > .frz"))
      leftEdge = Math.max(leftEdge, f.getBoundingClientRect().right);
    const rightEdge = v.left + view.clientWidth;
    if (r.right > rightEdge) view.scrollLeft += Math.min(r.right - rightEdge, r.left - leftEdge);
    else if (r.left < leftEdge) view.scrollLeft -= leftEdge - r.left;
  }
  const top = v.top + head;
  const bottom = v.top + view.clientHeight - foot;
  if (r.bottom > bottom) view.scrollTop += r.bottom - bottom;
  else if (r.top < top) view.scrollTop -= top - r.top;
}

export function CellEditor({
  value,
  done,
}: {
  value: string;
  done: (v: string | null, then?: string) => void;
}): ReactElement {
  const [text, setText] = useState(value);
  const finished = useRef(false);
  const ref = useRef<HTMLTextAreaElement>(null);
  const finish = (v: string | null, then?: string) => {
    if (finished.current) return;
    finished.current = true;
    done(v, then);
  };
  useLayoutEffect(() => {
    const el = ref.current;
    const cell = el?.parentElement;
    if (cell) revealCell(cell);
    // Typing goes on after what is there, a typed-over first character included.
    if (el) el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  // Every line of the value shows: the editor is as tall as its text, within a limit.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "";
    const border = el.offsetHeight - el.clientHeight;
    if (el.scrollHeight > el.clientHeight) el.style.height = `${Math.min(MAX_H, el.scrollHeight + border)}px`;
  }, [text]);
  return (
    <textarea
      ref={ref}
      className="g-editor"
      autoFocus
      rows={1}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onMouseDown={(e) => e.stopPropagation()}
      onBlur={() => finish(text)}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          finish(null);
        } else if (e.key === "Enter" && e.altKey) {
          e.preventDefault();
          const el = e.currentTarget;
          const at = el.selectionStart;
          setText(text.slice(0, at) + "\n" + text.slice(el.selectionEnd));
        } else if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          finish(text, e.ctrlKey || e.metaKey ? undefined : "navDown");
        } else if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
          e.preventDefault();
          finish(text, e.shiftKey ? "navLeft" : "navRight");
        }
      }}
    />
  );
}
