// Writing a run's files: the bank file after its refusals, and the register and labor distribution as CSV or PDF.
import { api } from "../../api";
import { SHELL, shellCall } from "../../api/bridge";
import { achFile, achMessage, depositRowsOf, routingOk, splitDeposits } from "./ach";
import { runCents } from "./decimal";
import { SHAPES } from "./declaration";
import { payableIn } from "./gather";
import { buildLabor, laborCsv, laborHtml } from "./labor";
import { buildRegister, registerCsv, registerHtml, type RunLine, type RunSlip } from "./register";
import type { Workspace } from "../frame/workspace";
import { type Row, WIDE } from "./tables";

const p2 = (n: number) => String(n).padStart(2, "0");

async function savePath(defaultPath: string, filter: { name: string; extensions: string[] }): Promise<string | null> {
  const v: unknown = await shellCall(SHELL.save, { title: "Save", defaultPath, filters: [filter] });
  return typeof v === "string" && v ? v : null;
}

export async function runSlips(w: Workspace, run: string): Promise<Row[]> {
  const t = w.byShape(SHAPES.slip);
  return t
    ? t
        .read([{ column: "run_no", op: "is", value: run }], WIDE)
        .then((rs) => rs.filter((r) => (r["run_no"] ?? "").trim() === run))
    : [];
}

/** The run's lines: narrowed natively by the run's prefix, then kept exactly by slip. */
export async function runLines(w: Workspace, run: string, slips: readonly Row[]): Promise<Row[]> {
  return linesOfSlips(await linesNear(w, run), slips);
}

/** Lines whose slip key holds the run's prefix: a wider read, kept exactly by `linesOfSlips`. */
const linesNear = (w: Workspace, run: string): Promise<Row[]> => {
  const t = w.byShape(SHAPES.line);
  return t ? t.read([{ column: "slip_no", op: "contains", value: `${run}-` }], WIDE) : Promise.resolve([]);
};

const linesOfSlips = (lines: readonly Row[], slips: readonly Row[]): Row[] => {
  const keys = new Set(slips.map((s) => (s["slip_no"] ?? "").trim()));
  return lines.filter((l) => keys.has((l["slip_no"] ?? "").trim()));
};

async function employees(w: Workspace): Promise<Row[]> {
  const t = w.byShape(SHAPES.employee);
  return t ? t.read().catch(() => []) : [];
}

const namesIn = (rows: readonly Row[]): Map<string, string> =>
  new Map(rows.map((r) => [(r["emp_no"] ?? "").trim(), (r["full_name"] ?? "").trim() || (r["emp_no"] ?? "").trim()]));

/** Each employee's name by their number; a person without a name goes by the number. */
export async function employeeNames(w: Workspace): Promise<Map<string, string>> {
  return namesIn(await employees(w));
}

export async function bankFile(w: Workspace, run: Row, now = new Date()): Promise<string> {
  if ((run["state"] ?? "").trim() === "Voided")
    throw "This run is voided — it's off the year-to-date bases and out of the books. Build the corrected run instead.";
  const key = (run["run_no"] ?? "").trim();
  const achT = w.byShape(SHAPES.ach);
  const settingsRead = achT ? achT.read() : Promise.resolve([]);
  // One read of Employees serves both the pay methods and the names. The three reads go out right after the settings'
  // read, not after its answer; what they find is looked at only once the settings pass, so a refusal reads as before.
  const depT = w.byShape(SHAPES.deposit);
  const reads = Promise.all([employees(w), depT ? depT.read() : Promise.resolve([]), runSlips(w, key)]);
  reads.catch(() => undefined); // awaited below, unless the settings refuse first
  const first = (await settingsRead)[0];
  if (!first)
    throw "ACH settings is empty — the company name, company ID and your bank's routing number come from the bank's ACH paperwork. Fill the one row and this button works.";
  const settings = {
    companyName: (first["company_name"] ?? "").trim(),
    companyId: (first["company_id"] ?? "").trim(),
    bankName: (first["bank_name"] ?? "").trim(),
    bankRouting: (first["bank_routing"] ?? "").trim(),
  };
  if (!routingOk(settings.bankRouting))
    throw "The bank routing number in ACH settings fails the ABA checksum — money must not ride a typo. Check it against the bank's own page.";
  const [emps, depRows, slipRows] = await reads;
  const people = new Map(payableIn(emps).map((p) => [p.key, p]));
  const who = namesIn(emps);
  const deposits = depositRowsOf(depRows);
  const slips = slipRows.map((s) => {
    const emp = (s["emp_no"] ?? "").trim();
    return {
      key: emp,
      name: who.get(emp) || emp,
      net: runCents(s["net"]),
      method: people.get(emp)?.payMethod ?? "Check",
    };
  });
  const d = splitDeposits(slips, deposits);
  if (d.refusal) throw d.refusal;
  if (!d.entries.length)
    throw "Nobody in this run is set up for direct deposit — mark people 'Direct deposit' on Employees and give each a Deposit accounts row.";
  const payDate = (run["pay_date"] ?? "").trim();
  const six = (y: number, m: number, day: number) => `${String(y).slice(2)}${p2(m)}${p2(day)}`;
  const text = achFile(settings, d.entries, {
    date: six(now.getFullYear(), now.getMonth() + 1, now.getDate()),
    time: `${p2(now.getHours())}${p2(now.getMinutes())}`,
    effective: payDate.replaceAll("-", "").slice(2, 8),
  });
  const path = await savePath(`${key}-ach.txt`, { name: "ACH file", extensions: ["txt", "ach"] });
  if (!path) return "";
  await api.writeTextFile(path, text);
  return achMessage(d, path, payDate);
}

async function runFigures(w: Workspace, run: string) {
  // Asked together; the lines are kept to the run's slips once both are in.
  const [slipRows, near, emps] = await Promise.all([runSlips(w, run), linesNear(w, run), employees(w)]);
  const lineRows = linesOfSlips(near, slipRows);
  const who = namesIn(emps);
  const slips: RunSlip[] = slipRows.map((s) => {
    const emp = (s["emp_no"] ?? "").trim();
    return {
      key: (s["slip_no"] ?? "").trim(),
      name: who.get(emp) || emp,
      hours: (s["hours"] ?? "").trim(),
      gross: runCents(s["gross"]),
      reimbursed: runCents(s["reimbursed"]),
      withheld: (s["taken"] ?? "").trim() ? runCents(s["taken"]) : runCents(s["withholding"]),
      net: runCents(s["net"]),
      employerTax: runCents(s["employer_tax"]),
      benefit: runCents(s["employer_benefit"]),
    };
  });
  const lines: RunLine[] = lineRows.map((l) => ({
    slip: (l["slip_no"] ?? "").trim(),
    kind: (l["kind"] ?? "").trim(),
    code: (l["code"] ?? "").trim(),
    amount: runCents((l["amount"] ?? "").replace("$", "")),
    hours: (l["hours"] ?? "").trim(),
    department: (l["department"] ?? "").trim(),
  }));
  return { slips, lines };
}

export type Report = "register" | "labor";
const NO_LINES = "The Payslip lines table isn't in this workspace — run setup again to add it.";

export async function saveReport(
  w: Workspace,
  run: Row,
  which: Report,
  as: "csv" | "pdf",
  books: string,
): Promise<string> {
  if (!w.byShape(SHAPES.line)) throw NO_LINES;
  const key = (run["run_no"] ?? "").trim();
  const period = `${(run["period_start"] ?? "").trim()} to ${(run["period_end"] ?? "").trim()}`;
  const { slips, lines } = await runFigures(w, key);
  const what = which === "register" ? "Register" : "Labor distribution";
  if (which === "register") {
    const r = buildRegister(slips, lines);
    if (as === "pdf")
      return `${what} saved: ${String(await api.makePdf(`${key}-register`, registerHtml(r, key, books, period)))}`;
    const path = await savePath(`${key}-register.csv`, { name: "CSV", extensions: ["csv"] });
    if (!path) return "";
    await api.writeTextFile(path, registerCsv(r));
    return `${what} saved: ${path} — ${r.rows.length.toLocaleString()} row${r.rows.length === 1 ? "" : "s"}.`;
  }
  const dT = w.byShape(SHAPES.department);
  const depts = (dT ? await dT.read().catch(() => []) : []).map((d) => ({
    key: (d["dept_no"] ?? "").trim(),
    name: (d["name"] ?? "").trim() || (d["dept_no"] ?? "").trim(),
    kind: (d["kind"] ?? "").trim(),
  }));
  const l = buildLabor(slips, lines, depts);
  if (as === "pdf")
    return `${what} saved: ${String(await api.makePdf(`${key}-labor`, laborHtml(l, key, books, period)))}`;
  const path = await savePath(`${key}-labor.csv`, { name: "CSV", extensions: ["csv"] });
  if (!path) return "";
  await api.writeTextFile(path, laborCsv(l));
  return `${what} saved: ${path} — ${l.rows.length.toLocaleString()} row${l.rows.length === 1 ? "" : "s"}.`;
}
