// The card that shows one cell's whole value, closed by Escape or a press outside it.
import { type ReactElement, useEffect, useRef } from "react";
import type { PeekAt } from "./types";

export function PeekCard(p: PeekAt & { close: () => void; copy: () => void }): ReactElement {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const key = (e: KeyboardEvent) => e.key === "Escape" && p.close();
    const down = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && p.close();
    document.addEventListener("keydown", key);
    document.addEventListener("mousedown", down);
    return () => {
      document.removeEventListener("keydown", key);
      document.removeEventListener("mousedown", down);
    };
  });
  // Kept at least 8 px inside the window.
  const left = Math.max(8, Math.min(p.x, window.innerWidth - 348));
  const top = Math.max(8, Math.min(p.y, window.innerHeight - 280));
  return (
    <div
      ref={box}
      className="g-peek"
      style={{ position: "fixed", left, top }}
      role="dialog"
      aria-label={p.name || "Cell"}
    >
      <div className="head">
        <b>{p.name || "Cell"}</b>
        <button type="button" onClick={p.close} aria-label="Close">
          ✕
        </button>
      </div>
      <div className="body">{p.value === "" ? "(empty)" : p.value}</div>
      <div className="foot">
        <span className="hint">{[...p.value].length} chars</span>
        <button type="button" onClick={p.copy}>
          Copy
        </button>
      </div>
    </div>
  );
}
