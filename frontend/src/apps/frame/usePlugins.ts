// The main screen's app state: which app is open on which screen, its loaded module, trouble, set-up flags and host.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../main/types";
import { appScreen, type AppEntry, type AppScreen, type Host } from "./catalogue";
import { SetUps } from "./setups";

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
  const [screen, setScreen] = useState("");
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
    void setUps.opened(deps.current.entries.filter((x) => !!x.load), e);
  }, [open, setUps]);

  const openPlugin = useCallback((app: string, wished: string) => {
    const e = deps.current.entries.find((x) => x.id === app);
    if (!e) {
      deps.current.say(`The ${app} plugin isn't available in this workspace.`);
      return;
    }
    setOpen(app);
    setScreen(appScreen(e, wished));
    setUnfolded(new Set([app]));
  }, []);
  const close = useCallback(() => setOpen(""), []);
  /** The Plugins menu: choosing the open app closes it, another opens on its first screen. */
  const toggle = useCallback((app: string) => (openRef.current === app ? setOpen("") : openPlugin(app, "")), [openPlugin]);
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
      goTo: (s: string) => setScreen(s),
    }),
    [dataTables, close, openPlugin],
  );

  return {
    open,
    screen,
    setScreen,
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
