// What a document tab reads when it opens or reloads: its newest rows, the count, name maps, accounts and file counts.
import { useEffect, useState } from "react";
import type { Page } from "../../grid/page";
import { api } from "../../api";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { countAll, fileCounts, nameMap, readNewest, valuesOf, type DocValues } from "./docs";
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

export function useTab(books: Books, tab: string, gen: number): TabData | null {
  const [data, setData] = useState<TabData | null>(null);
  const shape = shapeOfTab(tab);
  const info = books.info(shape);
  const infoKey = info ? `${info.id}:${info.rows}:${info.columns.length}` : "";
  useEffect(() => {
    if (!info) return setData(null);
    let live = true;
    void (async () => {
      const t = tableOf(books.decl, shape);
      const rows = await readNewest(info, t).catch(() => [] as DocValues[]);
      const count = await countAll(info).catch(() => rows.length);
      const ct = tableOf(books.decl, SHAPE.customer);
      const ci = books.info(SHAPE.customer);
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
      const vendors = ["bills", "orders", "expenses"].includes(tab) ? await nameMap(books.info(SHAPE.vendor), tableOf(books.decl, SHAPE.vendor)).catch(() => new Map<string, string>()) : new Map<string, string>();
      const departments = tab === "expenses" ? await nameMap(books.info(SHAPE.department), tableOf(books.decl, SHAPE.department)).catch(() => new Map<string, string>()) : new Map<string, string>();
      let stamps = new Map<string, Stamps>();
      const ni = books.info(SHAPE.quoteNote);
      if (tab === "quotes" && ni) {
        try {
          stamps = stampsOf(valuesOf(ni, (await api.queryPage({ id: ni.id, offset: 0, limit: 20000 })) as Page).map((r) => r.v));
        } catch {
          /* no stamps */
        }
      }
      const keys = rows.map((r) => (r.v[keyOf(t)] ?? "").trim()).filter(Boolean);
      const files = await fileCounts(info.name, keys).catch(() => ({}));
      const accounts = new Map(books.accounts.map((a) => [a.no, a.name]));
      if (live) setData({ tab, rows, count, files, customers, tiers, customerColumns: ci?.columns.map((c) => c.name) ?? [], vendors, accounts, departments, stamps });
    })();
    return () => {
      live = false;
    };
  }, [tab, infoKey, gen, books.decl, books.accounts]); // eslint-disable-line react-hooks/exhaustive-deps
  // A tab never shows the rows another tab read.
  return data && data.tab === tab ? data : null;
}
