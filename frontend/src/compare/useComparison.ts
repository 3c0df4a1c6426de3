// What the main screen keeps for comparisons: their settings, "Differences only" per table, the last jump, the panel.
import { type RefObject, useCallback, useRef, useState } from "react";
import { api } from "../api";
import { errorText, SHELL, shellCall } from "../api/bridge";
import type { GridHandle } from "../grid/types";
import type { DatasetInfo, ViewParams } from "../base/table";
import { acceptAsk, acceptedMessage, reportName } from "./bar";
import { compareReq, type CompareSettings } from "./logic";

interface Deps {
  tables: DatasetInfo[];
  activeTable: DatasetInfo | null;
  view: ViewParams;
  join: (infos: DatasetInfo[]) => void;
  drop: (id: string) => void;
  applyInfo: (info: DatasetInfo) => void;
  say: (text: string) => void;
  askYesNo: (a: { title: string; body: string; ok: string; danger: true }) => Promise<boolean>;
  gridRef: RefObject<GridHandle | null>;
}

export interface PanelState {
  seed: { tableB?: string; n: number } | null;
  /** The comparison the panel was opened on, whose settings it starts from. */
  from: string | null;
}

export function useComparison(d: Deps) {
  const [settings, setSettings] = useState<Record<string, CompareSettings>>({});
  const [diffsOnly, setDiffsOnlyMap] = useState<Record<string, boolean>>({});
  const [panel, setPanel] = useState<PanelState | null>(null);
  const editing = useRef<string | null>(null);
  const last = useRef<{ key: string; pos: number }>({ key: "", pos: -1 });

  const t = d.activeTable;
  const shownView: ViewParams = { ...d.view, diffsOnly: !!(t && diffsOnly[t.id]) };

  const openPanel = useCallback(
    (seed?: { tableB?: string }) => {
      const from = t && t.kind === "comparison" ? t.id : null;
      editing.current = from;
      setPanel({ seed: seed ? { ...seed, n: Date.now() } : null, from });
    },
    [t],
  );

  /** A new comparison replaces the one being edited and becomes the active table. */
  const compared = useCallback(
    (info: DatasetInfo, s: CompareSettings) => {
      setSettings((m) => ({ ...m, [info.id]: s }));
      const old = editing.current;
      editing.current = null;
      if (old && old !== info.id) {
        d.drop(old);
        api.closeDataset(old).catch(() => {});
      }
      d.drop(info.id);
      d.join([info]);
    },
    [d],
  );

  const setDiffsOnly = (on: boolean) => t && setDiffsOnlyMap((m) => ({ ...m, [t.id]: on }));

  const nextDiff = async () => {
    if (!t || t.kind !== "comparison") return;
    const v = shownView;
    const key = JSON.stringify([t.id, v.filter ?? "", v.diffsOnly]);
    if (last.current.key !== key) last.current = { key, pos: -1 };
    try {
      const at = (await api.nextDiff({
        id: t.id,
        from: last.current.pos,
        sort_col: v.sort?.col ?? null,
        sort_dir: v.sort?.dir ?? null,
        filter: (v.filter ?? "").trim() ? v.filter : null,
        diffs_only: v.diffsOnly,
      })) as number | null;
      if (at === null || at === undefined) return d.say("Nothing flagged to jump to");
      last.current.pos = at;
      d.gridRef.current?.gotoRow(at);
    } catch (e) {
      d.say(errorText(e));
    }
  };

  const acceptRows = async () => {
    if (!t) return;
    const g = d.gridRef.current;
    const rids = g && g.stagedKind() === "rows" ? await g.stagedRows() : [];
    if (!rids.length) return d.say("Highlight the rows you want to accept first.");
    if (!(await d.askYesNo({ ...acceptAsk(rids.length), danger: true }))) return;
    try {
      const a = (await api.cmpAcceptRows(t.id, rids)) as DatasetInfo;
      d.applyInfo(a);
      g?.clearStaged();
      d.say(acceptedMessage(rids.length, a.name));
      // The accepted rows are settled in the comparison too: its counts and rows are new.
      const now = ((await api.listDatasets().catch(() => [])) as DatasetInfo[]).find((x) => x.id === t.id);
      if (now) d.applyInfo(now);
    } catch (e) {
      d.say(errorText(e));
    }
  };

  const exportReport = async () => {
    if (!t) return;
    try {
      const path = (await shellCall(SHELL.save, {
        title: "Export report",
        defaultPath: reportName(t.name),
        filters: [{ name: "CSV", extensions: ["csv"] }],
      })) as string | null;
      if (!path) return;
      const v = shownView;
      await api.exportReport({
        id: t.id,
        path,
        filter: (v.filter ?? "").trim() ? v.filter : null,
        diffs_only: v.diffsOnly,
      });
      d.say("Exported report ✓");
    } catch (e) {
      d.say(errorText(e));
    }
  };

  const openEditable = async () => {
    if (!t) return;
    try {
      const n = (await api.comparisonToTable(t.id)) as DatasetInfo;
      d.join([n]);
      d.say(`Opened as editable table — ${n.name}`);
    } catch (e) {
      d.say(errorText(e));
    }
  };

  const switchLayout = async (layout: "side" | "inline") => {
    if (!t) return;
    const s = settings[t.id];
    if (!s) return d.say("Re-open this comparison from the Compare panel to switch layout");
    editing.current = t.id;
    const next = { ...s, layout };
    try {
      compared((await api.compare(compareReq(next))) as DatasetInfo, next);
    } catch (e) {
      editing.current = null;
      d.say(errorText(e));
    }
  };

  return {
    settings,
    panel,
    openPanel,
    closePanel: () => setPanel(null),
    seedUsed: () => setPanel((p) => (p ? { ...p, seed: null } : p)),
    compared,
    shownView,
    bar: {
      diffsOnly: shownView.diffsOnly,
      setDiffsOnly,
      nextDiff: () => void nextDiff(),
      acceptRows: () => void acceptRows(),
      exportReport: () => void exportReport(),
      openEditable: () => void openEditable(),
      switchLayout: (l: "side" | "inline") => void switchLayout(l),
      edit: () => openPanel(),
      layout: t
        ? settings[t.id]?.mode === "reconcile" || !settings[t.id]
          ? (settings[t.id]?.layout ?? "side")
          : null
        : null,
    },
  };
}
