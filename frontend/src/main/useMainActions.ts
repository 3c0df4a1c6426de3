// The window's own actions and the key map that runs them; what the grid answers is handed to it.
import type { RefObject } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { ask } from "../api/shell";
import { SIGNED_OUT_EVENT } from "../boot/SignInGate";
import type { GridHandle } from "../grid/types";
import { ACTIONS } from "../shortcuts/actions";
import { type DatasetInfo, isComparison } from "../base/table";
import type { FreeKey } from "../shortcuts/shortcuts";
import { useShortcuts } from "../shortcuts/useShortcuts";
import type { OverlayState } from "../ui/useOverlays";

// Actions the grid answers; the rest are the window's own.
const GRID_ACTIONS = new Set(
  ACTIONS.filter((a) => a.group !== "Tables and tabs" && a.group !== "The app itself").map((a) => a.id),
);

interface Deps {
  tables: DatasetInfo[];
  activeTable: DatasetInfo | null;
  active: string | null;
  visible: DatasetInfo[];
  activate: (id: string) => void;
  applyInfo: (info: DatasetInfo) => void;
  ov: OverlayState;
  gridRef: RefObject<GridHandle | null>;
  newWindow: () => void;
  openSide: (panel: "history" | "audit") => void;
  openHost: (view: "github") => void;
  openFiles: () => void;
  /** Actions another part of the window answers; true when it did. */
  more?: (id: string) => boolean;
  /** The tab bar's own key actions; true when it took the action. */
  tabKey?: (id: string) => boolean;
  /** The Compare tool and the comparison bar's jump. */
  compare?: () => void;
  nextDiff?: () => void;
  /** A redo went through on a table. */
  redone?: (id: string) => void;
}

export function useMainActions({
  tables,
  activeTable,
  active,
  visible,
  activate,
  applyInfo,
  ov,
  gridRef,
  newWindow,
  openSide,
  openHost,
  openFiles,
  more,
  tabKey,
  compare,
  nextDiff,
  redone,
}: Deps) {
  const { say, setOverlay, setMenu } = ov;

  /** While rows or columns are staged, their menus offer only what staging needs. */
  const stagedMenu = (kind: "rows" | "cols", x: number, y: number) => {
    const g = gridRef.current;
    if (!g || g.stagedKind() !== kind) return;
    setMenu({
      x,
      y,
      entries: [
        {
          kind: "action",
          label: kind === "rows" ? "Delete staged rows" : "Delete staged columns",
          danger: true,
          run: () => g.deleteStaged(),
        },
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
      if (what === "redo") redone?.(id);
    } catch (e) {
      say(errorText(e));
    }
  };

  const runAction = (id: string) => {
    if (more?.(id)) return;
    switch (id) {
      case "open":
        openFiles();
        return;
      case "undo":
      case "redo":
      case "undoStep":
        void history(id);
        return;
      case "newWindow":
        newWindow();
        return;
      case "history":
        openSide("history");
        return;
      case "github":
        openHost("github");
        return;
      case "compare":
        if (compare && activeTable) return compare();
        break;
      case "nextDiff":
        if (nextDiff && activeTable && isComparison(activeTable)) return nextDiff();
        break;
      case "audit":
        openSide("audit");
        return;
      case "themeMenu":
        setOverlay("theme");
        return;
      case "feedback":
        setOverlay("feedback");
        return;
      case "shortcutsEditor":
        setOverlay("shortcuts");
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
          api.toggleHeader(activeTable.id).then(
            (info: unknown) => {
              applyInfo(info as DatasetInfo);
              say((info as DatasetInfo).first_row_is_header ? "First row is now the header" : "First row is now data");
            },
            (e: unknown) => say(errorText(e)),
          );
        return;
      case "nextTab":
      case "prevTab": {
        const at = visible.findIndex((t) => t.id === active);
        const next = visible[(at + (id === "nextTab" ? 1 : visible.length - 1)) % Math.max(1, visible.length)];
        if (next) activate(next.id);
        return;
      }
    }
    if (tabKey?.(id)) return;
    if (GRID_ACTIONS.has(id) && gridRef.current?.run(id)) return;
  };
  // Keys the map leaves free act as in a spreadsheet, on the grid only.
  const free = (k: FreeKey) => {
    const g = gridRef.current;
    if (!g || !activeTable) return false;
    return typeof k === "string" ? g.run(k) : g.typeOver(k.type);
  };
  const shortcuts = useShortcuts(runAction, ov.busy, free);

  return { shortcuts, stagedMenu, signOut, run: runAction };
}

async function signOut(): Promise<void> {
  const yes = await ask(
    "Sign out",
    "Sign out of Kelvra? You'll need to sign in again next time. Your files stay on this computer.",
  );
  if (!yes) return;
  try {
    await api.authLogout();
  } catch {
    /* signed out here either way */
  }
  window.dispatchEvent(new Event(SIGNED_OUT_EVENT));
}
