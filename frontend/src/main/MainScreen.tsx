// The frame of the window: top bar, tabs, main area, status bar and the shared overlays.
import { useMemo, useRef, useState, type ReactElement } from "react";
import { Grid, type GridHandle } from "../grid/Grid";
import { Icon } from "../ui/icons";
import { descriptorAtLoad, isMain } from "../windows/descriptors";
import { stickyOn } from "./gridstate";
import { Overlays } from "./Overlays";
import { Search } from "./Search";
import { StartCard } from "./StartCard";
import { StatusBar } from "./StatusBar";
import { TabBar } from "./TabBar";
import { TablePicker } from "./TablePicker";
import { useActiveTable } from "./useActiveTable";
import { useGridPrefs } from "./useGridPrefs";
import { useMainActions } from "./useMainActions";
import { useOverlays } from "./useOverlays";
import { useSearch } from "./useSearch";
import { useActiveView, useTableViews } from "./useTableViews";
import { useTables } from "./useTables";
import { useUnreadFeedback } from "./useUnreadFeedback";
import { useWindowPresence } from "./useWindowPresence";
import { useWorkspaceCommands, useWorkspaces } from "./useWorkspaces";
import { useWorkspaceState } from "./useWorkspaceState";
import { WindowChip } from "./WindowChip";

/** Ask before deleting staged rows or columns: on unless the stored value is "0". */
function confirmDeleteOn(): boolean {
  try {
    return localStorage.getItem("kelvra_confirmdelete") !== "0";
  } catch {
    return true;
  }
}

export function MainScreen(): ReactElement {
  const main = isMain();
  const start = useMemo(() => descriptorAtLoad(), []);
  // Read at start with the tables and then by the poll; the feedback card sets it too.
  const [unread, setUnread] = useState(0);
  const search = useSearch();
  const { searchText, setSearchText, gridFilter, counts, setCounts } = search;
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

  // Keys run the newest actions; a new window needs this window's colour, read by the presence hook below.
  const { shortcuts, stagedMenu, signOut } = useMainActions({
    tables,
    activeTable,
    active,
    visible,
    activate,
    applyInfo,
    ov,
    gridRef,
    newWindow: () => void commands.openWindowOn(null),
  });
  useUnreadFeedback(setUnread);
  const { name, setName, color, setColor, others } = useWindowPresence({ main, start, workspaces, wsRef, shown, active, visible });
  const commands = useWorkspaceCommands({ ws, workspaceChanged, activate, setActive, say, setPrompt, setMenu, toggleMenu, others, color });
  const { openWindowOn, workspaceMenu, openTableIn } = commands;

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
