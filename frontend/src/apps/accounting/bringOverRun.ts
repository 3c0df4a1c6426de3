// Bringing books over in one press: the app set up around the imported chart, parties added, the opening entry posted.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { rowsOf } from "../frame/fields";
import { setUpApp } from "../frame/setup";
import { type AppDecl, renameDecl, tableByShape, type TableDecl } from "../frame/shapes";
import { bindingsNow } from "../frame/workspace";
import {
  type ChartAccount,
  type Party,
  type Placement,
  chartRows,
  newParties,
  partiesPart,
  partyKeys,
} from "./bringOver";
import { ACCOUNTING_APP, ACCOUNTING_DECL, ACCOUNTING_NAME, SHAPE } from "./declaration";
import { grouped } from "./helpers";
import { chartSpecOf, keyOf, ledgerSpecOf, role, tableOf } from "./specs";

export interface BringArgs {
  chart: ChartAccount[];
  customers: Party[] | null;
  vendors: Party[] | null;
  placement: Placement | null;
  /** The trial balance's debit side, in cents. */
  each: bigint;
  start: string;
  equity: string;
  /** Opened where a chart may already be here (the overview, the settings menu). */
  mayReplace: boolean;
}

const real = (p: Page) =>
  p.rows.map((r, i) => ({ r, rid: p.rids[i] })).filter((x, i) => x.rid != null && !p.segs[i]) as {
    r: string[];
    rid: number;
  }[];
const openTables = async () => ((await api.listDatasets()) as DatasetInfo[]).filter((t) => t.kind === "data");

/** Nothing recorded yet: every table but the chart, customers, products and departments is empty. */
export function booksReplaceable(d: AppDecl, open: readonly DatasetInfo[]): boolean {
  return d.tables.every((t) => {
    if (t.reference || [SHAPE.customer, SHAPE.product, SHAPE.department, SHAPE.account].includes(t.shape as never))
      return true;
    const i = open.find((x) => x.name === t.name);
    return !i || i.rows === 0;
  });
}

const renamed = async (): Promise<AppDecl> => renameDecl(ACCOUNTING_DECL, await bindingsNow(), ACCOUNTING_APP);

/** The imported chart's rows in the table's own column order. */
function chartCells(t: TableDecl, info: DatasetInfo, chart: ChartAccount[]): string[][] {
  const by: Record<string, string> = {
    [keyOf(t)]: "account_no",
    [role(t, "display") || t.display || "account_name"]: "account_name",
    [role(t, "type")]: "account_type",
    [role(t, "normal_side")]: "normal_side",
    [role(t, "parent")]: "parent_account",
    active: "active",
  };
  return chartRows(chart).map((r) => info.columns.map((c) => (by[c.name] ? (r[by[c.name]!] ?? "") : "")));
}

async function addParties(t: TableDecl | undefined, parties: Party[], prefix: string, kind: string): Promise<string> {
  if (!t) return "";
  const info = (await openTables()).find((x) => x.name === t.name);
  if (!info) return "";
  const cols = info.columns.map((c) => c.name);
  const key = keyOf(t);
  const disp = role(t, "display") || t.display || "";
  const page = (await api.queryPage({ id: info.id, offset: 0, limit: 10000 })) as Page;
  const rows = real(page).map((x) => x.r);
  const at = (c: string) => cols.indexOf(c);
  const { add, already } = newParties(
    parties,
    rows.map((r) => r[at(disp)] ?? ""),
  );
  const keys = partyKeys(
    rows.map((r) => r[at(key)] ?? ""),
    prefix,
    add.length,
  );
  const email = cols.find((c) => /^e-?mail$/i.test(c)) ?? "";
  const phone = cols.find((c) => c.toLowerCase() === "phone") ?? "";
  if (add.length)
    await api.appendRows({
      id: info.id,
      rows: add.map((p, i) =>
        cols.map((c) =>
          c === key
            ? keys[i]!
            : c === disp
              ? p.name
              : c === email && email
                ? p.email
                : c === phone && phone
                  ? p.phone
                  : "",
        ),
      ),
      start_col: 0,
    });
  return partiesPart(add.length, kind, already);
}

/** Does the whole bringing over; answers the closing sentence, throws the first failure. */
export async function bringBooksOver(a: BringArgs): Promise<string> {
  let d = await renamed();
  const accountsT = tableOf(d, SHAPE.account)!;
  const before = (await openTables()).find((x) => x.name === accountsT.name);
  if (before) {
    // Checked again at the press: something may have been recorded since the dialog opened.
    if (!a.mayReplace || !booksReplaceable(d, await openTables()))
      throw new Error("There's already a chart of accounts here, so nothing was brought over.");
  }
  const parts: string[] = [];
  const withChart: AppDecl = {
    ...ACCOUNTING_DECL,
    tables: ACCOUNTING_DECL.tables.map((t) =>
      t.shape === SHAPE.account ? { ...t, examples: rowsOf(t.fields, chartRows(a.chart)) } : { ...t, examples: [] },
    ),
  };
  await setUpApp(withChart, true, await openTables(), { app: ACCOUNTING_APP, band: ACCOUNTING_NAME });
  d = await renamed();
  const t = tableOf(d, SHAPE.account)!;
  if (before) {
    const info = (await openTables()).find((x) => x.name === t.name)!;
    const old = real((await api.queryPage({ id: info.id, offset: 0, limit: 10000 })) as Page);
    if (old.length)
      await api.deleteRows(
        info.id,
        old.map((x) => x.rid),
      );
    try {
      await api.appendRows({ id: info.id, rows: chartCells(t, info, a.chart), start_col: 0 });
    } catch (e) {
      // The starting chart goes back rather than leaving the books with none.
      if (old.length)
        try {
          await api.appendRows({ id: info.id, rows: old.map((x) => x.r), start_col: 0 });
        } catch (back) {
          throw new Error(`${errorText(e)} The starting chart couldn't be put back either: ${errorText(back)}`);
        }
      throw e;
    }
    parts.push(`${a.chart.length} accounts in place of the starting chart`);
  } else parts.push(`${a.chart.length} accounts`);
  if (a.customers) {
    const s = await addParties(tableOf(d, SHAPE.customer), a.customers, "CUST", "customer");
    if (s) parts.push(s);
  }
  if (a.vendors) {
    const s = await addParties(tableOf(d, SHAPE.vendor), a.vendors, "VEN", "vendor");
    if (s) parts.push(s);
  }
  if (a.placement && a.placement.balances.length) {
    const ledger = ledgerSpecOf(d);
    const chart = chartSpecOf(d);
    if (!ledger || !chart || !tableByShape(await bindingsNow(), SHAPE.entry))
      throw new Error("The ledger tables didn't bind — nothing was posted.");
    const key = String(await api.nextKey(ledger.entries, ledger.entry_key, "dated", "JE"));
    await api.openingPost(ledger, chart, a.start, key, a.equity, a.placement.balances);
    parts.push(`opening balances as ${key} (${grouped(a.each)} each side)`);
  }
  return `Brought over: ${parts.join(", ")}. QuickBooks keeps your history — this is where it stops and Kelvra starts.`;
}
