// The example pay run "Set up with an example pay run" writes, dated from the set-up day.
import { centsText } from "../../money/cents";
import type { AppDecl, TableDecl } from "../frame/shapes";
import { type Micro, micro, microText, percentOf, timesMicro } from "./decimal";
import { PAYROLL_DECL, SHAPES } from "./declaration";
import { hoursByDepartment, spreadEarnings } from "./spread";

type Row = Record<string, string>;

const rowOf = (t: TableDecl, v: Row) => t.fields.map((f) => v[f.column] ?? "");

/** The example rows per shape for a set-up on `today`. */
export function exampleRows(today: string): Record<string, Row[]> {
  const [y, m, d] = today.split("-").map(Number) as [number, number, number];
  const p2 = (n: number) => String(n).padStart(2, "0");
  const day = (n: number) => `${y}-${p2(m)}-${p2(Math.max(1, Math.min(n, d)))}`;
  const first = `${y}-${p2(m)}-01`;
  const prevEnd = new Date(Date.UTC(y, m - 1, 0)).toISOString().slice(0, 10);
  const run = `RUN${today.replaceAll("-", "")}.0001`;
  const rate = 3200n;

  const entries = (
    [
      [2, "6", "DEP-0003", ""],
      [5, "4", "DEP-0002", ""],
      [9, "6", "DEP-0003", ""],
      [12, "8", "DEP-0003", "Holiday"],
    ] as const
  ).filter(([n]) => n <= d);
  const timeRows = entries.map(([n, h, dept, code], i) => ({
    entry_no: `TIME-${String(101 + i).padStart(4, "0")}`,
    worked_on: day(n),
    who: "EMP-0002",
    hours: h,
    department: dept,
    what: code ? "Public holiday" : "On the job",
    pay_code: code,
    approved: "Approved",
  }));

  const slips: Row[] = [{ slip_no: `${run}-001`, run_no: run, emp_no: "EMP-0001" }];
  const lines: Row[] = [];
  const addLines = (
    slip: string,
    earn: { code: string; department: string; hours: Micro; cents: bigint }[],
    withhold: string,
    employer: string,
    hourly: boolean,
  ) => {
    let n = 0;
    let gross = 0n;
    for (const e of earn) {
      gross += e.cents;
      lines.push({
        line_no: `${slip}-L${++n}`,
        slip_no: slip,
        kind: "Earning",
        code: e.code,
        ...(hourly && e.hours > 0n ? { hours: microText(e.hours), rate: centsText(rate) } : {}),
        amount: centsText(e.cents),
        department: e.department,
      });
    }
    const w = percentOf(gross, micro(withhold));
    const er = percentOf(gross, micro(employer));
    if (w > 0n)
      lines.push({
        line_no: `${slip}-L${++n}`,
        slip_no: slip,
        kind: "Deduction",
        code: "Withholding",
        amount: centsText(w),
      });
    if (er > 0n)
      lines.push({
        line_no: `${slip}-L${++n}`,
        slip_no: slip,
        kind: "Employer tax",
        code: "Employer taxes",
        amount: centsText(er),
      });
  };
  addLines(`${run}-001`, [{ code: "Salary", department: "DEP-0001", hours: 0n, cents: 260000n }], "18", "9", false);
  if (entries.length) {
    const slip = `${run}-002`;
    slips.push({ slip_no: slip, run_no: run, emp_no: "EMP-0002" });
    const worked = entries.filter((e) => !e[3]).map((e) => ({ department: e[2], hours: micro(e[1]) }));
    const holiday = entries.filter((e) => e[3]).map((e) => ({ department: e[2], hours: micro(e[1]) }));
    const bucket = (code: string, es: typeof worked) => {
      const hours = es.reduce((s, e) => s + e.hours, 0n);
      return spreadEarnings([{ code, hours, cents: timesMicro(rate, hours) }], hoursByDepartment(es), "DEP-0002");
    };
    addLines(slip, [...bucket("Regular", worked), ...bucket("Holiday", holiday)], "15", "9", true);
  }

  return {
    [SHAPES.employee]: [
      {
        emp_no: "EMP-0001",
        full_name: "Morgan Hale",
        email: "morgan@example.test",
        status: "Active",
        pay_basis: "Salary",
        pay_rate: "2600.00",
        withhold_percent: "18",
        employer_percent: "9",
        ot_exempt: "Yes",
        pay_method: "Check",
        pto_accrual: "6.67",
        pto_basis: "Per period",
        pto_cap: "80",
        worker_type: "Employee",
        department: "DEP-0001",
      },
      {
        emp_no: "EMP-0002",
        full_name: "Jesse Park",
        email: "jesse@example.test",
        status: "Active",
        pay_basis: "Hourly",
        pay_rate: "32.00",
        withhold_percent: "15",
        employer_percent: "9",
        ot_exempt: "No",
        pay_method: "Check",
        worker_type: "Employee",
        department: "DEP-0002",
      },
    ],
    [SHAPES.department]: [
      {
        dept_no: "DEP-0001",
        name: "Administration",
        kind: "Department",
        status: "Active",
        note: "The office, and whoever runs it.",
      },
      {
        dept_no: "DEP-0002",
        name: "Field services",
        kind: "Department",
        status: "Active",
        note: "Call-outs and routine visits.",
      },
      {
        dept_no: "DEP-0003",
        name: "Riverbend rewire",
        kind: "Job",
        status: "Active",
        note: "A fixed job, costed on its own.",
      },
    ],
    [SHAPES.entry]: timeRows,
    [SHAPES.schedule]: [
      {
        schedule_no: "SCH-0001",
        name: "Everyone — monthly",
        frequency: "Monthly",
        anchor: prevEnd,
        pay_lag: "0",
        workweek_start: "Sunday",
        active: "Yes",
      },
    ],
    [SHAPES.run]: [
      {
        run_no: run,
        period_start: first,
        period_end: today,
        pay_date: today,
        state: "Draft",
        schedule_no: "SCH-0001",
        frequency: "Monthly",
      },
    ],
    [SHAPES.slip]: slips,
    [SHAPES.line]: lines,
    [SHAPES.timeOff]: [
      {
        toff_no: "TOFF-0001",
        emp_no: "EMP-0001",
        on: first,
        kind: "Accrued",
        hours: "40",
        note: "Opening balance, from the old system",
      },
      { toff_no: "TOFF-0002", emp_no: "EMP-0001", on: day(8), kind: "Taken", hours: "12", note: "Long weekend" },
      { toff_no: "TOFF-0003", emp_no: "EMP-0001", on: day(15), kind: "Taken", hours: "2.67", note: "" },
    ],
  };
}

/** The declaration with the example rows of `today` in place. */
export function declWithExamples(today: string): AppDecl {
  const ex = exampleRows(today);
  return {
    ...PAYROLL_DECL,
    tables: PAYROLL_DECL.tables.map((t) =>
      t.shape && ex[t.shape] ? { ...t, examples: ex[t.shape]!.map((v) => rowOf(t, v)) } : t,
    ),
  };
}
