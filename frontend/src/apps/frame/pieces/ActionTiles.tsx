// A row of big buttons for what a record page is most often opened to do.
import type { ReactNode } from "react";
import "./pieces.css";

export interface ActionTile {
  icon: ReactNode;
  label: string;
  title?: string;
  onGo: () => void;
}

export function ActionTiles({ items, heading = "What do you want to do?" }: { items: ActionTile[]; heading?: string }) {
  if (items.length === 0) return null;
  return (
    <section className="tiles">
      <h3>{heading}</h3>
      <div className="tiles-row">
        {items.map((t, i) => (
          <button key={i} type="button" className="tile" title={t.title} onClick={t.onGo}>
            <span className="tile-icon">{t.icon}</span>
            <span>{t.label}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
