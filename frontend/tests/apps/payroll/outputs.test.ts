// The bank file to the byte, deposit splits and refusals, and the register and labor reports of a run.
import { describe, expect, it } from "vitest";
import {
  achFile,
  achMessage,
  depositRowsOf,
  routingOk,
  splitDeposits,
  type PaySlip,
} from "../../../src/apps/payroll/ach";
import { buildLabor, laborCsv, laborHtml } from "../../../src/apps/payroll/labor";
import {
  buildRegister,
  registerCsv,
  registerHtml,
  type RunLine,
  type RunSlip,
} from "../../../src/apps/payroll/register";
import { stubData, stubLayout } from "../../../src/apps/payroll/stub";
import { renderDocument } from "../../../src/apps/shared/render";

const SETTINGS = {
  companyName: "Acme Plumbing LLC",
  companyId: "1234567890",
  bankName: "First Bank",
  bankRouting: "021000021",
};
const WHEN = { date: "260315", time: "0930", effective: "260320" };
const dep = (emp: string, routing: string, account: string, type: string, fixed = "", active = "Yes") => ({
  emp_no: emp,
  routing,
  account,
  account_type: type,
  fixed_amount: fixed,
  active,
});
const slip = (key: string, name: string, net: bigint, method = "Direct deposit"): PaySlip => ({
  key,
  name,
  net,
  method,
});

describe("the bank file", () => {
  it("writes the known file to the byte", async () => {
    const rows = depositRowsOf([
      dep("EMP-0001", "011000015", "12-345 678", "Checking"),
      dep("EMP-0002", "011000015", "9876543", "Savings"),
    ]);
    const d = splitDeposits([slip("EMP-0001", "Dana Smith", 95000n), slip("EMP-0002", "Lee Ó Brien", 20000n)], rows);
    const file = achFile(SETTINGS, d.entries, WHEN);
    const lines = file.split("\r\n");
    expect(lines.slice(0, 6).map((l) => l.trimEnd())).toEqual([
      "101 02100002112345678902603150930A094101FIRST BANK             ACME PLUMBING LLC",
      "5220ACME PLUMBING LL                    1234567890PPDPAYROLL         260320   1021000020000001",
      "62201100001512-345678        0000095000EMP-0001       DANA SMITH              0021000020000001",
      "6320110000159876543          0000020000EMP-0002       LEE   BRIEN             0021000020000002",
      "822000000200022000020000000000000000001150001234567890                         021000020000001",
      "9000001000001000000020002200002000000000000000000115000",
    ]);
    expect(lines.slice(0, 10).every((l) => l.length === 94)).toBe(true);
    expect(lines.slice(6, 10)).toEqual(Array(4).fill("9".repeat(94)));
    const bytes = new TextEncoder().encode(file);
    expect(bytes.length).toBe(960);
    const hex = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
      .map((b) => b.toString(16).padStart(2, "0"))
      .join("");
    expect(hex).toBe("ab3f80ef254b2ba0b082b3d3077ad7cc8dba784eb82b61b3a25bdbd3bced8062");
  });

  it.each([
    ["021000021", true],
    ["011000015", true],
    ["021000022", false],
    ["02100002", false],
    ["02100002x", false],
  ])("routing %s passes the checksum: %s", (r, ok) => expect(routingOk(r)).toBe(ok));

  it.each([
    [
      "a fixed row and an open one",
      [dep("E", "011000015", "1", "Checking", "200.00"), dep("E", "011000015", "2", "Savings")],
      ["200.00", "750.00"],
      [],
    ],
    ["a fixed row alone", [dep("E", "011000015", "1", "Checking", "200.00")], ["200.00"], ["750.00"]],
    [
      "an inactive row left out",
      [dep("E", "011000015", "1", "Checking", "", "No"), dep("E", "011000015", "2", "Checking")],
      ["950.00"],
      [],
    ],
  ])("950.00 over %s", (_, rows, entries, checks) => {
    const d = splitDeposits([slip("E", "Ed", 95000n)], depositRowsOf(rows));
    expect(d.entries.map((e) => (Number(e.amount) / 100).toFixed(2))).toEqual(entries);
    expect(d.checks.map((c) => (Number(c.amount) / 100).toFixed(2))).toEqual(checks);
    expect(d.needed).toBe(95000n);
  });

  it.each([
    [
      "a routing number off by one",
      dep("E", "021000022", "1", "Checking"),
      "Ed's routing number fails the ABA checksum — nothing was written. Fix the row in Deposit accounts (masked on screen; open the record to see it) and run this again.",
    ],
    [
      "an account of eighteen digits",
      dep("E", "011000015", "123456789012345678", "Checking"),
      "Ed's account number doesn't fit the bank file — nothing was written.",
    ],
    [
      "an account with nothing a bank reads",
      dep("E", "011000015", "— ", "Checking"),
      "Ed's account number doesn't fit the bank file — nothing was written.",
    ],
  ])("refuses %s by name, writing nothing", (_, row, why) => {
    const d = splitDeposits([slip("E", "Ed", 95000n)], depositRowsOf([row]));
    expect([d.refusal, d.entries]).toEqual([why, []]);
  });

  it("pays check people and people without rows by check, and says what must be cleared", () => {
    const rows = depositRowsOf([dep("A", "011000015", "1", "Checking")]);
    const d = splitDeposits(
      [slip("A", "Ann", 97217n), slip("B", "Bo", 213200n, "Check"), slip("C", "Cy", 1000n), slip("D", "Di", 0n)],
      rows,
    );
    expect(achMessage(d, "/tmp/x-ach.txt", "2026-03-13")).toBe(
      "1 deposit (972.17) written to /tmp/x-ach.txt. You need 3,114.17 cleared by 2026-03-13 — 972.17 for the deposits, plus 2,142.00 in checks (Bo, Cy). Kelvra wrote the file; your bank transmits it — nothing was sent anywhere. Cy is marked Direct deposit but has no active Deposit accounts row — a check this time.",
    );
  });

  it("blanks every character outside printable ASCII, so no field shifts", () => {
    const rows = depositRowsOf([dep("EMP-1\u0007", "011000015", "1", "Checking")]);
    const d = splitDeposits([slip("EMP-1\u0007", "Zoë\tTab", 100n)], rows);
    const file = achFile({ ...SETTINGS, companyName: "Café\r\nCo" }, d.entries, WHEN);
    const lines = file.split("\r\n").slice(0, 10);
    expect(lines.every((l) => l.length === 94 && /^[\x20-\x7e]*$/.test(l))).toBe(true);
    expect(lines[2]!.slice(39, 76)).toBe("EMP-1          ZO  TAB               ");
    expect(lines[0]!.slice(63, 86)).toBe("CAF   CO               ");
  });

  it("counts blocks and filler: three entries make ten lines", () => {
    const rows = depositRowsOf(["A", "B", "C"].map((k) => dep(k, "011000015", "1", "Checking")));
    const d = splitDeposits(
      ["A", "B", "C"].map((k) => slip(k, k, 100n)),
      rows,
    );
    const lines = achFile(SETTINGS, d.entries, WHEN).split("\r\n");
    expect(lines.length).toBe(11);
    expect(lines[6]!.slice(7, 13)).toBe("000001");
    expect(lines.slice(7, 10)).toEqual(Array(3).fill("9".repeat(94)));
  });
});

const rs = (
  key: string,
  name: string,
  gross: number,
  reimbursed: number,
  withheld: number,
  employerTax: number,
  benefit = 0,
  hours = "",
): RunSlip => ({
  key,
  name,
  hours,
  gross: BigInt(gross),
  reimbursed: BigInt(reimbursed),
  withheld: BigInt(withheld),
  net: BigInt(gross + reimbursed - withheld),
  employerTax: BigInt(employerTax),
  benefit: BigInt(benefit),
});
const rl = (slip: string, kind: string, code: string, amount: number, department = "", hours = ""): RunLine => ({
  slip,
  kind,
  code,
  amount: BigInt(amount),
  department,
  hours,
});

// The example run: a salary and an hourly person over two departments and a job.
const SLIPS = [
  rs("R-001", "Morgan Hale", 260000, 0, 46800, 23400),
  rs("R-002", "Jesse Park", 76800, 0, 11520, 6912, 0, "24"),
];
const LINES = [
  rl("R-001", "Earning", "Salary", 260000, "DEP-0001"),
  rl("R-001", "Deduction", "Withholding", 46800),
  rl("R-001", "Employer tax", "Employer taxes", 23400),
  rl("R-002", "Earning", "Regular", 38400, "DEP-0003", "12"),
  rl("R-002", "Earning", "Regular", 12800, "DEP-0002", "4"),
  rl("R-002", "Earning", "Holiday", 25600, "DEP-0003", "8"),
  rl("R-002", "Deduction", "Withholding", 11520),
  rl("R-002", "Employer tax", "Employer taxes", 6912),
];
const DEPTS = [
  { key: "DEP-0001", name: "Administration", kind: "Department" },
  { key: "DEP-0002", name: "Field services", kind: "Department" },
  { key: "DEP-0003", name: "Riverbend rewire", kind: "Job" },
];

describe("the register", () => {
  it("heads a column per code, salary and regular first, and totals them", () => {
    const csv = registerCsv(buildRegister(SLIPS, LINES));
    expect(csv.startsWith("\uFEFF")).toBe(true);
    expect(csv.slice(1).split("\r\n")).toEqual([
      "Employee,Hours,Salary,Regular,Holiday,Gross,Withholding,Withheld,Net,Employer taxes,Employer total",
      "Morgan Hale,,2600.00,,,2600.00,468.00,468.00,2132.00,234.00,234.00",
      "Jesse Park,24,,512.00,256.00,768.00,115.20,115.20,652.80,69.12,69.12",
      "Total,,2600.00,512.00,256.00,3368.00,583.20,583.20,2784.80,303.12,303.12",
      "",
    ]);
  });

  it("adds the paid-back columns everywhere when a slip has a reimbursement, and flags a hand-edited slip", () => {
    const slips = [rs("R-001", "Ann", 100000, 2500, 0, 0), rs("R-002", "Bo, Jr", 50000, 0, 0, 0)];
    const lines = [
      rl("R-001", "Earning", "Regular", 100000),
      rl("R-001", "Reimbursement", "Mileage", 2500),
      rl("R-002", "Earning", "Overtime", 40000),
      rl("R-002", "Deduction", "401k", 0),
    ];
    const reg = buildRegister(slips, lines);
    const rows = registerCsv(reg).slice(1).split("\r\n");
    expect(rows[0]).toBe(
      "Employee,Hours,Regular,Overtime,Gross,Mileage (paid back),Paid back,401k,Withheld,Net,Employer total",
    );
    expect(rows[1]).toBe("Ann,,1000.00,,1000.00,25.00,25.00,,0.00,1025.00,0.00");
    expect(rows[2]).toBe(
      '"Bo, Jr — lines and totals disagree; check the slip",,,400.00,500.00,,0.00,0.00,0.00,500.00,0.00',
    );
    expect(rows[3]).toBe("Total,,1000.00,400.00,1500.00,25.00,25.00,0.00,0.00,1525.00,0.00");
    expect(registerHtml(reg, "RUN1", "Books", "2026-03-01 to 2026-03-07")).toContain(
      "the lines and the slip&#39;s totals disagree",
    );
  });
});

describe("the labor distribution", () => {
  it("cuts the example run by department and job, employer taxes following the pay", () => {
    const l = buildLabor(SLIPS, LINES, DEPTS);
    expect(l.rows.map((r) => [r.name, r.kind, r.hours, r.gross, r.employer, r.cost])).toEqual([
      ["Administration", "Department", 0n, 260000n, 23400n, 283400n],
      ["Field services", "Department", 4_000_000n, 12800n, 1152n, 13952n],
      ["Riverbend rewire", "Job", 20_000_000n, 64000n, 5760n, 69760n],
    ]);
    expect([l.cost, l.disagrees]).toEqual([367112n, false]);
    expect(laborCsv(l).slice(1).split("\r\n").at(-2)).toBe("Total,,24,3368.00,303.12,3671.12");
  });

  it("keeps unassigned pay on its own line and notes a slip whose lines were edited", () => {
    const slips = [rs("R-001", "Ann", 100000, 0, 0, 900)];
    const l = buildLabor(
      slips,
      [rl("R-001", "Earning", "Regular", 60000, "DEP-0001", "6"), rl("R-001", "Earning", "Bonus", 30000)],
      DEPTS,
    );
    expect(l.rows.map((r) => [r.name, r.gross, r.employer])).toEqual([
      ["Administration", 60000n, 600n],
      ["Unassigned", 30000n, 300n],
    ]);
    expect([l.unassigned, l.disagrees]).toEqual([30000n, true]);
    expect(laborCsv(l)).toContain(
      "\r\n\r\nThe earning lines and the payslips' own gross disagree — check the slips before relying on this.\r\n",
    );
    const html = laborHtml(l, "RUN1", "Books", "p");
    expect(html).toContain("of gross was charged to nothing");
    expect(html).toContain("somebody edited a line after the run");
  });
});

describe("the pay statement", () => {
  const run = {
    run_no: "RUN1",
    period_start: "2026-03-01",
    period_end: "2026-03-07",
    pay_date: "2026-03-13",
    tax_tables: "2026-01-01",
    __rid: "1",
  };
  const slip = {
    slip_no: "RUN1-001",
    gross: "1000.00",
    reimbursed: "0.00",
    total_pay: "",
    withholding: "150.00",
    deducted: "20.00",
    taken: "",
    employer_tax: "0.00",
    net: "830.00",
    __rid: "1",
  };
  const lines: Record<string, string>[] = [
    { kind: "Earning", code: "Regular", hours: "40", rate: "25.00", amount: "1000.00", __rid: "1" },
    { kind: "Other deduction", code: "Dues", amount: "20.00", __rid: "2" },
    { kind: "Deduction", code: "Withholding", amount: "150.00", __rid: "3" },
  ];
  it("leaves out the paid-back and employer tables when the slip has neither, and totals what was taken", () => {
    const data = stubData({ name: "Acme" }, run, slip, "Ann", lines);
    expect(data.record).toMatchObject({ withholding: "170.00", total_pay: "1000.00", employee: "Ann" });
    expect(data.related["deductions"]!.map((d) => d["code"])).toEqual(["Withholding", "Dues"]);
    const html = renderDocument(stubLayout(false, false), data);
    // Both days of the period reach the paper, not just the first.
    expect(html).toContain("March 1, 2026 to March 7, 2026");
    expect(html).toContain("Taken out of your pay");
    expect(html).not.toContain("Paid back to you");
    expect(html).not.toContain("Paid by your employer on top");
    expect(html).toContain("Computed under the tax tables dated 2026-01-01.");
    const withEmployer = stubData({ name: "Acme" }, run, { ...slip, employer_tax: "76.50" }, "Ann", [
      ...lines,
      { kind: "Employer tax", code: "Medicare (employer)", amount: "76.50" },
    ]);
    expect(renderDocument(stubLayout(false, true), withEmployer)).toContain("Paid by your employer on top");
  });
});
