// This window's workspaces: the list and the current one.
import { useCallback, useRef, useState } from "react";
import { api } from "../api";
import { setThisWorkspace } from "../windows/descriptors";
import { asList, type WorkspaceInfo } from "./types";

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
