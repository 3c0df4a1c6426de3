// The active table's row, section and column menus, wired to its selection, locks, settings and overlays.
import { useRef } from "react";
import { api } from "../api";
import type { DatasetInfo } from "../base/table";
import type { MenuEntry, MenuSpec } from "../ui/overlays";
import { columnMenuEntries, rowMenuEntries, sectionMenuEntries, type MenuApi, type MenuCtx } from "./tableMenus";

function namesIn(map: unknown, table: string): string[] {
  if (!map || typeof map !== "object" || !Object.prototype.hasOwnProperty.call(map, table)) return [];
  const list = (map as Record<string, unknown>)[table];
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
}

export interface TableMenuDeps {
  table: DatasetInfo;
  say(text: string): void;
  applyInfo(info: DatasetInfo): void;
  askText(title: string, ok: string, initial?: string): Promise<string | null>;
  askYesNo(a: { title: string; body: string; ok: string; danger: true }): Promise<boolean>;
  setMenu(m: MenuSpec): void;
  selected: readonly number[];
  select(rids: number[]): void;
  clearSortAndSearch(): void;
  locks: unknown;
  lockedCols: readonly string[];
  guarded: readonly string[];
  loadLocks(): void;
  readLockedRows(table: string, rids: number[]): void;
  renamed(from: string, to: string): void;
  /** Entries other screens add to the column menu. */
  columnExtras?: ((col: number) => MenuEntry[]) | undefined;
  /** Entries other screens put first in the row menu. */
  rowExtras?: ((rid: number) => MenuEntry[]) | undefined;
  openType?: ((col: number) => void) | undefined;
  typeHint?: ((col: number) => string) | undefined;
}

export function useTableMenus(d: TableMenuDeps) {
  // The rows on screen, so that a lock change reads their marks again.
  const windowRids = useRef<number[]>([]);
  const base = (): MenuCtx => ({
    api: api as unknown as MenuApi,
    table: d.table,
    say: d.say,
    applyInfo: d.applyInfo,
    askText: d.askText,
    confirm: d.askYesNo,
  });

  const rowMenu = (rid: number, x: number, y: number) => {
    const rids = d.selected.includes(rid) ? [...d.selected] : [rid];
    if (!d.selected.includes(rid)) d.select([rid]);
    d.setMenu({
      x,
      y,
      entries: [
        ...(d.rowExtras?.(rid) ?? []),
        ...rowMenuEntries({
          ...base(),
          rid,
          rids,
          locksChanged: () => d.readLockedRows(d.table.id, windowRids.current),
          clearSortAndSearch: d.clearSortAndSearch,
          clearSelection: () => d.select([]),
        }),
      ],
    });
  };

  const sectionMenu = (segId: string, x: number, y: number) =>
    d.setMenu({ x, y, entries: sectionMenuEntries({ ...base(), segId }) });

  const columnMenu = (col: number, x: number, y: number, layout: MenuEntry[]) => {
    const name = d.table.columns[col]?.name;
    if (name === undefined) return;
    d.setMenu({
      x,
      y,
      entries: columnMenuEntries({
        ...base(),
        col,
        locked: d.lockedCols.includes(name),
        readOnly: namesIn((d.locks as { values?: unknown } | null)?.values, d.table.name).includes(name),
        guarded: d.guarded.includes(name),
        layout,
        extra: d.columnExtras?.(col) ?? [],
        renamed: d.renamed,
        locksChanged: d.loadLocks,
        openType: d.openType ? () => d.openType!(col) : undefined,
        typeHint: d.typeHint?.(col),
      }),
    });
  };

  return { rowMenu, sectionMenu, columnMenu, windowRids };
}
