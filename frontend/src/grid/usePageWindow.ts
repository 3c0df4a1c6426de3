// The loaded window of rows and the row count, counted and loaded again on every view change or reload.
import { countOnceVia } from "./countOnce";
import { type Dispatch, type SetStateAction, useEffect, useMemo, useRef, useState } from "react";
import type { Api } from "../api";
import { HEAD_H } from "./columns";
import { Geometry, ROW_H } from "./geometry";
import { PageLoader } from "./loader";
import { EMPTY_WINDOW, type Page, type PageWindow, windowFrom } from "../base/page";
import { type DatasetInfo, type ViewParams, isComparison, pageReq } from "../base/table";
import { type Viewport, footHeight } from "./useViewport";

export interface PageWindowState {
  count: number;
  setCount: Dispatch<SetStateAction<number>>;
  /** The count of the last render, for effects that run before the next one. */
  countRef: { current: number };
  win: PageWindow;
  setWin: Dispatch<SetStateAction<PageWindow>>;
  /** The window of the last render, for handlers that run after an await. */
  winRef: { current: PageWindow };
  loader: PageLoader;
  /** The view (its key) and reload whose count is in: reads that may wait go after its first page. */
  counted: string | null;
  setCounted: Dispatch<SetStateAction<string | null>>;
}

export function usePageWindow(a: {
  api: Api;
  tableId: string;
  /** The view, kept while its contents stay the same. */
  reqView: ViewParams;
  colMap: number[] | null;
  onWindowRids: ((rids: number[]) => void) | undefined;
}): PageWindowState {
  const [count, setCount] = useState(0);
  const countRef = useRef(count);
  countRef.current = count;
  const [win, setWin] = useState<PageWindow>(EMPTY_WINDOW);
  const [counted, setCounted] = useState<string | null>(null);
  const winRef = useRef(win);
  winRef.current = win;
  const { api, tableId, reqView, colMap, onWindowRids } = a;

  const loader = useMemo(
    () =>
      new PageLoader({
        fetch: (offset, limit) => api.queryPage(pageReq(tableId, reqView, offset, limit)) as Promise<Page>,
        apply: (start, page) => {
          const w = windowFrom(start, page, colMap);
          setWin(w);
          onWindowRids?.(w.rids.filter((r): r is number => r != null));
        },
        loaded: () => ({ start: winRef.current.start, len: winRef.current.rows.length }),
        fail: (e) => console.error("query_page failed", e),
      }),
    // The loader lives for one view; a new view gets a new one.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; onWindowRids read as they stand then
    [tableId, reqView, colMap, api],
  );

  return { count, setCount, countRef, win, setWin, winRef, loader, counted, setCounted };
}

/** What `counted` holds once a view's count for a reload is in. */
export const countedKey = (viewKey: string, reload: number): string => `${viewKey}|${reload}`;

/**
 * Count and load whenever the view changes or the table is reloaded; a view left keeps
 * its scroll position for when it comes back. Called after the viewport, whose effects run first.
 */
export function useViewLoad(a: {
  api: Api;
  table: DatasetInfo;
  view: ViewParams;
  /** `viewKey` of the view: what decides whether positions, cursor and selection carry over. */
  viewKey: string;
  reload: number;
  colMap: number[] | null;
  /** Section bands counted as positions; only a plain view shows them. */
  bands: number;
  plain: boolean;
  page: PageWindowState;
  viewport: Pick<Viewport, "scroller" | "lastTop" | "keepTop">;
  /** Run as each count starts: it drops the cell editor, and on a new view (`changed`) what was selected. */
  reset: (changed: boolean) => void;
}): void {
  const { api, table, view, viewKey: key, reload, colMap, bands, plain } = a;
  const { loader, countRef, setCount, setWin } = a.page;
  const { scroller, lastTop, keepTop } = a.viewport;
  const cols = table.columns;
  const prevKey = useRef<string | null>(null);
  const positions = useRef(new Map<string, { top: number; left: number }>());
  useEffect(() => {
    let live = true;
    const el = scroller.current;
    const changed = prevKey.current !== key;
    if (changed && prevKey.current !== null && el)
      positions.current.set(prevKey.current, { top: el.scrollTop, left: el.scrollLeft });
    a.reset(changed);
    if (changed) setWin(EMPTY_WINDOW);
    prevKey.current = key;
    loader.newView();
    const viewNo = loader.viewNo;
    const h = Math.max(ROW_H, (el?.clientHeight || 600) - HEAD_H - footHeight(el));
    const n0 = el?.clientHeight ? Math.ceil(h / ROW_H) : 40;
    const remembered = changed ? positions.current.get(key) : undefined;
    // A new search opens at the top: its first rows are read at once, and when they are fewer than asked they
    // are the count too, so a narrow search reads the table once, not twice.
    const filter = (view.filter ?? "").trim() ? (view.filter ?? null) : null;
    const first = changed && !remembered && filter !== null && !view.group && !isComparison(table) ? n0 + 120 : 0;
    let firstPage: Page | null = null;
    (async () => {
      try {
        const n = Number(
          await countOnceVia(
            api,
            { id: table.id, filter, conds: view.conds, diffs_only: view.diffsOnly, group: view.group },
            async (full) => {
              if (!first) return api.countRows(full);
              const got = (await api.queryPage(pageReq(table.id, view, 0, first))) as Page;
              firstPage = got;
              return got.rows.length < first ? got.rows.length : api.countRows(full);
            },
          ),
        );
        if (!live) return;
        const total = n + (plain ? bands : 0);
        const g = new Geometry(total, h, window.devicePixelRatio || 1);
        const scrollTop = remembered ? remembered.top : changed ? 0 : (el?.scrollTop ?? 0);
        const top = changed ? g.topFor(scrollTop) : Math.max(0, Math.min(lastTop.current, g.full - h));
        if (!changed && total !== countRef.current) keepTop.current = top;
        setCount(total);
        a.page.setCounted(countedKey(key, reload));
        if (firstPage) loader.take(viewNo, 0, firstPage);
        loader.want(
          { a: Math.max(0, g.firstRow(top) - 120), b: Math.min(total, g.firstRow(top) + n0 + 120) },
          !firstPage,
        );
        if (changed && el) {
          el.scrollTop = scrollTop;
          el.scrollLeft = remembered?.left ?? 0;
        }
      } catch (e) {
        if (live) console.error("countRows failed", e);
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; a, api, countRef, keepTop, lastTop, plain, scroller, setCount, setWin, table, view read as they stand then
  }, [key, reload, cols.length, colMap, bands, loader]);
}
