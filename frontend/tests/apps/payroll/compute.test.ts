// Pay arithmetic: periods, hours, deductions, the dated taxes, take-home and spreading, as case tables.
import { describe, expect, it } from "vitest";
import { micro, runCents, timesMicro } from "../../../src/apps/payroll/decimal";
import { accrualFor, overtimePay, splitByWorkweek, timeOffBalances } from "../../../src/apps/payroll/hours";
import {
  type Deduction,
  type PayContext,
  appliedDeductions,
  grossForTakeHome,
  payFor,
  resolveDeduction,
  taxableBases,
} from "../../../src/apps/payroll/pay";
import { payday, periodContaining, stepEnd } from "../../../src/apps/payroll/periods";
import { readBracket, readTaxRow } from "../../../src/apps/payroll/read";
import { spreadCents, spreadEarnings } from "../../../src/apps/payroll/spread";
import { type TaxRow, chooseTaxRows, federalIncomeTax, tableTaxes } from "../../../src/apps/payroll/taxes";
import { BRACKET_ROWS, TAX_ROWS } from "../../../src/apps/payroll/reference";
import { centsText } from "../../../src/money/cents";

const TAX_COLS = ["table_no", "tax", "rate", "annual_cap", "annual_floor", "paid_by", "effective", "notes"];
const BR_COLS = ["bracket_no", "filing_status", "annual_over", "base_amount", "rate", "effective", "notes"];
const zip = (cols: string[], row: string[]) => Object.fromEntries(cols.map((c, i) => [c, row[i] ?? ""]));
const ROWS = TAX_ROWS.map((r) => readTaxRow(zip(TAX_COLS, r)));
const BRACKETS = BRACKET_ROWS.map((r) => readBracket(zip(BR_COLS, r))!);
const c = (s: string) => runCents(s);
const money = (x: bigint) => centsText(x);

const flags = (fit: boolean, fica: boolean, futa: boolean) => ({ fit, fica, futa });
const ded = (over: Partial<Deduction>): Deduction => ({
  code: "X",
  imputed: false,
  flags: flags(false, false, false),
  amount: 0n,
  percent: 0n,
  limit: 0n,
  match: 0n,
  account: "",
  active: true,
  from: "",
  until: "",
  plan: "",
  ...over,
});

const ctx = (over: Partial<PayContext> & { status?: string; periods?: number; payDate?: string } = {}): PayContext => {
  const payDate = over.payDate ?? "2026-03-13";
  return {
    deductions: [],
    ytdByCode: new Map(),
    ytdWages: { fica: 0n, futa: 0n },
    person: {
      withholdPercent: micro("15"),
      employerPercent: micro("9"),
      filingStatus: over.status ?? "Single",
      contractor: false,
    },
    taxes: {
      rows: chooseTaxRows(ROWS, payDate).rows,
      brackets: BRACKETS,
      payDate,
      periods: over.periods ?? 52,
      frequency: "Weekly",
    },
    ...over,
    payDate,
  };
};

const line = (p: ReturnType<typeof payFor>, kind: string, code: string) =>
  p.taxed.lines?.find((l) => l.kind === kind && l.code === code)?.amount;

describe("pay periods and paydays", () => {
  it.each([
    ["Monthly", "2026-01-31", ["2026-02-28", "2026-03-31"]],
    ["Monthly", "2026-01-30", ["2026-02-28", "2026-03-31"]],
    ["Monthly", "2026-01-15", ["2026-02-15", "2026-03-15"]],
    ["Semi-monthly", "2026-05-10", ["2026-05-15", "2026-05-31", "2026-06-15"]],
    ["Weekly", "2026-03-07", ["2026-03-14"]],
    ["Biweekly", "2026-12-26", ["2027-01-09"]],
  ])("%s after %s", (freq, from, want) => {
    const got: string[] = [];
    let end = from;
    for (const _ of want) got.push((end = stepEnd(freq, end, 1)));
    expect(got).toEqual(want);
  });

  it.each([
    ["Semi-monthly", "2026-03-31", "2026-05-20", { start: "2026-05-16", end: "2026-05-31" }],
    ["Monthly", "2026-02-28", "2026-03-15", { start: "2026-03-01", end: "2026-03-31" }],
    ["Weekly", "2026-03-07", "2026-03-01", { start: "2026-03-01", end: "2026-03-07" }],
    ["Weekly", "2026-03-07", "2025-01-01", { start: "2026-03-01", end: "2026-03-07" }],
  ])("the %s period around %s holding %s", (freq, anchor, date, want) =>
    expect(periodContaining(freq, anchor, date)).toEqual(want),
  );

  it("gives up on an anchor too far back and an anchor that isn't a date", () => {
    expect(periodContaining("Weekly", "1990-01-06", "2026-03-01")).toBeNull();
    expect(periodContaining("Weekly", "soon", "2026-03-01")).toBeNull();
  });

  it.each([
    ["2026-03-13", "1", "2026-03-13"],
    ["2026-03-13", "2", "2026-03-13"],
    ["2026-03-13", "3", "2026-03-16"],
    ["2026-03-07", "6", "2026-03-13"],
    ["2026-03-07", "abc", "2026-03-06"],
  ])("a period ending %s paid %s days later pays on %s", (end, lag, want) => expect(payday(end, lag)).toBe(want));
});

describe("hours and overtime", () => {
  const h = (date: string, hours: string) => ({ date, hours: micro(hours) });
  it.each([
    ["45 then 30, Sunday weeks", [h("2026-03-02", "45"), h("2026-03-09", "30")], 0, "70", "5", "0"],
    [
      "Monday weeks keep a Sunday with the Monday before",
      [h("2026-03-02", "40"), h("2026-03-08", "5")],
      1,
      "40",
      "5",
      "0",
    ],
    ["Sunday weeks start a new week on that Sunday", [h("2026-03-02", "40"), h("2026-03-08", "5")], 0, "45", "0", "0"],
    ["undated hours are regular", [h("", "50"), h("2026-03-02", "41.255")], 0, "90", "1.26", "50"],
  ])("%s", (_, entries, first, reg, ot, undated) => {
    const s = splitByWorkweek(entries, 40, first);
    expect([s.regular, s.overtime, s.undated]).toEqual([micro(reg), micro(ot), micro(undated)]);
  });

  it("pays overtime at time and a half, and products round on the exact decimal", () => {
    expect(overtimePay(micro("2.5"), 3200n)).toBe(12000n);
    expect(timesMicro(1010n, micro("16.15")), "16.15 h × 10.10").toBe(16312n);
    expect(accrualFor({ accrual: micro("0.04"), perHour: true }, micro("25")), "per hour worked").toBe(micro("1"));
    expect(accrualFor({ accrual: micro("6.67"), perHour: false }, 0n)).toBe(micro("6.67"));
  });

  it("prices time-off balances at the hourly rate and counts salaried ones apart", () => {
    const rows = [
      { person: "A", kind: "Accrued", hours: micro("40") },
      { person: "A", kind: "Taken", hours: micro("12") },
      { person: "B", kind: "Accrued", hours: micro("100") },
      { person: "", kind: "Accrued", hours: micro("5") },
    ];
    const people = [
      { key: "A", name: "Ann", accrual: 0n, cap: 0n, hourlyCents: 3200n },
      { key: "B", name: "Bo", accrual: 0n, cap: micro("80"), hourlyCents: 0n },
      { key: "C", name: "Cy", accrual: 0n, cap: 0n, hourlyCents: 1000n },
    ];
    const b = timeOffBalances(rows, people);
    expect(b.rows.map((r) => [r.key, r.balance, r.overCap, r.owed])).toEqual([
      ["B", micro("100"), micro("20"), 0n],
      ["A", micro("28"), 0n, 89600n],
    ]);
    expect([b.liability, b.unpriced]).toEqual([89600n, 1]);
  });
});

describe("taxes", () => {
  it("weekly 25.10 × 45 h, Single, on the 2026 tables", () => {
    const s = splitByWorkweek([{ date: "2026-03-02", hours: micro("45") }]);
    const gross = timesMicro(2510n, s.regular) + overtimePay(s.overtime, 2510n);
    const p = payFor(gross, ctx());
    expect(
      [
        gross,
        line(p, "Deduction", "Social Security"),
        line(p, "Deduction", "Medicare"),
        line(p, "Deduction", "Federal income tax"),
        p.net,
        line(p, "Employer tax", "FUTA"),
      ].map((x) => money(x ?? -1n)),
    ).toEqual(["1192.25", "73.92", "17.29", "128.87", "972.17", "7.15"]);
    expect(line(p, "Deduction", "Additional Medicare")).toBeUndefined();
    expect(p.taxed.employer).toBe(7392n + 1729n + 715n);
    expect(chooseTaxRows(ROWS, "2026-03-13").stamp).toBe("2026-01-01");
  });

  it("refuses a pay date the tables don't reach, naming the stale taxes", () => {
    const last = ROWS.map((r) => ({ ...r, effective: "2025-01-01" }));
    expect(chooseTaxRows([...last.slice(0, 1)], "2026-03-13").refusal).toBe(
      "The 2026 figures aren't in the tables yet (Social Security still carry 2025 rows). Refusing beats quietly computing last year's tax — add the 2026 rows to Payroll tax tables (the same figures, dated 2026-01-01, if nothing changed) and run it again.",
    );
    expect(chooseTaxRows([...last.slice(0, 1), ...ROWS.slice(1)], "2026-03-13").refusal).toContain(
      "(Social Security still carry 2025 rows)",
    );
    expect(chooseTaxRows(ROWS, "2025-12-31").refusal).toBe(
      "No tax table row covers 2025-12-31 — the tables are rows in Payroll tax tables, and typing the year's figures is the fix.",
    );
  });

  it("charges unemployment tax on its own base (imputed life raises income and FICA only)", () => {
    const life = ded({ code: "Group term life", imputed: true, flags: flags(true, true, false), amount: c("50.00") });
    const p = payFor(c("1000.00"), ctx({ deductions: [life] }));
    expect(
      [line(p, "Deduction", "Social Security"), line(p, "Deduction", "Medicare"), line(p, "Employer tax", "FUTA")].map(
        (x) => money(x!),
      ),
    ).toEqual(["65.10", "15.23", "6.00"]);
    expect(p.bases).toEqual({ fit: c("1050.00"), fica: c("1050.00"), futa: c("1000.00") });
    expect(p.net).toBe(c("1000.00") - p.taxed.withholding);
  });

  it("counts caps against year-to-date taxable wages, not gross", () => {
    const premium = ded({ code: "Health", flags: flags(true, true, true), amount: c("200.00") });
    const p = payFor(
      c("2000.00"),
      ctx({ deductions: [premium], ytdWages: { fica: c("180000.00"), futa: c("180000.00") } }),
    );
    expect(money(line(p, "Deduction", "Social Security")!)).toBe("111.60");
    expect(line(p, "Employer tax", "FUTA")).toBe(0n);
  });

  const ss: TaxRow = {
    tax: "Social Security",
    rate: micro("6.2"),
    cap: c("184500.00"),
    floor: 0n,
    paidBy: "Both",
    effective: "2026-01-01",
  };
  const addl: TaxRow = {
    tax: "Additional Medicare",
    rate: micro("0.9"),
    cap: 0n,
    floor: c("200000.00"),
    paidBy: "Employee",
    effective: "2026-01-01",
  };
  const base = (x: string) => ({ fit: c(x), fica: c(x), futa: c(x) });
  it.each([
    [
      "under the cap",
      ss,
      "184000.00",
      ["D:Social Security:31.00", "E:Social Security (employer):31.00"],
      "6.2% of the 500.00 left under the 184,500.00 base (184,000.00 already used) = 31.00 · table dated 2026-01-01",
    ],
    [
      "cap reached",
      ss,
      "184500.00",
      ["D:Social Security:0.00", "E:Social Security (employer):0.00"],
      "the 184,500.00 base was reached earlier this year (184,500.00 used) — nothing more until January",
    ],
    [
      "well under",
      ss,
      "0.00",
      ["D:Social Security:62.00", "E:Social Security (employer):62.00"],
      "6.2% of 1,000.00 — 0.00 of the 184,500.00 base used before this run = 62.00 · table dated 2026-01-01",
    ],
    [
      "crossing the floor",
      addl,
      "199500.00",
      ["D:Additional Medicare:4.50"],
      "0.9% of the 500.00 above the 200,000.00 year-to-date threshold = 4.50 · table dated 2026-01-01",
    ],
    ["below the floor", addl, "150000.00", [], ""],
  ])("a 1,000.00 period, %s", (_, row, ytd, want, note) => {
    const lines = tableTaxes(base("1000.00"), { fica: c(ytd), futa: c(ytd) }, [row]);
    expect(lines.map((l) => `${l.kind[0]}:${l.code}:${money(l.amount)}`)).toEqual(want);
    if (note) expect(lines[0]!.note).toBe(note);
  });

  it.each([
    [
      "Single",
      "1000.00",
      52,
      9792n,
      "Annualized 52,000.00 over 52 periods — 1,240.00 plus 12% of the excess over 19,900.00, brought back to the period = 97.92 · brackets dated 2026-01-01",
    ],
    [
      "Single",
      "100.00",
      52,
      0n,
      "Annualized 5,200.00 over 52 periods sits in the 0% band (up to 7,500.00) — nothing to withhold · brackets dated 2026-01-01",
    ],
    [
      "Single",
      "0.00",
      52,
      0n,
      "Annualized 0.00 over 52 periods sits under the first bracket (0.00) — nothing to withhold",
    ],
  ])("federal income tax, %s on %s", (status, gross, periods, want, note) => {
    const l = federalIncomeTax(c(gross), periods, status, BRACKETS, "2026-03-13")!;
    expect([l.amount, l.note]).toEqual([want, note]);
  });

  it("falls back to the flat percentage without brackets or a frequency, and a contractor pays none", () => {
    const adhoc = payFor(c("1000.00"), ctx({ periods: 0, taxes: { ...ctx().taxes, periods: 0, frequency: "" } }));
    const fit = adhoc.taxed.lines!.find((l) => l.code === "Federal income tax")!;
    expect([fit.amount, fit.note]).toEqual([
      15000n,
      "your flat 15% — the brackets need a pay frequency, and this run has ad-hoc dates",
    ]);
    expect(federalIncomeTax(c("1000.00"), 52, "Single", BRACKETS, "2027-01-08")).toBeNull();
    const flat = payFor(c("1000.00"), ctx({ person: { ...ctx().person, filingStatus: "" } }));
    expect([flat.taxed.withholding, flat.taxed.employer, flat.taxed.lines]).toEqual([15000n, 9000n, undefined]);
    const k = payFor(c("1000.00"), ctx({ person: { ...ctx().person, contractor: true } }));
    expect([k.taxed.withholding, k.taxed.employer, k.net]).toEqual([0n, 0n, c("1000.00")]);
  });
});

describe("deductions", () => {
  it("stops at the annual limit, skips what isn't live, and matches", () => {
    const ytd = new Map([["401k", c("450.00")]]);
    const ds = [
      ded({ code: "401k", percent: micro("10"), limit: c("500.00"), match: micro("50") }),
      ded({ code: "Old", amount: c("10.00"), until: "2026-01-31" }),
      ded({ code: "Paused", amount: c("10.00"), active: false }),
      ded({ code: "Later", amount: c("10.00"), from: "2026-04-01" }),
    ];
    expect(appliedDeductions(ds, c("1000.00"), "2026-03-13", ytd).map((a) => [a.code, a.amount, a.match])).toEqual([
      ["401k", c("50.00"), c("25.00")],
    ]);
  });

  it("lowers the bases by their flags and never below zero", () => {
    const k401 = { imputed: false, flags: flags(true, false, false), amount: c("100.00") };
    expect(taxableBases(c("1000.00"), [k401])).toEqual({ fit: c("900.00"), fica: c("1000.00"), futa: c("1000.00") });
    expect(taxableBases(c("50.00"), [k401]).fit).toBe(0n);
  });

  it("takes a plan's terms unless the row names its own amount, and refuses a missing plan", () => {
    const plan = {
      key: "PLAN-1",
      code: "Health",
      imputed: false,
      flags: flags(true, true, true),
      amount: c("80.00"),
      percent: 0n,
      limit: 0n,
      match: 0n,
      account: "2220",
      active: true,
    };
    const r = resolveDeduction(ded({ plan: "PLAN-1", code: "" }), [plan]);
    expect(r.ok && [r.deduction.code, r.deduction.amount]).toEqual(["Health", c("80.00")]);
    const own = resolveDeduction(ded({ plan: "PLAN-1", amount: c("60.00") }), [plan]);
    expect(own.ok && own.deduction.amount).toBe(c("60.00"));
    expect(resolveDeduction(ded({ plan: "PLAN-9" }), [plan])).toEqual({
      ok: false,
      why: "The plan this follows (PLAN-9) isn't in the workspace any more.",
    });
  });
});

describe("working back from a take-home", () => {
  const flat = () =>
    ctx({ person: { withholdPercent: micro("15"), employerPercent: micro("9"), filingStatus: "", contractor: false } });
  it("finds the gross of an exact take-home", () => {
    const r = grossForTakeHome(c("850.00"), flat(), money, "1,000,000");
    expect("gross" in r && [money(r.gross), r.exact, r.answer]).toEqual([
      "1000.00",
      true,
      "1000.00 gross takes home exactly 850.00.",
    ]);
  });

  it("explains a target nothing reaches, and one of nothing", () => {
    const heavy = ctx({ ...flat(), deductions: [ded({ percent: micro("90") })] });
    const r = grossForTakeHome(c("100000000.00"), heavy, money, "1,000,000");
    expect("why" in r && r.why).toMatch(/^Even 1,000,000 of gross only takes home /);
    expect(grossForTakeHome(0n, flat(), money, "1,000,000")).toEqual({ why: "Give a take-home figure above nothing." });
  });
});

describe("spreading", () => {
  it.each([
    [100n, [1n, 1n, 1n], [34n, 33n, 33n]],
    [-100n, [1n, 1n, 1n], [-34n, -33n, -33n]],
    [10n, [0n, -5n, 0n], [0n, 0n, 0n]],
    [7n, [], []],
    [101n, [1n, 2n], [34n, 67n]],
  ])("%s over the weights %#", (total, weights, want) => expect(spreadCents(total, weights)).toEqual(want));

  it("spreads earnings by department hours, hours without one going to the person's own", () => {
    const lines = spreadEarnings(
      [{ code: "Regular", hours: micro("10"), cents: 32000n }],
      [
        { department: "DEP-3", hours: micro("6") },
        { department: "", hours: micro("4") },
      ],
      "DEP-2",
    );
    expect(lines).toEqual([
      { code: "Regular", department: "DEP-3", hours: micro("6"), cents: 19200n },
      { code: "Regular", department: "DEP-2", hours: micro("4"), cents: 12800n },
    ]);
    expect(spreadEarnings([{ code: "Salary", hours: 0n, cents: 5n }], [], "DEP-1")).toEqual([
      { code: "Salary", department: "DEP-1", hours: 0n, cents: 5n },
    ]);
  });
});
