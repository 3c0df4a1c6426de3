// The Lookup tool ("Look up a list"): a pasted or loaded list of values looked
// up in this table, this workspace or every workspace, with progress and Stop.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { api } from "../../api";
import { SHELL, errorText, listen, shellCall } from "../../api/bridge";
import { copyText, openDialog } from "../../api/shell";
import type { DatasetInfo } from "../../base/table";
import type { LookupOps, ToolProps as WorkbenchToolProps } from "../types";
import {
  columnChoices,
  columnValues,
  countValues,
  groupByTable,
  hitSums,
  parseValueFile,
  resultsCsv,
  resultsText,
  tooManyValues,
  valuesOf,
  type BulkLookupResult,
} from "./valuelist";
import "../../relations/relations.css";

type Scope = "all" | "workspace" | "table";

/** What the panel itself needs; `LookupTool` fills it from the Workbench's props. */
export interface LookupProps extends Partial<LookupOps> {
  table: DatasetInfo | null;
  say: (text: string) => void;
  /** Values handed over by the command box; a newer `n` replaces the text. */
  seed?: { n: number; text: string } | null;
  /** Where the main button goes; without one it is drawn at the panel's end. */
  foot?: HTMLElement | null;
}

type FilePick = { rows: string[][]; name: string; col: number; heading: boolean };
type Show = "all" | "found" | "missing";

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

/** The tool as the Workbench mounts it: its seed's values go into the list, then the seed is spent. */
export function LookupTool(p: WorkbenchToolProps): ReactElement {
  const s = p.seed?.seed.tool === "bulk" ? p.seed : null;
  useEffect(() => {
    if (s) p.ops.seedUsed(s.n);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p.ops, s read as they stand then
  }, [s?.n]);
  return (
    <BulkLookup
      table={p.table}
      say={p.ops.flash}
      foot={p.foot}
      seed={s && s.seed.tool === "bulk" ? { n: s.n, text: s.seed.text ?? "" } : null}
      {...p.lookup}
    />
  );
}

export function BulkLookup({
  table,
  say,
  hitSums: setSums,
  openHit,
  openValues,
  seed,
  foot,
}: LookupProps): ReactElement {
  const first = useRef(stored());
  const [text, setText] = useState(first.current.text);
  const [contains, setContains] = useState(first.current.contains);
  const [scope, setScope] = useState<Scope>(first.current.scope === "table" && !table ? "all" : first.current.scope);
  const [result, setResult] = useState<BulkLookupResult | null>(null);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<{ tables: number; found: number } | null>(null);
  const [secs, setSecs] = useState(0);
  const [file, setFile] = useState<FilePick | null>(null);
  const [allChips, setAllChips] = useState(false);
  const [show, setShow] = useState<Show>("all");
  const [allValues, setAllValues] = useState(false);

  const settings = useRef({ text, contains, scope });
  settings.current = { text, contains, scope };
  const store = () => localStorage.setItem(STORE, JSON.stringify(settings.current));
  useEffect(() => {
    const t = setTimeout(store, 400);
    return () => clearTimeout(t);
  }, [text, contains, scope]);
  // Opening a hit closes the panel at once: a change not yet written is written then.
  useEffect(() => () => store(), []);

  useEffect(() => {
    if (!seed || seed.text.trim() === "") return;
    setText(seed.text);
    setFile(null);
    setResult(null);
    setSums?.(new Map());
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; seed, setSums read as they stand then
  }, [seed?.n]);

  const values = valuesOf(text);
  const counts = countValues(values);
  const changed = () => {
    setResult(null);
    setSums?.(new Map());
  };

  const pickFile = (f: FilePick) => {
    setFile(f);
    setText(columnValues(f.rows, f.col, f.heading).join("\n"));
    changed();
  };
  const loadFile = async () => {
    try {
      const [path] = await openDialog({
        multiple: false,
        filters: [{ name: "Value list", extensions: ["csv", "tsv", "txt"] }],
      });
      if (!path) return;
      const rows = parseValueFile(String(await api.readTextFile(path)));
      if (rows.length === 0) return say("That file looks empty.");
      const many = tooManyValues(rows.length);
      if (many) return say(many);
      const cols = rows.reduce((m, r) => Math.max(m, r.length), 0);
      pickFile({ rows, name: path.split(/[\\/]/).pop() ?? path, col: 0, heading: cols > 1 });
    } catch (e) {
      say(errorText(e));
    }
  };
  const copy = (t: string, ok: string) =>
    copyText(t).then(
      () => say(ok),
      () => say("Couldn't copy"),
    );
  const saveCsv = async (r: BulkLookupResult) => {
    try {
      const path = (await shellCall(SHELL.save, {
        title: "Save the results",
        defaultPath: "lookup-results.csv",
        filters: [{ name: "CSV", extensions: ["csv"] }],
      })) as string | null;
      if (!path) return;
      await api.writeTextFile(path, resultsCsv(r));
      say("Results exported");
    } catch (e) {
      say(errorText(e));
    }
  };

  const run = async () => {
    const many = tooManyValues(values.length);
    if (many) return say(many);
    changed();
    setProgress(null);
    setRunning(true);
    const t0 = Date.now();
    const clock = setInterval(() => setSecs((Date.now() - t0) / 1000), 200);
    const stop = listen("bulk-progress", (p: { tables: number; found: number }) => setProgress(p));
    try {
      const r = (await api.bulkLookup({
        values,
        contains,
        scope,
        dsid: scope === "table" ? (table?.id ?? null) : null,
      })) as BulkLookupResult;
      setResult(r);
      setAllChips(false);
      setAllValues(false);
      setShow("all");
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

  const place =
    scope === "all" ? "every workspace" : scope === "workspace" ? "this workspace" : (table?.name ?? "this table");
  const s = (n: number) => (n === 1 ? "" : "s");

  // While running, or before there is a result: the foot's button or the progress with Stop.
  const runRow =
    running || !result ? (
      <div className="bulk-run">
        {running ? (
          <>
            <span className="bulk-progress">
              Looking… {progress ? `${progress.tables} tables · ${progress.found} found · ` : ""}
              {secs.toFixed(1)}s
            </span>
            <button onClick={() => void api.bulkCancel()}>Stop</button>
          </>
        ) : (
          <button className="primary" disabled={counts.distinct === 0} onClick={() => void run()}>
            {counts.distinct === 0
              ? "Paste some values first"
              : `Look up ${counts.distinct} value${s(counts.distinct)}`}
          </button>
        )}
      </div>
    ) : null;

  return (
    <div className="bulk-lookup">
      {result ? (
        <div className="bulk-result">
          <p className="bulk-summary">
            {result.found} of {result.total_values} found ·{" "}
            {result.missing > 0 ? `${result.missing} not anywhere in ${place}` : `every one is somewhere in ${place}`}
            {result.missing > 0 && (
              <button
                className="link"
                onClick={() => void copy(result.missing_values.join("\n"), `Copied ${result.missing} missing`)}
              >
                Copy missing
              </button>
            )}
          </p>
          <div className="bulk-chips">
            {(allChips ? result.results : result.results.slice(0, 60)).map((v) => (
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
            {!allChips && result.results.length > 60 && (
              <button className="link" onClick={() => setAllChips(true)}>
                + {result.results.length - 60} more
              </button>
            )}
          </div>
          {groupByTable(result).length > 0 && (
            <div className="bulk-groups">
              <h4>Show them where they are</h4>
              {groupByTable(result).map((g) => (
                <button
                  key={`${g.workspace_id}\u0000${g.dsid}`}
                  title="Open this table showing every looked-up value found in it"
                  onClick={() =>
                    openValues?.(
                      g.workspace_id,
                      g.dsid,
                      g.values,
                      `${g.values.length} of ${result.total_values} values`,
                    )
                  }
                >
                  {g.table} <span className="muted">{g.workspace}</span> · {g.values.length} value{s(g.values.length)}
                </button>
              ))}
            </div>
          )}
          <div className="bulk-each">
            <h4>Each value</h4>
            <div className="bulk-filter" role="group">
              {(["all", "found", "missing"] as const).map((f) => (
                <button key={f} aria-pressed={show === f} onClick={() => setShow(f)}>
                  {f === "all" ? "All" : f === "found" ? "Found" : "Missing"}
                </button>
              ))}
            </div>
            {(() => {
              const list = result.results.filter((v) => show === "all" || (show === "found") === v.found);
              return (
                <>
                  <ul>
                    {(allValues ? list : list.slice(0, 300)).map((v) => (
                      <li key={v.value}>
                        <span className="v">{v.value}</span>{" "}
                        <span className="muted">{v.found ? `${v.total} time${s(v.total)}` : "not found"}</span>
                        {v.hits.map((h) => (
                          <button
                            key={`${h.workspace_id}\u0000${h.dsid}`}
                            className="hit"
                            onClick={() => openHit?.(h.workspace_id, h.dsid, v.value)}
                          >
                            {h.workspace} › {h.table} — {h.count} time{s(h.count)}
                            {h.columns ? ` · in ${h.columns}` : ""}
                          </button>
                        ))}
                      </li>
                    ))}
                  </ul>
                  {!allValues && list.length > 300 && (
                    <button className="link" onClick={() => setAllValues(true)}>
                      Show all {list.length}
                    </button>
                  )}
                </>
              );
            })()}
          </div>
          <div className="bulk-foot">
            <button title="Change the list" onClick={changed}>
              Edit the list
            </button>
            <button onClick={() => void copy(resultsText(result), "Results copied")}>Copy results</button>
            <button onClick={() => void saveCsv(result)}>Save as CSV…</button>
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
          <div className="bulk-count">
            {counts.line}{" "}
            {!file && (
              <button className="link" onClick={() => void loadFile()}>
                load from a file
              </button>
            )}
          </div>
          {file && (
            <div className="bulk-file">
              From {file.name}
              {columnChoices(file.rows, file.heading).length > 1 && (
                <>
                  <select
                    aria-label="Column"
                    value={file.col}
                    onChange={(e) => pickFile({ ...file, col: Number(e.target.value) })}
                  >
                    {columnChoices(file.rows, file.heading).map((c, i) => (
                      <option key={i} value={i}>
                        {c}
                      </option>
                    ))}
                  </select>
                </>
              )}
              <label>
                <input
                  type="checkbox"
                  checked={file.heading}
                  onChange={(e) => pickFile({ ...file, heading: e.target.checked })}
                />{" "}
                first row is a heading
              </label>
              <button className="link" onClick={() => setFile(null)}>
                Clear
              </button>
            </div>
          )}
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
      {runRow && (foot ? createPortal(runRow, foot) : runRow)}
    </div>
  );
}
