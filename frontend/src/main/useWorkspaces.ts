// This window's workspaces: the list and the current one, and the commands that switch, create, rename, delete and open them.
import { useCallback, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { ask, openDialog } from "../api/shell";
import { menuUnder, type MenuSpec, type PromptSpec } from "../ui/overlays";
import { nextColour, openSideWindow, setThisWorkspace, type WindowEntry } from "../windows/descriptors";
import { asList, type WorkspaceInfo } from "../base/types";
import type { DatasetInfo } from "../base/table";
import { newWindowEntries, workspaceEntries } from "./workspaceMenu";

// Two hooks: the list is read along with the tables at start, so it comes before useTables;
// the commands reset the tables and open windows in this window's colour, so they come after.

export function useWorkspaces() {
  const [workspaces, setWorkspaces] = useState<WorkspaceInfo[]>([]);
  const [wsGen, setWsGen] = useState(0);
  // The current workspace's id as last read, for listeners that outlive a render.
  const wsRef = useRef("");

  const loadWorkspaces = useCallback(async (): Promise<WorkspaceInfo[] | null> => {
    try {
      const list = asList<WorkspaceInfo>(await api.workspaceList());
      setWorkspaces(list);
      const cur = list.find((w) => w.current);
      if (cur) {
        wsRef.current = cur.id;
        setThisWorkspace(cur.id, cur.name);
      }
      return list;
    } catch {
      return null;
    }
  }, []);

  /** Another workspace in this window: the search starts over. */
  const nextGen = useCallback(() => setWsGen((g) => g + 1), []);

  const current = workspaces.find((w) => w.current) ?? null;
  const wsName = current?.name ?? "Default";
  return { workspaces, current, wsName, wsRef, wsGen, nextGen, loadWorkspaces };
}

export type Workspaces = ReturnType<typeof useWorkspaces>;

interface CommandDeps {
  ws: Workspaces;
  workspaceChanged: (list: DatasetInfo[]) => void;
  activate: (id: string) => void;
  setActive: (id: string | null) => void;
  say: (t: string) => void;
  setPrompt: (p: PromptSpec) => void;
  setMenu: (m: MenuSpec) => void;
  toggleMenu: (m: MenuSpec) => void;
  /** The other windows and this one's colour: a new window takes a colour none of them has. */
  others: WindowEntry[];
  color: string;
  /** When set, every way of opening a window goes through the new-window dialog (null: this workspace). */
  newWindowDialog?: (ws: WorkspaceInfo | null) => void;
}

export function useWorkspaceCommands(d: CommandDeps) {
  const { workspaces, current, wsName, loadWorkspaces } = d.ws;
  const { workspaceChanged, activate, setActive, say, setPrompt, setMenu, toggleMenu, others, color } = d;

  const runWs = async (p: Promise<unknown>, done?: string) => {
    try {
      workspaceChanged(asList<DatasetInfo>(await p));
      if (done) say(done);
    } catch (e) {
      say(errorText(e));
    }
  };

  const newWorkspace = () =>
    setPrompt({
      title: "New workspace",
      ok: "Create",
      onOk: (n) => void runWs(api.workspaceCreate(n), `Created workspace “${n}”`),
    });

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
    if (d.newWindowDialog) return d.newWindowDialog(ws && ws.id !== current?.id ? ws : null);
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
      pickForNewWindow: () =>
        setMenu(
          menuUnder(
            el,
            newWindowEntries(workspaces, (w) => void openWindowOn(w)),
            "ws",
          ),
        ),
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

  return { openWindowOn, workspaceMenu, openTableIn };
}

export type WorkspaceCommands = ReturnType<typeof useWorkspaceCommands>;
