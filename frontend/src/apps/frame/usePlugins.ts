// The main screen's app state: which app is open on which screen, its loaded module, trouble, set-up flags and host.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { appScreen, type AppEntry, type AppScreen, type Host } from "./catalogue";
import { SetUps } from "./setups";
import { ScreenChanges } from "./screenHold";

export interface PluginDeps {
  entries: readonly AppEntry[];
  tables: DatasetInfo[];
  say: (text: string) => void;
  /** Reads the table list and tab groups again. */
  reload: () => Promise<void>;
  /** Shows a data table in the grid. */
  activate: (id: string) => void;
}

export function usePlugins(d: PluginDeps) {
  const [open, setOpen] = useState("");
  const [unfolded, setUnfolded] = useState<Set<string>>(new Set());
  const [narrow, setNarrow] = useState(false);
  const [loaded, setLoaded] = useState<{ app: string; Screen: AppScreen } | null>(null);
  const [trouble, setTrouble] = useState("");
  const [settingUp, setSettingUp] = useState(false);
  const [deciding, setDeciding] = useState(false);
  const deps = useRef(d);
  deps.current = d;
  const openRef = useRef(open);
  openRef.current = open;
  const unfoldedRef = useRef(unfolded);
  unfoldedRef.current = unfolded;
  // A screen change within the open app waits for what the app reads for it, if the app asks to. The shown screen
  // lives in `changes`, so changing it redraws the app and the nav only, not the whole main screen.
  const changes = useMemo(() => {
    // Drawn in the answer's own task: a scheduled render would wait behind the next frame.
    const c: ScreenChanges = new ScreenChanges((s, held) => (held ? flushSync(() => c.setShown(s)) : c.setShown(s)));
    return c;
  }, []);
  const changeScreen = useCallback((s: string) => changes.change(s, changes.shown), [changes]);
  const setUps = useMemo(
    () => new SetUps({ deciding: setDeciding, settingUp: setSettingUp, reload: () => deps.current.reload() }),
    [],
  );

  // Loading the open app's screens.
  useEffect(() => {
    if (!open) {
      setLoaded(null);
      setTrouble("");
      return;
    }
    const e = deps.current.entries.find((x) => x.id === open);
    if (!e?.load) {
      setTrouble(`There's no plugin called “${open}” installed.`);
      return;
    }
    setTrouble("");
    e.load().then(
      (Screen) => {
        if (openRef.current === e.id) setLoaded({ app: e.id, Screen });
      },
      (err: unknown) => {
        if (openRef.current === e.id) setTrouble(`${e.name} didn't open — ${errorText(err)}`);
      },
    );
    void setUps.opened(
      deps.current.entries.filter((x) => !!x.load),
      e,
    );
  }, [open, setUps]);

  const openPlugin = useCallback(
    (app: string, wished: string) => {
      const e = deps.current.entries.find((x) => x.id === app);
      if (!e) {
        deps.current.say(`The ${app} plugin isn't available in this workspace.`);
        return;
      }
      const s = appScreen(e, wished);
      if (openRef.current === app) changeScreen(s);
      else {
        changes.drop();
        setOpen(app);
        changes.setShown(s);
      }
      // Set only when it differs: a new set would redraw the main screen on every change of screen.
      const u = unfoldedRef.current;
      if (u.size !== 1 || !u.has(app)) setUnfolded(new Set([app]));
    },
    [changes, changeScreen],
  );
  const close = useCallback(() => (changes.drop(), setOpen("")), [changes]);
  /** The Plugins menu: choosing the open app closes it, another opens on its first screen. */
  const toggle = useCallback(
    (app: string) => (openRef.current === app ? close() : openPlugin(app, "")),
    [openPlugin, close],
  );
  const fold = useCallback(
    (app: string) =>
      setUnfolded((u) => {
        const n = new Set(u);
        if (n.has(app)) n.delete(app);
        else n.add(app);
        return n;
      }),
    [],
  );

  const dataTables = useMemo(() => d.tables.filter((t) => t.kind === "data"), [d.tables]);
  const host: Host = useMemo(
    () => ({
      tables: dataTables,
      close,
      changed: () => void deps.current.reload(),
      say: (t: string) => deps.current.say(t),
      openTable: (name: string) => {
        const t = deps.current.tables.find((x) => x.name === name && x.kind === "data");
        if (!t) return deps.current.say(`“${name}” isn't open in this workspace.`);
        setOpen("");
        deps.current.activate(t.id);
      },
      openPlugin,
      goTo: changeScreen,
    }),
    [dataTables, close, openPlugin, changeScreen],
  );

  return {
    open,
    /** The screen shown now; what draws it takes it through `useShownScreen(changes)` to follow changes. */
    get screen() {
      return changes.shown;
    },
    setScreen: changeScreen,
    /** Screen changes, some waiting on the new screen's read (`useWaitingScreen`); the open app hands them its preparer. */
    changes,
    unfolded,
    fold,
    narrow,
    setNarrow,
    loaded: loaded && loaded.app === open ? loaded : null,
    trouble,
    settingUp,
    deciding,
    host,
    openPlugin,
    toggle,
    close,
    /** A new workspace in this window: set-ups start again, older runs stop. */
    workspaceLoaded: () => setUps.workspaceLoaded(),
  };
}

export type Plugins = ReturnType<typeof usePlugins>;
