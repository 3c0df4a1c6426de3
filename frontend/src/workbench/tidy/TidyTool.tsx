// The Tidy tool: what's untidy in a column or the whole table, fixed in one press and undone in one.
import { plural } from "../../base/words";
import { useEffect, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { masked } from "../../fields/format";
import type { TidyScan } from "../../grid/preview";
import type { DatasetInfo } from "../../base/table";
import type { Step } from "../recipes/steps";
import type { ToolProps } from "../types";
import { usePreviewRun } from "../usePreviewRun";
import {
  CHECKS,
  type CheckId,
  composePreview,
  count,
  doneMessage,
  health,
  healthLine,
  rowsRemoved,
  showSpaces,
  ticked,
} from "./tidy";

const clean = (e: unknown) => errorText(e).replace(/^Error: /, "");

export function TidyTool(p: ToolProps): ReactElement {
  const { table, cursorCol, ops, seed } = p;
  const [scope, setScope] = useState<"col" | "all">(cursorCol !== null ? "col" : "all");
  const [col, setCol] = useState<number | null>(cursorCol);
  const [scan, setScan] = useState<TidyScan | null>(null);
  const [off, setOff] = useState<ReadonlySet<CheckId>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<{ text: string; steps: number } | null>(null);
  const [gen, setGen] = useState(0);
  const colName = col !== null ? (table.columns[col]?.name ?? null) : null;

  useEffect(() => {
    if (cursorCol !== null && cursorCol < table.columns.length && cursorCol !== col) {
      setCol(cursorCol);
      setDone(null);
    }
  }, [cursorCol, table.columns.length]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: col is read as it stands then

  useEffect(() => {
    if (!seed || seed.seed.tool !== "tidy") return;
    const only = seed.seed.only;
    if (seed.col !== null) {
      setCol(seed.col);
      setScope("col");
    } else setScope("all");
    setOff(new Set(only ? CHECKS.map((c) => c.id).filter((id) => !only.includes(id)) : []));
    ops.seedUsed(seed.n);
  }, [seed?.n]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: ops, seed are read as they stand then

  const key =
    scope === "col" && col === null
      ? null
      : JSON.stringify([table.id, table.rows, table.columns.length, scope, scope === "col" ? col : null, gen]);
  usePreviewRun(key, 120, (current) => {
    api.tidyScan(table.id, scope === "col" ? col : null, 2000).then(
      (r: TidyScan) => {
        if (!current()) return;
        setError(null);
        setScan(r);
      },
      (e: unknown) => {
        if (!current()) return;
        setScan(null);
        setError(clean(e));
      },
    );
  });

  const on = ticked(scan, off);
  useEffect(() => {
    if (!scan) return ops.preview(null);
    ops.preview(composePreview(scan, on, new Set(scope === "col" && col !== null ? [col] : [])));
  }, [scan, on.join()]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: col, on, ops, scope are read as they stand then
  useEffect(() => () => ops.preview(null), []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: ops is read as it stands then

  const tidy = async () => {
    if (!scan || on.length === 0 || busy) return;
    setBusy(true);
    setError(null);
    const phrases: string[] = [];
    let info: DatasetInfo | null = null;
    let rows = table.rows;
    const c = scope === "col" ? col : null;
    const name = scope === "col" ? colName : null;
    try {
      for (const check of CHECKS) {
        if (!on.includes(check.id)) continue;
        let step: Step;
        if (check.op) {
          info = (await api.transform({
            id: table.id,
            col: c,
            op: check.op,
            n: 0,
            count: 0,
            text: "",
            side: "",
            scope: null,
          })) as DatasetInfo;
          step = { op: "transform", col: name, mode: check.op, n: 0, count: 0, text: "", side: "" };
          phrases.push(check.phrase(count(scan, check.id)));
        } else {
          info = (await (check.id === "empty" ? api.clearBlanks(table.id) : api.dedupe(table.id))) as DatasetInfo;
          step = { op: check.id === "empty" ? "clearBlanks" : "dedupe" };
          phrases.push(check.phrase(rowsRemoved(rows, info.rows)));
        }
        rows = info.rows;
        ops.record(step);
      }
      setDone({ text: doneMessage(phrases), steps: phrases.length });
      setOff(new Set());
    } catch (e) {
      setError(clean(e));
      if (phrases.length) setDone({ text: doneMessage(phrases), steps: phrases.length });
    } finally {
      if (info) ops.changed(info);
      setGen((g) => g + 1);
      setBusy(false);
    }
  };
  const foot = (
    <button className="primary" data-apply disabled={busy || on.length === 0} onClick={() => void tidy()}>
      {busy ? "Tidying…" : on.length ? `Tidy ${plural(on.length, "thing")}` : "Nothing ticked to tidy"}
    </button>
  );

  const shown = (v: string, c: number) =>
    p.sensitive.has(table.columns[c]?.name ?? "") && v !== "" ? masked(v) : showSpaces(v);
  const row = (id: CheckId) => {
    const check = CHECKS.find((c) => c.id === id)!;
    const n = scan ? count(scan, id) : 0;
    if (!scan) return null;
    if (n === 0)
      return (
        <li key={id} className="wb-check fine" data-check={id}>
          <span>✓</span>
          <span className="grow">{check.label} · none here</span>
          <span className="wb-badge">fine</span>
        </li>
      );
    const first = check.unit === "cell" ? scan[id as "case" | "squeeze" | "trim"].shown[0] : undefined;
    return (
      <li key={id} className="wb-check" data-check={id}>
        <input
          type="checkbox"
          checked={!off.has(id)}
          onChange={(e) =>
            setOff((o) => {
              const next = new Set(o);
              if (e.target.checked) next.delete(id);
              else next.add(id);
              return next;
            })
          }
        />
        <span className="grow">
          {check.label}
          {first && (
            <>
              <br />
              <small>
                “{shown(first.before, first.col)}” → “{shown(first.after, first.col)}”{" "}
                <a href="#" onClick={(e) => (e.preventDefault(), ops.jump(first.rid, first.col))}>
                  show me
                </a>
              </small>
            </>
          )}
          {id === "dupes" && (
            <>
              <br />
              <small>the first of each stays; the copies are struck through in the grid</small>
            </>
          )}
          {id === "empty" && (
            <>
              <br />
              <small>nothing in any column — struck through in the grid</small>
            </>
          )}
        </span>
        <span>{plural(n, check.unit)}</span>
      </li>
    );
  };
  const h = scan && scope === "col" && scan.rows > 0 ? health(scan) : null;

  return (
    <div className="tidy-tool">
      <div className="wb-row">
        Check
        <button
          className={"wb-pill" + (scope === "col" ? " on" : "")}
          disabled={col === null}
          title="Click any cell in the grid to check its column"
          onClick={() => (setScope("col"), setDone(null))}
        >
          {colName ?? "click a column"}
        </button>
        <button className={"wb-pill" + (scope === "all" ? " on" : "")} onClick={() => (setScope("all"), setDone(null))}>
          Every column
        </button>
      </div>
      {scope === "col" && <p className="wb-hint">Click a cell in another column and this checks that one.</p>}
      {!scan && !error && <p className="wb-hint">Looking…</p>}
      {h && (
        <>
          <div className="wb-health" title={healthLine(h)}>
            <span className="ok" style={{ flex: h.right }} />
            <span className="bad" style={{ flex: h.needs }} />
            <span style={{ flex: h.blank }} />
          </div>
          <p className="wb-hint" data-health>
            {healthLine(h)}
          </p>
        </>
      )}
      {scan && (
        <>
          <h4>{scope === "col" && colName ? `In ${colName}` : "In every column"}</h4>
          <ul className="wb-list">{(["trim", "squeeze", "case"] as CheckId[]).map(row)}</ul>
          <h4>Across the whole table</h4>
          <ul className="wb-list">{(["dupes", "empty"] as CheckId[]).map(row)}</ul>
        </>
      )}
      <p className="wb-hint">Nothing changes until you press the button. Untick anything you want left alone.</p>
      {error && (
        <div className="wb-alert" role="alert">
          {error}
        </div>
      )}
      {done && (
        <div className="wb-done" data-done>
          {done.text}{" "}
          <button onClick={() => void ops.undo(done.steps).then(() => (setDone(null), setGen((g) => g + 1)))}>
            {done.steps > 1 ? "Undo all" : "Undo"}
          </button>
        </div>
      )}
      {foot && p.foot && createPortal(foot, p.foot)}
    </div>
  );
}
