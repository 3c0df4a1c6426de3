// The main window's updater: a silent check after start, asked-for checks on "kelvra:check-updates", the install and restart.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, listen, shellCall, SHELL } from "../api/bridge";
import {
  checkAnswered,
  checkStarted,
  dismissed,
  downloadEvent,
  failed,
  FIRST_CHECK_MS,
  initialUpdater,
  installed,
  installStarted,
  UPTODATE_MS,
  type DownloadEvent,
  type UpdateOffer,
  type UpdaterState,
} from "./state";

export interface Updater {
  s: UpdaterState;
  install: () => void;
  later: () => void;
  dismiss: () => void;
}

export function useUpdater(enabled: boolean): Updater {
  const [s, setS] = useState<UpdaterState>(initialUpdater);
  const ref = useRef(s);
  const set = useCallback((f: (o: UpdaterState) => UpdaterState) => {
    ref.current = f(ref.current);
    setS(ref.current);
  }, []);

  const check = useCallback(
    async (asked: boolean) => {
      const before = ref.current;
      set((o) => checkStarted(o, asked));
      if (ref.current === before) return; // one check at a time
      try {
        const offer = (await shellCall(SHELL.updaterCheck)) as UpdateOffer | null;
        set((o) => checkAnswered(o, offer));
      } catch (e) {
        set((o) => failed(o, errorText(e)));
      }
    },
    [set],
  );

  useEffect(() => {
    if (!enabled) return;
    const t = setTimeout(() => void check(false), FIRST_CHECK_MS);
    const onAsk = () => void check(true);
    window.addEventListener("kelvra:check-updates", onAsk);
    const stop = listen("updater:progress", (p: DownloadEvent) => set((o) => downloadEvent(o, p)));
    return () => {
      clearTimeout(t);
      window.removeEventListener("kelvra:check-updates", onAsk);
      stop();
    };
  }, [enabled, check, set]);

  useEffect(() => {
    if (s.phase !== "uptodate") return;
    const t = setTimeout(() => set((o) => (o.phase === "uptodate" ? dismissed(o) : o)), UPTODATE_MS);
    return () => clearTimeout(t);
  }, [s.phase, set]);

  const install = () => {
    const u = ref.current.update;
    if (!u || ref.current.phase !== "available") return;
    set(installStarted);
    shellCall(SHELL.updaterInstall, { rid: u.rid }).then(
      () => {
        set(installed);
        void shellCall(SHELL.restart).catch((e: unknown) =>
          set((o) => ({ ...failed(o, errorText(e)), phase: "error" })),
        );
      },
      (e: unknown) => set((o) => failed(o, errorText(e))),
    );
  };
  const later = () => {
    const u = ref.current.update;
    if (u) void shellCall(SHELL.resourcesClose, { rid: u.rid }).catch(() => undefined);
    set((o) => ({ ...dismissed(o), update: null }));
  };
  return { s, install, later, dismiss: () => set(dismissed) };
}
