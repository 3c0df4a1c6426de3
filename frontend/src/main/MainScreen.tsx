// The frame of the window: top bar, tabs, main area, status bar and the shared overlays.
import { useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { GridHandle } from "../grid/Grid";
import { HistoryPanel } from "../history/HistoryPanel";
import { BulkLookup } from "../relations/BulkLookup";
import { descriptorAtLoad, isMain } from "../windows/descriptors";
import { Overlays } from "./Overlays";
import { StartCard } from "./StartCard";
import { useFileOpen } from "./useFileOpen";
import { StatusBar } from "./StatusBar";
import { TabBar } from "./TabBar";
import { TableArea } from "./TableArea";
import { TablePicker } from "./TablePicker";
import { TopBar } from "./TopBar";
import { useActiveTable } from "./useActiveTable";
import { useGridPrefs } from "./useGridPrefs";
import { useMainActions } from "./useMainActions";
import { useOverlays } from "./useOverlays";
import { usePageStill } from "./usePageStill";
import { useSearch } from "./useSearch";
import { useActiveView, useTableViews } from "./useTableViews";
import { useTables } from "./useTables";
import { useUnreadFeedback } from "./useUnreadFeedback";
import { useWindowPresence } from "./useWindowPresence";
import { useWorkspaceCommands, useWorkspaces } from "./useWorkspaces";
import { useWorkspaceState } from "./useWorkspaceState";
import type { DatasetInfo } from "./types";

// The hooks are called in the order their effects must run: the search's settling, the toast, the start
// and change effects of the tables, the active table's reads, the keys, the unread poll, the window's presence.
export function MainScreen(): ReactElement {
  const main = isMain();
  const start = useMemo(() => descriptorAtLoad(), []);
  // Read at start with the tables and then by the poll; the feedback card sets it too.
  const [unread, setUnread] = useState(0);
  const [side, setSide] = useState<"history" | "bulk" | null>(null);
  const search = useSearch();
  const ov = useOverlays();
  usePageStill();
  const gridRef = useRef<GridHandle>(null);
  const { prefs, loadPrefs, savePrefs } = useGridPrefs(ov.say);
  const views = useTableViews();
  const ws = useWorkspaces();
  const wsState = useWorkspaceState();
  const tablesState = useTables({
    main,
    start,
    wsRef: ws.wsRef,
    loadWorkspaces: ws.loadWorkspaces,
    loadWorkspaceState: wsState.loadWorkspaceState,
    readTeam: wsState.readTeam,
    loadPrefs,
    setUnread,
    clearSearch: search.clear,
    clearViews: views.clear,
    clearLockedRows: wsState.clearLockedRows,
    nextWsGen: ws.nextGen,
  });
  const { tables, active, visible, activeTable, activate } = tablesState;
  const activeState = useActiveTable({ activeTable, reloads: tablesState.reloads, wsState, prefs, savePrefs });
  const { activeView, status, mode } = useActiveView(views, activeTable, search.gridFilter, activeState.fields, activeState.activeTotals);
  const actions = useMainActions({
    tables,
    activeTable,
    active,
    visible,
    activate,
    applyInfo: tablesState.applyInfo,
    ov,
    gridRef,
    // `commands` is set further down: it needs this window's colour from useWindowPresence, whose effects
    // come after the keys' and the poll's. The key map calls this only once the render is done.
    newWindow: () => void commands.openWindowOn(null),
    openSide: (p) => setSide((o) => (o === p ? null : p)),
    openFiles: () => void files.chooseFiles(),
  });
  const files = useFileOpen({ main, say: ov.say, join: tablesState.join });
  const startBlank = () =>
    api.newBlankTable().then(
      (t: DatasetInfo) => {
        tablesState.join([t]);
        ov.say("Blank table created — double-click a cell to type");
      },
      (e: unknown) => ov.say(errorText(e)),
    );
  const trySample = () => {
    ov.say("Generating sample…");
    return api.loadSample().then(
      (t: DatasetInfo) => {
        tablesState.join([t]);
        ov.say(`Loaded ${t.name} — ${Number(t.rows).toLocaleString()} rows`);
      },
      (e: unknown) => ov.say(errorText(e)),
    );
  };
  useUnreadFeedback(setUnread);
  const presence = useWindowPresence({ main, start, workspaces: ws.workspaces, wsRef: ws.wsRef, shown: tablesState.shown, active, visible });
  const commands = useWorkspaceCommands({
    ws,
    workspaceChanged: tablesState.workspaceChanged,
    activate,
    setActive: tablesState.setActive,
    say: ov.say,
    setPrompt: ov.setPrompt,
    setMenu: ov.setMenu,
    toggleMenu: ov.toggleMenu,
    others: presence.others,
    color: presence.color,
  });

  return (
    <>
      <TopBar
        main={main}
        presence={presence}
        ws={ws}
        commands={commands}
        search={search}
        tables={tables}
        firstShownName={visible[0]?.name}
        ov={ov}
        unread={unread}
        activeTable={activeTable}
        workspaceChanged={tablesState.workspaceChanged}
      />

      <TabBar visible={visible} closed={tablesState.closed} active={active} activate={activate} searchText={search.searchText} counts={search.counts} />

      <div className="main-area">
        <div className="content">
          {activeTable ? (
            <TableArea
              table={activeTable}
              tables={tables}
              reloads={tablesState.reloads}
              gridRef={gridRef}
              activeState={activeState}
              view={activeView}
              mode={mode}
              views={views}
              wsState={wsState}
              ov={ov}
              applyInfo={tablesState.applyInfo}
              keymap={actions.shortcuts.keymap}
              stagedMenu={actions.stagedMenu}
            />
          ) : !main && tables.length > 0 ? (
            <TablePicker tables={tables} activate={activate} />
          ) : tablesState.loaded ? (
            <StartCard
              error={tablesState.loadError}
              say={ov.say}
              dropMark={files.dropMark}
              openFiles={() => void files.chooseFiles()}
              blank={() => void startBlank()}
              sample={() => void trySample()}
            />
          ) : null}
        </div>
        {side === "history" && (
          <HistoryPanel close={() => setSide(null)} say={ov.say} askYesNo={ov.askYesNo} tablesReplaced={tablesState.tablesReplaced} />
        )}
        {/* A stand-in mount of the Lookup tool until the Workbench holds it. */}
        {side === "bulk" && <BulkLookup table={activeTable ?? null} close={() => setSide(null)} say={ov.say} />}
      </div>

      <StatusBar table={activeTable} searchText={search.searchText} counts={search.counts} status={status} />

      <Overlays ov={ov} setUnread={setUnread} signOut={actions.signOut} />
    </>
  );
}
