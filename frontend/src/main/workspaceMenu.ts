// The workspace button's menus as data: which entries they offer and what each one runs.
import type { MenuEntry } from "../ui/overlays";
import type { WorkspaceInfo } from "../base/types";

export interface WorkspaceMenuActions {
  switchTo: (w: WorkspaceInfo) => void;
  /** Shows the second menu, of workspaces to open in a new window. */
  pickForNewWindow: () => void;
  create: () => void;
  openFile: () => void;
  rename: () => void;
  remove: () => void;
}

/** Every workspace (● marks this window's), then the commands; opening another one elsewhere and deleting need a second workspace. */
export function workspaceEntries(workspaces: readonly WorkspaceInfo[], a: WorkspaceMenuActions): MenuEntry[] {
  const entries: MenuEntry[] = workspaces.map((w) => ({
    kind: "action" as const,
    label: `${w.current ? "● " : "○ "}${w.name}`,
    run: () => {
      if (!w.current) a.switchTo(w);
    },
  }));
  entries.push({ kind: "divider" });
  if (workspaces.length > 1)
    entries.push({
      kind: "action",
      label: "Open a workspace in a new window…",
      hint: "this window stays where it is",
      run: a.pickForNewWindow,
    });
  entries.push(
    { kind: "action", label: "New workspace…", run: a.create },
    { kind: "action", label: "Open a workspace file…", run: a.openFile },
    { kind: "action", label: "Rename current…", run: a.rename },
  );
  if (workspaces.length > 1) entries.push({ kind: "action", label: "Delete current…", danger: true, run: a.remove });
  return entries;
}

/** The second menu: the workspaces other than this window's. */
export function newWindowEntries(workspaces: readonly WorkspaceInfo[], open: (w: WorkspaceInfo) => void): MenuEntry[] {
  return [
    { kind: "heading", label: "Open in a new window" },
    ...workspaces
      .filter((w) => !w.current)
      .map((w) => ({ kind: "action" as const, label: w.name, run: () => open(w) })),
  ];
}
