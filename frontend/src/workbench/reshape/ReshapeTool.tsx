// The Reshape tool: new columns from typed examples, drawn as ghost columns until they are added.
import { useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { masked } from "../../fields/format";
import type { DatasetInfo } from "../../base/table";
import { addByRuleStep } from "../recipes/steps";
import type { Sample, ToolProps } from "../types";
import { NOTHING_FITS, PRESETS, type ReshapeRule, applyRule, describe, describeAlt, fullRule, planRule } from "./rules";

interface Planned {
  name: string;
  typed: Record<number, string>;
  rule: ReshapeRule | null;
}

const empty = (): Planned => ({ name: "", typed: {}, rule: null });
const clean = (e: unknown) => errorText(e).replace(/^Error: /, "");
const quoted = (cols: { name: string }[]) =>
  cols.map((c) => (c.name.trim() ? `“${c.name.trim()}”` : "“new column”")).join(" and ");

export function ReshapeTool(p: ToolProps): ReactElement {
  const { table, cursorCol, ops, seed } = p;
  const [col, setCol] = useState<number | null>(cursorCol);
  const [plan, setPlan] = useState<Planned[]>([empty()]);
  const [samples, setSamples] = useState<Sample[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const pendingCols = useRef<{ col: number; cols: Planned[] } | null>(null);
  const colName = col !== null ? (table.columns[col]?.name ?? null) : null;
  const secret = colName !== null && p.sensitive.has(colName);
  const show = (v: string) => (secret && v !== "" ? masked(v) : v);

  const chooseCol = (c: number) => {
    if (c === col) return;
    setCol(c);
    const pend = pendingCols.current;
    setPlan(pend && pend.col === c ? pend.cols : [empty()]);
    pendingCols.current = null;
    setError(null);
    setDone(null);
  };
  useEffect(() => {
    if (cursorCol !== null && cursorCol < table.columns.length) chooseCol(cursorCol);
  }, [cursorCol, table.columns.length]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: chooseCol is read as it stands then

  useEffect(() => {
    if (!seed || seed.seed.tool !== "split" || seed.col === null) return;
    const cols = seed.seed.cols?.slice(0, 3).map((c) => ({ name: c.name, typed: {}, rule: fullRule(c.rule) }));
    if (cols && seed.col === col) setPlan(cols);
    else {
      if (cols) pendingCols.current = { col: seed.col, cols };
      chooseCol(seed.col);
    }
    ops.seedUsed(seed.n);
  }, [seed?.n]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: chooseCol, col, ops, seed are read as they stand then

  // Samples follow the column, the table and the grid's order.
  useEffect(() => {
    if (col === null) return setSamples([]);
    let live = true;
    p.samples(col).then(
      (s) => live && setSamples(s),
      () => live && setSamples([]),
    );
    return () => {
      live = false;
    };
  }, [col, table.id, table.rows, p.viewKey]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p is read as it stands then

  const values = samples.map((s) => s.v);
  const guesses = useMemo(
    () =>
      plan.map((pc) => {
        const examples = Object.entries(pc.typed)
          .map(([rid, want]) => ({ source: samples.find((s) => s.rid === Number(rid))?.v ?? "", want }))
          .filter((e) => e.want !== "");
        return { examples, ...planRule(pc.rule, examples, values) };
      }),
    [plan, samples], // eslint-disable-line react-hooks/exhaustive-deps -- runs again only when its list changes; values read as they stand then
  );

  // The ghost columns: one per planned column once anything is planned.
  useEffect(() => {
    if (col === null) return ops.preview(null);
    const anything = plan.some(
      (pc, i) => pc.name.trim() !== "" || guesses[i]!.rule !== null || Object.keys(pc.typed).length > 0,
    );
    if (!anything) return ops.preview({ cells: new Map(), scopeCols: new Set([col]) });
    ops.preview({
      cells: new Map(),
      scopeCols: new Set([col]),
      ghosts: plan.map((pc, i) => {
        const r = guesses[i]!.rule;
        return {
          after: col,
          name: pc.name.trim() || "new column",
          fn: (v: string) => (r ? applyRule(r, v) : ""),
          typed: new Map(
            Object.entries(pc.typed)
              .filter(([, t]) => t !== "")
              .map(([rid, t]) => [Number(rid), t]),
          ),
        };
      }),
    });
  }, [col, plan, guesses]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: ops is read as it stands then
  useEffect(() => () => ops.preview(null), []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: ops is read as it stands then

  const edit = (i: number, patch: Partial<Planned>) => {
    setDone(null);
    setPlan((o) => o.map((pc, k) => (k === i ? { ...pc, ...patch } : pc)));
  };

  const isReady = col !== null && guesses.every((g) => g.rule !== null);
  const cols = plan.map((pc, i) => ({ name: pc.name.trim() || `${colName} (new)`, rule: guesses[i]!.rule! }));
  const add = async () => {
    if (!isReady || busy || col === null || colName === null) return;
    setBusy(true);
    setError(null);
    try {
      const info = (await api.addByRule(
        table.id,
        col,
        cols.map((c) => ({ name: c.name, rule: fullRule(c.rule) })),
      )) as DatasetInfo;
      ops.changed(info);
      ops.record(
        addByRuleStep(
          colName,
          cols.map((c) => ({ name: c.name, rule: fullRule(c.rule) })),
        ),
      );
      setDone(`Added ${quoted(plan)}. ${colName} is just as it was.`);
      setPlan([empty()]);
    } catch (e) {
      setError(clean(e));
    } finally {
      setBusy(false);
    }
  };
  const foot = (
    <button className="primary" data-apply disabled={!isReady || busy} onClick={() => void add()}>
      {busy ? "Adding…" : isReady ? `Add ${quoted(plan)}` : "Type an example first"}
    </button>
  );

  const labelOf = (i: number) => plan[i]!.name.trim() || (plan.length > 1 ? `new column ${i + 1}` : "the new column");

  return (
    <div className="reshape-tool">
      <p className="wb-hint">
        Type what you want next to one or two rows. Kelvra works out the rule and fills in the rest — the column you
        start from isn't touched.
      </p>
      <div className="wb-row">
        From <b>{colName ?? "click a column"}</b>
      </div>
      <p className="wb-hint">Click a cell in another column to start from that one.</p>
      {colName !== null && (
        <div className="wb-row">
          Or start from a common one:
          {PRESETS.map((pr) => (
            <button
              key={pr.label}
              className="wb-pill"
              onClick={() => (
                setDone(null),
                setPlan(pr.cols(colName).map((c) => ({ name: c.name, typed: {}, rule: c.rule })))
              )}
            >
              {pr.label}
            </button>
          ))}
        </div>
      )}
      {samples.length > 0 && (
        <table className="wb-samples">
          <thead>
            <tr>
              <th>{colName}</th>
              {plan.map((pc, i) => (
                <th key={i}>
                  <input
                    placeholder="name it"
                    aria-label={`Name of ${labelOf(i)}`}
                    value={pc.name}
                    onChange={(e) => edit(i, { name: e.target.value })}
                  />
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {samples.map((s) => (
              <tr key={s.rid}>
                <td>{show(s.v)}</td>
                {plan.map((pc, i) => {
                  const r = guesses[i]!.rule;
                  return (
                    <td key={i}>
                      <input
                        data-example={`${s.rid}:${i}`}
                        value={pc.typed[s.rid] ?? ""}
                        placeholder={r ? show(applyRule(r, s.v)) : ""}
                        onChange={(e) => edit(i, { typed: { ...pc.typed, [s.rid]: e.target.value } })}
                      />
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {plan.length < 3 && colName !== null && (
        <button className="wb-pill" onClick={() => setPlan((o) => [...o, empty()])}>
          + another new column
        </button>
      )}
      {plan.map((pc, i) => {
        const g = guesses[i]!;
        return (
          <div key={i} className="wb-rule" data-rule={i}>
            {g.rule ? (
              <>
                <p>
                  {labelOf(i)} is <b data-described>{describe(g.rule, colName ?? "")}</b>
                  {g.examples.length > 0 && (
                    <>
                      {" "}
                      — fits {g.examples.length === 1 ? "your example" : `all ${g.examples.length} of your examples`}
                    </>
                  )}
                </p>
                {g.alternatives.length > 0 && (
                  <div className="wb-hint">
                    Not what you meant?
                    {g.alternatives.map((a, k) => (
                      <button key={k} className="wb-pill" onClick={() => edit(i, { rule: a })}>
                        {describeAlt(a)}
                        <br />
                        <small>
                          {values
                            .slice(0, 3)
                            .map((v) => `“${show(applyRule(a, v))}”`)
                            .join(", ")}
                        </small>
                      </button>
                    ))}
                  </div>
                )}
              </>
            ) : (
              <p className="wb-hint">
                {g.examples.length > 0 ? NOTHING_FITS : "Type what you want in a row or two above."}
              </p>
            )}
          </div>
        );
      })}
      {error && (
        <div className="wb-alert" role="alert">
          {error}
        </div>
      )}
      {done && (
        <div className="wb-done" data-done>
          {done} <button onClick={() => void ops.undo(1).then(() => setDone(null))}>Undo</button>
        </div>
      )}
      {foot && p.foot && createPortal(foot, p.foot)}
    </div>
  );
}
