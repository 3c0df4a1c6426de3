// This window among the others: its name and colour, the other windows, whether it is primary, its title and descriptor.
import { type RefObject, useEffect, useState } from "react";
import {
  amPrimary,
  listWindows,
  setTitle,
  updateMyDescriptor,
  watchDescriptors,
  type Descriptor,
  type WindowEntry,
} from "../windows/descriptors";
import type { WorkspaceInfo } from "../base/types";
import type { DatasetInfo } from "../base/table";

const SIDE_RECHECK_MS = 10_000;
const MAIN_RECHECK_MS = 20_000;
/** While other windows are open, often enough that the chip goes soon after the last one closed. */
const OTHERS_RECHECK_MS = 2_000;

interface Deps {
  main: boolean;
  start: Descriptor;
  workspaces: WorkspaceInfo[];
  wsRef: RefObject<string>;
  shown: string[] | null;
  active: string | null;
  visible: DatasetInfo[];
}

export function useWindowPresence({ main, start, workspaces, wsRef, shown, active, visible }: Deps) {
  const [name, setName] = useState(start.name);
  const [color, setColor] = useState(start.color);
  const [others, setOthers] = useState<WindowEntry[]>([]);
  const [, setPrimary] = useState(main);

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
  }, [main, workspaces, wsRef]);

  // A closed window sends nothing: while others are open, look again often, and whenever this window comes forward.
  const othersOpen = others.some((w) => !w.me);
  useEffect(() => {
    if (!othersOpen) return;
    const check = () => void listWindows().then((w) => setOthers(w));
    const t = setInterval(check, OTHERS_RECHECK_MS);
    window.addEventListener("focus", check);
    return () => {
      clearInterval(t);
      window.removeEventListener("focus", check);
    };
  }, [othersOpen]);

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
  }, [name, color, shown, active, main, visible.map((t) => t.id).join("\u0001")]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: visible is read as it stands then

  return { name, setName, color, setColor, others };
}

export type WindowPresence = ReturnType<typeof useWindowPresence>;
