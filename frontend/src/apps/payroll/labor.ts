// The labor distribution of one run: what each department and job cost, employer taxes spread after the pay.
import { centsGrouped as localMoney } from "../../money/forgiving";
import { csvCents, csvFile, csvText } from "../shared/statements";
import { reportDocument, reportHead } from "../shared/statements";
import { esc } from "../shared/render";
import { type Micro, micro, microText, roundHours } from "./decimal";
import type { RunLine, RunSlip } from "./register";
import { spreadByShares, sumByDepartment } from "./spread";

export interface Dept {
  key: string;
  name: string;
  kind: string;
}

export interface LaborRow {
  department: string;
  name: string;
  kind: string;
  hours: Micro;
  gross: bigint;
  employer: bigint;
  cost: bigint;
}

export interface Labor {
  rows: LaborRow[];
  hours: Micro;
  gross: bigint;
  employer: bigint;
  cost: bigint;
  unassigned: bigint;
  disagrees: boolean;
}

const KIND_ORDER = (r: LaborRow) => (!r.department ? 3 : r.kind === "Department" ? 0 : r.kind === "Job" ? 1 : 2);

export function buildLabor(slips: readonly RunSlip[], lines: readonly RunLine[], depts: readonly Dept[]): Labor {
  const earn = new Map<string, RunLine[]>();
  for (const l of lines) if (l.kind === "Earning") earn.set(l.slip, [...(earn.get(l.slip) ?? []), l]);
  const acc = new Map<string, { hours: Micro; gross: bigint; employer: bigint }>();
  const at = (d: string) => acc.get(d) ?? (acc.set(d, { hours: 0n, gross: 0n, employer: 0n }), acc.get(d)!);
  let runGross = 0n;
  let spreadTotal = 0n;
  for (const s of slips) {
    runGross += s.gross;
    const mine = earn.get(s.key) ?? [];
    if (!mine.length) continue;
    const shares = sumByDepartment(mine.map((l) => ({ department: l.department.trim(), cents: l.amount })));
    for (const sh of shares) at(sh.department).gross += sh.cents;
    spreadTotal += mine.reduce((a, l) => a + l.amount, 0n);
    for (const l of mine) at(l.department.trim()).hours += micro(l.hours);
    for (const sh of spreadByShares(s.employerTax, shares)) at(sh.department).employer += sh.cents;
  }
  const rows: LaborRow[] = [];
  for (const [department, a] of acc) {
    if (a.gross === 0n && a.hours === 0n && a.employer === 0n) continue;
    const d = depts.find((x) => x.key === department);
    rows.push({
      department,
      name: department ? (d?.name ?? department) : "Unassigned",
      kind: department ? (d?.kind ?? "") : "",
      hours: roundHours(a.hours),
      gross: a.gross,
      employer: a.employer,
      cost: a.gross + a.employer,
    });
  }
  rows.sort((x, y) => KIND_ORDER(x) - KIND_ORDER(y) || (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
  const total = (f: (r: LaborRow) => bigint) => rows.reduce((s, r) => s + f(r), 0n);
  return {
    rows,
    hours: roundHours(total((r) => r.hours)),
    gross: total((r) => r.gross),
    employer: total((r) => r.employer),
    cost: total((r) => r.cost),
    unassigned: rows.find((r) => !r.department)?.gross ?? 0n,
    disagrees: spreadTotal !== runGross,
  };
}

const hoursCell = (h: Micro) => (h === 0n ? "" : microText(h));

export function laborCsv(l: Labor): string {
  const lines = [["Department or job", "What it is", "Hours", "Gross", "Employer taxes", "Total cost"].join(",")];
  for (const r of l.rows)
    lines.push(
      [
        csvText(r.name),
        csvText(r.kind),
        hoursCell(r.hours),
        csvCents(r.gross),
        csvCents(r.employer),
        csvCents(r.cost),
      ].join(","),
    );
  lines.push(["Total", "", hoursCell(l.hours), csvCents(l.gross), csvCents(l.employer), csvCents(l.cost)].join(","));
  if (l.disagrees)
    lines.push(
      "",
      csvText("The earning lines and the payslips' own gross disagree — check the slips before relying on this."),
    );
  return csvFile(lines);
}

export function laborHtml(l: Labor, run: string, books: string, period: string, now = new Date()): string {
  const title = `Labor distribution — ${run}`;
  const num = (v: string) => `<td class="num">${esc(v)}</td>`;
  const row = (cells: string[], h: Micro, g: bigint, e: bigint, c: bigint, cls = "") =>
    `<tr${cls ? ` class="${cls}"` : ""}>${cells.map((x) => `<td>${esc(x)}</td>`).join("")}${num(hoursCell(h))}${num(localMoney(g))}${num(localMoney(e))}${num(localMoney(c))}</tr>`;
  const body = [
    `<tr>${["Department or job", "What it is", "Hours", "Gross", "Employer taxes", "Total cost"].map((c) => `<th>${c}</th>`).join("")}</tr>`,
    ...l.rows.map((r) => row([r.name, r.kind], r.hours, r.gross, r.employer, r.cost)),
    row(["Total", ""], l.hours, l.gross, l.employer, l.cost, "total"),
  ];
  const notes = [
    "Employer taxes have no department of their own — each person's are spread across wherever that person's pay went, in proportion to it.",
  ];
  if (l.unassigned !== 0n)
    notes.push(
      `${localMoney(l.unassigned)} of gross was charged to nothing. It is its own line above rather than shared out, because spreading it would make every other line wrong.`,
    );
  if (l.disagrees)
    notes.push(
      "The earning lines and the payslips' own gross totals disagree — somebody edited a line after the run. Check the slips before relying on these figures.",
    );
  return reportDocument(
    title,
    reportHead(title, books, period, [], now),
    `<table><tbody>${body.join("")}</tbody></table>${notes.map((n) => `<p>${esc(n)}</p>`).join("")}`,
  );
}
