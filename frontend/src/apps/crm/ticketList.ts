// The tickets list: its tabs counted natively by status, its orders read natively in parts, the row facts and the Open tab's groups.
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { Cond } from "../frame/shapes";
import { oneOfBatches, rowsWithKeys } from "../shared/schedule";
import { type Crm, type CrmTable, byDeclared, keyColumn } from "./crm";
import { friendlyDue, listState, type ListState, priorityRank } from "./ticketRules";
import { linkNames } from "./linkNames";

export const TICKET_TABS = ["Open", "Waiting", "On hold", "Closed", "All"] as const;
export type TicketTab = (typeof TICKET_TABS)[number];
export const TICKET_ORDERS = [
  "oldest first",
  "newest first",
  "most urgent",
  "overdue first",
  "nobody's first",
] as const;
export type TicketOrder = (typeof TICKET_ORDERS)[number];

const low = (s: string) => s.trim().toLowerCase();

/** Which tab a status value belongs to, by the list-state rules that depend on the status alone. */
export function statusTab(status: string): Exclude<TicketTab, "All"> {
  const s = listState({ status, due: "", key: "" }, new Set(), "");
  return s === "closed" ? "Closed" : s === "hold" ? "On hold" : s === "waiting" ? "Waiting" : "Open";
}

export interface StatusCount {
  key: string;
  count: number;
}

/** Each tab's count from the rows per status value and the whole count (blank statuses are open). */
export function tabCounts(statuses: readonly StatusCount[], total: number): Record<TicketTab, number> {
  const out: Record<TicketTab, number> = { Open: 0, Waiting: 0, "On hold": 0, Closed: 0, All: total };
  for (const s of statuses) if (statusTab(s.key) !== "Open") out[statusTab(s.key)] += s.count;
  out.Open = total - out.Waiting - out["On hold"] - out.Closed;
  return out;
}

/**
 * The conditions that narrow to a tab, as alternatives read one after another (a long list of values
 * spans several conditions). Open excludes every other tab's values, so blank statuses stay in it.
 */
export function tabConds(tab: TicketTab, statuses: readonly string[], column: string | null): Cond[][] {
  if (tab === "All" || !column) return tab === "All" || tab === "Open" ? [[]] : [];
  if (tab === "Open")
    return [statuses.filter((s) => statusTab(s) !== "Open").map((value) => ({ column, op: "is_not", value }))];
  return oneOfBatches(statuses.filter((s) => statusTab(s) === tab)).map((value) => [{ column, op: "one_of", value }]);
}

export interface ReadPart {
  conds: Cond[];
  sort: { column: string; dir: "asc" | "desc" };
}

/** An order as parts read in turn: each part a narrowing and a native sort, so the first rows are the order's first. */
export function orderParts(
  order: TicketOrder,
  c: { opened: string; due: string | null; assignee: string | null; priority: string | null },
  priorities: readonly string[],
): ReadPart[] {
  const byOpened = { column: c.opened, dir: "asc" as const };
  if (order === "newest first") return [{ conds: [], sort: { column: c.opened, dir: "desc" } }];
  if (order === "overdue first" && c.due)
    return [
      { conds: [{ column: c.due, op: "filled", value: "" }], sort: { column: c.due, dir: "asc" } },
      { conds: [{ column: c.due, op: "blank", value: "" }], sort: byOpened },
    ];
  if (order === "nobody's first" && c.assignee)
    return [
      { conds: [{ column: c.assignee, op: "blank", value: "" }], sort: byOpened },
      { conds: [{ column: c.assignee, op: "filled", value: "" }], sort: byOpened },
    ];
  if (order === "most urgent" && c.priority) {
    const col = c.priority;
    const ranked = priorities.filter((p) => priorityRank(p) > 0);
    const parts: ReadPart[] = [];
    for (const rank of [3, 2, 1])
      for (const value of oneOfBatches(ranked.filter((p) => priorityRank(p) === rank)))
        parts.push({ conds: [{ column: col, op: "one_of", value }], sort: byOpened });
    parts.push({ conds: ranked.map((value) => ({ column: col, op: "is_not", value })), sort: byOpened });
    return parts;
  }
  return [{ conds: [], sort: byOpened }];
}

export interface TicketRow {
  rid: number;
  values: Record<string, string>;
}

export interface TicketListRead {
  rows: TicketRow[];
  /** Every ticket the search and conditions let through. */
  count: number;
  tabs: Record<TicketTab, number>;
  /** Link display names by column, then key. */
  names: Record<string, Record<string, string>>;
  /** The customers' tiers, by customer key. */
  tiers: Record<string, string>;
}

async function valuesOf(id: string, column: string, filter: string | undefined, conds: Cond[]): Promise<StatusCount[]> {
  const got = (await api.keySums({ id, key: column, ...(filter ? { filter } : {}), conds })) as {
    rows?: StatusCount[];
  } | null;
  return (got?.rows ?? []).map((r) => ({ key: String(r.key), count: Number(r.count) || 0 }));
}

/** Reads what the list shows: the tab's first rows in the chosen order, every tab's count, names and tiers. */
export async function readTicketList(a: {
  crm: Crm;
  t: CrmTable;
  search: string;
  conds: Cond[];
  tab: TicketTab;
  order: TicketOrder;
  mine: string;
  limit: number;
}): Promise<TicketListRead> {
  const info = a.t.info!;
  const cols = info.columns.map((c) => c.name);
  const has = (c: string | undefined): c is string => !!c && cols.includes(c);
  const assignee = has(a.t.t.assignee) ? a.t.t.assignee : null;
  const base = [
    ...a.conds.filter((c) => cols.includes(c.column)),
    ...(a.mine && assignee ? [{ column: assignee, op: "is", value: a.mine }] : []),
  ];
  const filter = a.search.trim() || undefined;
  const status = has("status") ? "status" : null;
  const total = Number(await api.countRows({ id: info.id, ...(filter ? { filter } : {}), conds: base }));
  const statuses = status ? await valuesOf(info.id, status, filter, base) : [];
  const tabs = tabCounts(statuses, total);
  const opened = has(a.t.t.opened) ? a.t.t.opened : has("opened_on") ? "opened_on" : cols[0]!;
  const priority = has("priority") ? "priority" : null;
  const alternatives = tabConds(
    a.tab,
    statuses.map((s) => s.key),
    status,
  );
  const priorities =
    a.order === "most urgent" && priority ? (await valuesOf(info.id, priority, filter, base)).map((p) => p.key) : [];
  const parts = orderParts(a.order, { opened, due: has("due") ? "due" : null, assignee, priority }, priorities);
  const rows: TicketRow[] = [];
  const seen = new Set<number>();
  for (const part of parts)
    for (const alt of alternatives) {
      if (rows.length >= a.limit) break;
      const page = (await api.queryPage({
        id: info.id,
        offset: 0,
        limit: a.limit - rows.length,
        sort_col: cols.indexOf(part.sort.column),
        sort_dir: part.sort.dir,
        ...(filter ? { filter } : {}),
        conds: [...base, ...alt, ...part.conds],
      })) as Page;
      page.rids.forEach((rid, i) => {
        if (rid == null || page.segs?.[i] || seen.has(rid)) return;
        seen.add(rid);
        rows.push({ rid, values: Object.fromEntries(cols.map((c, j) => [c, page.rows[i]?.[j] ?? ""])) });
      });
    }
  // A tab spanning several conditions is read one after another: its rows are put back in the order's terms.
  if (alternatives.length > 1 && parts.length === 1) {
    const c = parts[0]!.sort.column;
    const dir = parts[0]!.sort.dir === "asc" ? 1 : -1;
    rows.sort(
      (x, y) =>
        dir *
        (low(x.values[c] ?? "") < low(y.values[c] ?? "")
          ? -1
          : low(x.values[c] ?? "") > low(y.values[c] ?? "")
            ? 1
            : 0),
    );
  }
  const names = await linkNames(a.crm, info, rows);
  const tiers: Record<string, string> = {};
  const C = byDeclared(a.crm, "Customers");
  if (C?.info && C.info.columns.some((c) => c.name === "tier") && has("customer_id")) {
    const ck = keyColumn(a.crm, C.info);
    for (const r of await rowsWithKeys(
      C.info,
      ck,
      rows.map((x) => x.values["customer_id"] ?? ""),
    ))
      tiers[r.cells[ck] ?? ""] = r.cells["tier"] ?? "";
  }
  return { rows, count: total, tabs, names, tiers };
}

/** A row's fact and its tone. */
export function rowFact(
  state: ListState,
  due: string,
  opened: string,
  now: Date,
): { text: string; tone: "bad" | "warn" | "good" | "" } {
  switch (state) {
    case "overdue":
      return { text: `due ${friendlyDue(due, now)}`, tone: "bad" };
    case "new":
      return { text: "unanswered", tone: "warn" };
    case "waiting":
      return { text: "waiting on them", tone: "" };
    case "hold":
      return { text: "on hold", tone: "" };
    case "signoff":
      return { text: "done in the field · sign off", tone: "good" };
    case "closed":
      return { text: "closed", tone: "" };
    default:
      return {
        text: due.trim() ? `due ${friendlyDue(due, now)}` : opened.trim() ? `opened ${opened.trim().slice(0, 10)}` : "",
        tone: "",
      };
  }
}

export const GROUPS = ["Done · sign off", "Overdue", "Unanswered", "Open"] as const;

/** The Open tab's groups in their order, each keeping the rows' order; empty groups left out. */
export function groupOpen<T>(
  rows: readonly T[],
  stateOf: (r: T) => ListState,
): { label: (typeof GROUPS)[number]; rows: T[] }[] {
  const of = (s: ListState): (typeof GROUPS)[number] =>
    s === "signoff" ? "Done · sign off" : s === "overdue" ? "Overdue" : s === "new" ? "Unanswered" : "Open";
  return GROUPS.map((label) => ({ label, rows: rows.filter((r) => of(stateOf(r)) === label) })).filter(
    (g) => g.rows.length > 0,
  );
}

/** The empty list's sentence. */
export function emptyText(anyLoaded: boolean, tab: TicketTab): string {
  if (!anyLoaded) return "No tickets yet.";
  return tab === "Open" ? "Nothing open." : "Nothing here.";
}
