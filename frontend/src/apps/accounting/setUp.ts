// Setting up the Accounting app's tables: the declaration applied, with the example books when asked.
import { asList } from "../../base/types";
import type { DatasetInfo } from "../../base/table";
import { api } from "../../api";
import { rollupRecord, setUpApp, type SetUpResult, type SetUpRoutine } from "../frame/setup";
import type { TableDecl } from "../frame/shapes";
import { ACCOUNTING_APP, ACCOUNTING_DECL, ACCOUNTING_NAME } from "./declaration";
import { today as localToday } from "./helpers";
import { withSampleBooks } from "./samples";

export interface AccountingSetUp {
  tables: DatasetInfo[];
  withExamples: boolean;
  /** The local date the example books are anchored on. */
  today: string;
}

export async function setUpAccounting(a: AccountingSetUp): Promise<SetUpResult> {
  const decl = a.withExamples
    ? { ...ACCOUNTING_DECL, tables: withSampleBooks(ACCOUNTING_DECL.tables, a.today) }
    : ACCOUNTING_DECL;
  const r = await setUpApp(decl, a.withExamples, a.tables, { app: ACCOUNTING_APP, band: ACCOUNTING_NAME });
  return a.withExamples ? totalsOverExamples(decl.tables, a.tables, r) : r;
}

/**
 * The example books carry their totals typed in, so the set-up left those totals alone. In a table this set-up
 * made, the typed figures are the examples' own sums: the total is made a total after all, or an invoice edited
 * later would never follow its lines.
 */
async function totalsOverExamples(
  tables: readonly TableDecl[],
  before: readonly DatasetInfo[],
  r: SetUpResult,
): Promise<SetUpResult> {
  const had = new Set(before.map((t) => t.name));
  const now = asList<DatasetInfo>(await api.listDatasets().catch(() => []));
  const skipped = [...r.skipped];
  for (const t of tables) {
    if (had.has(t.name) || !r.made.some((m) => m.name === t.name)) continue;
    for (const x of t.rollups ?? []) {
      const said = skipped.findIndex((s) => s.startsWith(`“${x.column}” on ${t.name} already has`));
      if (said < 0) continue;
      try {
        await api.rollupSet(rollupRecord(t.name, x, now), true);
        skipped.splice(said, 1);
      } catch {
        /* the sentence stays */
      }
    }
  }
  return { ...r, skipped };
}

/** The catalogue's form of the same: usable with no screen, as other apps' set-ups call it. */
export const setUpAccountingRoutine: SetUpRoutine = (tables, withExamples, today) =>
  setUpAccounting({ tables, withExamples, today: today || localToday() });

/** What a set-up says: the columns it added, then what it skipped, else that the ledger is ready. */
export function setUpSentence(r: Pick<SetUpResult, "added" | "skipped">): string {
  const parts = [r.added.length ? `Added ${r.added.join(", ")}.` : "", r.skipped.join(" ")].filter(Boolean);
  return parts.length ? parts.join(" ") : "Your ledger is ready.";
}
