// The labels of linked values in the window: asked once per (column, value), one call per linked column.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Api } from "../api";
import type { GridLink } from "../base/table";
import type { PageWindow } from "../base/page";
import type { ColumnInfo } from "../base/table";

export interface LinkLabels {
  /** The working links, by the column they link from. */
  linkByCol: Map<string, GridLink>;
  /** `labelKey(link, value)` → its label; "" when nothing matches. */
  labels: Record<string, string>;
}

/** A label's cache key: a link set up again (another table or shown column) asks afresh. */
export function labelKey(l: GridLink, value: string): string {
  return `${l.from_column}\u0000${l.to_table}\u0000${l.display ?? ""}\u0000${value}`;
}

export function useLinkLabels(a: {
  api: Api;
  /** The shown name of the table the links go from. */
  fromTable: string;
  links: readonly GridLink[] | undefined;
  cols: readonly ColumnInfo[];
  shown: readonly number[];
  win: PageWindow;
}): LinkLabels {
  const { api, fromTable, links, cols, shown, win } = a;
  const [labels, setLabels] = useState<Record<string, string>>({});
  const askedLabels = useRef(new Set<string>());
  // Callers may pass a fresh list each render; the links only change with their contents.
  const sig = JSON.stringify((links ?? []).map((l) => [l.from_column, l.to_table, l.display ?? "", !!l.broken]));
  const linkByCol = useMemo(() => {
    const m = new Map<string, GridLink>();
    for (const l of links ?? []) if (!l.broken) m.set(l.from_column, l);
    return m;
  }, [sig]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: links is read as it stands then
  useEffect(() => {
    for (const [column, link] of linkByCol) {
      const shownAt = shown.findIndex((u) => cols[u]?.name === column);
      if (shownAt < 0) continue;
      const want = new Set<string>();
      for (const row of win.rows) {
        const v = (row[shownAt] ?? "").trim();
        const k = labelKey(link, v);
        if (v !== "" && !(k in labels) && !askedLabels.current.has(k)) want.add(v);
      }
      if (want.size === 0) continue;
      const values = [...want];
      for (const v of values) askedLabels.current.add(labelKey(link, v));
      api.linkResolve(fromTable, column, values).then(
        (ans: unknown) => {
          const got = (ans && typeof ans === "object" ? ans : {}) as Record<string, unknown>;
          setLabels((old) => {
            const n = { ...old };
            for (const v of values) n[labelKey(link, v)] = typeof got[v] === "string" ? (got[v] as string) : "";
            return n;
          });
        },
        () => {
          for (const v of values) askedLabels.current.delete(labelKey(link, v));
        },
      );
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; api, cols, fromTable, labels, shown read as they stand then
  }, [win, linkByCol]);
  return { linkByCol, labels };
}
