// The search field: counts matches in every open table and looks in the other workspaces.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { countOnce } from "../grid/countOnce";
import { type TypedText, useTyped } from "./useSearch";
import { resultGroups, summary, fmt } from "./search";
import { asList, type WorkspaceHit } from "../base/types";
import type { DatasetInfo } from "../base/table";

export const COUNT_DELAY_MS = 200;
export const OTHERS_DELAY_MS = 350;

interface Props {
  /** The text as typed: only this field is drawn again on each key. */
  typed: TypedText;
  /** The text once typing paused, as the grid takes it: counted then, after the grid has asked for its rows. */
  settled?: string;
  setText: (t: string) => void;
  tables: DatasetInfo[];
  counts: Record<string, number>;
  setCounts: (c: Record<string, number>) => void;
  thisName: string | null;
  wsGen: string;
  open: (ws: string | null, dsid: string) => void;
  /** The top bar is compact: the short placeholder. */
  compact?: boolean;
}

export function Search(p: Props): ReactElement {
  const [hits, setHits] = useState<WorkspaceHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [hidden, setHidden] = useState(true);
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const [hi, setHi] = useState(-1);
  const box = useRef<HTMLInputElement>(null);
  const text = useTyped(p.typed);
  const q = text.trim();
  const tableIds = p.tables.map((t) => t.id).join(",");

  // Counting waits for a pause in the typing. A count for an older text still running is stopped by the native
  // side when the newer one arrives, so the newest goes at once; an answer for a text no longer shown is dropped.
  // With the settled text it goes just after the grid's reads of the same moment, and joins the grid's count.
  const countText = p.settled ?? text;
  useEffect(() => {
    if (countText.trim() === "") {
      p.setCounts({});
      return;
    }
    let live = true;
    const counted = countText;
    const tables = p.tables;
    const run = () =>
      void Promise.all(
        tables.map((tb) =>
          countOnce(api, { id: tb.id, filter: counted }).then(
            (n: unknown) => [tb.id, typeof n === "number" ? n : 0] as const,
            () => [tb.id, 0] as const,
          ),
        ),
      ).then((pairs) => live && p.setCounts(Object.fromEntries(pairs)));
    const t = setTimeout(run, p.settled === undefined ? COUNT_DELAY_MS : 0);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [countText, tableIds]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p is read as it stands then

  useEffect(() => {
    if (q === "") {
      setHits([]);
      setSearching(false);
      return;
    }
    let live = true;
    setSearching(true);
    const t = setTimeout(() => {
      api.searchOtherWorkspaces(text).then(
        (v: unknown) => live && (setHits(asList<WorkspaceHit>(v)), setSearching(false)),
        () => live && (setHits([]), setSearching(false)),
      );
    }, OTHERS_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [text, p.wsGen]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: q is read as it stands then

  const groups = resultGroups(p.thisName, p.tables, p.counts, hits);
  const rows = groups.flatMap((g) => (folded.has(g.key) ? [] : g.rows.map((r) => ({ g, r }))));
  const go = (i: number) => {
    const x = rows[i];
    if (!x) return;
    setHidden(true);
    p.open(x.g.wsId, x.r.dsid);
  };
  const fold = (key: string) =>
    setFolded((f) => {
      const n = new Set(f);
      if (n.has(key)) n.delete(key);
      else n.add(key);
      return n;
    });
  const rect = box.current?.getBoundingClientRect();
  const none = p.tables.length === 0;
  let at = -1;

  return (
    <div className="search" data-tour="search">
      <input
        ref={box}
        className="search-box"
        placeholder={none || p.compact ? "Search…" : "Search all tables…"}
        disabled={none}
        value={text}
        onFocus={() => setHidden(false)}
        onClick={() => setHidden(false)}
        onChange={(e) => {
          p.setText(e.target.value);
          setHidden(false);
          setHi(-1);
        }}
        onKeyDown={(e) => {
          if (hidden || q === "") return;
          if (e.key === "ArrowDown") (e.preventDefault(), setHi((h) => Math.min(rows.length - 1, h + 1)));
          else if (e.key === "ArrowUp") (e.preventDefault(), setHi((h) => Math.max(0, h - 1)));
          else if (e.key === "Enter") go(hi);
          else if (e.key === "Escape") setHidden(true);
        }}
      />
      {text === "" && <span className="hint">Ctrl F</span>}
      {text !== "" && (
        <button className="clear" onClick={() => p.setText("")}>
          ✕
        </button>
      )}
      {!hidden && q !== "" && (
        <div className="results" style={{ left: rect?.left ?? 0, top: (rect?.bottom ?? 40) + 6 }} role="listbox">
          <div className="sum">
            <span>{summary(text, groups, searching)}</span>
            <button className="link" title="Close the list and keep the search (Esc)" onClick={() => setHidden(true)}>
              Hide
            </button>
          </div>
          {groups.map((g) => (
            <div key={g.key}>
              <button
                className="ws"
                title={folded.has(g.key) ? `Show ${g.title}'s tables` : `Fold ${g.title} away`}
                onClick={() => fold(g.key)}
              >
                <span>
                  {g.title}
                  {g.here && <span className="tag">this workspace</span>}
                </span>
                <span>{fmt(g.total)}</span>
              </button>
              {!folded.has(g.key) &&
                g.rows.map((r) => {
                  const i = ++at;
                  return (
                    <button
                      key={r.dsid}
                      ref={(el) => {
                        if (el && i === hi) el.scrollIntoView?.({ block: "nearest" });
                      }}
                      className={`hit${i === hi ? " is-hi" : ""}`}
                      title={g.here ? `Open “${r.name}”` : `Open “${r.name}” in ${g.title}`}
                      onClick={() => go(i)}
                    >
                      <span>{r.name}</span>
                      <span>{fmt(r.hits)}</span>
                    </button>
                  );
                })}
            </div>
          ))}
          <div className="foot">↑↓ move · Enter opens the table · Esc hides</div>
        </div>
      )}
    </div>
  );
}
