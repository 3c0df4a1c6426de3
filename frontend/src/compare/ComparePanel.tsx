// The Compare tool: two tables lined up on a key with live counts, the "Something else?" form, and merging.
import { type ReactElement, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import "./compare.css";
import {
  compareReq,
  type CompareSettings,
  type Counts,
  dataTables,
  defaultSettings,
  footLabel,
  formB,
  formDefaults,
  MODES,
  type Mode,
  mergeArgs,
  mergeMessage,
  options,
  pickA,
  pickKeyA,
  proportions,
  repeatSentence,
  settle,
  swap,
} from "./logic";

/** What a Workbench tool receives from the main screen. */
export interface ToolProps {
  table: DatasetInfo;
  cursorCol: number | null;
  seed: { tableB?: string; n: number } | null;
  seedUsed: (n: number) => void;
  applyInfo: (info: DatasetInfo) => void;
  close: () => void;
  flash: (text: string) => void;
}

interface Props extends ToolProps {
  tables: DatasetInfo[];
  /** The settings a comparison was made with, when the tool opens on one. */
  stored: CompareSettings | null;
  /** A comparison was built: the main screen keeps the settings and shows it. */
  compared: (info: DatasetInfo, s: CompareSettings) => void;
  /** A merged or combined table joins the list. */
  joined: (info: DatasetInfo) => void;
}

const cols = (tables: DatasetInfo[], id: string) => tables.find((t) => t.id === id)?.columns.map((c) => c.name) ?? [];

function TableSelect(p: {
  label: string;
  value: string;
  tables: DatasetInfo[];
  set: (id: string) => void;
}): ReactElement {
  return (
    <label className="cmp-field">
      <span>{p.label}</span>
      <select value={p.value} onChange={(e) => p.set(e.target.value)}>
        <option value="">—</option>
        {p.tables.map((t) => (
          <option key={t.id} value={t.id}>
            {t.name}
          </option>
        ))}
      </select>
    </label>
  );
}

function ColSelect(p: { label: string; value: string; names: string[]; set: (c: string) => void }): ReactElement {
  return (
    <label className="cmp-field">
      <span>{p.label}</span>
      <select value={p.value} onChange={(e) => p.set(e.target.value)}>
        {p.names.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ComparePanel(p: Props): ReactElement {
  const data = dataTables(p.tables);
  const [s, setS] = useState<CompareSettings>(() =>
    settle(p.tables, p.stored ?? defaultSettings(p.tables, p.table.id)),
  );
  const [view, setView] = useState<"two" | "else">(p.stored && p.stored.mode !== "reconcile" ? "else" : "two");
  const [counts, setCounts] = useState<Counts | null>(null);
  const [countErr, setCountErr] = useState<string | null>(null);
  const [looking, setLooking] = useState(false);
  const [running, setRunning] = useState(false);
  const [mergeKey, setMergeKey] = useState<string>("");
  const [overwrite, setOverwrite] = useState(false);
  const [addBOnly, setAddBOnly] = useState(true);
  const seq = useRef(0);

  // A seed names table B once per pick.
  useEffect(() => {
    if (!p.seed) return;
    const b = p.seed.tableB;
    if (b && b !== s.idA) setS((x) => settle(p.tables, { ...x, idB: b, keyA: "", keyB: "" }));
    p.seedUsed(p.seed.n);
  }, [p.seed?.n]); // eslint-disable-line react-hooks/exhaustive-deps -- once per seed: the tables and table A are read as they stand then

  // Live counts, 250 ms after a change; an older reply is dropped.
  const countKey = JSON.stringify([s.idA, s.idB, s.keyA, s.keyB, options(s)]);
  useEffect(() => {
    if (view !== "two" || !s.idA || !s.idB || !s.keyA || !s.keyB) return;
    const n = ++seq.current;
    setLooking(true);
    const timer = setTimeout(() => {
      api.compareCounts({ id_a: s.idA, id_b: s.idB, key_a: s.keyA, key_b: s.keyB, opts: options(s) }).then(
        (c: unknown) => {
          if (n !== seq.current) return;
          setCounts(c as Counts);
          setCountErr(null);
          setLooking(false);
        },
        (e: unknown) => {
          if (n !== seq.current) return;
          setCountErr(errorText(e));
          setLooking(false);
        },
      );
    }, 250);
    return () => clearTimeout(timer);
  }, [countKey, view]); // eslint-disable-line react-hooks/exhaustive-deps -- countKey stands for every part of s the count reads

  const run = async (settings: CompareSettings) => {
    setRunning(true);
    try {
      const info = (await api.compare(compareReq(settings))) as DatasetInfo;
      setRunning(false);
      p.compared(info, settings);
      p.close();
    } catch (e) {
      setRunning(false);
      p.flash(errorText(e));
    }
  };

  const runMerge = async () => {
    setRunning(true);
    const key = mergeKey || null;
    const a = mergeArgs(s.idA, s.idB, key, overwrite, addBOnly);
    try {
      const info = (await api.merge(a.idA, a.idB, a.key, a.overwrite, a.addBOnly)) as DatasetInfo;
      setRunning(false);
      const ra = p.tables.find((t) => t.id === s.idA)?.rows ?? 0;
      const rb = p.tables.find((t) => t.id === s.idB)?.rows ?? 0;
      p.joined(info);
      p.flash(mergeMessage(Number(ra), Number(rb), Number(info.rows), key, a.overwrite));
      p.close();
    } catch (e) {
      setRunning(false);
      p.flash(errorText(e));
    }
  };

  const toggles = (
    <>
      <label>
        <input type="checkbox" checked={s.trim} onChange={(e) => setS({ ...s, trim: e.target.checked })} /> spaces at
        the ends differ
      </label>
      <label>
        <input type="checkbox" checked={s.ignoreCase} onChange={(e) => setS({ ...s, ignoreCase: e.target.checked })} />{" "}
        capitals differ
      </label>
      <label>
        <input type="checkbox" checked={s.dateNorm} onChange={(e) => setS({ ...s, dateNorm: e.target.checked })} /> date
        formats differ
      </label>
      <label>
        <input type="checkbox" checked={s.fuzzy} onChange={(e) => setS({ ...s, fuzzy: e.target.checked })} /> keys
        nearly match
      </label>
    </>
  );

  if (view === "two") {
    const a = p.tables.find((t) => t.id === s.idA);
    const b = p.tables.find((t) => t.id === s.idB);
    const repeat = counts ? repeatSentence(counts, s.keyA, s.keyB) : null;
    return (
      <div className="cmp-panel">
        {data.length < 2 ? (
          <p>Open a second table first, then compare them here.</p>
        ) : (
          <>
            <div className="cmp-cards">
              <div className="cmp-card">
                <TableSelect label="A · yours" value={s.idA} tables={data} set={(id) => setS(pickA(p.tables, s, id))} />
                {a && <span>{Number(a.rows).toLocaleString()} rows</span>}
              </div>
              <button type="button" title="Swap A and B" aria-label="Swap A and B" onClick={() => setS(swap(s))}>
                ⇄
              </button>
              <div className="cmp-card">
                <TableSelect
                  label="B · check against"
                  value={s.idB}
                  tables={data.filter((t) => t.id !== s.idA)}
                  set={(id) => setS(settle(p.tables, { ...s, idB: id }))}
                />
                {b && <span>{Number(b.rows).toLocaleString()} rows</span>}
              </div>
            </div>
            <div className="cmp-keys">
              <ColSelect
                label="Lined up on"
                value={s.keyA}
                names={cols(p.tables, s.idA)}
                set={(k) => setS(pickKeyA(p.tables, s, k))}
              />
              {s.keyA !== s.keyB && (
                <ColSelect
                  label="and"
                  value={s.keyB}
                  names={cols(p.tables, s.idB)}
                  set={(k) => setS({ ...s, keyB: k })}
                />
              )}
            </div>
            {countErr ? (
              <div role="alert" className="cmp-error">
                {countErr}
              </div>
            ) : (
              counts && (
                <div className="cmp-counts">
                  <div className="cmp-propbar">
                    {proportions(counts).map((x) => (
                      <span
                        key={x.label}
                        className={`cmp-prop cmp-prop-${x.label.replace(/ /g, "-")}`}
                        style={{ flexGrow: x.share }}
                        title={`${x.n} ${x.label}`}
                      />
                    ))}
                  </div>
                  <div className="cmp-legend">
                    {proportions(counts).map((x) => (
                      <span key={x.label}>
                        <b>{x.n.toLocaleString()}</b> {x.label}
                      </span>
                    ))}
                  </div>
                </div>
              )
            )}
            <p className="cmp-hint">
              Worked out as you choose — nothing is opened yet.{looking ? " Looking again…" : ""}
            </p>
            {repeat && <p className="cmp-repeat">{repeat}</p>}
            <fieldset className="cmp-opts">
              <legend>Count as the same when only…</legend>
              {toggles}
              <label>
                Numbers within ±
                <input
                  type="number"
                  min={0}
                  value={s.numTol}
                  onChange={(e) => setS({ ...s, numTol: Math.max(0, Number(e.target.value) || 0) })}
                />{" "}
                count as the same
              </label>
            </fieldset>
            <fieldset className="cmp-layout-choice">
              <legend>Lay it out</legend>
              <label>
                <input type="radio" checked={s.layout === "side"} onChange={() => setS({ ...s, layout: "side" })} /> A
                and B side by side
              </label>
              <label>
                <input type="radio" checked={s.layout === "inline"} onChange={() => setS({ ...s, layout: "inline" })} />{" "}
                One column, A ▸ B
              </label>
              {s.layout === "inline" && (
                <p className="cmp-hint">Side by side lets you take B's value into A a cell at a time.</p>
              )}
            </fieldset>
            <div className="cmp-foot">
              <button
                type="button"
                className="primary cmp-go"
                disabled={!s.idA || !s.idB || running || !!countErr}
                onClick={() => void run({ ...s, mode: "reconcile" })}
              >
                {footLabel(counts, running)}
              </button>
            </div>
          </>
        )}
        <div className="cmp-else">
          <span>Something else?</span>
          {MODES.filter((m) => m.button).map((m) => (
            <button
              key={m.mode}
              type="button"
              onClick={() => {
                setS(
                  formDefaults(p.tables, {
                    ...defaultSettings(p.tables, p.table.id),
                    idA: s.idA,
                    idB: s.idB,
                    mode: m.mode,
                  }),
                );
                setView("else");
              }}
            >
              {m.button}
            </button>
          ))}
        </div>
      </div>
    );
  }

  const m = MODES.find((x) => x.mode === s.mode) ?? MODES[0]!;
  const an = cols(p.tables, s.idA);
  const bn = cols(p.tables, s.idB);
  const setMode = (mode: Mode) => setS(formDefaults(p.tables, { ...s, mode }));
  return (
    <div className="cmp-panel cmp-form">
      <button type="button" className="link" onClick={() => setView("two")}>
        ‹ Back to comparing two tables
      </button>
      <label className="cmp-field">
        <span>What do you want to do?</span>
        <select value={s.mode} onChange={(e) => setMode(e.target.value as Mode)}>
          {MODES.map((x) => (
            <option key={x.mode} value={x.mode}>
              {x.label}
            </option>
          ))}
        </select>
      </label>
      {m.two && data.length < 2 ? (
        <p>Open a second table first, then compare them here.</p>
      ) : (
        <>
          <TableSelect
            label={s.mode === "merge" ? "Table A — keeps its order (dominant)" : "Table A"}
            value={s.idA}
            tables={data}
            set={(id) => setS(formDefaults(p.tables, { ...s, idA: id }))}
          />
          {(s.mode === "reconcile" || s.mode === "validate" || s.mode === "dupes") && (
            <ColSelect
              label={s.mode === "dupes" ? "Group by column" : "Match on (key in A)"}
              value={s.keyA}
              names={an}
              set={(k) => setS(formB(p.tables, { ...s, keyA: k }))}
            />
          )}
          {s.mode === "cols" && (
            <>
              <ColSelect label="First column" value={s.colX} names={an} set={(k) => setS({ ...s, colX: k })} />
              <ColSelect label="Second column" value={s.colY} names={an} set={(k) => setS({ ...s, colY: k })} />
            </>
          )}
          {s.mode === "agg" && (
            <>
              <ColSelect label="Group by" value={s.groupCol} names={an} set={(k) => setS({ ...s, groupCol: k })} />
              <label className="cmp-field">
                <span>Measure</span>
                <select value={s.aggFn} onChange={(e) => setS({ ...s, aggFn: e.target.value as "count" | "sum" })}>
                  <option value="count">Count of rows</option>
                  <option value="sum">Sum of a column</option>
                </select>
              </label>
              {s.aggFn === "sum" && (
                <ColSelect
                  label="Sum which column"
                  value={s.aggCol}
                  names={an}
                  set={(k) => setS({ ...s, aggCol: k })}
                />
              )}
            </>
          )}
          {m.two && (
            <TableSelect
              label={
                s.mode === "validate"
                  ? "Reference table B"
                  : s.mode === "merge"
                    ? "Table B — adds its new rows underneath"
                    : "Table B"
              }
              value={s.idB}
              tables={data.filter((t) => t.id !== s.idA)}
              set={(id) => setS(formB(p.tables, { ...s, idB: id }))}
            />
          )}
          {s.mode === "reconcile" && (
            <ColSelect label="Match on (key in B)" value={s.keyB} names={bn} set={(k) => setS({ ...s, keyB: k })} />
          )}
          {s.mode === "validate" && (
            <ColSelect
              label="Reference column in B"
              value={s.refCol}
              names={bn}
              set={(k) => setS({ ...s, refCol: k })}
            />
          )}
          {(s.mode === "reconcile" || s.mode === "cols") && (
            <fieldset className="cmp-opts">
              <legend>When are two values "equal"?</legend>
              <label>
                <input type="checkbox" checked={s.trim} onChange={(e) => setS({ ...s, trim: e.target.checked })} />{" "}
                Ignore leading/trailing spaces
              </label>
              <label>
                <input
                  type="checkbox"
                  checked={s.ignoreCase}
                  onChange={(e) => setS({ ...s, ignoreCase: e.target.checked })}
                />{" "}
                Ignore UPPER/lowercase
              </label>
              <label>
                <input
                  type="checkbox"
                  checked={s.dateNorm}
                  onChange={(e) => setS({ ...s, dateNorm: e.target.checked })}
                />{" "}
                Treat dates as equal regardless of format
              </label>
              <label>
                Numeric tolerance (numbers within ± this count as equal)
                <input
                  type="number"
                  min={0}
                  value={s.numTol}
                  onChange={(e) => setS({ ...s, numTol: Math.max(0, Number(e.target.value) || 0) })}
                />
              </label>
            </fieldset>
          )}
          {s.mode === "reconcile" && (
            <>
              <label>
                <input type="checkbox" checked={s.fuzzy} onChange={(e) => setS({ ...s, fuzzy: e.target.checked })} />{" "}
                Fuzzy match keys (catch typos)
              </label>
              {s.fuzzy && (
                <label>
                  Similarity threshold {s.fuzzyThreshold.toFixed(2)}
                  <input
                    type="range"
                    min={0.5}
                    max={1}
                    step={0.05}
                    value={s.fuzzyThreshold}
                    onChange={(e) => setS({ ...s, fuzzyThreshold: Number(e.target.value) })}
                  />
                </label>
              )}
              <label className="cmp-field">
                <span>Layout</span>
                <select value={s.layout} onChange={(e) => setS({ ...s, layout: e.target.value as "side" | "inline" })}>
                  <option value="side">⬌ Side by side (A | B columns)</option>
                  <option value="inline">⇄ Inline (A ▸ B in one column)</option>
                </select>
              </label>
            </>
          )}
          {s.mode === "merge" && (
            <>
              <label className="cmp-field">
                <span>Treat rows as the same when…</span>
                <select value={mergeKey} onChange={(e) => setMergeKey(e.target.value)}>
                  <option value="">The whole row is identical (every column)</option>
                  {an.map((c) => (
                    <option key={c} value={c}>{`"${c}" matches`}</option>
                  ))}
                </select>
              </label>
              {mergeKey && (
                <>
                  <p>{`When "${mergeKey}" is found in both tables…`}</p>
                  <label>
                    <input type="radio" checked={!overwrite} onChange={() => setOverwrite(false)} /> Keep Table A's row
                    (ignore Table B's copy)
                  </label>
                  <label>
                    <input type="radio" checked={overwrite} onChange={() => setOverwrite(true)} /> Update Table A's
                    other columns with Table B's values
                  </label>
                  <label>
                    <input type="checkbox" checked={addBOnly} onChange={(e) => setAddBOnly(e.target.checked)} />{" "}
                    {`Also add Table B rows whose "${mergeKey}" isn't in Table A`}
                  </label>
                </>
              )}
            </>
          )}
          <p className="cmp-hint">{m.hint}</p>
          <div className="cmp-foot">
            <button
              type="button"
              className="primary"
              disabled={running || !s.idA || (m.two && !s.idB)}
              onClick={() => void (s.mode === "merge" ? runMerge() : run(s))}
            >
              {s.mode === "merge" ? (running ? "Merging…" : "Merge") : running ? "Comparing…" : "Compare"}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
