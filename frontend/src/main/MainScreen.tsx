// The frame of the window: top bar, tabs, main area, status bar and the shared overlays.
import { useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText, listen } from "../api/bridge";
import { ask, openDialog } from "../api/shell";
import { Icon } from "../ui/icons";
import { menuUnder } from "../ui/overlays";
import {
  amPrimary, descriptorAtLoad, isMain, listWindows, nextColour, openSideWindow, setTitle, updateMyDescriptor, watchDescriptors,
  type WindowEntry,
} from "../windows/descriptors";
import { SIGNED_OUT_EVENT } from "../boot/SignInGate";
import { WindowChip } from "./WindowChip";
import { Search } from "./Search";
import { Overlays } from "./Overlays";
import { StartCard } from "./StartCard";
import { StatusBar } from "./StatusBar";
import { TabBar } from "./TabBar";
import { TablePicker } from "./TablePicker";
import { asList, type DatasetInfo, type WorkspaceInfo } from "./types";
import { Grid, type GridHandle } from "../grid/Grid";
import { ACTIONS } from "../grid/actions";
import { useShortcuts } from "../grid/useShortcuts";
import { isComparison } from "../grid/table";
import { stickyOn } from "./gridstate";
import { useActiveTable } from "./useActiveTable";
import { useGridPrefs } from "./useGridPrefs";
import { useOverlays } from "./useOverlays";
import { useSearch } from "./useSearch";
import { useTables } from "./useTables";
import { useWorkspaces } from "./useWorkspaces";
import { useWorkspaceState } from "./useWorkspaceState";
import { useActiveView, useTableViews } from "./useTableViews";
import { newWindowEntries, workspaceEntries } from "./workspaceMenu";

const FEEDBACK_MS = 120_000;
const SIDE_RECHECK_MS = 10_000;
const MAIN_RECHECK_MS = 20_000;

/** Ask before deleting staged rows or columns: on unless the stored value is "0". */
function confirmDeleteOn(): boolean {
  try {
    return localStorage.getItem("kelvra_confirmdelete") !== "0";
  } catch {
    return true;
  }
}

// Actions the grid answers; the rest are the window's own.
const GRID_ACTIONS = new Set(ACTIONS.filter((a) => a.group !== "Tables and tabs" && a.group !== "The app itself").map((a) => a.id));

export function MainScreen(): ReactElement {
  const main = isMain();
  const start = useMemo(() => descriptorAtLoad(), []);
  const [name, setName] = useState(start.name);
  const [color, setColor] = useState(start.color);
  const [others, setOthers] = useState<WindowEntry[]>([]);
  const [unread, setUnread] = useState(0);
  const search = useSearch();
  const { searchText, setSearchText, gridFilter, counts, setCounts } = search;
  const [, setPrimary] = useState(main);
  const ov = useOverlays();
  const { setOverlay, setMenu, setPrompt, say, setPasting, themeBtn, askYesNo, askText, toggleMenu } = ov;
  const gridRef = useRef<GridHandle>(null);
  const { prefs, loadPrefs, savePrefs } = useGridPrefs(say);
  const views = useTableViews();
  const ws = useWorkspaces();
  const { workspaces, current, wsName, wsRef, wsGen, loadWorkspaces } = ws;
  const wsState = useWorkspaceState();
  const { lockedRows, loadWorkspaceState, readLockedRows, readTeam } = wsState;
  // After the hooks whose loaders it runs, before those that read the active table: effects run in this order.
  const { tables, closed, active, setActive, shown, loaded, loadError, reloads, visible, activeTable, applyInfo, activate, workspaceChanged } = useTables({
    main,
    start,
    wsRef,
    loadWorkspaces,
    loadWorkspaceState,
    readTeam,
    loadPrefs,
    setUnread,
    clearSearch: search.clear,
    clearViews: views.clear,
    clearLockedRows: wsState.clearLockedRows,
    nextWsGen: ws.nextGen,
  });

  const { fields, sensitive, marks, activeTotals, activeLocked, activeGuarded, layoutView, moveColumn, chooseTotal } = useActiveTable({
    activeTable,
    reloads,
    wsState,
    prefs,
    savePrefs,
  });
  const { activeView, status } = useActiveView(views, activeTable?.id ?? null, gridFilter);

  /** While rows or columns are staged, their menus offer only what staging needs. */
  const stagedMenu = (kind: "rows" | "cols", x: number, y: number) => {
    const g = gridRef.current;
    if (!g || g.stagedKind() !== kind) return;
    setMenu({
      x,
      y,
      entries: [
        { kind: "action", label: kind === "rows" ? "Delete staged rows" : "Delete staged columns", danger: true, run: () => g.deleteStaged() },
        { kind: "action", label: "Clear staging", run: () => g.clearStaged() },
      ],
    });
  };

  const history = async (what: "undo" | "redo" | "undoStep") => {
    if (!activeTable) return;
    const id = activeTable.id;
    try {
      const call = what === "undo" ? api.undo(id) : what === "redo" ? api.redo(id) : api.undoStep(id);
      applyInfo((await call) as DatasetInfo);
    } catch (e) {
      say(errorText(e));
    }
  };

  const runAction = (id: string) => {
    switch (id) {
      case "undo":
      case "redo":
      case "undoStep":
        void history(id);
        return;
      case "newWindow":
        void openWindowOn(null);
        return;
      case "themeMenu":
        setOverlay("theme");
        return;
      case "feedback":
        setOverlay("feedback");
        return;
      case "search": {
        const box = document.querySelector<HTMLInputElement>(".search-box");
        if (tables.length > 0 && box) {
          box.focus();
          box.select();
        }
        return;
      }
      case "toggleHeader":
        if (activeTable && !isComparison(activeTable))
          api.toggleHeader(activeTable.id).then((info: unknown) => applyInfo(info as DatasetInfo), (e: unknown) => say(errorText(e)));
        return;
      case "nextTab":
      case "prevTab": {
        const at = visible.findIndex((t) => t.id === active);
        const next = visible[(at + (id === "nextTab" ? 1 : visible.length - 1)) % Math.max(1, visible.length)];
        if (next) activate(next.id);
        return;
      }
    }
    if (GRID_ACTIONS.has(id) && gridRef.current?.run(id)) return;
  };
  const shortcuts = useShortcuts(runAction, ov.busy);

  // Unread feedback.
  useEffect(() => {
    const t = setInterval(() => {
      api.feedbackUnread().then((n: unknown) => typeof n === "number" && setUnread(n), () => {});
    }, FEEDBACK_MS);
    return () => clearInterval(t);
  }, []);

  // Other windows (for the chip) and, in a side window, whether it is primary.
  useEffect(() => {
    const check = () => {
      void listWindows().then((w) => setOthers(w));
      if (!main) void amPrimary(wsRef.current).then(setPrimary);
    };
    check();
    const t = setInterval(check, main ? MAIN_RECHECK_MS : SIDE_RECHECK_MS);
    const stop = watchDescriptors(check);
    return () => {
      clearInterval(t);
      stop();
    };
  }, [main, workspaces]);

  // The native "open-file" event reaches the main window; opening files comes with the file tools.
  useEffect(() => (main ? listen("open-file", () => {}) : undefined), [main]);

  // Title and descriptor follow the window's name, colour and tables.
  useEffect(() => void setTitle(name), [name]);
  useEffect(() => {
    const patch: Parameters<typeof updateMyDescriptor>[0] = {
      name,
      color,
      shown: main ? null : shown,
      tables: visible.map((t) => t.name),
    };
    if (active) patch.active = active;
    updateMyDescriptor(patch);
  }, [name, color, shown, active, main, visible.map((t) => t.id).join("\u0001")]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- workspaces ----
  const runWs = async (p: Promise<unknown>, done?: string) => {
    try {
      workspaceChanged(asList<DatasetInfo>(await p));
      if (done) say(done);
    } catch (e) {
      say(errorText(e));
    }
  };

  const newWorkspace = () =>
    setPrompt({ title: "New workspace", ok: "Create", onOk: (n) => void runWs(api.workspaceCreate(n), `Created workspace “${n}”`) });

  const renameWorkspace = () => {
    if (!current) return;
    setPrompt({
      title: "Rename workspace",
      initial: current.name,
      ok: "Rename",
      onOk: (n) =>
        void api.workspaceRename(current.id, n).then(
          () => void loadWorkspaces(),
          (e: unknown) => say(errorText(e)),
        ),
    });
  };

  const deleteWorkspace = async () => {
    if (workspaces.length <= 1 || !current) {
      say("You can't delete your only workspace.");
      return;
    }
    const yes = await ask(
      "Delete workspace",
      `Delete workspace “${current.name}”? This removes its local data file. If it was pushed to GitHub, that repo is left untouched.`,
    );
    if (yes) await runWs(api.workspaceDelete(current.id), `Deleted “${current.name}”`);
  };

  const openWorkspaceFile = async () => {
    let paths: string[];
    try {
      paths = await openDialog({ multiple: false, filters: [{ name: "Kelvra workspace", extensions: ["duckdb"] }] });
    } catch (e) {
      say(errorText(e));
      return;
    }
    const path = paths[0];
    if (path) await runWs(api.workspaceOpenFile(path, ""), "Workspace opened");
  };

  const openWindowOn = async (ws: WorkspaceInfo | null) => {
    const used = others.map((w) => w.color);
    try {
      await openSideWindow({
        name: "",
        color: nextColour([...used, color]),
        shown: ws && ws.id !== current?.id ? null : [],
        tables: [],
        workspace: ws?.id ?? current?.id ?? null,
        wsName: ws?.name ?? wsName,
      });
    } catch (e) {
      say(errorText(e).replace(/^Error: /, ""));
    }
  };

  const workspaceMenu = (el: Element) => {
    const entries = workspaceEntries(workspaces, {
      switchTo: (w) => void runWs(api.workspaceSwitch(w.id)),
      pickForNewWindow: () => setMenu(menuUnder(el, newWindowEntries(workspaces, (w) => void openWindowOn(w)), "ws")),
      create: newWorkspace,
      openFile: () => void openWorkspaceFile(),
      rename: renameWorkspace,
      remove: () => void deleteWorkspace(),
    });
    toggleMenu(menuUnder(el, entries, "ws"));
  };

  /** Open a table wherever it is: here, or by switching this window to its workspace. */
  const openTableIn = async (wsId: string | null, dsid: string) => {
    if (wsId === null || wsId === current?.id) {
      activate(dsid);
      return;
    }
    try {
      const list = asList<DatasetInfo>(await api.workspaceSwitch(wsId));
      const target = workspaces.find((w) => w.id === wsId);
      workspaceChanged(list);
      setActive(list.some((t) => t.id === dsid) ? dsid : (list.at(-1)?.id ?? null));
      say(`Opened in “${target?.name ?? "workspace"}”`);
    } catch (e) {
      say(errorText(e));
    }
  };

  const signOut = async () => {
    const yes = await ask("Sign out", "Sign out of Kelvra? You'll need to sign in again next time. Your files stay on this computer.");
    if (!yes) return;
    try {
      await api.authLogout();
    } catch {
      /* signed out here either way */
    }
    window.dispatchEvent(new Event(SIGNED_OUT_EVENT));
  };

  return (
    <>
      <div className="topbar">
        <span className="mark"><img src="/kelvra-icon.png" alt="" /> Kelvra</span>
        <WindowChip
          main={main}
          name={name}
          color={color}
          firstShownName={visible[0]?.name}
          windows={others}
          wsName={wsName}
          setName={setName}
          setColor={setColor}
          newWindow={() => void openWindowOn(null)}
          say={say}
        />
        <button
          className="ws-btn"
          title={`Switch workspace — you're in ${wsName}`}
          onClick={(e) => workspaceMenu(e.currentTarget)}
        >
          <Icon name="layers" /> {wsName}
        </button>
        <button title="Open another Kelvra window on this workspace — Ctrl+Shift+N" onClick={() => void openWindowOn(null)}>
          <Icon name="plus" /> <span className="lbl">New window</span>
        </button>
        <Search
          key={wsGen}
          text={searchText}
          setText={setSearchText}
          tables={tables}
          counts={counts}
          setCounts={setCounts}
          thisName={current?.name ?? null}
          wsGen={`${wsGen}:${workspaces.map((w) => w.id).join(",")}`}
          open={(ws, id) => void openTableIn(ws, id)}
        />
        <span className="grow" />
        <button ref={themeBtn} onClick={() => setOverlay((o) => (o === "theme" ? null : "theme"))}>
          <Icon name="theme" /> <span className="lbl">Theme</span>
        </button>
        <button onClick={() => say("The shortcut editor isn't available yet.")}>
          <Icon name="keyboard" /> <span className="lbl">Shortcuts</span>
        </button>
        <button title="Work on this workspace with other people" onClick={() => say("The team screen isn't available yet.")}>
          <Icon name="user" /> <span className="lbl">Team</span>
        </button>
        <button onClick={() => setOverlay("feedback")}>
          <Icon name="message" /> <span className="lbl">Feedback</span>
          {unread > 0 && <span className="badge">{unread}</span>}
        </button>
        <button title="Account" onClick={() => setOverlay((o) => (o === "account" ? null : "account"))}>
          <Icon name="user" />
        </button>
      </div>

      <TabBar visible={visible} closed={closed} active={active} activate={activate} searchText={searchText} counts={counts} />

      <div className="main-area">
        <div className="content">
          {activeTable ? (
            <Grid
              key={activeTable.id}
              ref={gridRef}
              table={activeTable}
              reload={reloads[activeTable.id] ?? 0}
              {...(fields ? { fields } : {})}
              sensitive={sensitive}
              {...(marks ? { teamMarks: marks } : {})}
              tableName={(id) => tables.find((t) => t.id === id)?.name ?? null}
              toast={say}
              applyInfo={applyInfo}
              onProgress={setPasting}
              prompt={askText}
              keymap={shortcuts.keymap}
              colMap={layoutView.colMap}
              frozen={layoutView.frozen}
              onColumnMove={moveColumn}
              selectedRids={views.selRows[activeTable.id] ?? []}
              onSelectedRows={(rids) => views.selectRows(activeTable.id, rids)}
              confirm={askYesNo}
              confirmDelete={confirmDeleteOn()}
              onRowMenu={(_rid, x, y) => stagedMenu("rows", x, y)}
              onHeaderMenu={(_col, x, y) => stagedMenu("cols", x, y)}
              view={activeView}
              onSort={(col) => views.sortBy(activeTable.id, col)}
              {...(activeTotals ? { totalChoices: activeTotals } : {})}
              onTotalChoice={chooseTotal}
              lockedCols={activeLocked}
              guarded={activeGuarded}
              lockedRows={lockedRows?.table === activeTable.id ? lockedRows.rids : []}
              onWindowRids={(rids) => readLockedRows(activeTable.id, rids)}
              sticky={stickyOn()}
              onRowsSelected={(n) => views.rowsSelected(activeTable.id, n)}
              onSums={(sums) => views.sumsShown(activeTable.id, sums)}
            />
          ) : !main && tables.length > 0 ? (
            <TablePicker tables={tables} activate={activate} />
          ) : loaded ? (
            <StartCard error={loadError} say={say} />
          ) : null}
        </div>
      </div>

      <StatusBar table={activeTable} searchText={searchText} counts={counts} status={status} />

      <Overlays ov={ov} setUnread={setUnread} signOut={signOut} />
    </>
  );
}
