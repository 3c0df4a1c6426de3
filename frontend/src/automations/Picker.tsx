// A sentence word that opens a short list above or below it, whichever has more room.
import { useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";

export interface Choice {
  label: string;
  hint?: string;
  pick: () => void;
}

export function Picker(p: {
  text: string;
  choices: Choice[];
  title?: string;
  foot?: ReactNode;
  className?: string;
}): ReactElement {
  const [open, setOpen] = useState<null | { up: boolean; room: number }>(null);
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const shut = () => setOpen(null);
    const key = (e: KeyboardEvent) => e.key === "Escape" && shut();
    const down = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) shut();
    };
    window.addEventListener("keydown", key);
    window.addEventListener("mousedown", down);
    window.addEventListener("resize", shut);
    window.addEventListener("scroll", shut, true);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("mousedown", down);
      window.removeEventListener("resize", shut);
      window.removeEventListener("scroll", shut, true);
    };
  }, [open]);
  const toggle = () => {
    if (open) return setOpen(null);
    const r = ref.current?.getBoundingClientRect();
    const below = r ? window.innerHeight - r.bottom : 300;
    const above = r ? r.top : 0;
    setOpen({ up: above > below, room: Math.max(150, Math.max(above, below) - 16) });
  };
  return (
    <span className={`auto-picker ${p.className ?? ""}`} ref={ref}>
      <button type="button" className="auto-word" title={p.title} onClick={toggle}>
        {p.text}
      </button>
      {open && (
        <span className={`auto-list ${open.up ? "up" : "down"}`} style={{ maxHeight: open.room }} role="listbox">
          {p.choices.map((c, i) => (
            <button
              type="button"
              key={i}
              role="option"
              onClick={() => {
                c.pick();
                setOpen(null);
              }}
            >
              {c.label}
              {c.hint && <small> {c.hint}</small>}
            </button>
          ))}
          {p.foot}
        </span>
      )}
    </span>
  );
}
