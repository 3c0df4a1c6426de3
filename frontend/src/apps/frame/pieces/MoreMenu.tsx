// The "More" button of a record page: everything else that can be done with the record, in one list.
import { useEffect, useRef, useState } from "react";
import { Icon } from "../../../ui/icons";
import "./pieces.css";

export interface MoreItem {
  label: string;
  hint?: string;
  disabled?: boolean;
  onPick: () => void;
}

export function MoreMenu({ items, label = "More" }: { items: MoreItem[]; label?: string }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        setOpen(false);
      }
    };
    document.addEventListener("mousedown", down, true);
    document.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", down, true);
      document.removeEventListener("keydown", key, true);
    };
  }, [open]);
  if (items.length === 0) return null;
  return (
    <div className="more" ref={box}>
      <button
        type="button"
        className="btn"
        title="Everything else you can do with this"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {label} <Icon name="chevron" size={12} />
      </button>
      {open && (
        <div className="more-list" role="menu">
          {items.map((it, i) => (
            <button
              key={i}
              type="button"
              role="menuitem"
              disabled={it.disabled}
              onClick={() => {
                setOpen(false);
                it.onPick();
              }}
            >
              {it.label}
              {it.hint && <small>{it.hint}</small>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
