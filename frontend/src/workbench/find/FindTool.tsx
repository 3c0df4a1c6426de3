// The Find tool: replace text or change it by one of the transforms, previewed over the grid.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { fromEditPreview, type EditPreview } from "../../grid/preview";
import type { DatasetInfo } from "../../base/table";
import type { FindMode, ToolProps } from "../types";
import { usePreviewRun } from "../usePreviewRun";
import {
  MODES,
  type ColScope,
  type FindSettings,
  doneText,
  findReq,
  findStep,
  footLabel,
  lastChar,
  place,
  ready,
  setMode,
  statusLine,
  stepTo,
  transformReq,
  wholeAtLeastOne,
} from "./find";

const clean = (e: unknown) => errorText(e).replace(/^Error: /, "");

export function FindTool(p: ToolProps): ReactElement {
  const { table, cursorCol, ops, seed } = p;
  const [s, setS] = useState<FindSettings>(() => ({
    mode: "replace",
    op: "replace",
    find: "",
    replace: "",
    matchCase: false,
    wholeCell: false,
    regex: false,
    n: 1,
    count: 1,
    text: "",
    side: "left",
    scope: cursorCol !== null ? "col" : "all",
  }));
  const opOf = useRef<Record<string, string>>({});
  const [col, setCol] = useState<number | null>(cursorCol);
  const [pv, setPv] = useState<EditPreview | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const [at, setAt] = useState(-1);
  // Grows after a change or an undo from here, so the preview is read again.
  const [gen, setGen] = useState(0);
  const colName = col !== null ? (table.columns[col]?.name ?? null) : null;

  // The scope's column follows the cursor while it lies within the table.
  useEffect(() => {
    if (cursorCol !== null && cursorCol < table.columns.length) setCol(cursorCol);
  }, [cursorCol, table.columns.length]);

  // A seed sets the mode, its op, the texts and the scope once per serial.
  useEffect(() => {
    if (!seed || seed.seed.tool !== "fr") return;
    const g = seed.seed;
    const mode: FindMode = g.mode ?? "replace";
    const op = g.op ?? MODES.find((m) => m.id === mode)!.ops[0]![0];
    setS((o) => ({
      ...o,
      mode,
      op,
      find: g.find ?? o.find,
      replace: g.replace ?? o.replace,
      text: g.text ?? o.text,
      scope: seed.col !== null ? "col" : "all",
    }));
    if (seed.col !== null) setCol(seed.col);
    ops.seedUsed(seed.n);
  }, [seed?.n]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: ops, seed are read as they stand then

  const set = (patch: Partial<FindSettings>) => {
    setDone(null);
    setS((o) => ({ ...o, ...patch }));
  };
  const chooseMode = (mode: FindMode) => {
    opOf.current[s.mode] = s.op;
    set({ mode, op: opOf.current[mode] ?? MODES.find((m) => m.id === mode)!.ops[0]![0] });
  };

  const isReady = ready(s) && (s.scope !== "col" || col !== null);
  const cursorKey = s.scope === "sel" ? `:${cursorCol}` : "";
  const key = isReady
    ? JSON.stringify([table.id, table.rows, table.columns.length, gen, s, s.scope === "col" ? col : null]) + cursorKey
    : null;

  const picked = async (): Promise<ColScope[]> => (await p.picked()).filter((c) => c.rids.length > 0);

  useEffect(() => {
    if (key === null) {
      setPv(null);
      setLoading(false);
      ops.preview(null);
    } else setLoading(true);
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: ops is read as it stands then

  usePreviewRun(key, 180, (current) => {
    void (async () => {
      try {
        let scope: ColScope[] | null = null;
        if (s.scope === "sel") {
          scope = await picked();
          if (scope.length === 0) {
            if (!current()) return;
            setPv({ cells: 0, rows: 0, shown: [] });
            setLoading(false);
            ops.preview(null);
            return;
          }
        }
        const reply = (await (s.mode === "replace"
          ? api.previewReplace(findReq(table.id, s, col, scope), 2000)
          : api.previewTransform(transformReq(table.id, s, col, scope), 2000))) as EditPreview;
        if (!current()) return;
        setError(null);
        setPv(reply);
        setAt(-1);
        setLoading(false);
      } catch (e) {
        if (!current()) return;
        setPv(null);
        setLoading(false);
        setError(clean(e));
        ops.preview(null);
      }
    })();
  });

  // The grid draws the shown pairs, the scope's columns and the change stepped to.
  useEffect(() => {
    if (!pv) return;
    const cols =
      s.scope === "sel" ? new Set(pv.shown.map((c) => c.col)) : new Set(s.scope === "col" && col !== null ? [col] : []);
    const cur = pv.shown[at];
    ops.preview({ ...fromEditPreview(pv, cols), current: cur ? { rid: cur.rid, col: cur.col } : null });
  }, [pv, at]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: col, ops, s.scope are read as they stand then
  useEffect(() => () => ops.preview(null), []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: ops is read as it stands then

  const step = (by: 1 | -1) => {
    if (!pv) return;
    const next = stepTo(at, by, pv.shown.length);
    setAt(next);
    const c = pv.shown[next];
    if (c) ops.jump(c.rid, c.col);
  };

  const canApply = isReady && !busy && !loading && (pv?.cells ?? 0) > 0;
  const apply = async () => {
    if (!canApply || !pv) return;
    setBusy(true);
    try {
      const scope = s.scope === "sel" ? await picked() : null;
      const info = (await (s.mode === "replace"
        ? api.findReplace(findReq(table.id, s, col, scope))
        : api.transform(transformReq(table.id, s, col, scope)))) as DatasetInfo;
      ops.changed(info);
      if (s.scope !== "sel") ops.record(findStep(s, colName));
      setDone(doneText(s, pv.cells));
      setGen((g) => g + 1);
    } catch (e) {
      setError(clean(e));
    } finally {
      setBusy(false);
    }
  };
  const foot = (
    <button className="primary" data-apply disabled={!canApply} onClick={() => void apply()}>
      {footLabel(s, pv?.cells ?? null, busy)}
      {canApply && <span className="wb-kbd">Enter</span>}
    </button>
  );

  const onEnter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void apply();
    }
  };
  const text = (v: string, on: (t: string) => void, placeholder: string, name: string) => (
    <input name={name} value={v} placeholder={placeholder} onChange={(e) => on(e.target.value)} onKeyDown={onEnter} />
  );
  const num = (v: number, on: (n: number) => void, title: string, name: string) => (
    <input
      name={name}
      className="num"
      title={title}
      value={String(v)}
      onChange={(e) => on(wholeAtLeastOne(e.target.value))}
      onKeyDown={onEnter}
      style={{ width: 56 }}
    />
  );
  const pills = (list: [string, string][], cur: string, pick: (id: string) => void) =>
    list.map(([id, l]) => (
      <button key={id} className={"wb-pill" + (cur === id ? " on" : "")} onClick={() => pick(id)}>
        {l}
      </button>
    ));
  const mode = MODES.find((m) => m.id === s.mode)!;
  const where = place(s, colName);

  return (
    <div className="find-tool">
      <div className="wb-tabs">
        {pills(
          MODES.map((m) => [m.id, m.label]),
          s.mode,
          (id) => chooseMode(id as FindMode),
        )}
      </div>
      {s.mode === "replace" ? (
        <>
          <div className="wb-row">
            Replace {text(s.find, (t) => set({ find: t }), s.regex ? "a pattern" : "what to find", "find")}
          </div>
          <div className="wb-row">
            with {text(s.replace, (t) => set({ replace: t }), "nothing — it's removed", "replace")}
          </div>
          <div className="wb-row">
            {(
              [
                ["matchCase", "Exact case", "Only where the capitals match too"],
                ["wholeCell", "Whole cell only", "Only cells that are exactly this, nothing more"],
                ["regex", "Pattern", "A regular expression"],
              ] as const
            ).map(([k, l, t]) => (
              <label key={k} title={t}>
                <input
                  type="checkbox"
                  checked={s[k]}
                  onChange={(e) => set({ [k]: e.target.checked } as Partial<FindSettings>)}
                />{" "}
                {l}
              </label>
            ))}
          </div>
        </>
      ) : (
        <>
          <div className="wb-row">
            {s.mode === "case" ? "Make it" : s.mode === "remove" ? "Remove" : null}
            {pills(mode.ops, s.op, (op) => set({ op }))}
          </div>
          {s.mode === "trim" && (
            <div className="wb-row">
              {num(s.n, (n) => set({ n }), "How many characters", "n")} {s.n === 1 ? "character" : "characters"}
            </div>
          )}
          {s.mode === "add" && s.op !== "pad" && (
            <div className="wb-row">Add {text(s.text, (t) => set({ text: t }), "the text to add", "text")}</div>
          )}
          {s.mode === "add" && s.op === "pad" && (
            <div className="wb-row">
              Pad with {text(s.text, (t) => set({ text: lastChar(t) }), "0", "text")} until it's{" "}
              {num(s.n, (n) => set({ n }), "Total width", "n")} long on the
              {pills(
                [
                  ["left", "left"],
                  ["right", "right"],
                ],
                s.side,
                (side) => set({ side: side as "left" | "right" }),
              )}
            </div>
          )}
          {s.mode === "remove" && s.op === "removeChars" && (
            <div className="wb-row">these {text(s.text, (t) => set({ text: t }), "e.g.  $ , %", "text")}</div>
          )}
          {s.mode === "position" && (
            <div className="wb-row">
              {num(s.count, (count) => set({ count }), "How many characters", "count")} at position{" "}
              {num(s.n, (n) => set({ n }), "Position", "n")} from the
              {pills(
                [
                  ["left", "start"],
                  ["right", "end"],
                ],
                s.side,
                (side) => set({ side: side as "left" | "right" }),
              )}
              {s.op === "replaceAt" && (
                <>with {text(s.text, (t) => set({ text: t }), "nothing — it's removed", "text")}</>
              )}
            </div>
          )}
        </>
      )}
      <div className="wb-row">
        in
        <button
          className={"wb-pill" + (s.scope === "col" ? " on" : "")}
          disabled={col === null}
          title="Click any cell in the grid to work on its column"
          onClick={() => set({ scope: "col" })}
        >
          {colName ?? "click a column"}
        </button>
        <button className={"wb-pill" + (s.scope === "all" ? " on" : "")} onClick={() => set({ scope: "all" })}>
          Whole table
        </button>
        <button
          className={"wb-pill" + (s.scope === "sel" ? " on" : "")}
          title="Only the cells you've selected in the grid"
          onClick={() => set({ scope: "sel" })}
        >
          Picked cells
        </button>
      </div>
      {s.scope === "col" && <p className="wb-hint">Click a cell in another column and this follows it.</p>}
      {s.scope === "sel" && <p className="wb-hint">Select cells in the grid — this follows what you pick.</p>}
      {setMode(s) && s.scope !== "all" && (
        <p className="wb-hint">Nothing to find? Then every cell in {where} is set to what's in “with”.</p>
      )}
      <p className="wb-hint">Nothing changes until you press the button — the grid is showing you what would.</p>
      {isReady && (
        <div className="wb-status" data-status>
          {statusLine(pv && { cells: pv.cells, rows: pv.rows, shown: pv.shown.length }, loading, where)}
        </div>
      )}
      {pv && pv.shown.length > 0 && (
        <div className="wb-row">
          <button title="Previous change" onClick={() => step(-1)}>
            ‹
          </button>
          <span>
            {at < 0 ? "–" : at + 1} of {pv.shown.length}
          </span>
          <button title="Next change" onClick={() => step(1)}>
            ›
          </button>
        </div>
      )}
      {error && (
        <div className="wb-alert" role="alert">
          {error}
        </div>
      )}
      {done && (
        <div className="wb-done" data-done>
          {done}{" "}
          <button onClick={() => void ops.undo(1).then(() => (setDone(null), setGen((g) => g + 1)))}>Undo</button>
        </div>
      )}
      {foot && p.foot && createPortal(foot, p.foot)}
    </div>
  );
}
