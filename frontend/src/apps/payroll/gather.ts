// Reading what a run needs from the workspace: people, the period's hours, deductions, tax tables and year-to-date.
import { micro, runCents } from "./decimal";
import { SHAPES } from "./declaration";
import type { BuildInput, Draft, EarlierSlip, RunFacts, Schedule, TimeEntry, YearToDate } from "./build";
import { yearToDate } from "./build";
import { readRunCommissions } from "./commissions";
import { summedYearToDate } from "./earlierSums";
import { type Person, hasPaySetUp, readBracket, readDeduction, readPerson, readPlan, readTaxRow } from "./read";
import type { BoundTable, Workspace } from "../frame/workspace";
import { type Row, WIDE } from "./tables";
import { bestEffort } from "../../api/bestEffort";

const safe = async <T>(p: Promise<T>, empty: T): Promise<T> => p.catch(() => empty);

export const runFacts = (r: Row): RunFacts => ({
  key: (r["run_no"] ?? "").trim(),
  start: (r["period_start"] ?? "").trim(),
  end: (r["period_end"] ?? "").trim(),
  payDate: (r["pay_date"] ?? "").trim(),
  state: (r["state"] ?? "").trim(),
  schedule: (r["schedule_no"] ?? "").trim(),
});

export const scheduleOf = (r: Row): Schedule => {
  const f = (r["frequency"] ?? "").trim();
  return {
    key: (r["schedule_no"] ?? "").trim(),
    name: (r["name"] ?? "").trim() || (r["schedule_no"] ?? "").trim(),
    frequency: ["Weekly", "Biweekly", "Semi-monthly", "Monthly"].includes(f) ? f : "Biweekly",
    firstDay: (r["workweek_start"] ?? "").trim() === "Monday" ? 1 : 0,
  };
};

export async function readRuns(w: Workspace): Promise<Row[]> {
  const t = w.byShape(SHAPES.run);
  return t ? safe(t.read(), []) : [];
}

/** The people a run reads: a key, active (or blank), and pay set up. */
export async function payablePeople(w: Workspace): Promise<Person[]> {
  const t = w.byShape(SHAPES.employee);
  if (!t) return [];
  return payableIn(await safe(t.read(), []));
}

/** The active people of Employees rows who have some pay set up. */
export const payableIn = (rows: readonly Row[]): Person[] =>
  rows
    .filter((r) => (r["emp_no"] ?? "").trim() && ["", "active"].includes((r["status"] ?? "").trim().toLowerCase()))
    .map(readPerson)
    .filter(hasPaySetUp);

const entryOf = (r: Row): TimeEntry => ({
  key: (r["entry_no"] ?? "").trim(),
  date: (r["worked_on"] ?? "").trim().slice(0, 10),
  who: (r["who"] ?? "").trim(),
  hours: micro(r["hours"]),
  code: r["pay_code"] ?? "",
  approved: r["approved"] ?? "",
  department: (r["department"] ?? "").trim(),
});

/** The period's entries, narrowed natively to its dates; undated ones count only when the table has no date column. */
export async function periodEntries(w: Workspace, from: string, to: string): Promise<TimeEntry[]> {
  const t = w.byShape(SHAPES.entry);
  if (!t) return [];
  const dated = t.info.columns.some((c) => c.name === t.col("worked_on"));
  const conds = dated
    ? [
        { column: "worked_on", op: "filled", value: "" },
        { column: "worked_on", op: "before", value: `${to}~` },
        { column: "worked_on", op: "after", value: prevText(from) },
      ]
    : [];
  const rows = await safe(t.read(conds, WIDE), []);
  return rows.map(entryOf).filter((e) => !dated || (e.date >= from && e.date <= to));
}

// Texts just below a date, so "after" keeps the date itself.
const prevText = (d: string) => `${d.slice(0, 9)}${String.fromCharCode(d.charCodeAt(9) - 1)}~`;

export interface EarlierRead {
  run: RunFacts;
  slipRows: Row[];
  lineRows: Row[];
}

/** Each run's own reads: its slips by run, its "Other deduction" lines by the run's slip prefix. */
export async function readEachRun(
  slipsT: BoundTable,
  linesT: BoundTable | null,
  runs: readonly RunFacts[],
): Promise<EarlierRead[]> {
  // Every run's reads at once: each run's rows are mapped while the next run's are being read.
  return Promise.all(
    runs.map(async (run) => {
      const [slipRows, lineRows] = await Promise.all([
        safe(slipsT.read([{ column: "run_no", op: "is", value: run.key }], WIDE), []),
        linesT
          ? safe(
              linesT.read(
                [
                  { column: "slip_no", op: "contains", value: `${run.key}-` },
                  { column: "kind", op: "is", value: "Other deduction" },
                ],
                WIDE,
              ),
              [],
            )
          : Promise.resolve([]),
      ]);
      return { run, slipRows, lineRows };
    }),
  );
}

// Printable ASCII keys and ASCII cells fold the same on the page as in the engine (trim, lower-case, ILIKE);
// a blank key or a unit separator would read differently as one list.
const plainKey = (s: string) => /^[\x20-\x7e]+$/.test(s);
const plainCell = (s: string) => /^[\x00-\x7f]*$/.test(s);

/**
 * The same rows as each run's own reads, from two reads in all: the runs' slips as one list, and every
 * "Other deduction" line, sorted to runs on the page. Null where the page can't sort them as the engine would.
 */
export async function readAllRuns(
  slipsT: BoundTable,
  linesT: BoundTable | null,
  runs: readonly RunFacts[],
): Promise<EarlierRead[] | null> {
  if (!runs.length) return [];
  if (!runs.every((r) => plainKey(r.key)) || !slipsT.has(slipsT.col("run_no"))) return null;
  if (linesT && !(linesT.has(linesT.col("slip_no")) && linesT.has(linesT.col("kind")))) return null;
  const [slips, lines] = await Promise.all([
    slipsT.read([{ column: "run_no", op: "one_of", value: runs.map((r) => r.key).join("\u001f") }], WIDE),
    linesT ? linesT.read([{ column: "kind", op: "is", value: "Other deduction" }], WIDE) : Promise.resolve([]),
  ]);
  if (!slips.every((s) => plainCell(s["run_no"] ?? "")) || !lines.every((l) => plainCell(l["slip_no"] ?? "")))
    return null;
  const byRun = new Map<string, Row[]>();
  for (const s of slips) {
    const k = (s["run_no"] ?? "").trim().toLowerCase();
    const had = byRun.get(k);
    if (had) had.push(s);
    else byRun.set(k, [s]);
  }
  const lineRows = sortedToRuns(lines, runs);
  return runs.map((run, i) => ({ run, slipRows: byRun.get(run.key.toLowerCase()) ?? [], lineRows: lineRows[i]! }));
}

/**
 * Each run's lines: those whose slip number holds the run's number and a dash anywhere, ignoring case (ASCII).
 * Found from each dash back, not by searching every line once per run. A line holding two runs' prefixes goes to both.
 */
function sortedToRuns(lines: readonly Row[], runs: readonly RunFacts[]): Row[][] {
  const out: Row[][] = runs.map(() => []);
  const byKey = new Map<string, number[]>();
  runs.forEach((r, i) => {
    const k = r.key.toLowerCase();
    byKey.set(k, [...(byKey.get(k) ?? []), i]);
  });
  const lengths = [...new Set(runs.map((r) => r.key.length))];
  const seen = new Int32Array(runs.length).fill(-1);
  lines.forEach((l, n) => {
    const low = (l["slip_no"] ?? "").toLowerCase();
    for (let p = low.indexOf("-"); p >= 0; p = low.indexOf("-", p + 1))
      for (const len of lengths) {
        if (len > p) continue;
        for (const i of byKey.get(low.slice(p - len, p)) ?? [])
          if (seen[i] !== n) {
            seen[i] = n;
            out[i]!.push(l);
          }
      }
  });
  return out;
}

/** The year's standing runs: paid this year and not voided. */
const standingIn = (runs: readonly Row[], year: string): RunFacts[] =>
  runs
    .filter(
      (r) =>
        (r["pay_date"] ?? "").trim().slice(0, 4) === year &&
        !(r["state"] ?? "").trim().toLowerCase().startsWith("void"),
    )
    .map(runFacts);

/** The year to date folded on the page from the runs' rows: the reads the engine's sums stand in for. */
export async function foldedYearToDate(
  slipsT: BoundTable,
  linesT: BoundTable | null,
  inYear: readonly RunFacts[],
  payDate: string,
): Promise<YearToDate> {
  // Each run's own reads scan the lines table once per run; they stay for what the two reads can't sort.
  // One read over every run failing falls back to a read per run.
  const read =
    (await bestEffort("reading the year's runs in one go", readAllRuns(slipsT, linesT, inYear))) ??
    (await readEachRun(slipsT, linesT, inYear));
  const slips: EarlierSlip[] = [];
  const others: { slip: string; code: string; amount: bigint }[] = [];
  for (const { run, slipRows, lineRows } of read) {
    for (const s of slipRows)
      slips.push({
        emp: (s["emp_no"] ?? "").trim(),
        key: (s["slip_no"] ?? "").trim(),
        gross: s["gross"] ?? "",
        ficaWages: s["fica_wages"] ?? "",
        futaWages: s["futa_wages"] ?? "",
        runPayDate: run.payDate,
        runState: run.state,
      });
    for (const l of lineRows)
      others.push({ slip: (l["slip_no"] ?? "").trim(), code: (l["code"] ?? "").trim(), amount: runCents(l["amount"]) });
  }
  return yearToDate(slips, others, payDate);
}

async function earlier(w: Workspace, runs: readonly Row[], payDate: string): Promise<YearToDate> {
  const slipsT = w.byShape(SHAPES.slip);
  if (!slipsT) return yearToDate([], [], payDate);
  const inYear = standingIn(runs, payDate.slice(0, 4));
  const linesT = w.byShape(SHAPES.line);
  // The engine sums the year in one read; where it can't read the cells as the page does, the page folds the rows.
  return (
    (await bestEffort("summing the year's runs", summedYearToDate(slipsT, linesT, inYear, payDate))) ??
    (await foldedYearToDate(slipsT, linesT, inYear, payDate))
  );
}

/** The deduction codes taken from a person on this year's runs that aren't voided. */
export async function codesTakenThisYear(w: Workspace, emp: string, year: string): Promise<Set<string>> {
  const slipsT = w.byShape(SHAPES.slip);
  const linesT = w.byShape(SHAPES.line);
  const codes = new Set<string>();
  if (!slipsT || !linesT || !emp) return codes;
  const runs = new Set(
    (await readRuns(w))
      .filter(
        (r) =>
          (r["pay_date"] ?? "").trim().slice(0, 4) === year &&
          !(r["state"] ?? "").trim().toLowerCase().startsWith("void"),
      )
      .map((r) => (r["run_no"] ?? "").trim()),
  );
  const slips = (await safe(slipsT.read([{ column: "emp_no", op: "is", value: emp }]), []))
    .filter((s) => (s["emp_no"] ?? "").trim() === emp && runs.has((s["run_no"] ?? "").trim()))
    .map((s) => (s["slip_no"] ?? "").trim());
  if (!slips.length) return codes;
  const mine = new Set(slips);
  for (const l of await safe(linesT.read([{ column: "slip_no", op: "one_of", value: slips.join("\u001f") }]), []))
    if (
      mine.has((l["slip_no"] ?? "").trim()) &&
      ["other deduction", "imputed income"].includes((l["kind"] ?? "").trim().toLowerCase())
    )
      codes.add((l["code"] ?? "").trim());
  return codes;
}

export async function gatherRun(w: Workspace, draft: Draft, today: string): Promise<BuildInput> {
  const runsRead = readRuns(w);
  const payDate = draft.payDate || today;
  const empT = w.byShape(SHAPES.employee);
  const dT = w.byShape(SHAPES.deduction);
  const pT = w.byShape(SHAPES.plan);
  const taxT = w.byShape(SHAPES.taxTable);
  const brT = w.byShape(SHAPES.bracket);
  // The reads are independent: asked together, each is mapped while the others are read. Those that don't need the
  // runs go out with the runs' read, not after its answer.
  const own = Promise.all([
    empT ? safe(empT.read(), []) : Promise.resolve([]),
    dT ? safe(dT.read(), []).then((rs) => rs.flatMap((r) => readDeduction(r) ?? [])) : Promise.resolve([]),
    pT ? safe(pT.read(), []).then((rs) => rs.flatMap((r) => readPlan(r) ?? [])) : Promise.resolve([]),
    taxT ? safe(taxT.read(), []).then((rs) => rs.map(readTaxRow)) : Promise.resolve(null),
    brT ? safe(brT.read(), []).then((rs) => rs.flatMap((r) => readBracket(r) ?? [])) : Promise.resolve([]),
    periodEntries(w, draft.from, draft.to),
  ]);
  own.catch(() => undefined); // awaited below
  const runs = await runsRead;
  const standing = new Set(
    runs
      .filter((r) => !(r["state"] ?? "").trim().toLowerCase().startsWith("void"))
      .map((r) => (r["run_no"] ?? "").trim()),
  );
  const [ytd, commissions] = await Promise.all([earlier(w, runs, payDate), readRunCommissions(w, standing, payDate)]);
  const [employees, deductions, plans, taxRows, brackets, entries] = await own;
  return {
    draft,
    runs: runs.map(runFacts),
    people: payableIn(employees),
    entries,
    deductions,
    plans,
    taxRows,
    brackets,
    ytd,
    today,
    commissions,
    names: new Map(employees.map((r) => [(r["emp_no"] ?? "").trim(), (r["full_name"] ?? "").trim()])),
  };
}
