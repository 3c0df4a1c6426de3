// The Lookup tool ("Look up a list"): a pasted or loaded list of values looked
// up in this table, this workspace or every workspace, with progress and Stop.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText, listen } from "../api/bridge";
import type { DatasetInfo } from "../main/types";
import { countValues, hitSums, resultsText, valuesOf, type BulkLookupResult } from "./valuelist";

type Scope = "all" | "workspace" | "table";

/** What a Workbench tool receives from the main screen, as far as this tool uses it. */
export interface ToolProps {
  table: DatasetInfo | null;
  close: () => void;
  say: (text: string) => void;
  /** The per-table hit sums for the tab badges; an empty map clears them. */
  hitSums?: (sums: Map<string, number>) => void;
  /** Opens a hit: the workspace, the table and the value to find. */
  openHit?: (workspaceId: string, dsid: string, value: string) => void;
}

const STORE = "kelvra.bulklookup";

function stored(): { text: string; contains: boolean; scope: Scope } {
  try {
    const j = JSON.parse(localStorage.getItem(STORE) ?? "{}");
    const scope: Scope = j.scope === "workspace" || j.scope === "table" ? j.scope : "all";
    return { text: typeof j.text === "string" ? j.text : "", contains: j.contains === true, scope };
  } catch {
    return { text: "", contains: false, scope: "all" };
  }
}

export function BulkLookup({ table, close, say, hitSums: setSums, openHit }: ToolProps): ReactElement {
  const first = useRef(stored());
  const [text, setText] = useState(first.current.text);
  const [contains, setContains] = useState(first.current.contains);
  const [scope, setScope] = useState<Scope>(first.current.scope === "table" && !table ? "all" : first.current.scope);
  const [result, setResult] = useState<BulkLookupResult | null>(null);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<{ tables: number; found: number } | null>(null);
  const [secs, setSecs] = useState(0);

  useEffect(() => {
    const t = setTimeout(() => localStorage.setItem(STORE, JSON.stringify({ text, contains, scope })), 400);
    return () => clearTimeout(t);
  }, [text, contains, scope]);

  const values = valuesOf(text);
  const counts = countValues(values);
  const changed = () => {
    setResult(null);
    setSums?.(new Map());
  };

  const run = async () => {
    changed();
    setProgress(null);
    setRunning(true);
    const t0 = Date.now();
    const clock = setInterval(() => setSecs((Date.now() - t0) / 1000), 200);
    const stop = listen("bulk-progress", (p: { tables: number; found: number }) => setProgress(p));
    try {
      const r = (await api.bulkLookup({ values, contains, scope, dsid: scope === "table" ? (table?.id ?? null) : null })) as BulkLookupResult;
      setResult(r);
      setSums?.(hitSums(r));
      if (r.cancelled) say("Search stopped — these are the results so far.");
    } catch (e) {
      say(errorText(e));
    } finally {
      clearInterval(clock);
      stop();
      setRunning(false);
      setProgress(null);
    }
  };

  const place = scope === "all" ? "every workspace" : scope === "workspace" ? "this workspace" : (table?.name ?? "this table");
  const s = (n: number) => (n === 1 ? "" : "s");

  return (
    <aside className="side-panel bulk-lookup" data-panel="bulk">
      <div className="panel-head">
        <h3>Look up a list</h3>
        <button className="close" title="Close" onClick={close}>
          ✕
        </button>
      </div>
      {result ? (
        <div className="bulk-result">
          <p className="bulk-summary">
            {result.found} of {result.total_values} found ·{" "}
            {result.missing > 0 ? `${result.missing} not anywhere in ${place}` : `every one is somewhere in ${place}`}
          </p>
          <div className="bulk-chips">
            {result.results.map((v) => (
              <button
                key={v.value}
                className={v.found ? "chip found" : "chip missing"}
                title={v.found ? `Found ${v.total} time${s(v.total)} — open it` : "Not found anywhere searched"}
                disabled={!v.found}
                onClick={() => {
                  const h = v.hits[0];
                  if (h) openHit?.(h.workspace_id, h.dsid, v.value);
                }}
              >
                {v.value} <span className="n">{v.found ? v.total : "none"}</span>
              </button>
            ))}
          </div>
          <div className="bulk-foot">
            <button title="Change the list" onClick={changed}>
              Edit the list
            </button>
            <button
              onClick={() =>
                navigator.clipboard.writeText(resultsText(result)).then(
                  () => say("Results copied"),
                  () => say("Couldn't copy"),
                )
              }
            >
              Copy results
            </button>
          </div>
        </div>
      ) : (
        <div className="bulk-form">
          <textarea
            value={text}
            placeholder={"One per line — or paste a column\nINV-1042\nann@example.com\n+47 22 33 44 55"}
            onChange={(e) => {
              setText(e.target.value);
              changed();
            }}
          />
          <div className="bulk-count">{counts.line}</div>
          <fieldset>
            <legend>Where</legend>
            {(
              [
                ["all", "Everywhere"],
                ["workspace", "This workspace"],
                ["table", "This table"],
              ] as const
            ).map(([v, label]) => (
              <label key={v}>
                <input
                  type="radio"
                  name="bulk-scope"
                  checked={scope === v}
                  disabled={v === "table" && !table}
                  onChange={() => {
                    setScope(v);
                    changed();
                  }}
                />
                {label}
              </label>
            ))}
          </fieldset>
          <label title="Otherwise the whole cell has to be the value">
            <input
              type="checkbox"
              checked={contains}
              onChange={(e) => {
                setContains(e.target.checked);
                changed();
              }}
            />
            Match inside a cell
          </label>
          <p className="hint">Capitals and spaces at the ends don't matter. Narrowing where to look makes it faster.</p>
        </div>
      )}
      <div className="bulk-run">
        {running ? (
          <>
            <span className="bulk-progress">
              Looking… {progress ? `${progress.tables} tables · ${progress.found} found · ` : ""}
              {secs.toFixed(1)}s
            </span>
            <button onClick={() => void api.bulkCancel()}>Stop</button>
          </>
        ) : result ? null : (
          <button className="primary" disabled={counts.distinct === 0} onClick={() => void run()}>
            {counts.distinct === 0 ? "Paste some values first" : `Look up ${counts.distinct} value${s(counts.distinct)}`}
          </button>
        )}
      </div>
    </aside>
  );
}
