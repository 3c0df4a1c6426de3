// The app sidebar: back to the tables, one block per app with its navigation groups, and the squeeze switch.
import type { CSSProperties, ReactElement } from "react";
import { Icon } from "../../ui/icons";
import "./frame.css";
import { navMark, type AppEntry } from "./catalogue";
import type { Plugins } from "./usePlugins";

interface Props {
  entries: readonly AppEntry[];
  p: Plugins;
  /** The colour of each app's tab group, where it has one. */
  colors: Record<string, string>;
}

export function Sidebar({ entries, p, colors }: Props): ReactElement {
  return (
    <nav className={`side${p.narrow ? " narrow" : ""}`} aria-label="Go to">
      <button
        type="button"
        className={`side-tables${p.open ? "" : " on"}`}
        data-tour="side-tables"
        title="Your tables — the grid is still the right tool for bulk edits"
        onClick={p.close}
      >
        <Icon name="table" />
        <span>Tables</span>
      </button>
      {entries.map((e) => {
        const here = p.open === e.id;
        const shut = !p.unfolded.has(e.id);
        const style = colors[e.id] ? ({ "--plugin": colors[e.id] } as CSSProperties) : undefined;
        return (
          <div key={e.id} className={`side-app${here ? " here" : ""}`} style={style}>
            <button
              type="button"
              className="side-head"
              title={e.blurb}
              aria-expanded={!shut}
              onClick={() => (here ? p.fold(e.id) : p.openPlugin(e.id, ""))}
            >
              <Icon name={e.icon} />
              <span>{e.name}</span>
              <span className="fold" aria-hidden="true">{shut ? "▸" : "▾"}</span>
            </button>
            {!shut &&
              e.nav.map((g, i) => (
                <div key={i} className="side-group" data-tour={navMark(e.id, g, i)}>
                  {g.label && <small className="side-caption">{g.label}</small>}
                  {g.items.map((it) => (
                    <button
                      type="button"
                      key={it.id}
                      className={here && (p.screen === it.id || p.screen.startsWith(`${it.id}/`)) ? "on" : undefined}
                      onClick={() => p.openPlugin(e.id, it.id)}
                    >
                      {it.label}
                    </button>
                  ))}
                </div>
              ))}
          </div>
        );
      })}
      <div className="side-spacer" />
      <button type="button" className="side-squeeze" title={p.narrow ? "Open the sidebar" : "Squeeze the sidebar to icons"} onClick={() => p.setNarrow(!p.narrow)}>
        {p.narrow ? "»" : "«"} <span>Squeeze</span>
      </button>
    </nav>
  );
}
