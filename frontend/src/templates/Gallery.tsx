// The templates gallery: chips and a search over the twelve entries, the chosen one's side, and building it.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../api";
import { Icon } from "../ui/icons";
import { localDay } from "../views/calendar";
import { type Built, buildEntry } from "./buildStarter";
import { CATEGORIES, type Category, GALLERY, isStarter } from "./galleryEntries";
import { countLine, filterEntries, sideOf, tablesLine } from "./galleryView";
import "./gallery.css";

interface Props {
  /** Every table name of the workspace, open or closed. */
  taken: string[];
  close: () => void;
  built: (b: Built) => void;
}

export function Gallery({ taken, close, built }: Props): ReactElement {
  const [cat, setCat] = useState<Category | null>(null);
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState("projects");
  const [withRows, setWithRows] = useState(true);
  const [building, setBuilding] = useState(false);
  const shown = useMemo(() => filterEntries(GALLERY, cat, search), [cat, search]);
  const entry = GALLERY.find((e) => e.id === chosen) ?? GALLERY[0]!;
  const side = sideOf(entry);
  useEffect(() => {
    const k = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !building) close();
    };
    document.addEventListener("keydown", k);
    return () => document.removeEventListener("keydown", k);
  }, [building, close]);
  const use = async () => {
    setBuilding(true);
    let b: Built;
    try {
      b = await buildEntry(entry, { taken, withRows, today: localDay(new Date()) }, api);
    } finally {
      setBuilding(false);
    }
    close();
    built(b);
  };
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && !building && close()}>
      <div className="dialog base tmpl-gallery" role="dialog" aria-label="Start from something">
        <header className="tg-head">
          <h3>Start from something</h3>
          <p className="tg-lead">Twelve ways to start a table.</p>
          <p className="muted">
            Every one is ordinary tables underneath — nothing locked, nothing you can't rename or delete. Pick one to
            see exactly what it makes.
          </p>
          <button
            type="button"
            className="tg-close"
            aria-label="Close"
            title="Close"
            disabled={building}
            onClick={close}
          >
            ×
          </button>
        </header>
        <div className="tg-bar">
          <div className="tg-chips" role="group" aria-label="Categories">
            {[null, ...CATEGORIES].map((c) => (
              <button
                key={c ?? "All"}
                type="button"
                className={c === cat ? "on" : undefined}
                aria-pressed={c === cat}
                onClick={() => setCat(c)}
              >
                {c ?? "All"}
              </button>
            ))}
          </div>
          <input
            className="tg-search"
            type="search"
            autoFocus
            placeholder="Search templates — try “hiring”, “stock”, “calendar”"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="tg-body">
          <div className="tg-list">
            <p className="tg-count" role="status">
              {countLine(shown.length, cat, search)}
            </p>
            <div className="tg-cards">
              {shown.map((e) => (
                <button
                  key={e.id}
                  type="button"
                  className={`tg-card${e.id === entry.id ? " on" : ""}`}
                  data-entry={e.id}
                  aria-pressed={e.id === entry.id}
                  onClick={() => setChosen(e.id)}
                >
                  <Icon name={e.icon} size={20} />
                  <b>{e.name}</b>
                  <span className="tg-n">{tablesLine(e)}</span>
                  <span className="tg-blurb">{e.blurb}</span>
                </button>
              ))}
            </div>
          </div>
          <aside className="tg-side" aria-label={entry.name}>
            <div className="tg-what">
              <h4>{entry.name}</h4>
              {side.tables.map((t) => (
                <div className="tg-table" key={t.name}>
                  <b>{t.name}</b>
                  <div className="tg-cols">{t.columns}</div>
                  {t.views && <div className="tg-views">Views: {t.views}</div>}
                </div>
              ))}
              {side.totals && <p className="tg-totals">{side.totals}</p>}
              {side.links && (
                <p className="tg-links">
                  Linked: <span>{side.links}</span>
                </p>
              )}
              {isStarter(entry) && (
                <label className="tg-rows">
                  <input type="checkbox" checked={withRows} onChange={(e) => setWithRows(e.target.checked)} /> Fill it
                  with {entry.rowsNote}, marked as examples so you can clear them in one press.
                </label>
              )}
            </div>
            <div className="foot">
              <button type="button" className="primary" disabled={building} onClick={() => void use()}>
                {building ? "Building…" : `Use ${entry.name}`}
              </button>
            </div>
          </aside>
        </div>
      </div>
    </div>
  );
}
