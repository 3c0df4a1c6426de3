// The frame of the window: top bar, tabs, main area, status bar and the shared overlays.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { GridHandle } from "../grid/types";
import { gotoRowById } from "../grid/gotoRow";
import { CombineDialog } from "../compare/CombineDialog";
import { ComparePanel } from "../compare/ComparePanel";
import { ComparisonBar } from "../compare/ComparisonBar";
import { useComparison } from "../compare/useComparison";
import { type DatasetInfo, isComparison } from "../base/table";
import { HistoryPanel } from "../history/HistoryPanel";
import { SyncHost } from "../sync/SyncHost";
import { useTeamOpening } from "../team/readAhead";
import { TeamScreen } from "../team/TeamScreen";
import { openCopies } from "../tabs/copies";
import { TeamNotices } from "./TeamNotices";
import { useTeam } from "./useTeam";
import { AuditPanel } from "../audit/AuditPanel";
import { CommandBox, type CommandBoxHandle, slashOpens } from "../commandbox/CommandBox";
import { measureSeed } from "../commandbox/measure";
import { workbenchSeed } from "../commandbox/toolSeed";
import { readRecipes } from "../workbench/recipes/steps";
import { Tour } from "../tours/Tour";
import { tablesTour } from "../tours/tour";
import { NewWindowDialog } from "../newwindow/NewWindowDialog";
import { keysQuestionDue } from "../shortcuts/ShortcutEditor";
import { UpdaterView } from "../updater/UpdaterView";
import { useUpdater } from "../updater/useUpdater";
import { useDependentsRefresh } from "../relations/useDependentsRefresh";
import { descriptorAtLoad, isMain } from "../windows/descriptors";
import { Overlays } from "./Overlays";
import { StartCard } from "./StartCard";
import { loadedText } from "./fileOpen";
import { useFileOpen } from "./useFileOpen";
import { StatusBar } from "./StatusBar";
import { TableArea } from "./TableArea";
import { TablePicker } from "./TablePicker";
import { TopBar } from "./TopBar";
import { useActiveTable } from "./useActiveTable";
import { useGridPrefs } from "./useGridPrefs";
import { useMainActions } from "./useMainActions";
import { useOverlays } from "../ui/useOverlays";
import { usePageStill } from "./usePageStill";
import { useSearch } from "./useSearch";
import { useActiveView, useTableViews } from "./useTableViews";
import { useTables } from "./useTables";
import { useUnreadFeedback } from "./useUnreadFeedback";
import { useWindowPresence } from "./useWindowPresence";
import { useWorkspaceCommands, useWorkspaces } from "./useWorkspaces";
import { useWorkspaceState } from "./useWorkspaceState";
import { TaskBar } from "../taskbar/TaskBar";
import { checkGroup, dataGroup, historyGroup, pluginsGroup, tidyGroup, undoGroup } from "../taskbar/groups";
import { TEMPLATE_ENTRIES, makeTemplate, templateAction } from "../templates/templateMenu";
import { Gallery } from "../templates/Gallery";
import { galleryDone } from "../templates/galleryDone";
import { Workbench } from "../workbench/Workbench";
import { useWorkbench } from "../workbench/useWorkbench";
import { workbenchAction } from "../workbench/actions";
import { MirrorPrompt } from "../mirror/MirrorPrompt";
import { useMirror } from "../mirror/useMirror";
import { AutomationsPill } from "../automations/AutomationsPill";
import { AutomationsScreen } from "../automations/AutomationsScreen";
import { useAutomations } from "../automations/useAutomations";
import { TabStrip } from "../tabs/TabStrip";
import { useTabActions } from "../tabs/useTabActions";
import { AppArea, appEntries, appTourOf, type Plugins, Sidebar, useHourloomLook, usePlugins } from "./apps";
import { asList } from "../base/types";
import { useKeepSafe } from "./useKeepSafe";

// The hooks are called in the order their effects must run: the search's settling, the toast, the start
// and change effects of the tables, the active table's reads, the keys, the unread poll, the window's presence.
export function MainScreen(): ReactElement {
  const main = isMain();
  const start = useMemo(() => descriptorAtLoad(), []);
  // Read at start with the tables and then by the poll; the feedback card sets it too.
  const [unread, setUnread] = useState(0);
  const [side, setSide] = useState<"history" | "audit" | null>(null);
  // The main area's host view in place of the table ("github": the sync places, "team": the team screen).
  const [host, setHost] = useState<"github" | "team" | null>(null);
  // The sync host's first page: bringing a workspace back, or keeping it somewhere for a team.
  const [syncStart, setSyncStart] = useState<"restore" | "github-restore" | "github" | "own" | null>(null);
  // The new-window dialog: on this workspace (false) or another (its id).
  const [newWin, setNewWin] = useState<{ other: boolean | string } | null>(null);
  const search = useSearch();
  const ov = useOverlays();
  usePageStill();
  const gridRef = useRef<GridHandle>(null);
  const commandRef = useRef<CommandBoxHandle>(null);
  const { prefs, loadPrefs, savePrefs } = useGridPrefs(ov.say);
  const views = useTableViews();
  const ws = useWorkspaces();
  const wsState = useWorkspaceState();
  // The open app's state comes after the tables it needs; a new workspace reaches it through this.
  const pluginsRef = useRef<Plugins | null>(null);
  const { nextGen } = ws;
  const nextWsGen = useCallback(() => {
    nextGen();
    pluginsRef.current?.workspaceLoaded();
  }, [nextGen]);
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
    nextWsGen,
  });
  const { tables, active, visible, activeTable, activate } = tablesState;
  const apps = useMemo(() => appEntries(), []);
  const reloadTables = async () => {
    tablesState.tablesReplaced(asList<DatasetInfo>(await api.listDatasets()));
    tabs.reloadGroups();
  };
  const plugins = usePlugins({ entries: apps, tables, say: ov.say, reload: reloadTables, activate });
  pluginsRef.current = plugins;
  const team = useTeam({
    main,
    wsId: ws.current?.id ?? "",
    wsGen: ws.wsGen,
    status: wsState.teamStatus,
    readTeam: wsState.readTeam,
    tables,
    tablesReplaced: tablesState.tablesReplaced,
    touch: tablesState.touch,
    askUndo: tablesState.askUndo,
    // `tabs` is made further down; these run only after the render.
    reloadGroups: () => tabs.reloadGroups(),
    reloadClosed: tablesState.reloadClosed,
    activate,
    screenOpen: host === "team",
    closeScreen: () => (plugins.close(), setHost(null)),
    say: ov.say,
  });
  // The team screen is drawn once, whole, from reads made ahead or sent with the press.
  const teamOpening = useTeamOpening({
    idle: host === null && !plugins.open && tablesState.loaded,
    gen: ws.wsGen,
    teamOn: !!wsState.team?.on,
    tables,
    status: wsState.teamStatus,
    show: () => setHost("team"),
  });
  const teamFirst = teamOpening.first;
  const openTeam = () => {
    teamOpening.open();
    plugins.close();
    setSyncStart(null);
  };
  const keepSafe = useKeepSafe({
    shown: !!plugins.open,
    workspace: ws.current?.id ?? "",
    teamOn: !!wsState.team?.on,
    teamCount: team.count,
    say: ov.say,
    reloadTables: () => void reloadTables().catch(() => undefined),
    // The sync screen takes the main area, so the app closes.
    openSync: () => (plugins.close(), setSyncStart(null), setHost("github")),
    openTeam,
  });
  useDependentsRefresh({ rel: wsState.rel, tables, added: tablesState.added });
  // The Lookup tool's hit sums by table id, shown on the tabs.
  const [lookupHits, setLookupHits] = useState<Record<string, number>>({});
  /** Shows an open data table searched for a value; false when none has that name. */
  const openIn = (name: string, value: string) => {
    const t = tables.find((x) => x.name === name && !isComparison(x));
    if (!t) return false;
    activate(t.id);
    search.setSearchText(value);
    return true;
  };
  /** Opens a Lookup hit: here the tool closes; then the search, or the chip of its values, shows it. */
  const openHit = (wsId: string, dsid: string, find: string | { label: string; values: string[] }) => {
    if (wsId === ws.current?.id) wb.close();
    void commands
      .openTableIn(wsId, dsid)
      .then(() =>
        typeof find === "string"
          ? search.setSearchText(find)
          : search.showLookup({ label: find.label, expr: find.values.join("\u001f") }),
      );
  };
  const autos = useAutomations({
    wsId: ws.current?.id ?? "",
    reloadAll: () =>
      void api.listDatasets().then(
        (v: unknown) => Array.isArray(v) && tablesState.added(v as DatasetInfo[]),
        () => null,
      ),
  });
  // The Automations screen, with the grid's cursor row when it opened.
  const [autoScreen, setAutoScreen] = useState<{ cursorRid: number | null } | null>(null);
  const mirror = useMirror({
    tables,
    reloads: tablesState.reloads,
    loaded: tablesState.loaded,
    wsId: ws.current?.id ?? "",
    say: ov.say,
  });
  useHourloomLook({ wsId: ws.current?.id ?? "", reload: () => void reloadTables().catch(() => undefined) });
  const tabs = useTabActions({
    main,
    tables,
    visible,
    closed: tablesState.closed,
    active,
    ov,
    applyInfo: tablesState.applyInfo,
    join: tablesState.join,
    drop: tablesState.drop,
    reloadClosed: tablesState.reloadClosed,
    askMirror: mirror.openPrompt,
    wsKey: ws.current?.id ?? "",
  });
  // Each app's colour is its tab group's.
  const appColors = useMemo(
    () => Object.fromEntries(tabs.groups.flatMap((g) => (g.app && g.color ? [[g.app, g.color] as const] : []))),
    [tabs.groups],
  );
  const activeState = useActiveTable({ activeTable, reloads: tablesState.reloads, wsState, prefs, savePrefs });
  const { activeView, status, mode } = useActiveView(
    views,
    activeTable,
    search.gridFilter,
    activeState.fields,
    activeState.activeTotals,
  );
  const [cursorCol, setCursorCol] = useState<number | null>(null);
  const wb = useWorkbench({
    activeTable,
    tables,
    view: activeView,
    gridRef,
    wsRef: ws.wsRef,
    applyInfo: tablesState.applyInfo,
    say: ov.say,
    busy: ov.busy,
    // Compare keeps its own panel; the Lookup takes the place of the other side panels.
    elsewhere: (id) => {
      if (id === "compare") return (setSide(null), cmp.openPanel(), true);
      if (id === "bulk") (cmp.closePanel(), setSide(null));
      return false;
    },
  });
  const cmp = useComparison({
    tables,
    activeTable,
    view: activeView,
    join: tablesState.join,
    drop: tablesState.remove,
    applyInfo: tablesState.applyInfo,
    say: ov.say,
    askYesNo: ov.askYesNo,
    gridRef,
  });
  const [combining, setCombining] = useState(false);
  const combine = (ids: string[], name: string) => {
    ov.say("Combining tables…");
    api.appendTables({ ids, name }).then(
      (t: DatasetInfo) => {
        tablesState.join([t]);
        ov.say(`Combined ${ids.length} tables → ${Number(t.rows).toLocaleString()} rows`);
      },
      (e: unknown) => ov.say(errorText(e)),
    );
  };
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
    openSide: (p) => (wb.close(), setSide((o) => (o === p ? null : p))),
    openHost: (v) => (setSyncStart(null), setHost(v)),
    openFiles: () => void files.chooseFiles(),
    more: (id) =>
      templateAction(id, { join: tablesState.join, say: ov.say }) || workbenchAction(id, wb, () => setSide(null)),
    tabKey: (id) => tabs.runKey(id, activeTable),
    compare: () => cmp.openPanel(),
    nextDiff: cmp.bar.nextDiff,
    redone: (id) => wb.redone(id),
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
        ov.say(loadedText(t));
      },
      (e: unknown) => ov.say(errorText(e)),
    );
  };
  useUnreadFeedback(setUnread);
  const updater = useUpdater(main);
  const dataShown = !!activeTable && !isComparison(activeTable) && !plugins.open;
  // "/" puts the focus in the command box above the tool the Workbench's own listener opens. Whichever
  // listener runs first, the box is focused once it is drawn; a press whose tool has no box asks nothing later.
  // One listener for the window's life: a listener removed during the dispatch would never hear the key.
  const slash = useRef({ dataShown, busy: ov.busy });
  slash.current = { dataShown, busy: ov.busy };
  const focusAsked = useRef(0);
  const [slashes, setSlashes] = useState(0);
  useEffect(() => {
    const k = (e: KeyboardEvent) => {
      if (!slash.current.dataShown || !slashOpens(e, document.activeElement) || slash.current.busy()) return;
      e.preventDefault();
      focusAsked.current = Date.now();
      setSlashes((n) => n + 1);
    };
    document.addEventListener("keydown", k);
    return () => document.removeEventListener("keydown", k);
  }, []);
  useEffect(() => {
    if (!focusAsked.current || !commandRef.current) return;
    if (Date.now() - focusAsked.current < 1000) commandRef.current.focus();
    focusAsked.current = 0;
  }, [slashes, wb.tool, cmp.panel]);
  // Each part of the context keeps its identity until it changes, so the box squashes names only then.
  const columnNames = useMemo(() => activeTable?.columns.map((c) => c.name) ?? [], [activeTable?.columns]);
  const tableNames = useMemo(
    () => tables.filter((t) => !isComparison(t)).map((t) => ({ id: t.id, name: t.name })),
    [tables],
  );
  const boxShown = !!wb.tool || !!cmp.panel;
  // Saved recipes are read again each time the box is drawn.
  const recipeNames = useMemo(() => (boxShown ? readRecipes().map((r) => r.name) : []), [boxShown, wb.tool]); // eslint-disable-line react-hooks/exhaustive-deps -- wb.tool is listed so another tool reads the recipes again
  const here = cursorCol !== null ? (activeTable?.columns[cursorCol]?.name ?? null) : null;
  const commandCtx = useMemo(
    () => ({ columns: columnNames, tables: tableNames, recipes: recipeNames, here }),
    [columnNames, tableNames, recipeNames, here],
  );
  const commandBox = (
    <CommandBox
      ref={commandRef}
      ctx={commandCtx}
      measure={(sg) =>
        dataShown && activeTable && sg.seed ? measureSeed(api, activeTable, sg.seed) : Promise.resolve(null)
      }
      pick={(sg) => {
        if (sg.openTable) activate(sg.openTable);
        else if (sg.seed) wb.openSeeded(workbenchSeed(sg.seed));
      }}
    />
  );
  // The tables tour: by itself in the main window while it has never run, and from "Show me around",
  // which shows the open app's tour when it has one. "tables", an app id, or null for none.
  const [touring, setTouring] = useState<string | null>(null);
  const openApp = useRef<string>("");
  openApp.current = plugins.open && apps.find((e) => e.id === plugins.open)?.tour ? plugins.open : "";
  useEffect(() => {
    if (main)
      api.tourGet().then(
        (o: unknown) => o === "" && setTouring("tables"),
        () => undefined,
      );
    const show = () => setTouring(openApp.current || "tables");
    window.addEventListener("kelvra:show-tour", show);
    return () => window.removeEventListener("kelvra:show-tour", show);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: main is read as it stands then
  // An app's tour starts by itself once the tables tour was dealt with, when the app's find box shows.
  const appTourDue =
    !!openApp.current && touring === null && !!tablesState.tablesTour && !tablesState.appTours[openApp.current];
  useEffect(() => {
    if (!appTourDue) return;
    const app = openApp.current;
    const t = setInterval(() => {
      const box = document.querySelector<HTMLElement>('[data-tour="plugin-find"]');
      const r = box?.getBoundingClientRect();
      if (r && (r.width > 0 || r.height > 0) && openApp.current === app) setTouring(app);
    }, 400);
    return () => clearInterval(t);
  }, [appTourDue, plugins.open]);
  const tourEntry = touring && touring !== "tables" ? apps.find((e) => e.id === touring) : undefined;
  const shownTour = tourEntry ? appTourOf(tourEntry) : null;
  // The first-run keys question, once, in the main window.
  useEffect(() => {
    if (main && keysQuestionDue()) ov.setOverlay("keys");
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: main, ov are read as they stand then
  const presence = useWindowPresence({
    main,
    start,
    workspaces: ws.workspaces,
    wsRef: ws.wsRef,
    shown: tablesState.shown,
    active,
    visible,
  });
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
    newWindowDialog: (w) => setNewWin({ other: w ? w.id : false }),
  });

  const wbTool = wb.toolProps(new Set(activeState.sensitive), cursorCol);
  const wbProps = wbTool && {
    ...wbTool,
    lookup: {
      hitSums: (m: Map<string, number>) => setLookupHits(Object.fromEntries(m)),
      openHit: (wsId: string, dsid: string, value: string) => openHit(wsId, dsid, value),
      openValues: (wsId: string, dsid: string, values: string[], label: string) =>
        openHit(wsId, dsid, { label, values }),
    },
  };
  const cleanDeps = {
    openTool: (id: Parameters<typeof wb.open>[0]) => (setSide(null), wb.open(id)),
    tool: wb.tool,
    quick: (what: "trim" | "dedupe" | "clearBlanks") => void wb.quick(what),
    say: ov.say,
    history: () => (wb.close(), setSide((o) => (o === "history" ? null : "history"))),
    historyOpen: side === "history",
    audit: () => (wb.close(), setSide((o) => (o === "audit" ? null : "audit"))),
    auditOpen: side === "audit",
    sync: () => (setSyncStart(null), setHost((h) => (h === "github" ? null : "github"))),
    syncOpen: host === "github",
    combine: () => setCombining(true),
  };

  const dataDeps = {
    open: () => actions.run("open"),
    newBlank: () => void startBlank(),
    sample: () => void trySample(),
    gallery: () => ov.setOverlay("gallery"),
    template: (kind: string) => {
      const entry = TEMPLATE_ENTRIES.find((e) => e.kind === kind);
      if (entry) void makeTemplate(entry, entry.toast, { join: tablesState.join, say: ov.say });
    },
    insertRow: () => {
      if (activeTable) runReport(api.insertRow(activeTable.id, null), "Row added");
    },
    insertColumn: () => {
      if (activeTable)
        runReport(api.addColumn(activeTable.id, activeTable.columns.length, "New column"), "Column added");
    },
    combine: () => setCombining(true),
  };
  const runReport = (call: Promise<unknown>, text: string) =>
    call.then(
      (info: unknown) => (tablesState.applyInfo(info as DatasetInfo), ov.say(text)),
      (e: unknown) => ov.say(errorText(e)),
    );
  const undoDeps = (t: DatasetInfo) => {
    const [canUndo, canRedo] = Array.isArray(tablesState.undo[t.id]) ? (tablesState.undo[t.id] as unknown[]) : [];
    return {
      canUndo: canUndo === true,
      canRedo: canRedo === true,
      header: t.first_row_is_header !== false,
      undo: () => actions.run("undo"),
      redo: () => actions.run("redo"),
      toggleHeader: () => actions.run("toggleHeader"),
    };
  };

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
        saveExtra={mirror.entries}
        team={team}
        openTeam={() => (host === "team" ? setHost(null) : openTeam())}
      />

      <TabStrip
        visible={visible}
        closed={tablesState.closed}
        active={active}
        activate={activate}
        searchText={search.settled}
        counts={search.counts}
        ov={ov}
        tabs={tabs}
        lookupHits={lookupHits}
        dots={team.dots}
        copies={(t, at) =>
          openCopies(t, at, {
            ov,
            join: tablesState.join,
            openSync: () => (plugins.close(), setSyncStart(null), setHost("github")),
          })
        }
      />
      <MirrorPrompt mirror={mirror} />
      {autoScreen && activeTable && (
        <AutomationsScreen
          table={activeTable}
          tables={tables}
          cursorRid={autoScreen.cursorRid}
          close={() => (setAutoScreen(null), void autos.readStatus())}
          readStatus={() => void autos.readStatus()}
          say={ov.say}
        />
      )}

      {activeTable && !isComparison(activeTable) && !plugins.open && (
        <TaskBar
          toggleMenu={ov.toggleMenu}
          groups={[
            dataGroup(dataDeps),
            historyGroup(cleanDeps),
            undoGroup(undoDeps(activeTable)),
            tidyGroup(cleanDeps),
            checkGroup({
              compare: () => (setSide(null), wb.close(), cmp.openPanel()),
              on: !!cmp.panel,
              lookup: () => cleanDeps.openTool("bulk"),
              lookupOn: wb.tool === "bulk",
            }),
            ...(apps.length ? [pluginsGroup({ apps, open: plugins.open, toggle: plugins.toggle })] : []),
          ]}
        />
      )}

      <div className="main-area">
        {plugins.open && <Sidebar entries={apps} p={plugins} colors={appColors} keep={keepSafe} />}
        <div className="content">
          {activeTable && isComparison(activeTable) && !plugins.open && (
            <ComparisonBar table={activeTable} {...cmp.bar} />
          )}
          {plugins.open ? (
            <AppArea entry={apps.find((e) => e.id === plugins.open)} p={plugins} color={appColors[plugins.open]} />
          ) : host === "team" ? (
            <TeamScreen
              key={ws.wsGen}
              workspace={ws.wsName}
              first={teamFirst}
              team={team}
              refreshStatus={wsState.readTeam}
              close={() => setHost(null)}
              keepOn={(kind) => (setSyncStart(kind === "github" ? "github" : "own"), setHost("github"))}
              say={ov.say}
              askYesNo={ov.askYesNo}
            />
          ) : host === "github" ? (
            <SyncHost
              key={syncStart ?? "sync"}
              workspace={ws.wsName}
              start={syncStart === "github-restore" ? "github" : syncStart}
              restoring={syncStart === "github-restore"}
              tables={tables}
              close={() => (setHost(null), setSyncStart(null))}
              restored={tablesState.workspaceChanged}
              pulled={tablesState.tablesReplaced}
              workspacesChanged={() => void ws.loadWorkspaces()}
              openTeam={openTeam}
              say={ov.say}
              askYesNo={ov.askYesNo}
            />
          ) : activeTable ? (
            <TableArea
              table={activeTable}
              tables={tables}
              reloads={tablesState.reloads}
              gridRef={gridRef}
              activeState={activeState}
              view={cmp.shownView}
              mode={mode}
              views={views}
              wsState={wsState}
              ov={ov}
              applyInfo={tablesState.applyInfo}
              undoChanged={(id) => tablesState.askUndo([id])}
              keymap={actions.shortcuts.keymap}
              stagedMenu={actions.stagedMenu}
              preview={wb.tool ? wb.preview : null}
              onCursorCol={setCursorCol}
              added={tablesState.added}
              clearSearch={search.clear}
              openIn={openIn}
              endPills={
                (activeTable.kind ?? "data") === "data" ? (
                  <AutomationsPill
                    status={autos.status}
                    open={() => setAutoScreen({ cursorRid: gridRef.current?.cursorRid() ?? null })}
                  />
                ) : null
              }
              openPlugin={plugins.openPlugin}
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
              restoreOwn={() => (setSyncStart("restore"), setHost("github"))}
              restoreGithub={() => (setSyncStart("github-restore"), setHost("github"))}
              apps={apps}
              openApp={(id) => plugins.openPlugin(id, "")}
            />
          ) : null}
        </div>
        {wb.tool && wbProps && <Workbench tool={wb.tool} props={wbProps} command={commandBox} />}
        {cmp.panel && activeTable && (
          <aside className="side-panel cmp-side" aria-label="Compare">
            <div className="side-head">
              <b>Compare</b>
              <button type="button" className="link" onClick={() => setCombining(true)}>
                Combine tables into one
              </button>
              <button type="button" aria-label="Close the Workbench" title="Close" onClick={cmp.closePanel}>
                ×
              </button>
            </div>
            {!wb.tool && commandBox}
            <ComparePanel
              key={cmp.panel.from ?? "fresh"}
              table={activeTable}
              tables={tables}
              cursorCol={null}
              seed={cmp.panel.seed}
              seedUsed={cmp.seedUsed}
              applyInfo={tablesState.applyInfo}
              close={cmp.closePanel}
              flash={ov.say}
              stored={cmp.panel.from ? (cmp.settings[cmp.panel.from] ?? null) : null}
              compared={cmp.compared}
              joined={(t) => tablesState.join([t])}
            />
          </aside>
        )}
        {combining && <CombineDialog tables={tables} close={() => setCombining(false)} combine={combine} />}
        {ov.overlay === "gallery" && (
          <Gallery
            taken={[...tables, ...tablesState.closed].map((t) => t.name)}
            close={() => ov.setOverlay(null)}
            built={(b) =>
              galleryDone(b, {
                join: tablesState.join,
                activate,
                savePrefs,
                loadRelationships: wsState.loadRelationships,
                say: ov.say,
              })
            }
          />
        )}
        {side === "audit" && (
          <AuditPanel
            tables={tables.filter((t) => !isComparison(t))}
            close={() => setSide(null)}
            say={ov.say}
            joined={(t) => tablesState.join([t])}
            jump={(id, rid, col) => {
              const switched = id !== active;
              if (switched) activate(id);
              if (rid === null) return;
              // A switched table needs its grid drawn first.
              setTimeout(() => void gotoRowById(gridRef, rid, col, ov.say), switched ? 260 : 0);
            }}
          />
        )}
        {side === "history" && (
          <HistoryPanel
            close={() => setSide(null)}
            say={ov.say}
            askYesNo={ov.askYesNo}
            tablesReplaced={tablesState.tablesReplaced}
            workspace={ws.current?.id ?? ""}
          />
        )}
      </div>

      {/* In the flow above the status bar, so its message never covers the totals row. */}
      {main && <UpdaterView u={updater} />}
      <StatusBar
        table={activeTable}
        searchText={search.settled}
        counts={search.counts}
        status={plugins.open ? null : status}
      />

      <Overlays ov={ov} setUnread={setUnread} signOut={actions.signOut} shortcuts={actions.shortcuts} />
      <TeamNotices team={team} />
      {touring !== null && touring !== "tables" && shownTour && !ov.busy() && (
        <Tour
          key={touring}
          stops={shownTour.stops}
          welcome={shownTour.welcome}
          empty={false}
          prepare={async () => {
            setHost(null);
            ov.setOverlay(null);
            plugins.openPlugin(touring, plugins.open === touring ? plugins.screen : "");
          }}
          end={(o) => {
            setTouring(null);
            tablesState.tourEnded(touring, o);
          }}
        />
      )}
      {touring === "tables" && !ov.busy() && (
        <Tour
          stops={tablesTour(actions.shortcuts.keymap())}
          empty={tables.length === 0}
          prepare={async () => {
            setSide(null);
            ov.setOverlay(null);
            plugins.close();
            if (tables.length === 0) await trySample();
          }}
          end={(o) => {
            setTouring(null);
            tablesState.tourEnded(null, o);
          }}
        />
      )}
      {newWin && (
        <NewWindowDialog
          tables={tables}
          tabs={visible.map((t) => t.id)}
          shownId={activeTable?.id ?? null}
          workspaces={ws.workspaces}
          otherWorkspace={newWin.other}
          close={() => setNewWin(null)}
          flash={ov.say}
        />
      )}
    </>
  );
}
