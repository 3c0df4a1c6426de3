// The sidebar's "Keep it safe" block: the workspace's places read while an app is open, and "Back up now".
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { KeepSafe } from "./apps";
import { readPlaces, readResults, type SyncPlaces } from "../sync/syncScreen";
import { keepFlash, keepMarks } from "./keepSafe";

interface Deps {
  /** The app navigation is shown. */
  shown: boolean;
  /** Changes when the window shows another workspace. */
  workspace: string;
  teamOn: boolean;
  teamCount: number;
  say: (text: string) => void;
  /** After a back-up in team mode. */
  reloadTables: () => void;
  openSync: () => void;
  openTeam: () => void;
}

export function useKeepSafe(d: Deps): KeepSafe {
  const [places, setPlaces] = useState<SyncPlaces | null>(null);
  const [busy, setBusy] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const latest = useRef(d);
  latest.current = d;
  // Only the newest read may set the marks.
  const gen = useRef(0);

  const read = useCallback(() => {
    const mine = ++gen.current;
    api.syncPlaces().then(
      (v: unknown) => {
        if (mine !== gen.current) return;
        setPlaces(readPlaces(v));
        setNow(Date.now());
      },
      () => mine === gen.current && setPlaces(null),
    );
  }, []);

  useEffect(() => {
    if (d.shown) read();
  }, [d.shown, d.workspace, read]);

  const backUp = useCallback(() => {
    if (busy) return;
    setBusy(true);
    void (async () => {
      try {
        latest.current.say(keepFlash(readResults(await api.syncBackUp(null))));
        if (latest.current.teamOn) latest.current.reloadTables();
      } catch (e) {
        latest.current.say(errorText(e));
      } finally {
        setBusy(false);
        read();
      }
    })();
  }, [busy, read]);

  const marks = keepMarks(places, Math.floor(now / 1000));
  return { ...marks, busy, teamCount: d.teamCount, backUp, openSync: d.openSync, openTeam: d.openTeam };
}
