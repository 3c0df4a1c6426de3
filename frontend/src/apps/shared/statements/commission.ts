// Commission records: what Sales writes when a deal is won and Payroll pays on a payslip.
import { api } from "../../../api";
import type { DatasetInfo } from "../../../base/table";
import { sheetCents } from "../../../money/forgiving";
import { cellOf, readRows } from "./pages";
import { type BindingsAnswer, tableBoundAs, shapeRoleColumn } from "./specs";

export interface CommissionRecord {
  rid: number;
  key: string;
  emp: string;
  cents: bigint;
  deal: string;
  wonOn: string;
  note: string;
  /** The payslip that paid it; blank while unpaid. */
  paidOn: string;
}

export interface CommissionTable {
  info: DatasetInfo;
  key: string;
  emp: string;
  amount: string;
  paid: string;
  deal: string;
  date: string;
  note: string;
}

const DEFAULTS = {
  key: "comm_no",
  emp: "who",
  amount: "amount",
  paid: "paid_on",
  deal: "deal_no",
  date: "won_on",
  note: "note",
} as const;
const ROLES = {
  key: "key",
  emp: "employee",
  amount: "amount",
  paid: "paid",
  deal: "deal",
  date: "date",
  note: "note",
} as const;
const SHAPE = "sales.commission";

/** The bound commission table with its columns ("" for a role the table lacks); null without employee, amount and paid. */
export function commissionTable(bindings: BindingsAnswer | null, tables: DatasetInfo[]): CommissionTable | null {
  const name = tableBoundAs(bindings, SHAPE);
  const info = name ? tables.find((t) => t.name === name) : undefined;
  if (!info) return null;
  const has = new Set(info.columns.map((c) => c.name));
  const col = (k: keyof typeof DEFAULTS) => {
    const c = shapeRoleColumn(bindings, SHAPE, ROLES[k]) || DEFAULTS[k];
    return has.has(c) ? c : "";
  };
  const t: CommissionTable = {
    info,
    key: col("key"),
    emp: col("emp"),
    amount: col("amount"),
    paid: col("paid"),
    deal: col("deal"),
    date: col("date"),
    note: col("note"),
  };
  return t.emp && t.amount && t.paid ? t : null;
}

const CAP = 20_000;

export async function readCommissions(t: CommissionTable): Promise<CommissionRecord[]> {
  const rows = await readRows(t.info, CAP);
  return rows.rows.map((r, i) => ({
    rid: rows.rids[i]!,
    key: cellOf(rows, r, t.key).trim(),
    emp: cellOf(rows, r, t.emp).trim(),
    cents: sheetCents(cellOf(rows, r, t.amount)),
    deal: cellOf(rows, r, t.deal).trim(),
    wonOn: cellOf(rows, r, t.date).trim(),
    note: cellOf(rows, r, t.note).trim(),
    paidOn: cellOf(rows, r, t.paid).trim(),
  }));
}

/** The pay run of a payslip key: what comes before its last "-" (the whole key when there is none, or it leads). */
export function runOfPayslip(key: string): string {
  const at = key.lastIndexOf("-");
  return at <= 0 ? key : key.slice(0, at);
}

/** Records still to pay: an amount and an employee, and no payslip, or one whose run was deleted. */
export function unpaidCommissions(records: CommissionRecord[], runs: ReadonlySet<string>): CommissionRecord[] {
  return records.filter(
    (r) => r.cents !== 0n && r.emp !== "" && (r.paidOn === "" || !runs.has(runOfPayslip(r.paidOn))),
  );
}

/** Writes each record's payslip key into the paid column, one edit per record. */
export async function markCommissionsPaid(t: CommissionTable, paid: { rid: number; payslip: string }[]): Promise<void> {
  if (paid.length === 0) return;
  const col = t.info.columns.findIndex((c) => c.name === t.paid);
  if (col < 0) return;
  await api.setCells({ id: t.info.id, edits: paid.map((p) => ({ rid: p.rid, col, value: p.payslip })) });
}
