// After this window changes a table, brings the lookups and rollups that read from it up to date,
// and reloads only the tables they fill, here and in the other windows.
import { useEffect, useRef } from "react";
import { emit, invoke } from "../api/bridge";
import { CHANGED_EVENT, onLocalChange, windowLabel, windowWorkspace } from "../api/wrapper";
import type { DatasetInfo } from "../base/table";
import { type Relationships, dependants } from "./relations";

const SETTLE_MS = 150;

export function useDependentsRefresh(d: {
  rel: Relationships;
  tables: readonly DatasetInfo[];
  added: (infos: DatasetInfo[]) => void;
}): void {
  const cur = useRef(d);
  cur.current = d;
  useEffect(() => {
    const pending = new Set<string>();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const flush = () => {
      timer = null;
      const names = [...pending];
      pending.clear();
      for (const name of names) {
        const deps = dependants(cur.current.rel, name);
        // Called past the wrapper: it has no table id, so the wrapper would make every window reload everything.
        invoke("lookups_refresh_dependents", { changedTable: name }).then(
          () => {
            const infos = cur.current.tables.filter((t) => deps.includes(t.name));
            if (infos.length === 0) return;
            cur.current.added(infos);
            const ws = windowWorkspace();
            emit(CHANGED_EVENT, { from: windowLabel(), ids: infos.map((t) => t.id), ws: ws === "" ? null : ws }).catch(
              () => undefined,
            );
          },
          () => undefined,
        );
      }
    };
    const stop = onLocalChange((id) => {
      const t = cur.current.tables.find((x) => x.id === id);
      if (!t || dependants(cur.current.rel, t.name).length === 0) return;
      pending.add(t.name);
      if (timer === null) timer = setTimeout(flush, SETTLE_MS);
    });
    return () => {
      stop();
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
}
