// What the run view's buttons write: create, approve, post, void, reverse, and saving an adjusted payslip.
import { api } from "../../api";
import { centsGrouped } from "../../money/cents";
import { nextKey } from "../frame/records";
import { chartSpec, ledgerSpec } from "../shared/statements";
import { type AdjustPlan, adjustMessage } from "./adjust";
import type { Draft, PreviewRow } from "./build";
import { ACCOUNTS } from "./codes";
import { runCents } from "./decimal";
import { SHAPES } from "./declaration";
import type { Workspace } from "../frame/workspace";
import { type Row } from "./tables";
import { markPaid } from "./commissions";
import { runWrites } from "./writes";

const VOIDED =
  "This run is voided — it's off the year-to-date bases and out of the books. Build the corrected run instead.";

const need = <T>(v: T | null, why: string): T => {
  if (!v) throw why;
  return v;
};

export async function createRun(
  w: Workspace,
  draft: Draft,
  payDate: string,
  rows: readonly PreviewRow[],
): Promise<{ run: string; message: string }> {
  const runs = need(w.byShape(SHAPES.run), "Pay runs isn't in this workspace — run setup again to add it.");
  const slips = need(w.byShape(SHAPES.slip), "Payslips isn't in this workspace — run setup again to add it.");
  const key = await nextKey(runs.info.name, runs.key, { style: "dated", prefix: "RUN" });
  const wr = runWrites(key, draft, payDate, rows);
  await runs.append([wr.run]);
  await slips.append(wr.slips);
  const lines = w.byShape(SHAPES.line);
  if (lines) {
    await lines.append(wr.lines);
  }
  const unmarked = await markPaid(w, wr.paid);
  const toff = w.byShape(SHAPES.timeOff);
  if (toff) await toff.append(wr.timeOff);
  if (unmarked)
    return {
      run: key,
      message: `${key} is written, but the commissions it paid couldn't be marked — ${unmarked}. Put the payslip on each in the Commissions table, or the next run pays them again.`,
    };
  const gross = rows.reduce((s, r) => s + r.gross, 0n);
  const n = rows.length;
  return {
    run: key,
    message: `${key}: ${n.toLocaleString()} payslip${n === 1 ? "" : "s"}, ${centsGrouped(gross)} gross. It's a draft — approve it, then post it.`,
  };
}

async function runRow(w: Workspace, key: string): Promise<{ row: Row; rid: number }> {
  const t = need(w.byShape(SHAPES.run), "Pay runs isn't in this workspace — run setup again to add it.");
  const row = (await t.read([{ column: "run_no", op: "is", value: key }])).find(
    (r) => (r["run_no"] ?? "").trim() === key,
  );
  if (!row) throw `${key} isn't in ${t.info.name} any more.`;
  return { row, rid: Number(row.__rid) };
}

const isVoided = (r: Row) => (r["state"] ?? "").trim() === "Voided";

export async function approveRun(w: Workspace, key: string): Promise<string> {
  const { row, rid } = await runRow(w, key);
  if (isVoided(row)) throw VOIDED;
  await w.byShape(SHAPES.run)!.write(rid, { state: "Approved" });
  return `${key} approved. Post it when you're ready — that's what puts it in the books.`;
}

export async function voidRun(w: Workspace, key: string): Promise<string> {
  const { row, rid } = await runRow(w, key);
  if ((row["posted_as"] ?? "").trim() || isVoided(row)) throw "Only a run that isn't posted or voided can be voided.";
  await w.byShape(SHAPES.run)!.write(rid, { state: "Voided" });
  return `${key} voided. The slips stay on the record; the run is out of the year-to-date bases. Make the corrected run when you're ready — the schedule will offer this period again.`;
}

export const NO_LEDGER =
  "Set up the Accounting ledger in this workspace first — runs and payslips record perfectly well without it.";

export const ledgerReady = (w: Workspace): boolean =>
  !!ledgerSpec({ tables: w.bindings }) && !!chartSpec({ tables: w.bindings });

/** The posting rule of a run: four legs always, the others only when their total isn't 0, wages split by department accounts. */
export async function postingRule(w: Workspace, run: Row) {
  const runs = w.byShape(SHAPES.run)!;
  const chart = chartSpec({ tables: w.bindings })!;
  const leg = (
    account: string,
    amount: string,
    side: "debit" | "credit",
    parts: { account: string; cents: number }[] = [],
  ) => ({ account, amount: runs.col(amount), side, parts });
  const nonzero = (c: string) => runCents(run[c]) !== 0n;
  const depts = w.byShape(SHAPES.department);
  const accountOf = new Map<string, string>();
  if (depts)
    for (const d of await depts.read())
      if ((d["expense_account"] ?? "").trim())
        accountOf.set((d["dept_no"] ?? "").trim(), (d["expense_account"] ?? "").trim());
  const parts: { account: string; cents: number }[] = [];
  const lines = w.byShape(SHAPES.line);
  if (accountOf.size && lines) {
    const key = (run["run_no"] ?? "").trim();
    const sums = new Map<string, bigint>();
    for (const l of await lines.read([
      { column: "slip_no", op: "contains", value: `${key}-` },
      { column: "kind", op: "is", value: "Earning" },
    ])) {
      if (!(l["slip_no"] ?? "").trim().startsWith(`${key}-`)) continue;
      const acct = accountOf.get((l["department"] ?? "").trim());
      if (acct) sums.set(acct, (sums.get(acct) ?? 0n) + runCents(l["amount"]));
    }
    for (const [account, c] of sums) if (c !== 0n) parts.push({ account, cents: Number(c) });
  }
  const legs = [
    leg(ACCOUNTS.wages, "total_gross", "debit", parts),
    leg(ACCOUNTS.employerTaxes, "total_employer", "debit"),
    ...(nonzero("total_reimbursed") ? [leg(ACCOUNTS.reimbursements, "total_reimbursed", "debit")] : []),
    leg(ACCOUNTS.netPay, "total_net", "credit"),
    leg(ACCOUNTS.withholding, "total_due", "credit"),
    ...(nonzero("total_benefit") ? [leg(ACCOUNTS.benefits, "total_benefit", "debit")] : []),
    ...(nonzero("total_to_plans") ? [leg(ACCOUNTS.deductions, "total_to_plans", "credit")] : []),
  ];
  return {
    source: runs.info.name,
    source_key: runs.col("run_no"),
    source_posted: runs.col("posted_as"),
    source_date: runs.col("pay_date"),
    memo: "Pay run",
    accounts: chart.accounts,
    account_key: chart.account_key,
    legs,
  };
}

export async function postRun(w: Workspace, key: string): Promise<string> {
  const spec = ledgerSpec({ tables: w.bindings });
  if (!spec || !chartSpec({ tables: w.bindings })) throw NO_LEDGER;
  const { row } = await runRow(w, key);
  if (isVoided(row)) throw VOIDED;
  const entry = await nextKey(spec.entries, spec.entry_key, { style: "dated", prefix: "JE" });
  const posted = String(await api.documentPost(spec, await postingRule(w, row), key, entry));
  return `${key} posted as ${posted || entry}. Wages and employer taxes are in the books; net pay and withholdings sit as owed until they're paid out.`;
}

export async function reverseRun(w: Workspace, key: string, today: string): Promise<string> {
  const spec = ledgerSpec({ tables: w.bindings });
  if (!spec) throw NO_LEDGER;
  const { row, rid } = await runRow(w, key);
  const posted = (row["posted_as"] ?? "").trim();
  if (!posted || (row["reversed_as"] ?? "").trim())
    throw "Only a posted run that hasn't been reversed can be reversed.";
  const entry = await nextKey(spec.entries, spec.entry_key, { style: "dated", prefix: "JE" });
  await api.journalReverse(spec, posted, entry, today);
  // Both in one write: a run left reversible after its reversal could be reversed twice.
  const runs = w.byShape(SHAPES.run)!;
  await runs.write(
    rid,
    runs.has(runs.col("reversed_as")) ? { reversed_as: entry, state: "Voided" } : { state: "Voided" },
  );
  return `${posted} reversed as ${entry} — the posting and its reversal stand side by side in the books and cancel out, with the mistake visible instead of erased. The run is voided and out of the bases; make the corrected one when ready.`;
}

/** Asked before reversing: it writes to the books and voids the run, and neither comes back. */
export function reverseQuestion(key: string, posted: string): { title: string; message: string } {
  return {
    title: `Reverse the posting of ${key}?`,
    message: `This writes an entry into the books that cancels ${posted}, and voids ${key}. It can't be undone — the corrected run is built afresh afterwards.`,
  };
}

/** New and tax lines first, then the removals, so a failure part way leaves the slip whole. */
export async function saveAdjusted(
  w: Workspace,
  slipRid: number,
  name: string,
  beforeNet: bigint,
  plan: AdjustPlan,
): Promise<string> {
  const lines = need(
    w.byShape(SHAPES.line),
    "The Payslip lines table isn't in this workspace — run setup again to add it.",
  );
  const slips = need(w.byShape(SHAPES.slip), "Payslips isn't in this workspace — run setup again to add it.");
  await lines.append(plan.append);
  if (plan.remove.length) await api.deleteRows(lines.info.id, plan.remove);
  await slips.write(slipRid, plan.slipCells);
  return adjustMessage(name, beforeNet, plan.after.net);
}

/** "Take the lines as right": the slip's figures set to what its own lines come to. */
export async function takeLinesAsRight(w: Workspace, slipRid: number, plan: AdjustPlan): Promise<string> {
  const slips = need(w.byShape(SHAPES.slip), "Payslips isn't in this workspace — run setup again to add it.");
  await slips.write(slipRid, plan.slipCells);
  return "The payslip now matches its lines.";
}
