// The payroll register of one run: a column per line code, a row per payslip, totals, as CSV and as a page.
import { centsGrouped as localMoney } from "../../money/forgiving";
import { csvCents, csvFile, csvText } from "../shared/statements";
import { reportDocument, reportHead } from "../shared/statements";
import { esc } from "../shared/render";

export interface RunLine {
  slip: string;
  kind: string;
  code: string;
  amount: bigint;
  hours: string;
  department: string;
}

export interface RunSlip {
  key: string;
  name: string;
  hours: string;
  gross: bigint;
  reimbursed: bigint;
  withheld: bigint;
  net: bigint;
  employerTax: bigint;
  benefit: bigint;
}

const FIRST = ["Salary", "Regular", "Overtime"];

export function codeOrder(codes: Iterable<string>): string[] {
  const all = [...new Set(codes)];
  const head = FIRST.filter((c) => all.includes(c));
  const rest = all.filter((c) => !FIRST.includes(c)).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [...head, ...rest];
}

const GROUPS = {
  earning: ["Earning"],
  reimbursement: ["Reimbursement"],
  deduction: ["Deduction", "Other deduction"],
  employer: ["Employer tax", "Employer contribution"],
} as const;
type Group = keyof typeof GROUPS;
const groupOf = (kind: string): Group | null =>
  (Object.keys(GROUPS) as Group[]).find((g) => (GROUPS[g] as readonly string[]).includes(kind)) ?? null;

export interface RegisterRow {
  slip: RunSlip;
  amounts: Record<Group, Map<string, bigint>>;
  employer: bigint;
  disagrees: boolean;
}

export interface Register {
  codes: Record<Group, string[]>;
  rows: RegisterRow[];
  columns: string[];
}

export function buildRegister(slips: readonly RunSlip[], lines: readonly RunLine[]): Register {
  const codes: Record<Group, string[]> = { earning: [], reimbursement: [], deduction: [], employer: [] };
  const bySlip = new Map<string, RunLine[]>();
  for (const l of lines) {
    const g = groupOf(l.kind);
    if (!g) continue;
    codes[g].push(l.code);
    const mine = bySlip.get(l.slip);
    if (mine) mine.push(l);
    else bySlip.set(l.slip, [l]);
  }
  for (const g of Object.keys(codes) as Group[]) codes[g] = codeOrder(codes[g]);
  const rows = slips.map((s) => {
    const amounts: Record<Group, Map<string, bigint>> = {
      earning: new Map(),
      reimbursement: new Map(),
      deduction: new Map(),
      employer: new Map(),
    };
    for (const l of bySlip.get(s.key) ?? []) {
      const m = amounts[groupOf(l.kind)!];
      m.set(l.code, (m.get(l.code) ?? 0n) + l.amount);
    }
    const total = (g: Group) => [...amounts[g].values()].reduce((a, b) => a + b, 0n);
    const employer = s.employerTax + s.benefit;
    const disagrees =
      total("earning") !== s.gross ||
      total("reimbursement") !== s.reimbursed ||
      total("deduction") !== s.withheld ||
      total("employer") !== employer;
    return { slip: s, amounts, employer, disagrees };
  });
  const employerHead = (c: string) => (/employer|futa/i.test(c) ? c : `${c} (employer)`);
  const columns = [
    "Employee",
    "Hours",
    ...codes.earning,
    "Gross",
    ...codes.reimbursement.map((c) => `${c} (paid back)`),
    ...(codes.reimbursement.length ? ["Paid back"] : []),
    ...codes.deduction,
    "Withheld",
    "Net",
    ...codes.employer.map(employerHead),
    "Employer total",
  ];
  return { codes, rows, columns };
}

/** The figures of a row after its two text cells, in column order; null where the slip has no line of that code. */
function figures(r: Register, row: RegisterRow): (bigint | null)[] {
  const of = (g: Group) => r.codes[g].map((c) => row.amounts[g].get(c) ?? null);
  return [
    ...of("earning"),
    row.slip.gross,
    ...of("reimbursement"),
    ...(r.codes.reimbursement.length ? [row.slip.reimbursed] : []),
    ...of("deduction"),
    row.slip.withheld,
    row.slip.net,
    ...of("employer"),
    row.employer,
  ];
}

function totals(r: Register): bigint[] {
  const out: bigint[] = r.columns.slice(2).map(() => 0n);
  for (const row of r.rows) figures(r, row).forEach((v, i) => (out[i]! += v ?? 0n));
  return out;
}

export function registerCsv(r: Register): string {
  const lines = [r.columns.map(csvText).join(",")];
  for (const row of r.rows) {
    const name = row.disagrees ? `${row.slip.name} — lines and totals disagree; check the slip` : row.slip.name;
    lines.push(
      [csvText(name), csvText(row.slip.hours), ...figures(r, row).map((v) => (v === null ? "" : csvCents(v)))].join(
        ",",
      ),
    );
  }
  lines.push(["Total", "", ...totals(r).map(csvCents)].join(","));
  return csvFile(lines);
}

export function registerHtml(r: Register, run: string, books: string, period: string, now = new Date()): string {
  const title = `Payroll register — ${run}`;
  const cell = (v: bigint | null) => `<td class="num">${v === null ? "" : esc(localMoney(v))}</td>`;
  const body: string[] = [`<tr>${r.columns.map((c) => `<th>${esc(c)}</th>`).join("")}</tr>`];
  for (const row of r.rows) {
    body.push(
      `<tr><td>${esc(row.slip.name)}</td><td class="num">${esc(row.slip.hours)}</td>${figures(r, row).map(cell).join("")}</tr>`,
    );
    if (row.disagrees)
      body.push(
        `<tr class="note"><td colspan="${r.columns.length}">${esc(`${row.slip.name}: the lines and the slip's totals disagree — check the slip before handing this over.`)}</td></tr>`,
      );
  }
  body.push(`<tr class="total"><td>Total</td><td></td>${totals(r).map(cell).join("")}</tr>`);
  return reportDocument(
    title,
    reportHead(title, books, period, [], now),
    `<table><tbody>${body.join("")}</tbody></table>`,
  );
}
