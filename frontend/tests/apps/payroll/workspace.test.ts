// Payroll on a real workspace (kelvra-call --serve): set-up, the example run's totals, a run built, posted, reversed and adjusted.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { approveRun, createRun, postRun, reverseRun, saveAdjusted, voidRun } from "../../../src/apps/payroll/actions";
import { adjustPlan, readSlipLine } from "../../../src/apps/payroll/adjust";
import { buildRun } from "../../../src/apps/payroll/build";
import { micro } from "../../../src/apps/payroll/decimal";
import { SHAPES } from "../../../src/apps/payroll/declaration";
import { gatherRun } from "../../../src/apps/payroll/gather";
import { buildLabor } from "../../../src/apps/payroll/labor";
import { setUpPayroll } from "../../../src/apps/payroll/setUp";
import { appEntries } from "../../../src/main/apps";
import { loadPayroll } from "../../../src/apps/payroll/tables";
import { runCents } from "../../../src/apps/payroll/decimal";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const payroll = async () => loadPayroll(await tables());
const TODAY = "2026-03-15";

/** A small ledger bound as the accounting app binds it, so posting has somewhere to go. */
async function ledger() {
  await ws.call("create_table", {
    name: "Accounts",
    columns: ["account_no", "name", "type"],
    rows: [
      ["6000", "Wages", "Expense"],
      ["6010", "Employer taxes", "Expense"],
      ["6100", "Job wages", "Expense"],
      ["2200", "Net pay owed", "Liability"],
      ["2210", "Withholding owed", "Liability"],
    ],
  });
  await ws.call("create_table", {
    name: "Journal entries",
    columns: ["entry_no", "date", "memo", "state", "amended", "source"],
    rows: [],
  });
  await ws.call("create_table", {
    name: "Journal lines",
    columns: ["line_no", "entry_no", "account", "debit", "credit"],
    rows: [],
  });
  await ws.call("binding_set", {
    table: "Accounts",
    app: "accounting",
    role: "Accounts",
    columns: {},
    shape: "acct.account",
    core: { key: "account_no", display: "name", type: "type" },
  });
  await ws.call("binding_set", {
    table: "Journal entries",
    app: "accounting",
    role: "Journal entries",
    columns: {},
    shape: "acct.journal_entry",
    core: { key: "entry_no", date: "date", memo: "memo", state: "state", amended: "amended", source: "source" },
  });
  await ws.call("binding_set", {
    table: "Journal lines",
    app: "accounting",
    role: "Journal lines",
    columns: {},
    shape: "acct.journal_line",
    core: { entry: "entry_no", account: "account", debit: "debit", credit: "credit" },
  });
}

const linesOf = async (entry: string) => {
  const t = (await tables()).find((x) => x.name === "Journal lines")!;
  const page = await ws.call("query_page", {
    req: { id: t.id, offset: 0, limit: 100, conds: [{ column: "entry_no", op: "is", value: entry }] },
  });
  return (page.rows as string[][]).map((r) => `${r[2]} ${runCents(r[3]) || "-"} ${runCents(r[4]) || "-"}`);
};

describe.skipIf(!KELVRA_CALL)("payroll on a workspace", () => {
  beforeEach(() => {
    ws = serve();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 15, 9, 30));
  });
  afterEach(async () => {
    vi.useRealTimers();
    await ws.stop();
  });

  it("sets up empty but for the reference rows", async () => {
    const r = await setUpPayroll({ tables: await tables(), withExamples: false, today: TODAY });
    expect(r.made.map((t) => t.name)).toHaveLength(15);
    const count = Object.fromEntries((await tables()).map((t) => [t.name, t.rows]));
    expect([count["Payroll tax tables"], count["Withholding brackets"], count["Employees"], count["Pay runs"]]).toEqual(
      [4, 24, 0, 0],
    );
  });

  it("writes the example run, whose totals the workspace works out, and posts it in four legs", async () => {
    await ledger();
    await setUpPayroll({ tables: await tables(), withExamples: true, today: TODAY });
    const w = await payroll();
    const [run] = await w.byShape(SHAPES.run)!.read();
    expect(run!["run_no"]).toBe("RUN20260315.0001");
    expect(
      [run!["total_gross"], run!["total_withheld"], run!["total_employer"], run!["total_net"]].map(runCents),
    ).toEqual([336800n, 58320n, 30312n, 278480n]);
    const slips = await w.byShape(SHAPES.slip)!.read();
    const lines = await w.byShape(SHAPES.line)!.read();
    const depts = (await w.byShape(SHAPES.department)!.read()).map((d) => ({
      key: d["dept_no"]!,
      name: d["name"]!,
      kind: d["kind"]!,
    }));
    const labor = buildLabor(
      slips.map((s) => ({
        key: s["slip_no"]!,
        name: s["emp_no"]!,
        hours: s["hours"]!,
        gross: runCents(s["gross"]),
        reimbursed: 0n,
        withheld: runCents(s["taken"]),
        net: runCents(s["net"]),
        employerTax: runCents(s["employer_tax"]),
        benefit: 0n,
      })),
      lines.map((l) => ({
        slip: l["slip_no"]!,
        kind: l["kind"]!,
        code: l["code"]!,
        amount: runCents(l["amount"]),
        hours: l["hours"]!,
        department: l["department"]!,
      })),
      depts,
    );
    expect(labor.rows.map((r) => `${r.name} ${r.hours / 1_000_000n}h ${r.gross} ${r.employer}`)).toEqual([
      "Administration 0h 260000 23400",
      "Field services 4h 12800 1152",
      "Riverbend rewire 20h 64000 5760",
    ]);
    expect(labor.cost).toBe(367112n);
    expect(await approveRun(w, "RUN20260315.0001")).toBe(
      "RUN20260315.0001 approved. Post it when you're ready — that's what puts it in the books.",
    );
    const said = await postRun(await payroll(), "RUN20260315.0001");
    const entry = /posted as (\S+)\./.exec(said)![1]!;
    expect(said).toBe(
      `RUN20260315.0001 posted as ${entry}. Wages and employer taxes are in the books; net pay and withholdings sit as owed until they're paid out.`,
    );
    expect((await linesOf(entry)).sort()).toEqual(
      ["2200 - 278480", "2210 - 88632", "6000 336800 -", "6010 30312 -"].sort(),
    );
    const back = await reverseRun(await payroll(), "RUN20260315.0001", TODAY);
    expect(back).toMatch(new RegExp(`^${entry} reversed as \\S+ — the posting and its reversal stand side by side`));
    const [after] = await (await payroll()).byShape(SHAPES.run)!.read();
    expect([after!["state"], after!["reversed_as"] !== ""]).toEqual(["Voided", true]);
    await expect(voidRun(await payroll(), "RUN20260315.0001")).rejects.toBe(
      "Only a run that isn't posted or voided can be voided.",
    );
  });

  it("posts the example run into the books the accounting app set up", async () => {
    // Accounting reached as the page reaches it, through its catalogue entry.
    const accounting = await appEntries().find((e) => e.id === "accounting")!.setUp!();
    await accounting(await tables(), false, TODAY);
    await setUpPayroll({ tables: await tables(), withExamples: true, today: TODAY });
    await approveRun(await payroll(), "RUN20260315.0001");
    const said = await postRun(await payroll(), "RUN20260315.0001");
    const entry = /posted as (\S+)\./.exec(said)![1]!;
    expect((await linesOf(entry)).sort()).toEqual(
      ["2200 - 278480", "2210 - 88632", "6000 336800 -", "6010 30312 -"].sort(),
    );
    // Every leg lands on an account of the chart the accounting app wrote.
    const accounts = (await tables()).find((x) => x.name === "Accounts")!;
    const chart = await ws.call("query_page", {
      req: {
        id: accounts.id,
        offset: 0,
        limit: 1000,
        conds: [
          { column: accounts.columns[0]!.name, op: "one_of", value: ["2200", "2210", "6000", "6010"].join("\u001f") },
        ],
      },
    });
    expect(chart.rows).toHaveLength(4);
  });

  it("builds and creates a weekly run from hours, then adjusts a slip with a bonus", async () => {
    await setUpPayroll({ tables: await tables(), withExamples: false, today: TODAY });
    let w = await payroll();
    const emp = w.byShape(SHAPES.employee)!;
    const row = (v: Record<string, string>) => emp.info.columns.map((c) => v[c.name] ?? "");
    await ws.call("append_rows", {
      req: {
        id: emp.info.id,
        rows: [
          row({
            emp_no: "EMP-0001",
            full_name: "Morgan Hale",
            pay_basis: "Salary",
            pay_rate: "2600.00",
            withhold_percent: "18",
            employer_percent: "9",
            pay_method: "Check",
          }),
          row({
            emp_no: "EMP-0002",
            full_name: "Dana Smith",
            pay_basis: "Hourly",
            pay_rate: "25.10",
            filing_status: "Single",
            pay_method: "Direct deposit",
          }),
        ],
      },
    });
    const te = w.byShape(SHAPES.entry)!;
    await ws.call("append_rows", {
      req: {
        id: te.info.id,
        rows: [
          te.info.columns.map(
            (c) => ({ entry_no: "TIME-1", worked_on: "2026-03-02", who: "EMP-0002", hours: "45" })[c.name] ?? "",
          ),
        ],
      },
    });
    w = await payroll();
    const draft = {
      from: "2026-03-01",
      to: "2026-03-07",
      payDate: "2026-03-13",
      schedule: { key: "SCH-1", name: "Weekly", frequency: "Weekly", firstDay: 0 },
    };
    const built = buildRun(await gatherRun(w, draft, TODAY));
    if ("refusal" in built) throw new Error(built.refusal);
    expect(built.rows.map((r) => [r.gross, r.net])).toEqual([
      [260000n, 213200n],
      [119225n, 97217n],
    ]);
    const made = await createRun(w, draft, "2026-03-13", built.rows);
    expect(made.message).toBe(`${made.run}: 2 payslips, 3,792.25 gross. It's a draft — approve it, then post it.`);
    w = await payroll();
    const [run] = await w.byShape(SHAPES.run)!.read();
    expect([runCents(run!["total_gross"]), runCents(run!["total_net"]), run!["tax_tables"]]).toEqual([
      379225n,
      310417n,
      "2026-01-01",
    ]);
    // The same period again is refused, naming the run.
    const again = buildRun(await gatherRun(w, draft, TODAY));
    expect("refusal" in again && again.refusal).toMatch(
      new RegExp(`^${made.run.replace(".", "\\.")} already pays 2026-03-01 to 2026-03-07`),
    );

    const slips = await w.byShape(SHAPES.slip)!.read([{ column: "run_no", op: "is", value: made.run }]);
    const salary = slips.find((s) => s["emp_no"] === "EMP-0001")!;
    const lines = (
      await w.byShape(SHAPES.line)!.read([{ column: "slip_no", op: "is", value: salary["slip_no"]! }])
    ).map((l) => readSlipLine(l, Number(l.__rid)));
    const person = { withholdPercent: micro("18"), employerPercent: micro("9"), filingStatus: "", contractor: false };
    const ctx = { rows: [], brackets: [], payDate: "2026-03-13", periods: 52, frequency: "Weekly" };
    const plan = adjustPlan(
      salary["slip_no"]!,
      lines,
      new Set(),
      [{ kind: "Earning", code: "Bonus", amount: "100.00", department: "", note: "" }],
      person,
      { fica: 0n, futa: 0n },
      ctx,
    );
    expect(await saveAdjusted(w, Number(salary.__rid), "Morgan Hale", 213200n, plan)).toBe(
      "Morgan Hale: net up 82.00 to 2,214.00. The tax was recomputed on the new gross.",
    );
    const [slipAfter] = await w
      .byShape(SHAPES.slip)!
      .read([{ column: "slip_no", op: "is", value: salary["slip_no"]! }]);
    expect(
      [slipAfter!["gross"], slipAfter!["withholding"], slipAfter!["net"], slipAfter!["employer_tax"]].map(runCents),
    ).toEqual([270000n, 48600n, 221400n, 24300n]);
    const kinds = (
      await w.byShape(SHAPES.line)!.read([{ column: "slip_no", op: "is", value: salary["slip_no"]! }])
    ).map((l) => `${l["line_no"]!.slice(-3)} ${l["code"]}`);
    expect(kinds).toEqual(["-L1 Salary", "-A1 Bonus", "-T1 Withholding", "-T2 Employer taxes"]);
  });

  it("pays the commission Sales sent on the next run, marks it on the payslip, and pays it again once the run is voided", async () => {
    await setUpPayroll({ tables: await tables(), withExamples: false, today: TODAY });
    const sales = await appEntries().find((e) => e.id === "sales")!.setUp!();
    await sales(await tables(), false, TODAY);
    let w = await payroll();
    const emp = w.byShape(SHAPES.employee)!;
    const row = (t: DatasetInfo, v: Record<string, string>) => t.columns.map((c) => v[c.name] ?? "");
    await ws.call("append_rows", {
      req: {
        id: emp.info.id,
        rows: [
          row(emp.info, {
            emp_no: "EMP-0001",
            full_name: "Morgan Hale",
            status: "Active",
            pay_basis: "Salary",
            pay_rate: "2600.00",
            withhold_percent: "18",
            employer_percent: "9",
            pay_method: "Check",
          }),
        ],
      },
    });
    const comm = (await tables()).find((t) => t.name === "Commissions")!;
    await ws.call("append_rows", {
      req: {
        id: comm.id,
        rows: [
          row(comm, {
            comm_no: "COM-1",
            who: "EMP-0001",
            deal_no: "DEAL-1",
            won_on: "2026-03-02",
            amount: "500.00",
            rate: "5",
          }),
          row(comm, {
            comm_no: "COM-2",
            who: "EMP-0001",
            deal_no: "DEAL-2",
            won_on: "2026-03-20",
            amount: "90.00",
            rate: "5",
          }),
        ],
      },
    });
    w = await payroll();
    const draft = { from: "2026-03-01", to: "2026-03-07", payDate: "2026-03-13", schedule: null };
    const built = buildRun(await gatherRun(w, draft, TODAY));
    if ("refusal" in built) throw new Error(built.refusal);
    expect(built.rows.map((r) => [r.gross, r.commissions.map((c) => c.key)])).toEqual([[310000n, ["COM-1"]]]);
    const made = await createRun(w, draft, "2026-03-13", built.rows);
    expect(made.message).toBe(`${made.run}: 1 payslip, 3,100.00 gross. It's a draft — approve it, then post it.`);
    const paid = async () =>
      (await ws.call("query_page", { req: { id: comm.id, offset: 0, limit: 10 } })).rows.map(
        (r: string[]) => `${r[0]} ${r[comm.columns.findIndex((c) => c.name === "paid_on")]}`,
      );
    expect(await paid()).toEqual([`COM-1 ${made.run}-001`, "COM-2 "]);
    // Paid, it isn't paid twice; voided, the run no longer pays it.
    w = await payroll();
    const later = { from: "2026-03-08", to: "2026-03-14", payDate: "2026-03-20", schedule: null };
    const next = buildRun(await gatherRun(w, later, TODAY));
    expect("rows" in next && next.rows.map((r) => r.commissions.map((c) => c.key))).toEqual([["COM-2"]]);
    await voidRun(w, made.run);
    const again = buildRun(await gatherRun(await payroll(), later, TODAY));
    expect("rows" in again && again.rows.map((r) => r.commissions.map((c) => c.key).sort())).toEqual([
      ["COM-1", "COM-2"],
    ]);
  });
});
