// What a document tab reads when it opens or reloads: its newest rows, the count, name maps, accounts and file counts.
import { useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { api } from "../../api";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { countAll, fileCounts, nameMap, readNewest, valuesOf, type DocValues } from "./docs";
import { useEarlyRead } from "./earlyRead";
import { stampsOf, type Stamps } from "./quotes";
import { CYCLE_TABS } from "./finding";
import { keyOf, tableOf } from "./specs";
import { KeptRead, type Versions } from "./readAhead";
import { bestEffort } from "../../api/bestEffort";

export interface TabData {
  tab: string;
  rows: DocValues[];
  count: number;
  files: Record<string, number>;
  customers: Map<string, string>;
  tiers: Map<string, string>;
  customerColumns: string[];
  vendors: Map<string, string>;
  accounts: Map<string, string>;
  departments: Map<string, string>;
  stamps: Map<string, Stamps>;
}

export const shapeOfTab = (tab: string): string => CYCLE_TABS.find(([t]) => t === tab)?.[1] ?? SHAPE.invoice;

/** The tabs whose rows show how many files each document carries. */
const FILE_TABS = new Set(["orders", "credits", "expenses"]);

/** Everything a tab shows, read at once: the rows first, and beside them the reads that don't need them. */
async function readTab(books: Books, tab: string, info: DatasetInfo): Promise<TabData> {
  const shape = shapeOfTab(tab);
  const t = tableOf(books.decl, shape);
  const ct = tableOf(books.decl, SHAPE.customer);
  const ci = books.info(SHAPE.customer);
  const ni = books.info(SHAPE.quoteNote);
  const none = () => new Map<string, string>();
  const rowsRead = readNewest(info, t).catch(() => [] as DocValues[]);
  const countRead = bestEffort("counting the tab's rows", countAll(info));
  const customersRead = (async () => {
    const customers = new Map<string, string>();
    const tiers = new Map<string, string>();
    if (ct && ci && ["invoices", "quotes", "credits"].includes(tab)) {
      try {
        const p = (await api.queryPage({ id: ci.id, offset: 0, limit: 10000 })) as Page;
        for (const r of valuesOf(ci, p)) {
          const k = (r.v[keyOf(ct)] ?? "").trim();
          customers.set(k, (r.v[ct.display ?? ""] ?? "").trim() || k);
          if ((r.v["tier"] ?? "").trim()) tiers.set(k, r.v["tier"]!.trim());
        }
      } catch {
        /* keys stand in for names */
      }
    }
    return { customers, tiers };
  })();
  const vendorsRead = ["bills", "orders", "expenses"].includes(tab)
    ? nameMap(books.info(SHAPE.vendor), tableOf(books.decl, SHAPE.vendor)).catch(none)
    : Promise.resolve(none());
  const departmentsRead =
    tab === "expenses"
      ? nameMap(books.info(SHAPE.department), tableOf(books.decl, SHAPE.department)).catch(none)
      : Promise.resolve(none());
  const stampsRead =
    tab === "quotes" && ni
      ? api.queryPage({ id: ni.id, offset: 0, limit: 20000 }).then(
          (p: Page) => stampsOf(valuesOf(ni, p).map((r) => r.v)),
          () => new Map<string, Stamps>(),
        )
      : Promise.resolve(new Map<string, Stamps>());
  const rows = await rowsRead;
  const keys = rows.map((r) => (r.v[keyOf(t)] ?? "").trim()).filter(Boolean);
  const filesRead = FILE_TABS.has(tab) ? fileCounts(info.name, keys).catch(() => ({})) : Promise.resolve({});
  const [count, { customers, tiers }, vendors, departments, stamps, files] = await Promise.all([
    countRead,
    customersRead,
    vendorsRead,
    departmentsRead,
    stampsRead,
    filesRead,
  ]);
  return {
    tab,
    rows,
    count: count ?? rows.length,
    files,
    customers,
    tiers,
    customerColumns: ci?.columns.map((c) => c.name) ?? [],
    vendors,
    accounts: new Map(),
    departments,
    stamps,
  };
}

/** Answers of reads that have come in, so a screen drawn after its read can show the rows in its first render. */
const answers = new WeakMap<Promise<TabData>, TabData>();

function started(read: Promise<TabData>): Promise<TabData> {
  void read.then(
    (d) => void answers.set(read, d),
    () => undefined,
  );
  return read;
}

const infoKeyOf = (info: DatasetInfo | undefined) =>
  info ? `${info.id}:${info.version ?? ""}:${info.rows}:${info.columns.length}` : "";

/** The tables whose names a tab's read looks up beside its own rows. */
function namesRead(tab: string): string[] {
  if (["invoices", "quotes", "credits"].includes(tab)) return [SHAPE.customer];
  if (["bills", "orders"].includes(tab)) return [SHAPE.vendor];
  if (tab === "expenses") return [SHAPE.vendor, SHAPE.department];
  return [];
}

/**
 * What a tab's read depends on in the tables: each one's data version among it, which moves on every write, one that
 * only changes values too (totals refilled after a line changed), so the open tab reads again.
 */
const tabKeyOf = (books: Books, tab: string, info: DatasetInfo | undefined): string =>
  [info, ...namesRead(tab).map((s) => books.info(s)), ...(tab === "quotes" ? [books.info(SHAPE.quoteNote)] : [])]
    .map(infoKeyOf)
    .join("|");
const sameKey = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((k, i) => Object.is(k, b[i]));

/** The tabs read ahead while the app is open, so a press draws them from what is kept. */
const AHEAD_TABS = new Set(["invoices"]);
const keptTabs = new KeptRead<TabData>();
const serials = new WeakMap<object, number>();
let serial = 0;
const serialOf = (o: object) => serials.get(o) ?? (serials.set(o, ++serial), serial);

/** The tables a tab's read looks at: its own and the customers' (names and tiers). */
function tabInfos(books: Books, tab: string): DatasetInfo[] {
  const own = books.info(shapeOfTab(tab));
  const ci = tableOf(books.decl, SHAPE.customer) ? books.info(SHAPE.customer) : undefined;
  return [own, ci].filter((i): i is DatasetInfo => !!i);
}

/** What a kept read was made for besides the data: the tab, the bindings and every column it reads by name. */
const keptKey = (books: Books, tab: string) =>
  [
    tab,
    serialOf(books.decl),
    ...tabInfos(books, tab).map((i) => `${i.id}:${i.columns.map((c) => c.name).join(",")}`),
  ].join("|");

/** The versions of a tab's tables as the page's list has them; null when one can't be checked. */
function tabVersions(books: Books, tab: string): Versions | null {
  const out = new Map<string, number>();
  for (const i of tabInfos(books, tab)) {
    if (typeof i.version !== "number" || i.version <= 0) return null;
    out.set(i.id, i.version);
  }
  return out;
}

/**
 * A tab's rows: the kept read when no table it read has been written since (the native side asked), else read now
 * and kept. Tabs not read ahead always read.
 */
function keptOrRead(books: Books, tab: string, info: DatasetInfo): Promise<TabData> {
  if (!AHEAD_TABS.has(tab)) return readTab(books, tab, info);
  const key = keptKey(books, tab);
  const versions = tabVersions(books, tab);
  return (async () =>
    (await keptTabs.take(key, versions)) ??
    (await (keptTabs.ahead(key, versions, () => readTab(books, tab, info)) ?? readTab(books, tab, info))))();
}

/**
 * Reads the invoices ahead, once the app's screen is drawn and the page is still; kept until a version of its tables
 * moves. `warm` works out what the tab draws from the rows, so the press draws at once too.
 */
export function readTabsAhead(books: Books, warm: (tab: string, d: TabData) => void): void {
  if (!books.ready) return;
  for (const tab of AHEAD_TABS) {
    const info = books.info(shapeOfTab(tab));
    const versions = tabVersions(books, tab);
    const key = keptKey(books, tab);
    if (!info || !versions || keptTabs.holds(key, versions)) continue;
    void keptTabs
      .ahead(key, versions, () => readTab(books, tab, info))
      ?.then(
        (d) => warm(tab, d),
        () => undefined,
      );
  }
}

/** Forgets what was read ahead (tests start afresh). */
export const forgetReadAhead = (): void => keptTabs.forget();

/** A tab's read started for a screen change, waiting for the tab to take it. */
let prepared: { key: readonly unknown[]; read: Promise<TabData>; at: number } | null = null;
/** Longer than the frame ever holds a screen: a read left untaken past it is old. */
const PREPARED_MS = 5000;

const tabOfScreen = (screen: string): string | null => {
  const [base, tab] = screen.split("/");
  return base === "cycle" ? tab || "invoices" : null;
};

/** Starts the read of a tab's list for the screen about to show it; null for any other screen, or one whose tab is read already. */
export function prepareTab(books: Books, screen: string, from: string): Promise<TabData> | null {
  const tab = tabOfScreen(screen);
  if (!tab || screen.split("/")[2] || !books.ready || tabOfScreen(from) === tab) return null;
  const info = books.info(shapeOfTab(tab));
  if (!info) return null;
  const read = started(keptOrRead(books, tab, info));
  prepared = { key: [tab, tabKeyOf(books, tab, info), books.decl], read, at: Date.now() };
  return read;
}

function takePrepared(key: readonly unknown[]): Promise<TabData> | null {
  const p = prepared;
  if (!p || !sameKey(p.key, key) || Date.now() - p.at > PREPARED_MS) return null;
  prepared = null;
  return p.read;
}

export function useTab(books: Books, tab: string, gen: number): TabData | null {
  const [, arrived] = useState(0);
  const last = useRef<TabData | null>(null);
  const info = books.info(shapeOfTab(tab));
  const infoKey = tabKeyOf(books, tab, info);
  const read = useEarlyRead([tab, infoKey, gen, books.decl], () =>
    info ? (takePrepared([tab, infoKey, books.decl]) ?? started(keptOrRead(books, tab, info))) : null,
  );
  // A read answered before this render (one the frame waited for) is drawn now, without a second render.
  const answered = read ? answers.get(read) : undefined;
  useEffect(() => {
    if (!read || answers.has(read)) return;
    let live = true;
    // Drawn in the answer's own task: a scheduled render would wait behind the frame being painted.
    void read.then(
      () => live && flushSync(() => arrived((n) => n + 1)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [read]);
  useEffect(() => {
    if (answered) last.current = answered;
  }, [answered]);
  // Until a reread comes in the tab keeps what it showed; it never shows the rows another tab read.
  const kept = answered ?? last.current;
  const shown = read && kept && kept.tab === tab ? kept : null;
  // Account names come from the books as they are now: the chart may arrive after the rows.
  return useMemo(
    () => shown && { ...shown, accounts: new Map(books.accounts.map((a) => [a.no, a.name])) },
    [shown, books.accounts],
  );
}
