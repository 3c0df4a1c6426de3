// The plain text editor of a cell: Enter saves, Alt+Enter breaks the line, Escape cancels.
import { type ReactElement, useRef, useState } from "react";

export function CellEditor({ value, done }: { value: string; done: (v: string | null) => void }): ReactElement {
  const [text, setText] = useState(value);
  const finished = useRef(false);
  const finish = (v: string | null) => {
    if (finished.current) return;
    finished.current = true;
    done(v);
  };
  return (
    <textarea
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
          finish(text);
        }
      }}
    />
  );
}
