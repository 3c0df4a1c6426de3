// The list of the current table's records: search, view tabs with counts, the filter bar, saved views and the rows.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import type { Page } from "../../base/page";
import { centsGrouped } from "../../money/cents";
import { sheetCents } from "../../money/forgiving";
import { AppFilterBar, type AppSort } from "../../views/AppFilterBar";
import type { SavedView } from "../../views/savedViews";
import { tierColor } from "../shared/papers";
import { initials, personColor } from "../frame/pieces/marks";
import { useDrawnRows } from "../frame/pieces/useDrawnRows";
import type { Cond } from "../frame/shapes";
import { rowPasses } from "./conds";
import { type Crm, type CrmTable, keyColumn } from "./crm";
import { shownStage } from "./invoiceStage";
import { recordName, singular } from "./texts";
import { type Work, readWork, workLine } from "./workLine";
import { TicketList } from "./TicketList";
import { linkNames } from "./linkNames";
import { KeptReads, readAhead } from "./keptReads";

const NONE: ReadonlySet<string> = new Set();
const NO_TABLES: readonly DatasetInfo[] = [];

export const LIST_ROWS = 200;
const SHUT_KEY = "crm.listShut";

export interface ListRow {
  rid: number;
  values: Record<string, string>;
  retired: boolean;
}

interface ListState {
  rows: ListRow[];
  count: number;
  retired: number;
  /** Each tab's count, counted natively over the whole table. */
  tabCounts: number[];
  names: Record<string, Record<string, string>>;
  error: string;
  loading: boolean;
}

const EMPTY: ListState = { rows: [], count: 0, retired: 0, tabCounts: [], names: {}, error: "", loading: true };

/** The tabs of a list: its views whose columns exist, the retired word, and All. */
export function listTabs(
  t: CrmTable,
  columns: readonly string[],
): { label: string; where: Cond[]; retired?: boolean; all?: boolean }[] {
  const views = (t.t.views ?? []).filter((v) => v.where.every((c) => columns.includes(c.column)));
  const r = t.t.retire && columns.includes(t.t.retire.column) ? t.t.retire : null;
  const word = r?.state ? r.state.charAt(0).toUpperCase() + r.state.slice(1) : "";
  return [
    ...views.map((v) => ({ label: v.label, where: v.where })),
    ...(r ? [{ label: word, where: [], retired: true }] : []),
    { label: "All", where: [], all: true },
  ];
}

export type ListTab = ReturnType<typeof listTabs>[number];

/** How long the list waits, drawn and idle, before reading its other tabs ahead: a typist's next key comes first. */
export const READ_AHEAD_MS = 150;

/**
 * Everything a list read depends on, the data versions of the table and of the tables its links name included,
 * so a write to any of them makes a new key. Null (nothing kept) when a version is unknown.
 */
export function listKey(
  crm: Crm,
  t: CrmTable,
  tables: readonly DatasetInfo[],
  a: { search: string; conds: readonly Cond[]; sort: AppSort | null; today: string; stamp: number },
  tab: ListTab,
): string | null {
  const info = t.info!;
  const links = crm.links.filter((l) => l.from_table === info.name);
  const versionOf = (name: string) =>
    (tables.find((x) => x.name === name) ?? crm.tables.find((x) => x.t.name === name)?.info)?.version;
  const versions = [info.version, ...links.map((l) => versionOf(l.to_table))];
  if (versions.some((v) => v === undefined || v === null)) return null;
  const decl = { display: t.t.display, retire: t.t.retire, views: t.t.views };
  return JSON.stringify([
    info.id,
    info.name,
    versions,
    info.columns.map((c) => c.name),
    links,
    decl,
    a.search.trim(),
    a.conds,
    a.sort,
    a.today,
    a.stamp,
    tab.label,
    tab.where,
  ]);
}

/**
 * Reads the first rows of a list, their link names and counts, narrowed natively: the chosen tab's
 * conditions go with the read, so a view over a big table shows its own first rows, not a filter of the
 * table's first ones.
 */
export async function readList(a: {
  crm: Crm;
  t: CrmTable;
  search: string;
  conds: Cond[];
  sort: AppSort | null;
  showRetired: boolean;
  tab?: ListTab;
  tabs?: readonly ListTab[];
  /** Counts already read, kept by the caller until the table changes; filled with those read here. */
  known?: Map<string, number>;
  /** Aborted once the list is gone: the read stops before its next command. */
  signal?: AbortSignal;
}): Promise<ListState> {
  const info = a.t.info!;
  const cols = info.columns.map((c) => c.name);
  const saved = a.conds.filter((c) => cols.includes(c.column));
  const r = a.t.t.retire && cols.includes(a.t.t.retire.column) ? a.t.t.retire : null;
  const notRetired = r ? [...saved, { column: r.column, op: "is_not", value: r.value }] : saved;
  const conds = r && !a.showRetired ? notRetired : saved;
  const isRetired = r ? [...saved, { column: r.column, op: "is", value: r.value }] : saved;
  const viewConds = (x: ListTab) => x.where.filter((c) => cols.includes(c.column));
  const read =
    a.tab?.retired && r
      ? isRetired
      : a.tab && !a.tab.all && !a.tab.retired
        ? [...notRetired, ...viewConds(a.tab)]
        : conds;
  const filter = a.search.trim() || undefined;
  const sortAt = a.sort ? cols.indexOf(a.sort.field) : -1;
  // One after another: reads sent together only queue for the workspace, and each waits longer there.
  const page = (await api.queryPage({
    id: info.id,
    offset: 0,
    limit: LIST_ROWS,
    ...(sortAt >= 0 ? { sort_col: sortAt, sort_dir: a.sort!.dir } : {}),
    ...(filter ? { filter } : {}),
    conds: read,
  })) as Page;
  const rows: ListRow[] = page.rids.flatMap((rid, i) => {
    if (rid == null || page.segs?.[i]) return [];
    const values = Object.fromEntries(cols.map((c, j) => [c, page.rows[i]?.[j] ?? ""]));
    return [{ rid, values, retired: !!r && (values[r.column] ?? "").trim().toLowerCase() === r.value.toLowerCase() }];
  });
  a.signal?.throwIfAborted();
  const names = await linkNames(a.crm, info, rows);
  a.signal?.throwIfAborted();
  // The count, the retired count and each view's. Under a search, in one scan; without one, each on its own,
  // as the native side keeps each such count and the next look at the list finds it. Counts the panel
  // already holds are not asked again: they don't depend on the chosen tab.
  const views = (a.tabs ?? []).map((x) => (x.retired || x.all ? null : [...notRetired, ...viewConds(x)]));
  const lists = [conds, ...(r ? [isRetired] : []), ...views.filter((x): x is Cond[] => x !== null)];
  const keyOf = (c: Cond[]) => JSON.stringify([info.id, filter ?? "", c]);
  const known = a.known ?? new Map<string, number>();
  if (r) {
    // Retired and not retired split the rows exactly (a blank cell counts as not retired), so any two of
    // these counts give the third: pressing All after the first look reads only its rows.
    const [whole, live, gone] = [saved, notRetired, isRetired].map(keyOf) as [string, string, string];
    const n = (k: string) => known.get(k);
    if (n(whole) === undefined && n(live) !== undefined && n(gone) !== undefined) known.set(whole, n(live)! + n(gone)!);
    else if (n(live) === undefined && n(whole) !== undefined && n(gone) !== undefined)
      known.set(live, n(whole)! - n(gone)!);
  }
  const asks = [...new Map(lists.filter((c) => !known.has(keyOf(c))).map((c) => [keyOf(c), c])).values()];
  if (asks.length) {
    // Sent together: each waits its turn natively anyway, without a trip back here between them.
    const answers = filter
      ? (((await api.countEach({ id: info.id, filter, each: asks })) as unknown[] | null) ?? [])
      : await Promise.all(asks.map((c) => api.countRows({ id: info.id, conds: c })));
    asks.forEach((c, i) => known.set(keyOf(c), Number(answers[i] ?? 0)));
  }
  const got = lists.map((c) => known.get(keyOf(c)) ?? 0);
  const count = got[0] ?? 0;
  const retired = r ? (got[1] ?? 0) : 0;
  let next = r ? 2 : 1;
  const tabCounts = views.map((x) => (x ? (got[next++] ?? 0) : null));
  const tabs = (a.tabs ?? []).map((x, i) =>
    x.retired ? retired : x.all ? count + (a.showRetired ? 0 : retired) : tabCounts[i]!,
  );
  return { rows, count, retired, tabCounts: tabs, names, error: "", loading: false };
}

interface Props {
  crm: Crm;
  t: CrmTable;
  /** The workspace's tables: the data versions of those the list's links name. */
  tables?: readonly DatasetInfo[];
  defs: Record<string, FieldDef>;
  today: string;
  /** Bumped when the list should be read again. */
  stamp: number;
  openKey: string;
  open: (key: string, label: string) => void;
  make: () => void;
  /** Offers the starter list of products, for the products table. */
  starter?: () => void;
  /** Conditions a board pressed onto the list (a saved view by name, or All), each press numbered. */
  narrow?: { conds: Cond[]; view?: string; n: number };
  say: (t: string) => void;
  // Tickets show their own list: these are what it needs.
  field?: ReadonlySet<string>;
  myKey?: string;
}

export function ListPanel({
  crm,
  t,
  tables = NO_TABLES,
  defs,
  today,
  stamp,
  openKey,
  open,
  make,
  starter,
  narrow,
  say,
  field,
  myKey,
}: Props): ReactElement {
  const info = t.info!;
  const cols = useMemo(() => info.columns.map((c) => c.name), [info]);
  const [search, setSearch] = useState("");
  const [conds, setConds] = useState<Cond[]>([]);
  const [sort, setSort] = useState<AppSort | null>(null);
  // A list opens on its first tab other than the retired one.
  const firstTab = (x: ReturnType<typeof listTabs>) =>
    Math.max(
      0,
      x.findIndex((v) => !v.retired),
    );
  const [tab, setTab] = useState(() => firstTab(listTabs(t, cols)));
  const [showFilter, setShowFilter] = useState(false);
  const [views, setViews] = useState<SavedView[]>([]);
  const [state, setState] = useState<ListState>(EMPTY);
  const [shut, setShut] = useState(() => localStorage.getItem(SHUT_KEY) === "1");
  const tabs = useMemo(() => listTabs(t, cols), [t, cols]);
  const chosen = tabs[tab] ?? tabs[0]!;
  const showRetired = !!(chosen.retired || chosen.all);
  const key = keyColumn(crm, info);

  useEffect(() => {
    // Kept as they are when already clear, so a new table is read once, not again for a fresh empty list.
    setSearch("");
    setConds((c) => (c.length ? [] : c));
    setSort(null);
    setTab(firstTab(listTabs(t, cols)));
    let live = true;
    api.viewsGet(info.name).then(
      (v: unknown) => live && setViews(Array.isArray(v) ? (v as SavedView[]) : []),
      () => live && setViews([]),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- starts afresh only when another table is shown; t and cols come with it
  }, [info.name]);

  const tl = t.declared === "Tickets";
  const ticketsCounted = useCallback((n: number) => setState((s) => ({ ...s, count: n, loading: false })), []);
  // The tickets list counts itself; squeezed to its rail, the rail's count is read here.
  useEffect(() => {
    if (!tl || !shut) return;
    let live = true;
    api.countRows({ id: info.id, conds: [] }).then(
      (n: unknown) => live && ticketsCounted(Number(n) || 0),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [tl, shut, info.id, stamp, ticketsCounted]);
  // The counts read since the last change to the workspace: a new stamp or table starts afresh.
  const known = useMemo(() => new Map<string, number>(), [crm, t, stamp]); // eslint-disable-line react-hooks/exhaustive-deps -- a new map for each change to the workspace or table
  // What the current read is for: the list is loading until a read for it is in, with no render of its own
  // to say so (a tab press draws once, then its rows).
  const asked = useMemo(() => ({}), [crm, t, search, conds, sort, showRetired, chosen, tabs, stamp, tl, known]); // eslint-disable-line react-hooks/exhaustive-deps -- a new object marks each read; these are what start one
  const [readFor, setReadFor] = useState<object | null>(null);
  // Each tab's first rows and counts, kept by what they were read for (data versions included): a press on a tab
  // read ahead draws what is kept, in the press's own render, and reads nothing.
  const kept = useRef<KeptReads<ListState> | null>(null);
  // Stops what the list still reads, ahead or not, once it is gone.
  const gone = useRef<AbortController | null>(null);
  useEffect(() => {
    const c = new AbortController();
    gone.current = c;
    return () => c.abort();
  }, []);
  kept.current ??= new KeptReads<ListState>();
  const keyOf = (x: ListTab) => (tl ? null : listKey(crm, t, tables, { search, conds, sort, today, stamp }, x));
  const hereKey = keyOf(chosen);
  const hit = kept.current.get(hereKey);
  const readTab = (x: ListTab) => () =>
    readList({
      crm,
      t,
      search,
      conds,
      sort,
      showRetired: !!(x.retired || x.all),
      tab: x,
      tabs,
      known,
      ...(gone.current ? { signal: gone.current.signal } : {}),
    });
  useEffect(() => {
    if (tl || hit) return;
    let live = true;
    const got = (s: ListState) => {
      if (!live) return;
      setState(s);
      setReadFor(asked);
    };
    // A read ahead of this very tab still out is waited for, not asked again.
    kept
      .current!.read(hereKey, readTab(chosen))
      .then(got, (e: unknown) => got({ ...EMPTY, loading: false, error: errorText(e) }));
    return () => {
      live = false;
    };
  }, [crm, t, search, conds, sort, showRetired, chosen, tabs, stamp, tl, known, asked, hereKey, hit]); // eslint-disable-line react-hooks/exhaustive-deps -- asked and these values decide when to read; readTab is made from them
  const list = hit ?? state;
  const loading = !hit && (state.loading || (!tl && readFor !== asked));
  // Drawn and idle: the other tabs of the same search and conditions are read ahead, one after another.
  useEffect(() => {
    if (tl || loading || list.error) return;
    let live = true;
    const others = tabs.filter((x) => x !== chosen).map((x) => ({ key: keyOf(x), read: readTab(x) }));
    const timer = setTimeout(() => void readAhead(kept.current!, others, () => live), READ_AHEAD_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [tl, loading, list.error, hereKey, crm, t, tables, tabs, chosen, known]); // eslint-disable-line react-hooks/exhaustive-deps -- the read-ahead starts afresh only when what is shown changes

  useEffect(() => {
    if (!narrow) return;
    setConds(narrow.conds);
    const at = narrow.view ? tabs.findIndex((x) => x.label === narrow.view) : -1;
    setTab(at >= 0 ? at : tabs.findIndex((x) => x.all));
    setShut(false);
  }, [narrow?.n]); // eslint-disable-line react-hooks/exhaustive-deps -- a narrowing is taken once, when its number moves
  // Employees show their work line: read for the rows on screen only.
  const [work, setWork] = useState<Map<string, Work>>(new Map());
  const staff = t.declared === "Employees";
  const invoiceStage =
    t.declared === "Invoices" ? (t.t.fields.find((f) => f.core === "state")?.column ?? "status") : "";
  useEffect(() => {
    if (!staff || !list.rows.length) return;
    let live = true;
    readWork(
      crm,
      list.rows.map((r) => (r.values[key] ?? "").trim()),
      today,
    ).then(
      (w) => live && setWork(w),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [staff, list.rows, crm, key, today]);

  const kinds = useMemo(() => Object.fromEntries(Object.values(defs).map((d) => [d.column, d.kind ?? "text"])), [defs]);
  const live = list.rows.filter((r) => !r.retired);
  const countOf = (i: number) => {
    const x = tabs[i]!;
    if (list.tabCounts.length === tabs.length) return list.tabCounts[i]!;
    if (x.retired) return list.retired;
    if (x.all) return list.count + (showRetired ? 0 : list.retired);
    return live.filter((r) => rowPasses(x.where, r.values, kinds, today)).length;
  };
  const shown = chosen.retired
    ? list.rows.filter((r) => r.retired)
    : chosen.all
      ? list.rows
      : live.filter((r) => rowPasses(chosen.where, r.values, kinds, today));
  // A screenful is drawn first and the rest as the list scrolls; each read starts again from the top.
  const { drawn, end } = useDrawnRows(
    shown.length,
    shown.findIndex((r) => (r.values[key] ?? "").trim() === openKey && openKey !== ""),
    list,
  );
  const title = info.name;
  const one = singular(title);
  const moneyCol = useMemo(() => {
    const money = Object.values(defs).filter((d) => d.kind === "money" && cols.includes(d.column));
    return (
      money.find((d) => d.core === "total") ??
      money.find((d) => d.core === "price") ??
      (money.length === 1 ? money[0] : undefined)
    )?.column;
  }, [defs, cols]);
  const links = new Set(crm.links.filter((l) => l.from_table === info.name).map((l) => l.from_column));
  const customerLink = crm.links.find((l) => l.from_table === info.name && byShapeCustomer(crm, l.to_table));
  const tierField = defs["tier"];
  const toggle = () => {
    localStorage.setItem(SHUT_KEY, shut ? "0" : "1");
    setShut(!shut);
  };
  const countText = loading
    ? "…"
    : `${list.count.toLocaleString("en-US")} ${list.count === 1 ? one.toLowerCase() : title.toLowerCase()}`;
  if (shut)
    return (
      <aside className="crm-list crm-rail" aria-label={`${title} list`}>
        <button
          type="button"
          className="crm-rail-open"
          title={`Show the ${title} list`}
          aria-label={`Show the ${title} list`}
          onClick={toggle}
        >
          ›
        </button>
        <strong>{title}</strong>
        <small className="muted">{countText}</small>
      </aside>
    );
  const newLabel =
    t.declared === "Tickets"
      ? "Open a ticket"
      : t.declared === "Invoices"
        ? "Raise an invoice"
        : `New ${one.toLowerCase()}`;
  const empty =
    !list.count && !list.retired && !search.trim() && !conds.length
      ? `Nothing in ${title} yet.`
      : chosen.retired
        ? `Nothing ${t.t.retire?.state ?? "retired"}.`
        : `Nothing here is ${chosen.label.toLowerCase()}.`;
  return (
    <aside className="crm-list" aria-label={`${title} list`}>
      <header className="crm-list-head">
        <h3>{title}</h3>
        <button
          type="button"
          className="crm-squeeze"
          title="Squeeze the list so the record has the room"
          aria-label="Squeeze the list so the record has the room"
          onClick={toggle}
        >
          ‹
        </button>
      </header>
      <input
        type="search"
        className="crm-search"
        aria-label={`Search ${title}…`}
        placeholder={`Search ${title}…`}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="crm-list-bar">
        <small className="muted crm-count">{countText}</small>
        <button
          type="button"
          onClick={() => setShowFilter(!showFilter)}
          aria-expanded={showFilter}
          {...(tl ? { title: "Narrow by any field, or keep a view" } : {})}
        >
          Filter{conds.length ? ` · ${conds.length}` : ""}
        </button>
        <button type="button" className="primary" onClick={make}>
          {newLabel}
        </button>
      </div>
      {starter && (
        <button type="button" className="crm-starter" onClick={starter}>
          Start from a list of what businesses like yours sell
        </button>
      )}
      {showFilter && (
        <AppFilterBar
          fields={Object.values(defs).filter((d) => cols.includes(d.column))}
          quick={[]}
          saved={views}
          conds={conds}
          sort={sort}
          onConds={setConds}
          onSort={setSort}
          onSave={(name) =>
            void api
              .viewSave({
                table: info.name,
                name,
                conds,
                sort_column: sort?.field ?? "",
                sort_dir: sort?.dir ?? "",
                show_retired: showRetired,
              })
              .then(
                (v: unknown) => {
                  if (Array.isArray(v)) setViews(v as SavedView[]);
                  say(`Saved as “${name}”.`);
                },
                (e: unknown) => say(errorText(e)),
              )
          }
          onForget={(name) =>
            void api.viewForget(info.name, name).then(
              (v: unknown) => {
                if (Array.isArray(v)) setViews(v as SavedView[]);
                say(`Forgot “${name}”. The records are untouched.`);
              },
              (e: unknown) => say(errorText(e)),
            )
          }
        />
      )}
      {tl ? (
        <TicketList
          crm={crm}
          t={t}
          keyCol={key}
          search={search}
          conds={conds}
          today={today}
          stamp={stamp}
          field={field ?? NONE}
          myKey={myKey ?? ""}
          openKey={openKey}
          narrowed={narrow?.n ?? 0}
          limit={LIST_ROWS}
          open={open}
          counted={ticketsCounted}
        />
      ) : (
        <>
          <div className="crm-tabs" role="tablist">
            {tabs.map((x, i) => {
              const n = countOf(i);
              return (
                <button
                  type="button"
                  role="tab"
                  key={x.label}
                  aria-selected={i === tab}
                  className={x.retired && n === 0 ? "is-dim" : ""}
                  onClick={() => setTab(i)}
                >
                  {x.label} <span className="crm-tab-n">{n.toLocaleString("en-US")}</span>
                </button>
              );
            })}
          </div>
          {list.error && <p className="crm-error">{list.error}</p>}
          <ul className="crm-rows">
            {shown.slice(0, drawn).map((r) => {
              const k = (r.values[key] ?? "").trim();
              const name = recordName({
                values: r.values,
                columns: cols,
                display: t.t.display,
                keyColumn: key,
                linkColumns: links,
                kinds,
              });
              const heads = (t.t.headline ?? [])
                .filter((c) => cols.includes(c) && c !== t.t.display)
                .map((c) =>
                  c === invoiceStage
                    ? shownStage(r.values, cols, c, t.t.dueDate?.column ?? "due_date", today)
                    : (r.values[c] ?? "").trim().replace(/ on customer$/, ""),
                )
                .filter(Boolean);
              const cust = customerLink ? (r.values[customerLink.from_column] ?? "").trim() : "";
              const custName = cust ? (list.names[customerLink!.from_column]?.[cust] ?? cust) : "";
              const tier = (r.values["tier"] ?? "").trim();
              return (
                <li key={r.rid}>
                  <button
                    type="button"
                    className={`crm-row${k === openKey ? " is-open" : ""}${r.retired ? " is-retired" : ""}`}
                    onClick={() => open(k, name)}
                  >
                    {heads.length > 0 && <small className="crm-row-head">{heads.join(" · ")}</small>}
                    <span className="crm-row-name">{name}</span>
                    {moneyCol && (r.values[moneyCol] ?? "").trim() && (
                      <span className="crm-row-money">{centsGrouped(sheetCents(r.values[moneyCol] ?? ""))}</span>
                    )}
                    {staff && (
                      <small className="crm-row-who crm-row-work">
                        {workLine(r.values["role"] ?? "", !r.retired, work.get(k))}
                      </small>
                    )}
                    {custName && (
                      <small className="crm-row-who">
                        <span className="crm-avatar" style={{ background: personColor(custName) }}>
                          {initials(custName)}
                        </span>
                        {custName}
                      </small>
                    )}
                    {tier && (
                      <small className="crm-tier" style={{ color: tierColor(tier, tierField?.colors) }}>
                        {tier}
                      </small>
                    )}
                    {k && k !== name && <small className="muted crm-row-key">{k}</small>}
                    {r.retired && <small className="crm-retired">{t.t.retire?.value}</small>}
                  </button>
                </li>
              );
            })}
            {drawn < shown.length && <li ref={end} aria-hidden="true" className="crm-rows-end" />}
          </ul>
          {!loading && !shown.length && !list.error && <p className="muted crm-empty">{empty}</p>}
          {list.count > list.rows.length && (
            <p className="muted crm-more">
              Showing the first {list.rows.length.toLocaleString("en-US")}. Search to see others.
            </p>
          )}
        </>
      )}
    </aside>
  );
}

function byShapeCustomer(crm: Crm, table: string): boolean {
  return crm.tables.some((x) => x.id === "core.customer" && x.t.name === table);
}
