// Auto-copy in this window: the folder (read only in the workspace's primary window), turning it on and
// off, the set-up prompt, and the delayed copy after each change of a table.
import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../api";
import { errorText, shellCall, SHELL } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import type { MenuEntry } from "../ui/overlays";
import { onLocalChange } from "../api/wrapper";
import { amPrimary } from "../windows/descriptors";
import { changedTables, copyTimers } from "./copyTimers";

export interface MirrorDeps {
  tables: DatasetInfo[];
  reloads: Record<string, number>;
  loaded: boolean;
  wsId: string;
  say: (t: string) => void;
}

export function useMirror(d: MirrorDeps) {
  const [dir, setDir] = useState<string | null>(null);
  const [prompt, setPrompt] = useState(false);
  const timers = useMemo(() => copyTimers((id) => void api.mirrorTable(id).catch(() => null)), []);
  const seen = useRef<{ known: Set<string> | null; counts: Record<string, number> }>({ known: null, counts: {} });

  useEffect(() => {
    let live = true;
    setDir(null);
    (async () => {
      // Only one window of a workspace asks for copies.
      if (!(await amPrimary(d.wsId))) return;
      try {
        const s = (await api.mirrorStatus()) as { dir?: unknown };
        if (live) setDir(typeof s?.dir === "string" && s.dir ? s.dir : null);
      } catch {
        /* off */
      }
    })();
    return () => {
      live = false;
    };
  }, [d.wsId]);

  useEffect(() => () => timers.clear(), [timers]);

  // Every changing command on a data table of this window, a single cell saved from the grid included.
  const dataIds = useRef<Set<string>>(new Set());
  dataIds.current = new Set(d.tables.filter((t) => (t.kind ?? "data") === "data").map((t) => t.id));
  useEffect(() => {
    if (dir === null) return;
    return onLocalChange((id) => {
      if (dataIds.current.has(id)) timers.touch(id);
    });
  }, [dir, timers]);

  useEffect(() => {
    if (!d.loaded) return;
    const ids = changedTables(d.tables, d.reloads, seen.current);
    if (dir === null) return;
    for (const id of ids) timers.touch(id);
  }, [d.tables, d.reloads, d.loaded, dir, timers]);

  const turnOn = async () => {
    try {
      const v: unknown = await shellCall(SHELL.open, {
        title: "Choose a folder for Kelvra's CSV copies",
        directory: true,
        multiple: false,
      });
      const folder = typeof v === "string" ? v : Array.isArray(v) && typeof v[0] === "string" ? v[0] : null;
      if (!folder) return;
      const n = Number(await api.mirrorSetDir(folder));
      setDir(folder);
      setPrompt(false);
      d.say(`Auto-copy on — ${n} table${n === 1 ? "" : "s"} saved to that folder as CSV.`);
    } catch (e) {
      d.say(errorText(e));
    }
  };

  const turnOff = async () => {
    try {
      await api.mirrorClear();
      setDir(null);
      timers.clear();
      d.say("Auto-copy turned off. Your CSV files were left in place.");
    } catch (e) {
      d.say(errorText(e));
    }
  };

  const skip = () => {
    setPrompt(false);
    api.mirrorSkip().catch(() => null);
  };

  /** The Save menu's auto-copy entries. */
  const entries = (): MenuEntry[] =>
    dir === null
      ? [{ kind: "divider" }, { kind: "action", label: "Auto-save openable CSV copies…", run: () => void turnOn() }]
      : [
          { kind: "divider" },
          { kind: "action", label: "Auto-copy to CSV: on", hint: "change folder…", run: () => void turnOn() },
          { kind: "action", label: "Turn off auto-copy", run: () => void turnOff() },
        ];

  return { dir, prompt, openPrompt: () => setPrompt(true), skip, turnOn, turnOff, entries };
}

export type Mirror = ReturnType<typeof useMirror>;
