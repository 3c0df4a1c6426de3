// Working runs out, the rows creating one writes, and adjusting a draft payslip.
import { describe, expect, it } from "vitest";
import { adjustMessage, adjustPlan, newLineRefusal, readSlipLine } from "../../../src/apps/payroll/adjust";
import { type BuildInput, type TimeEntry, buildRun, paysLeave, yearToDate } from "../../../src/apps/payroll/build";
import { micro } from "../../../src/apps/payroll/decimal";
import { readBracket, readPerson, readTaxRow } from "../../../src/apps/payroll/read";
import { BRACKET_ROWS, TAX_ROWS } from "../../../src/apps/payroll/reference";
import { chooseTaxRows } from "../../../src/apps/payroll/taxes";
import { runWrites, seq } from "../../../src/apps/payroll/writes";
import { changedByPull } from "../../../src/apps/payroll/sharing";
import { commissionNote, commissionsFor } from "../../../src/apps/payroll/commissions";
import type { CommissionRecord } from "../../../src/apps/shared/statements";
import { hoursNotice } from "../../../src/apps/payroll/HoursScreen";
import {
  deductionLine,
  deductionRefusal,
  deductionRow,
  planMove,
  planMoveRefusal,
  treatmentLabel,
} from "../../../src/apps/payroll/deductionForm";
import { type Deduction, resolveDeduction } from "../../../src/apps/payroll/pay";

const zip = (cols: string[], row: string[]) => Object.fromEntries(cols.map((c, i) => [c, row[i] ?? ""]));
const ROWS = TAX_ROWS.map((r) =>
  readTaxRow(zip(["table_no", "tax", "rate", "annual_cap", "annual_floor", "paid_by", "effective"], r)),
);
const BRACKETS = BRACKET_ROWS.map((r) =>
  readBracket(zip(["bracket_no", "filing_status", "annual_over", "base_amount", "rate", "effective"], r))!,
);
const WEEKLY = { key: "SCH-0001", name: "Weekly", frequency: "Weekly", firstDay: 0 };

const salaried = readPerson({
  emp_no: "EMP-0001",
  full_name: "Morgan Hale",
  pay_basis: "Salary",
  pay_rate: "2600.00",
  withhold_percent: "18",
  employer_percent: "9",
  pay_method: "Check",
});
const hourly = readPerson({
  emp_no: "EMP-0002",
  full_name: "Dana Smith",
  pay_basis: "Hourly",
  pay_rate: "25.10",
  filing_status: "Single",
  pay_method: "Direct deposit",
  department: "DEP-2",
});
const entry = (
  who: string,
  date: string,
  hours: string,
  code = "",
  approved = "Approved",
  department = "",
): TimeEntry => ({ key: `${who}${date}${code}`, who, date, hours: micro(hours), code, approved, department });

const input = (over: Partial<BuildInput> = {}): BuildInput => ({
  draft: { from: "2026-03-01", to: "2026-03-07", payDate: "2026-03-13", schedule: WEEKLY },
  runs: [],
  people: [salaried, hourly],
  entries: [entry("EMP-0002", "2026-03-02", "45")],
  deductions: [],
  plans: [],
  taxRows: ROWS,
  brackets: BRACKETS,
  ytd: { wages: new Map(), byCode: new Map() },
  today: "2026-03-13",
  ...over,
});
const built = (over: Partial<BuildInput> = {}) => {
  const b = buildRun(input(over));
  if ("refusal" in b) throw new Error(b.refusal);
  return b;
};

describe("working a run out", () => {
  it("pays a salary at flat rates and 45 hours from the tables, overtime on its own line", () => {
    const b = built();
    expect(b.rows.map((r) => [r.key, r.gross, r.withholding, r.employer, r.net])).toEqual([
      ["EMP-0001", 260000n, 46800n, 23400n, 213200n],
      ["EMP-0002", 119225n, 7392n + 1729n + 12887n, 7392n + 1729n + 715n, 97217n],
    ]);
    expect(b.rows[1]!.earnings).toEqual([
      { code: "Regular", department: "DEP-2", hours: micro("40"), cents: 100400n },
      { code: "Overtime", department: "DEP-2", hours: micro("5"), cents: 18825n },
    ]);
    expect(b.stamp).toBe("2026-01-01");
  });

  it.each([
    [
      "an approved run",
      "Approved",
      "RUN1 already pays 2026-03-05 to 2026-03-11, and these dates overlap it — every hour and salary in the overlap would be paid twice. Start the day after 2026-03-11, or void that run first.",
    ],
    ["a voided run", "Voided", ""],
  ])("overlapping %s", (_, state, refusal) => {
    const b = buildRun(
      input({
        runs: [{ key: "RUN1", start: "2026-03-05", end: "2026-03-11", payDate: "2026-03-13", state, schedule: "" }],
      }),
    );
    expect("refusal" in b ? b.refusal : "").toBe(refusal);
  });

  it("refuses tables mode without the tables, and with last year's only", () => {
    expect(buildRun(input({ taxRows: null }))).toEqual({
      refusal:
        "Somebody has a filing status, but Payroll tax tables isn't in this workspace — run setup again to add it, or blank the status to stay in flat mode.",
    });
    const b = buildRun(input({ taxRows: ROWS.map((r) => ({ ...r, effective: "2025-01-01" })) }));
    expect("refusal" in b && b.refusal).toMatch(
      /^The 2026 figures aren't in the tables yet \(Social Security, Medicare, Additional Medicare, FUTA still carry 2025 rows\)/,
    );
  });

  it("skips people with nothing to pay, and never pays rejected hours", () => {
    const noRate = readPerson({ emp_no: "EMP-3", full_name: "Cy", pay_basis: "Salary", withhold_percent: "10" });
    const b = built({ people: [hourly, noRate], entries: [entry("EMP-0002", "2026-03-02", "8", "", "Rejected")] });
    expect(b.rows).toEqual([]);
    expect(b.skipped).toEqual([
      { name: "Dana Smith", why: "no hours recorded in this period" },
      { name: "Cy", why: "no pay rate set on their record" },
    ]);
  });

  it("skips a person whose hours carry a date that names no day, and pays the rest", () => {
    const b = built({
      entries: [entry("EMP-0002", "2026-03-0", "8"), entry("EMP-0002", "2026-03-02", "8"), entry("EMP-0001", "x", "8")],
    });
    expect(b.skipped).toEqual([{ name: "Dana Smith", why: 'a time entry is dated "2026-03-0", which isn\'t a day' }]);
    expect(b.rows.map((r) => r.name)).not.toContain("Dana Smith");
  });

  it("pays leave at the ordinary rate outside the forty, and a salaried person's vacation is only recorded", () => {
    const b = built({
      entries: [
        entry("EMP-0002", "2026-03-02", "32"),
        entry("EMP-0002", "2026-03-03", "8", "Vacation"),
        entry("EMP-0002", "2026-03-04", "2", "Unpaid", ""),
        entry("EMP-0001", "2026-03-04", "8", "Vacation"),
      ],
    });
    const [s, h] = b.rows;
    expect([s!.gross, s!.leaveTaken]).toEqual([260000n, [{ code: "Vacation", hours: micro("8") }]]);
    expect([h!.gross, h!.overtimeHours, h!.unreviewed, h!.earnings.map((e) => e.code)]).toEqual([
      100400n,
      0n,
      micro("2"),
      ["Regular", "Vacation"],
    ]);
    expect(paysLeave(b.rows)).toBe(true);
    expect(paysLeave(built().rows)).toBe(false);
  });

  it("pays an hourly contractor one contract-labor line with nothing withheld", () => {
    const k = readPerson({
      emp_no: "K",
      full_name: "Kit",
      pay_basis: "Hourly",
      pay_rate: "20.00",
      worker_type: "Contractor",
      filing_status: "Single",
    });
    const b = built({ people: [k], entries: [entry("K", "2026-03-02", "45")] });
    expect(b.rows.map((r) => [r.gross, r.withholding, r.employer, r.earnings.map((e) => [e.code, e.hours])])).toEqual([
      [90000n, 0n, 0n, [["Contract labor", micro("45")]]],
    ]);
  });

  it("counts year-to-date taxable wages from slips of runs that aren't voided", () => {
    const slips = [
      {
        emp: "E",
        key: "A-001",
        gross: "184,000.00",
        ficaWages: "180000.00",
        futaWages: "",
        runPayDate: "2026-02-27",
        runState: "Approved",
      },
      {
        emp: "E",
        key: "B-001",
        gross: "900.00",
        ficaWages: "",
        futaWages: "",
        runPayDate: "2026-02-13",
        runState: "Voided",
      },
      {
        emp: "E",
        key: "C-001",
        gross: "500.00",
        ficaWages: "",
        futaWages: "",
        runPayDate: "2025-12-31",
        runState: "Approved",
      },
    ];
    const y = yearToDate(
      slips,
      [
        { slip: "A-001", code: "401k", amount: 4000n },
        { slip: "B-001", code: "401k", amount: 100n },
      ],
      "2026-03-13",
    );
    expect(y.wages.get("E")).toEqual({ fica: 18000000n, futa: 18400000n });
    expect(y.byCode.get("E")?.get("401k")).toBe(4000n);
  });
});

describe("creating a run", () => {
  it("writes the run, slips, itemized lines and time off, numbers growing past their width", () => {
    const b = built({
      entries: [entry("EMP-0002", "2026-03-02", "45"), entry("EMP-0001", "2026-03-04", "8", "Vacation")],
    });
    const w = runWrites("RUN20260313.0001", input().draft, "2026-03-13", b.rows);
    expect(w.run).toMatchObject({
      run_no: "RUN20260313.0001",
      state: "Draft",
      schedule_no: "SCH-0001",
      frequency: "Weekly",
      tax_tables: "2026-01-01",
    });
    expect(w.slips.map((s) => [s.slip_no, s.gross, s.net, s.fica_wages])).toEqual([
      ["RUN20260313.0001-001", "2600.00", "2132.00", "2600.00"],
      ["RUN20260313.0001-002", "1192.25", "972.17", "1192.25"],
    ]);
    const mine = w.lines
      .filter((l) => l.slip_no!.endsWith("-002"))
      .map((l) => `${l.line_no!.slice(-3)} ${l.kind} ${l.code} ${l.amount} ${l.rate ?? ""}`);
    expect(mine).toEqual([
      "-L1 Earning Regular 1004.00 25.10",
      "-L2 Earning Overtime 188.25 37.65",
      "-L3 Deduction Social Security 73.92 ",
      "-L4 Employer tax Social Security (employer) 73.92 ",
      "-L5 Deduction Medicare 17.29 ",
      "-L6 Employer tax Medicare (employer) 17.29 ",
      "-L7 Employer tax FUTA 7.15 ",
      "-L8 Deduction Federal income tax 128.87 ",
    ]);
    expect(w.lines.filter((l) => l.slip_no!.endsWith("-001")).map((l) => `${l.kind} ${l.code} ${l.amount}`)).toEqual([
      "Earning Salary 2600.00",
      "Deduction Withholding 468.00",
      "Employer tax Employer taxes 234.00",
    ]);
    expect(w.timeOff).toEqual([
      {
        toff_no: "RUN20260313.0001-PTO-01",
        emp_no: "EMP-0001",
        on: "2026-03-13",
        kind: "Taken",
        hours: "8",
        note: "Vacation on the timesheet, paid by RUN20260313.0001",
      },
    ]);
    expect([seq(7, 3), seq(1000, 3), seq(100, 2)]).toEqual(["007", "1000", "100"]);
  });
});

describe("commission from Sales", () => {
  const rec = (over: Partial<CommissionRecord>): CommissionRecord => ({
    rid: 1,
    key: "COM-1",
    emp: "EMP-0001",
    cents: 50000n,
    deal: "DEAL-1",
    wonOn: "2026-03-10",
    note: "",
    paidOn: "",
    ...over,
  });

  it.each([
    ["waiting, won before the pay date", {}, true],
    ["won on the pay date", { wonOn: "2026-03-13" }, true],
    ["won with no date", { wonOn: "" }, true],
    ["won after the pay date", { wonOn: "2026-03-14" }, false],
    ["paid on a run that stands", { paidOn: "RUN1-001" }, false],
    ["paid on a voided or deleted run", { paidOn: "RUN2-001" }, true],
    ["of nothing", { cents: 0n }, false],
    ["with nobody to pay", { emp: "" }, false],
  ])("a record %s is paid: %s", (_, over, paid) => {
    expect(commissionsFor([rec(over)], new Set(["RUN1"]), "2026-03-13").length).toBe(paid ? 1 : 0);
  });

  it("pays commission as its own line on top of the salary, and names whoever it can't pay", () => {
    const cs = [
      { rid: 7, key: "COM-7", emp: "EMP-0001", cents: 50000n, deal: "DEAL-1" },
      { rid: 8, key: "COM-8", emp: "EMP-0009", cents: 24000n, deal: "DEAL-2" },
      { rid: 9, key: "COM-9", emp: "EMP-X", cents: 1000n, deal: "DEAL-3" },
    ];
    const b = built({ commissions: cs, names: new Map([["EMP-0009", "Cy Lane"]]) });
    const s = b.rows[0]!;
    expect([s.gross, s.withholding, s.employer, s.net]).toEqual([310000n, 55800n, 27900n, 254200n]);
    expect(s.earnings.map((e) => `${e.code} ${e.cents}`)).toEqual(["Salary 260000", "Commission 50000"]);
    expect(b.skipped).toEqual([
      {
        name: "Cy Lane",
        why: "240.00 of commission from Sales is waiting for them and stays waiting until a run pays them",
      },
      {
        name: "EMP-X",
        why: "10.00 of commission from Sales is waiting for them and stays waiting until a run pays them",
      },
    ]);
    expect(commissionNote(b.rows)).toBe(
      "Commission from Sales, paid as its own line and taxed with the rest of their pay: Morgan Hale, 500.00 for 1 deal. Creating the run marks each as paid on its payslip.",
    );
    const w = runWrites("RUN9", input().draft, "2026-03-13", b.rows);
    expect(w.paid).toEqual([{ rid: 7, payslip: "RUN9-001" }]);
    expect(
      w.lines.filter((l) => l.slip_no === "RUN9-001" && l.kind === "Earning").map((l) => `${l.code} ${l.amount}`),
    ).toEqual(["Salary 2600.00", "Commission 500.00"]);
  });

  it("pays an hourly person with no hours their commission alone", () => {
    const b = built({
      entries: [],
      people: [hourly],
      commissions: [{ rid: 1, key: "C", emp: "EMP-0002", cents: 10000n, deal: "D" }],
    });
    expect(b.rows.map((r) => [r.gross, r.earnings.filter((e) => e.cents).map((e) => e.code)])).toEqual([
      [10000n, ["Commission"]],
    ]);
  });
});

describe("adjusting a draft payslip", () => {
  const flat = { withholdPercent: micro("15"), employerPercent: micro("9"), filingStatus: "", contractor: false };
  const ctx = {
    rows: chooseTaxRows(ROWS, "2026-03-13").rows,
    brackets: BRACKETS,
    payDate: "2026-03-13",
    periods: 52,
    frequency: "Weekly",
  };
  const none = { fica: 0n, futa: 0n };
  const S = "RUN1-001";
  const lines = [
    readSlipLine({ line_no: `${S}-L1`, kind: "Earning", code: "Salary", amount: "1000.00" }, 1),
    readSlipLine({ line_no: `${S}-L2`, kind: "Deduction", code: "Withholding", amount: "150.00" }, 2),
    readSlipLine({ line_no: `${S}-L3`, kind: "Employer tax", code: "Employer taxes", amount: "90.00" }, 3),
    readSlipLine({ line_no: `${S}-A4`, kind: "Reimbursement", code: "Mileage", amount: "20.00" }, 4),
  ];
  const bonus = { kind: "Earning" as const, code: "Bonus", amount: "100.00", department: "", note: "" };

  it("adds a bonus, keeps the reimbursement, replaces the taxes, and says how net moved", () => {
    const p = adjustPlan(S, lines, new Set(), [bonus], flat, none, ctx);
    expect(p.append.map((l) => `${l.line_no} ${l.kind} ${l.code} ${l.amount}`)).toEqual([
      `${S}-A5 Earning Bonus 100.00`,
      `${S}-T1 Deduction Withholding 165.00`,
      `${S}-T2 Employer tax Employer taxes 99.00`,
    ]);
    expect(p.remove).toEqual([2, 3]);
    expect(p.slipCells).toMatchObject({
      gross: "1100.00",
      reimbursed: "20.00",
      total_pay: "1120.00",
      withholding: "165.00",
      net: "955.00",
      fit_wages: "1100.00",
    });
    expect(adjustMessage("Ann", 85000n, 93500n)).toBe(
      "Ann: net up 85.00 to 935.00. The tax was recomputed on the new gross.",
    );
  });

  it("counts imputed income in the bases, read back from its note", () => {
    const life = readSlipLine(
      {
        line_no: `${S}-L5`,
        kind: "Imputed income",
        code: "Group term life",
        amount: "50.00",
        note: "Taxed for income tax, Social Security and Medicare — no money changes hands",
      },
      5,
    );
    const p = adjustPlan(S, [...lines.slice(0, 3), life], new Set(), [bonus], flat, none, ctx);
    expect([p.slipCells.withholding, p.slipCells.fit_wages, p.slipCells.fica_wages, p.slipCells.futa_wages]).toEqual([
      "172.50",
      "1150.00",
      "1150.00",
      "1100.00",
    ]);
    expect(p.remove).toEqual([2, 3]);
  });

  it.each([
    [{ ...bonus, code: "" }, "Give it a name — the W-2 and the register sort by this word."],
    [
      { ...bonus, kind: "Reimbursement" as const, code: " " },
      "Say what it's for — it prints on their statement and lands in your books.",
    ],
    [{ ...bonus, amount: "" }, "How much?"],
    [{ ...bonus, amount: "12abc" }, "That isn't an amount."],
    [{ ...bonus, amount: "$0.00" }, "Zero wouldn't change anything."],
    [
      { ...bonus, kind: "Reimbursement" as const, amount: "-5" },
      "A reimbursement can't be negative. Taking money back is a deduction, and it has to be named as one.",
    ],
    [{ ...bonus, amount: "-5" }, ""],
  ])("a new line %#", (l, why) => expect(newLineRefusal(l)).toBe(why));
});

describe("fetching hours people sent", () => {
  const e = (rid: string, key: string, hours: string, approved: string, more: Record<string, string> = {}) => ({
    __rid: rid,
    entry_no: key,
    worked_on: "2026-03-02",
    who: "EMP-1",
    hours,
    pay_code: "",
    approved,
    ...more,
  });
  it("puts back to unreviewed an approved entry the pull changed, and one that arrived marked", () => {
    const before = [e("1", "T-1", "8", "Approved"), e("2", "T-2", "8", "Approved"), e("3", "T-3", "8", "")];
    const after = [
      e("1", "T-1", "12", "Approved"),
      e("2", "T-2", "8", "Approved"),
      e("3", "T-3", "9", ""),
      e("4", "T-4", "5", "Approved"),
      e("5", "T-5", "8", "Approved", { who: "EMP-2" }),
    ];
    expect(changedByPull(before, after).map((r) => r.entry_no)).toEqual(["T-1", "T-4", "T-5"]);
    expect(
      changedByPull(before, [e("2", "T-2", "8", "Approved", { pay_code: "Vacation" })]).map((r) => r.entry_no),
    ).toEqual(["T-2"]);
  });
});

describe("adding a deduction", () => {
  const plan = {
    key: "PLAN-1",
    code: "Health",
    imputed: false,
    flags: { fit: true, fica: true, futa: true },
    amount: 0n,
    percent: 0n,
    limit: 0n,
    match: 0n,
    account: "",
    active: true,
  };
  const own = { plan: "", preset: "401(k) — traditional", code: "401k", amount: "", percent: "5", match: "50" };
  it.each([
    [{ ...own, code: " " }, "Give it a name — it prints on their payslip and sorts the register."],
    [{ ...own, percent: "" }, "How much — an amount each period, or a percentage of gross?"],
    [{ ...own, amount: "10" }, "One or the other: a fixed amount, or a percentage. Not both."],
    [{ ...own, percent: "", amount: "-5" }, "That isn't an amount."],
    [{ ...own, percent: "abc" }, "That isn't a percentage."],
    [{ ...own, percent: "120" }, "A deduction can't be more than all of their pay."],
    [
      { ...own, plan: "PLAN-1", percent: "" },
      "Health has no amount on it, so this would take nothing. Put one on the plan, or name one here just for them.",
    ],
    [own, ""],
  ])("draft %#", (d, why) => expect(deductionRefusal(d, [plan])).toBe(why));

  it("writes a person's own with the preset's treatment, and a plan's with its key", () => {
    expect(deductionRow("DED-0001", "E", { ...own, amount: "1,250", percent: "" }, [plan])).toEqual({
      row: {
        deduction_no: "DED-0001",
        emp_no: "E",
        code: "401k",
        pre_tax_income: "Yes",
        pre_tax_fica: "No",
        pre_tax_futa: "No",
        kind: "Comes off their pay",
        amount: "1250.00",
        percent: "",
        employer_match: "50",
        active: "Yes",
      },
      said: "401k added. It comes off from the next run you build.",
    });
    expect(deductionRow("DED-0002", "E", { ...own, plan: "PLAN-1", percent: "", amount: "" }, [plan]).row).toEqual({
      deduction_no: "DED-0002",
      emp_no: "E",
      plan: "PLAN-1",
      amount: "",
      percent: "",
      active: "Yes",
    });
  });
});

describe("a person's running deductions", () => {
  const none = { fit: false, fica: false, futa: false };
  const plan = {
    key: "PLAN-1",
    code: "Health",
    imputed: false,
    flags: { fit: true, fica: true, futa: true },
    amount: 12000n,
    percent: 0n,
    limit: 0n,
    match: 0n,
    account: "",
    active: true,
  };
  const mine: Deduction = {
    code: "Dues",
    imputed: false,
    flags: none,
    amount: 1000n,
    percent: 0n,
    limit: 0n,
    match: 0n,
    account: "",
    active: true,
    from: "",
    until: "",
    plan: "",
  };
  it.each([
    [false, { fit: true, fica: false, futa: false }, "401(k) — traditional"],
    [false, none, "401(k) — Roth"],
    [true, { fit: true, fica: true, futa: false }, "Group term life over the limit"],
    [false, { fit: false, fica: true, futa: false }, "Custom"],
    [true, none, "Custom"],
  ])("reads imputed %s with %o as %s", (imputed, flags, label) => expect(treatmentLabel(imputed, flags)).toBe(label));

  it.each([
    [
      "their own, with a limit and a match",
      {
        ...mine,
        flags: { fit: true, fica: false, futa: false },
        percent: 5_000000n,
        amount: 0n,
        limit: 2300000n,
        match: 50_000000n,
      },
      "401(k) — traditional · 5% of gross · stops at 23,000.00 · you match 50%",
    ],
    [
      "on a plan, at the plan's amount",
      { ...mine, code: "", plan: "PLAN-1", amount: 0n },
      "company plan · Health premium (Section 125) · 120.00",
    ],
    [
      "on a plan, at an amount of their own",
      { ...mine, code: "", plan: "PLAN-1", amount: 9000n },
      "company plan · Health premium (Section 125) · 90.00 · theirs, not the plan's",
    ],
    [
      "taxed, not paid",
      { ...mine, imputed: true, flags: { fit: true, fica: true, futa: true } },
      "Personal use of a company car · taxed, not paid · 10.00",
    ],
  ])("%s", (_, raw, line) => {
    const res = resolveDeduction(raw, [plan]);
    expect(res.ok && deductionLine(raw, res.deduction)).toBe(line);
  });

  it("moves onto a plan, keeping an amount of their own only where it differs from the plan's", () => {
    expect(planMove(mine, plan)).toEqual({
      cells: { plan: "PLAN-1" },
      said: "Now following Health, from the next run you build.",
    });
    expect(planMove({ ...mine, amount: 12000n }, plan).cells).toEqual({ plan: "PLAN-1", amount: "", percent: "" });
    expect(planMove({ ...mine, amount: 0n }, plan).cells).toEqual({ plan: "PLAN-1", amount: "", percent: "" });
    expect(planMove({ ...mine, code: "Health" }, plan).said).toBe(
      "Now following Health. Their year-to-date carries over — it's the same word on the payslip.",
    );
  });

  it.each([
    [
      "Dues",
      true,
      `They've already had Dues taken this year. Moving them onto a plan that calls it "Health" would start their annual limit again from nothing and put a second column in the register beside the first. Put them on it at the start of next year, or use a plan whose name matches what their payslips already say.`,
    ],
    ["Dues", false, ""],
    ["Health", true, ""],
  ])("refuses moving %s (taken this year: %s) onto a plan named otherwise", (code, taken, why) =>
    expect(planMoveRefusal(code, plan, taken)).toBe(why),
  );
});

describe("the hours notice", () => {
  const start = "An entry left blank is still paid. Only Rejected";
  it.each([
    [
      "12",
      3,
      0,
      false,
      `${start} is refused, so the 12 nobody has reviewed will go out with the next run that covers them.`,
    ],
    ["", 1, 0, false, `${start} is refused. One entry has no hours yet — a shift still open — and is still to review.`],
    [
      "",
      2,
      0,
      false,
      `${start} is refused. 2 entries have no hours yet — a shift still open — and are still to review.`,
    ],
    [
      "",
      0,
      1,
      false,
      `${start} is refused — and everything logged has been looked at. 1 entry has no date, so no run will ever reach it.`,
    ],
    [
      "",
      0,
      3,
      true,
      `${start} is refused — and everything logged has been looked at. 3 entries have no date, so no run will ever reach them. 3 undated entries are not in this period — they belong to no period at all. Choose “Everything logged” to see them.`,
    ],
  ])("unreviewed %j, %i pending, %i undated, a month chosen %s", (u, pending, undated, month, text) =>
    expect(hoursNotice(u, pending, undated, month)).toBe(text),
  );
});
