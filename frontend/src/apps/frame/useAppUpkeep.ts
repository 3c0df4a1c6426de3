// Keeping an app's tables in its tab group, and running its growth check when the header shows or the tables change.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { dismissNotices, growthCheck, queued, retryGrowth } from "./growth";
import type { SetUpRoutine } from "./setup";
import type { AppDecl } from "./shapes";

/** Gathers the declared tables found (by name, in declaration order) into the app's band whenever their ids change. */
export function useTabGroupKeeping(
  decl: AppDecl,
  tables: readonly DatasetInfo[],
  app: string,
  band: string,
  refresh: () => void,
): void {
  const ids = decl.tables
    .flatMap((t) => tables.filter((x) => x.name === t.name && x.kind === "data").map((x) => x.id))
    .join("\u0001");
  const last = useRef("");
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  useEffect(() => {
    if (!ids || ids === last.current) return;
    last.current = ids;
    api.tabGroupGather(app, band, ids.split("\u0001"), false).then(
      (g: unknown) => g && refreshRef.current(),
      () => undefined,
    );
  }, [ids, app, band]);
}

export function useGrowth(g: {
  app: string;
  name: string;
  decl: AppDecl;
  setUp: SetUpRoutine;
  tables: readonly DatasetInfo[];
  flash: (t: string) => void;
  changed: () => void;
}) {
  const [failed, setFailed] = useState<string[]>([]);
  const [added, setAdded] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [round, setRound] = useState(0);
  const keyRef = useRef("");
  const cbs = useRef(g);
  cbs.current = g;
  const shape = g.tables.map((t) => `${t.name}:${t.columns.length}`).join("|");
  useEffect(() => {
    let live = true;
    setBusy(true);
    void queued(() =>
      growthCheck({
        app: g.app,
        name: g.name,
        decl: g.decl,
        setUp: g.setUp,
        flash: (t) => cbs.current.flash(t),
        changed: () => cbs.current.changed(),
        live: () => live,
      }),
    ).then((a) => {
      if (!live) return;
      setBusy(false);
      if (!a) return;
      keyRef.current = a.key;
      if (a.failed !== null) setFailed(a.failed);
      setAdded(a.added);
    });
    return () => {
      live = false;
    };
  }, [g.app, g.name, g.decl, g.setUp, shape, round]);
  const retry = useCallback(() => {
    retryGrowth();
    setRound((r) => r + 1);
  }, []);
  const dismiss = useCallback(() => {
    dismissNotices(keyRef.current);
    setAdded([]);
  }, []);
  return { failed, added, busy, retry, dismiss };
}
