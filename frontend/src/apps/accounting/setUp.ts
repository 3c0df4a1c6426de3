// Setting up the Accounting app's tables: the declaration applied, with the example books when asked.
import type { DatasetInfo } from "../../main/types";
import { setUpApp, type SetUpResult, type SetUpRoutine } from "../frame/setup";
import { ACCOUNTING_APP, ACCOUNTING_DECL, ACCOUNTING_NAME } from "./declaration";
import { today as localToday } from "./helpers";
import { withSampleBooks } from "./samples";

export interface AccountingSetUp {
  tables: DatasetInfo[];
  withExamples: boolean;
  /** The local date the example books are anchored on. */
  today: string;
}

export function setUpAccounting(a: AccountingSetUp): Promise<SetUpResult> {
  const decl = a.withExamples ? { ...ACCOUNTING_DECL, tables: withSampleBooks(ACCOUNTING_DECL.tables, a.today) } : ACCOUNTING_DECL;
  return setUpApp(decl, a.withExamples, a.tables, { app: ACCOUNTING_APP, band: ACCOUNTING_NAME });
}

/** The catalogue's form of the same: usable with no screen, as other apps' set-ups call it. */
export const setUpAccountingRoutine: SetUpRoutine = (tables, withExamples, today) => setUpAccounting({ tables, withExamples, today: today || localToday() });

/** What a set-up says: the columns it added, then what it skipped, else that the ledger is ready. */
export function setUpSentence(r: Pick<SetUpResult, "added" | "skipped">): string {
  const parts = [r.added.length ? `Added ${r.added.join(", ")}.` : "", r.skipped.join(" ")].filter(Boolean);
  return parts.length ? parts.join(" ") : "Your ledger is ready.";
}
