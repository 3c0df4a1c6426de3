// Commission Sales has sent: which records a run pays, the preview's note, and marking them paid on their payslips.
import { centsText } from "../../money/cents";
import {
  type CommissionRecord,
  commissionTable,
  markCommissionsPaid,
  readCommissions,
  unpaidCommissions,
} from "../shared/statements";
import { errorText } from "../../api/bridge";
import type { Workspace } from "../frame/workspace";

export interface RunCommission {
  rid: number;
  key: string;
  emp: string;
  cents: bigint;
  deal: string;
}

/**
 * Unpaid records won by the pay date (or undated). A payslip on a voided or deleted run doesn't count as paid,
 * so `liveRuns` holds only the runs that still stand.
 */
export function commissionsFor(
  records: readonly CommissionRecord[],
  liveRuns: ReadonlySet<string>,
  payDate: string,
): RunCommission[] {
  return unpaidCommissions([...records], liveRuns)
    .filter((r) => !r.wonOn || r.wonOn.slice(0, 10) <= payDate)
    .map((r) => ({ rid: r.rid, key: r.key, emp: r.emp, cents: r.cents, deal: r.deal }));
}

/** The waiting records, or none when the workspace has no Commissions table. */
export async function readRunCommissions(
  w: Workspace,
  liveRuns: ReadonlySet<string>,
  payDate: string,
): Promise<RunCommission[]> {
  const t = commissionTable({ tables: w.bindings }, [...w.tables]);
  return t ? commissionsFor(await readCommissions(t), liveRuns, payDate) : [];
}

/** "Commission from Sales, …" for the preview, or "" when nobody is paid any. */
export function commissionNote(rows: readonly { name: string; commissions: readonly RunCommission[] }[]): string {
  const paid = rows.filter((r) => r.commissions.length);
  if (!paid.length) return "";
  const each = paid.map((r) => {
    const n = r.commissions.length;
    return `${r.name}, ${centsText(r.commissions.reduce((s, c) => s + c.cents, 0n))} for ${n} deal${n === 1 ? "" : "s"}`;
  });
  return `Commission from Sales, paid as its own line and taxed with the rest of their pay: ${each.join("; ")}. Creating the run marks each as paid on its payslip.`;
}

/** Writes each paid record's payslip key; answers the error text, "" when all were marked. */
export async function markPaid(w: Workspace, paid: { rid: number; payslip: string }[]): Promise<string> {
  if (!paid.length) return "";
  const t = commissionTable({ tables: w.bindings }, [...w.tables]);
  if (!t) return "the Commissions table isn't in this workspace any more";
  try {
    await markCommissionsPaid(t, paid);
    return "";
  } catch (e) {
    return errorText(e);
  }
}
