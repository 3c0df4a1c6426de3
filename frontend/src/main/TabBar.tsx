// The tabs of the tables this window shows, with the search's match count on each.
import type { ReactElement } from "react";
import { fmt } from "./search";
import type { DatasetInfo } from "./types";

interface Props {
  visible: DatasetInfo[];
  closed: DatasetInfo[];
  active: string | null;
  activate: (id: string) => void;
  searchText: string;
  counts: Record<string, number>;
}

export function TabBar({ visible, closed, active, activate, searchText, counts }: Props): ReactElement | null {
  if (visible.length === 0 && closed.length === 0) return null;
  return (
    <div className="tabs" role="tablist" data-tour="tabs">
      {visible.map((t) => (
        <button key={t.id} role="tab" className={`tab${t.id === active ? " active" : ""}`} aria-selected={t.id === active} onClick={() => activate(t.id)}>
          {t.name}
          {searchText.trim() !== "" && counts[t.id] !== undefined && <span className="count">{fmt(counts[t.id]!)}</span>}
        </button>
      ))}
    </div>
  );
}
