// The window's tables: which are open, shown and active, when each reads its rows again, and what can be undone.
import { type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { onChanged, windowLabel } from "../api/wrapper";
import { type Descriptor, pruneDescriptors, readDescriptors, shownTables, startActive } from "../windows/descriptors";
import { asList, type WorkspaceInfo } from "../base/types";
import type { DatasetInfo } from "../base/table";

/**
 * What the tables are read together with, at start and for a new workspace. Every function must keep its
 * identity from render to render (useCallback or a state setter): the start effect depends on them.
 */
export interface TablesDeps {
  main: boolean;
  start: Descriptor;
  wsRef: RefObject<string>;
  loadWorkspaces: () => Promise<WorkspaceInfo[] | null>;
  loadWorkspaceState: () => void;
  readTeam: () => void;
  loadPrefs: () => void;
  setUnread: (n: number) => void;
  clearSearch: () => void;
  clearViews: () => void;
  clearLockedRows: () => void;
  nextWsGen: () => void;
}

/** Each old id whose table has a new id in a rebuilt list (a version brought back), matched by table name. */
export function idsByName(before: readonly DatasetInfo[], after: readonly DatasetInfo[]): Map<string, string> {
  const now = new Map<string, string>();
  for (const t of after) if (!now.has(t.name)) now.set(t.name, t.id);
  const out = new Map<string, string>();
  for (const t of before) {
    const id = now.get(t.name);
    if (id !== undefined) out.set(t.id, id);
  }
  return out;
}

/** The apps' tour outcomes of a `plugin_tours_get` answer: app id → outcome text. */
export function toursOf(v: unknown): Record<string, string> {
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  return Object.fromEntries(
    Object.entries(v as Record<string, unknown>).filter((e): e is [string, string] => typeof e[1] === "string"),
  );
}

export function useTables(d: TablesDeps) {
  const { main, start, wsRef, loadWorkspaces, loadWorkspaceState, readTeam, loadPrefs, setUnread } = d;
  const { clearSearch, clearViews, clearLockedRows, nextWsGen } = d;
  const [tables, setTables] = useState<DatasetInfo[]>([]);
  const [closed, setClosed] = useState<DatasetInfo[]>([]);
  const [active, setActive] = useState<string | null>(null);
  const [shown, setShown] = useState<string[] | null>(main ? null : (readDescriptors()[windowLabel()]?.shown ?? []));
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [undo, setUndo] = useState<Record<string, unknown>>({});
  // Bumping a table's count makes its grid read the rows again.
  const [reloads, setReloads] = useState<Record<string, number>>({});
  // How the tables tour ended (null until known) and each app's tour.
  const [tablesTour, setTablesTour] = useState<string | null>(null);
  const [appTours, setAppTours] = useState<Record<string, string>>({});

  const tablesRef = useRef<DatasetInfo[]>([]);
  tablesRef.current = tables;
  const visible = shownTables(tables, shown, main);
  const activeTable = tables.find((t) => t.id === active) ?? null;

  const askUndo = useCallback((ids: string[]) => {
    for (const id of ids)
      api.canUndo(id).then(
        (v: unknown) => setUndo((u) => ({ ...u, [id]: v })),
        () => {},
      );
  }, []);

  /** A command answered with a table's new description: show it and read its rows again. */
  const applyInfo = useCallback(
    (info: DatasetInfo) => {
      if (!info || typeof info.id !== "string") return;
      setTables((ts) => ts.map((t) => (t.id === info.id ? info : t)));
      setReloads((r) => ({ ...r, [info.id]: (r[info.id] ?? 0) + 1 }));
      askUndo([info.id]);
    },
    [askUndo],
  );

  /** Tables a file brought in: each replaces an entry with its id or joins the list; the last becomes active. */
  const join = useCallback(
    (infos: DatasetInfo[]) => {
      if (!infos.length) return;
      setTables((ts) => {
        const out = [...ts];
        for (const info of infos) {
          const at = out.findIndex((t) => t.id === info.id);
          if (at >= 0) out[at] = info;
          else out.push(info);
        }
        return out;
      });
      setActive(infos[infos.length - 1]!.id);
      askUndo(infos.map((t) => t.id));
    },
    [askUndo],
  );

  /** A table leaves the list without choosing another active one (a comparison replaced by its new version). */
  const remove = useCallback((id: string) => setTables((ts) => ts.filter((t) => t.id !== id)), []);

  /** Tables made or changed beside the active one: they join the list, the active table stays. */
  const added = useCallback((infos: DatasetInfo[]) => {
    setTables((ts) => {
      const out = [...ts];
      for (const info of infos) {
        const at = out.findIndex((t) => t.id === info.id);
        if (at >= 0) out[at] = info;
        else out.push(info);
      }
      return out;
    });
    setReloads((r) => {
      const n = { ...r };
      for (const info of infos) n[info.id] = (n[info.id] ?? 0) + 1;
      return n;
    });
  }, []);

  /** These tables read their rows again. */
  const touch = useCallback((ids: readonly string[]) => {
    if (ids.length === 0) return;
    setReloads((r) => {
      const n = { ...r };
      for (const id of ids) n[id] = (n[id] ?? 0) + 1;
      return n;
    });
  }, []);

  const loadSideLists = useCallback(() => {
    api.listClosed().then(
      (v: unknown) => setClosed(asList(v)),
      () => setClosed([]),
    );
    api.tabGroupsGet().catch(() => null);
  }, []);

  /** A new workspace in this window: reset every per-table record and load afresh. */
  const workspaceChanged = useCallback(
    (list: DatasetInfo[]) => {
      clearSearch();
      setReloads({});
      setUndo({});
      if (!main) setShown(null);
      setTables(list);
      setActive(list.length ? list[list.length - 1]!.id : null);
      askUndo(list.map((t) => t.id));
      void loadWorkspaces();
      loadSideLists();
      loadWorkspaceState();
      readTeam();
      loadPrefs();
      clearViews();
      clearLockedRows();
      nextWsGen();
    },
    [
      main,
      askUndo,
      loadWorkspaces,
      loadSideLists,
      loadWorkspaceState,
      loadPrefs,
      readTeam,
      clearSearch,
      clearViews,
      clearLockedRows,
      nextWsGen,
    ],
  );

  /** A command replaced the workspace's tables (a version brought back, a branch switched). */
  // Every table gets a new id when a version comes back: the active table and a side window's tables
  // follow by name, so the screen stays where it was.
  const tablesReplaced = useCallback(
    (list: DatasetInfo[]) => {
      const moved = idsByName(tablesRef.current, list);
      const open = new Set(list.map((t) => t.id));
      setTables(list);
      setActive((a) => {
        const m = a === null ? undefined : (moved.get(a) ?? (open.has(a) ? a : undefined));
        return m ?? (list.length ? list[list.length - 1]!.id : null);
      });
      if (!main)
        setShown((sh) => sh && sh.flatMap((id) => (moved.has(id) ? [moved.get(id)!] : open.has(id) ? [id] : [])));
      askUndo(list.map((t) => t.id));
      loadWorkspaceState();
      loadSideLists();
    },
    [askUndo, loadWorkspaceState, loadSideLists, main],
  );

  // Start, once per page.
  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const list = asList<DatasetInfo>(await api.listDatasets());
        if (!live) return;
        setTables(list);
        setActive(startActive(list, start, main));
        askUndo(list.map((t) => t.id));
      } catch (e) {
        if (live) setLoadError(errorText(e));
      }
      setLoaded(true);
      loadSideLists();
      api.tourGet().then(
        (o: unknown) => live && typeof o === "string" && setTablesTour(o),
        () => null,
      );
      api.pluginToursGet().then(
        (o: unknown) => live && setAppTours(toursOf(o)),
        () => null,
      );
      await loadWorkspaces();
      loadWorkspaceState();
      api.feedbackUnread().then(
        (n: unknown) => live && typeof n === "number" && setUnread(n),
        () => {},
      );
      if (main) {
        void pruneDescriptors();
        api.takePendingFile().catch(() => null);
      }
      readTeam();
      loadPrefs();
    })();
    return () => {
      live = false;
    };
  }, [askUndo, loadSideLists, loadWorkspaces, loadWorkspaceState, loadPrefs, main, start, readTeam, setUnread]);

  // Another window changed this workspace.
  useEffect(
    () =>
      onChanged(async (ids) => {
        const before = wsRef.current;
        const list = await loadWorkspaces();
        const cur = list?.find((w) => w.current);
        if (cur && before !== "" && cur.id !== before) {
          window.location.reload();
          return;
        }
        try {
          const ts = asList<DatasetInfo>(await api.listDatasets());
          setTables(ts);
          setReloads((r) => {
            const n = { ...r };
            for (const t of ts) if (ids === null || ids.includes(t.id)) n[t.id] = (n[t.id] ?? 0) + 1;
            return n;
          });
          setActive((a) => {
            const open = new Set(ts.map((t) => t.id));
            if (a !== null && open.has(a)) return a;
            const mine = shownTables(ts, readDescriptors()[windowLabel()]?.shown, main);
            const pick = (!main && mine.length ? mine : ts).at(-1)?.id ?? null;
            return pick;
          });
        } catch {
          /* keep what we had */
        }
        loadSideLists();
      }),
    [loadSideLists, loadWorkspaces, main, wsRef],
  );

  useEffect(() => {
    if (active) askUndo([active]);
  }, [active, askUndo]);

  /** A table left this window: deleted or closed here; `next` (else the last remaining one) becomes active when it was. */
  const drop = useCallback(
    (id: string, onlyHere: boolean, next?: string | null) => {
      if (onlyHere) {
        setShown((sh) => {
          const list = (sh ?? tables.map((t) => t.id)).filter((x) => x !== id);
          setActive((a) => (a === id ? (next && list.includes(next) ? next : (list.at(-1) ?? null)) : a));
          return list;
        });
        return;
      }
      setTables((ts) => {
        const out = ts.filter((t) => t.id !== id);
        setActive((a) => (a === id ? (next && out.some((t) => t.id === next) ? next : (out.at(-1)?.id ?? null)) : a));
        return out;
      });
    },
    [tables],
  );

  const activate = (id: string) => {
    setActive(id);
    if (!main && shown !== null && !shown.includes(id)) setShown([...shown, id]);
  };

  /** A tour ended: the answers of `tour_set` and `plugin_tour_set` become the kept outcomes. */
  const tourEnded = useCallback((app: string | null, outcome: string) => {
    if (app === null) {
      setTablesTour(outcome);
      api.tourSet(outcome).then(
        (o: unknown) => typeof o === "string" && setTablesTour(o),
        () => undefined,
      );
    } else {
      setAppTours((t) => ({ ...t, [app]: outcome }));
      api.pluginTourSet(app, outcome).then(
        (o: unknown) => setAppTours(toursOf(o)),
        () => undefined,
      );
    }
  }, []);

  return {
    tables,
    closed,
    active,
    setActive,
    shown,
    loaded,
    loadError,
    undo,
    reloads,
    visible,
    activeTable,
    applyInfo,
    activate,
    workspaceChanged,
    tablesReplaced,
    join,
    drop,
    remove,
    added,
    touch,
    reloadClosed: loadSideLists,
    askUndo,
    tablesTour,
    appTours,
    tourEnded,
  };
}
