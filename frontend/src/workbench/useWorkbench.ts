// The main screen's side of the Workbench: which tool is open, the seed, the grid preview, the steps log, and the operations tools are handed.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { GridHandle } from "../grid/types";
import { gotoRowById } from "../grid/gotoRow";
import type { Page } from "../base/page";
import type { ToolPreview } from "../grid/preview";
import { isComparison, type DatasetInfo, type ViewParams } from "../base/table";
import { pickSamples } from "./reshape/rules";
import { adaptSteps } from "./recipes/ingredients";
import { appendLog, bringBack, readLog, takeBack, writeLog, type Step } from "./recipes/steps";
import { railFor, resolveSeed } from "./tools";
import type { ResolvedSeed, Sample, ToolId, ToolOps, ToolProps, ToolSeed } from "./types";
import { quickMessage } from "./tidy/tidy";

interface Deps {
  activeTable: DatasetInfo | null;
  tables: DatasetInfo[];
  view: ViewParams;
  gridRef: RefObject<GridHandle | null>;
  wsRef: RefObject<string>;
  applyInfo: (info: DatasetInfo) => void;
  tablesReplaced?: (list: DatasetInfo[]) => void;
  say: (text: string) => void;
  /** An overlay is open: the "/" key waits. */
  busy: () => boolean;
  /** Tools another part of the window shows; true when it took the tool. */
  elsewhere?: (id: ToolId) => boolean;
}

function isTyping(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable;
}

export function useWorkbench(d: Deps) {
  const [tool, setTool] = useState<ToolId | null>(null);
  const last = useRef<ToolId>("fr");
  const [seed, setSeed] = useState<ResolvedSeed | null>(null);
  const [preview, setPreview] = useState<ToolPreview | null>(null);
  const [logs, setLogs] = useState<Record<string, Step[]>>({});
  const running = useRef(false);
  const dref = useRef(d);
  dref.current = d;
  const table = d.activeTable;

  const open = useCallback((id: ToolId) => {
    last.current = id;
    if (dref.current.elsewhere?.(id)) {
      setTool(null);
      setPreview(null);
      return;
    }
    setTool(id);
  }, []);
  const close = useCallback(() => {
    setTool(null);
    setPreview(null);
  }, []);
  const toggle = useCallback((id: ToolId) => {
    if (dref.current.elsewhere?.(id)) {
      last.current = id;
      setTool(null);
      return;
    }
    setTool((t) => (t === id ? null : ((last.current = id), id)));
  }, []);

  /** Opens a tool already filled in; column names become positions here. */
  const openSeeded = useCallback(
    (s: ToolSeed) => {
      const t = dref.current.activeTable;
      if (!t) return;
      const r = resolveSeed(
        s,
        t.columns.map((c) => c.name),
      );
      if (r) setSeed({ n: Date.now(), tool: s.tool, col: r.col, seed: s });
      open(s.tool);
    },
    [open],
  );

  // A tool hidden on this table closes; the preview never outlives its table.
  useEffect(() => {
    setPreview(null);
    if (tool && !railFor(table).some((r) => r.id === tool)) setTool(null);
  }, [table?.id, table?.kind]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: table, tool are read as they stand then

  const wsKey = () => dref.current.wsRef.current ?? "";
  const logOf = (id: string) => logs[`${wsKey()}/${id}`] ?? readLog(wsKey(), id);

  // Steps a tool's Undo took back, per table: they leave "What I did", so a recipe saved from it doesn't
  // redo them; a redo brings them back and a new step forgets them, as the table's own redo does.
  const undone = useRef<Record<string, Step[]>>({});

  const record = useCallback((step: Step) => {
    const t = dref.current.activeTable;
    if (!t || running.current) return;
    const ws = dref.current.wsRef.current ?? "";
    const next = appendLog(ws, t.id, step);
    delete undone.current[`${ws}/${t.id}`];
    setLogs((o) => ({ ...o, [`${ws}/${t.id}`]: next }));
  }, []);

  /** Moves the table's last step between the log and the steps taken back. */
  const shift = useCallback((id: string, how: typeof takeBack) => {
    const ws = dref.current.wsRef.current ?? "";
    const key = `${ws}/${id}`;
    const moved = how(readLog(ws, id), undone.current[key] ?? []);
    undone.current[key] = moved.undone;
    writeLog(ws, id, moved.log);
    setLogs((o) => ({ ...o, [key]: readLog(ws, id) }));
  }, []);

  /** The table's redo went through: a step a tool's Undo took back returns to the log. */
  const redone = useCallback(
    (id: string) => {
      if ((undone.current[`${dref.current.wsRef.current ?? ""}/${id}`] ?? []).length > 0) shift(id, bringBack);
    },
    [shift],
  );

  const setLog = useCallback((steps: Step[]) => {
    const t = dref.current.activeTable;
    if (!t) return;
    const ws = dref.current.wsRef.current ?? "";
    writeLog(ws, t.id, steps);
    setLogs((o) => ({ ...o, [`${ws}/${t.id}`]: readLog(ws, t.id) }));
  }, []);

  const undo = useCallback(
    async (n = 1) => {
      const t = dref.current.activeTable;
      if (!t) return;
      try {
        for (let i = 0; i < n; i++) {
          dref.current.applyInfo((await api.undo(t.id)) as DatasetInfo);
          shift(t.id, takeBack);
        }
      } catch (e) {
        dref.current.say(errorText(e));
      }
    },
    [shift],
  );

  // The grid finds the row in its own view: past bands, sort, search and conditions.
  const jump = useCallback((rid: number, col: number) => {
    void gotoRowById(dref.current.gridRef, rid, col, dref.current.say);
  }, []);

  const samples = useCallback(async (col: number): Promise<Sample[]> => {
    const { activeTable: t, view } = dref.current;
    if (!t) return [];
    const req = {
      id: t.id,
      offset: 0,
      limit: 60,
      sort_col: view.sort?.col ?? null,
      sort_dir: view.sort?.dir ?? null,
      filter: (view.filter ?? "").trim() ? view.filter : null,
      conds: view.conds,
    };
    const page = (await api.queryPage(req)) as Page;
    return pickSamples(
      page.rids.map((r, i) => (page.segs[i] ? null : r)),
      page.rows.map((r) => r[col]),
    );
  }, []);

  /** Runs steps on an open table with recording paused; the answer to show ("" when all ran). */
  const runSteps = useCallback(async (tableId: string, steps: Step[]): Promise<string> => {
    const { tables, applyInfo } = dref.current;
    const t = tables.find((x) => x.id === tableId);
    if (!t) return "that table isn't open";
    const a = adaptSteps(
      steps,
      t.columns.map((c) => c.name),
    );
    const reasons = a.skipped.map((s) => s.reason);
    if (a.steps.length === 0) return reasons.length ? `nothing ran — ${reasons.join("; ")}` : "nothing to run";
    running.current = true;
    try {
      applyInfo((await api.recipeRun(tableId, a.steps)) as DatasetInfo);
    } catch (e) {
      try {
        const list = (await api.listDatasets()) as DatasetInfo[];
        const now = list.find((x) => x.id === tableId);
        if (now) applyInfo(now);
      } catch {
        /* the error below says enough */
      }
      return errorText(e).replace(/^Error: /, "");
    } finally {
      running.current = false;
    }
    return reasons.length ? `skipped: ${reasons.join("; ")}` : "";
  }, []);

  const seedUsed = useCallback((n: number) => setSeed((s) => (s && s.n === n ? null : s)), []);

  const ops: ToolOps = {
    preview: setPreview,
    jump,
    changed: d.applyInfo,
    record,
    undo,
    open,
    close,
    flash: d.say,
    seedUsed,
  };

  // "/" reopens the last tool (Find at first) when nothing is being typed.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "/" || e.ctrlKey || e.metaKey || e.altKey) return;
      if (isTyping(e.target as Element | null) || isTyping(document.activeElement) || dref.current.busy()) return;
      const t = dref.current.activeTable;
      if (!t) return;
      const id = railFor(t).some((r) => r.id === last.current) ? last.current : railFor(t)[0]!.id;
      e.preventDefault();
      open(id);
    };
    document.addEventListener("keydown", key);
    return () => document.removeEventListener("keydown", key);
  }, [open]);

  /** The quick clean-ups of the "Clean" menu and their actions; never on a comparison table. */
  const quick = useCallback(
    async (what: "trim" | "dedupe" | "clearBlanks") => {
      const t = dref.current.activeTable;
      if (!t || isComparison(t)) return;
      try {
        const call =
          what === "trim" ? api.trim(t.id, null) : what === "dedupe" ? api.dedupe(t.id) : api.clearBlanks(t.id);
        const info = (await call) as DatasetInfo;
        dref.current.applyInfo(info);
        record(what === "trim" ? { op: "trim", col: null } : { op: what });
        dref.current.say(quickMessage(what, t.rows, info.rows));
      } catch (e) {
        dref.current.say(errorText(e));
      }
    },
    [record],
  );

  const toolProps = (sensitive: ReadonlySet<string>, cursorCol: number | null): Omit<ToolProps, "foot"> | null =>
    table
      ? {
          table,
          cursorCol,
          sensitive,
          seed: seed && seed.tool === tool ? seed : null,
          ops,
          viewKey: JSON.stringify([d.view.sort, d.view.filter, d.view.conds]),
          picked: () => d.gridRef.current?.selectedByColumn() ?? Promise.resolve([]),
          samples,
          tables: d.tables,
          runSteps,
          log: logOf(table.id),
          setLog,
        }
      : null;

  return { tool, open, close, toggle, openSeeded, preview, toolProps, quick, record, redone, last };
}

export type WorkbenchState = ReturnType<typeof useWorkbench>;
