// An app's view of the workspace, loaded again whenever the table list's names or columns change, or when asked.
import { useEffect, useState } from "react";
import type { DatasetInfo } from "../../base/table";

export function useTablesLoaded<T>(
  tables: readonly DatasetInfo[],
  load: (tables: readonly DatasetInfo[]) => Promise<T>,
): [T | null, () => void] {
  const [v, setV] = useState<T | null>(null);
  const [n, setN] = useState(0);
  const names = tables.map((t) => `${t.id}:${t.name}:${t.columns.length}`).join("|");
  useEffect(() => {
    let live = true;
    load(tables).then((x) => live && setV(x));
    return () => {
      live = false;
    };
  }, [names, n]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: load, tables are read as they stand then
  return [v, () => setN((x) => x + 1)];
}
