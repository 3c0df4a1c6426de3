// What a document tab reads when it opens or reloads: its newest rows, the count, name maps, accounts and file counts.
import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { Page } from "../../grid/page";
import type { DatasetInfo } from "../../main/types";
import { api } from "../../api";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { countAll, fileCounts, nameMap, readNewest, valuesOf, type DocValues } from "./docs";
import { useEarlyRead } from "./earlyRead";
import { stampsOf, type Stamps } from "./quotes";
import { CYCLE_TABS } from "./finding";
import { keyOf, tableOf } from "./specs";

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
  const countRead = countAll(info).catch(() => null);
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
  const vendorsRead = ["bills", "orders", "expenses"].includes(tab) ? nameMap(books.info(SHAPE.vendor), tableOf(books.decl, SHAPE.vendor)).catch(none) : Promise.resolve(none());
  const departmentsRead = tab === "expenses" ? nameMap(books.info(SHAPE.department), tableOf(books.decl, SHAPE.department)).catch(none) : Promise.resolve(none());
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
  const [count, { customers, tiers }, vendors, departments, stamps, files] = await Promise.all([countRead, customersRead, vendorsRead, departmentsRead, stampsRead, filesRead]);
  const accounts = new Map(books.accounts.map((a) => [a.no, a.name]));
  return { tab, rows, count: count ?? rows.length, files, customers, tiers, customerColumns: ci?.columns.map((c) => c.name) ?? [], vendors, accounts, departments, stamps };
}

export function useTab(books: Books, tab: string, gen: number): TabData | null {
  const [data, setData] = useState<TabData | null>(null);
  const info = books.info(shapeOfTab(tab));
  const infoKey = info ? `${info.id}:${info.rows}:${info.columns.length}` : "";
  const read = useEarlyRead([tab, infoKey, gen, books.decl, books.accounts], () => (info ? readTab(books, tab, info) : null));
  useEffect(() => {
    if (!read) return setData(null);
    let live = true;
    // Drawn in the answer's own task: a scheduled render would wait behind the frame being painted.
    void read.then((d) => live && flushSync(() => setData(d)), () => undefined);
    return () => {
      live = false;
    };
  }, [read]);
  // A tab never shows the rows another tab read.
  return data && data.tab === tab ? data : null;
}
