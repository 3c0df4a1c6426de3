// Adjusting a draft payslip: its figures before and after a change of earnings, and the lines saving it writes.
import { centsGrouped, centsText } from "../../money/cents";
import { type Micro, micro, microText, roundHours, runCents, sum } from "./decimal";
import { taxableBases } from "./pay";
import { type Bases, type TaxContext, type TaxLine, type TaxPerson, type YtdWages, taxesFor } from "./taxes";

export interface SlipLine {
  rid: number;
  key: string;
  kind: string;
  code: string;
  amount: bigint;
  hours: Micro;
  note: string;
}

export interface NewLine {
  kind: "Earning" | "Reimbursement";
  code: string;
  amount: string;
  department: string;
  note: string;
}

export interface Figures {
  gross: bigint;
  reimbursed: bigint;
  withholding: bigint;
  employer: bigint;
  deducted: bigint;
  net: bigint;
  bases: Bases;
  lines?: TaxLine[];
  hours: Micro;
}

const has = (note: string, word: string) => note.toLowerCase().includes(word);

/** The flags a written line's note records. */
function flagsFromNote(kind: string, note: string) {
  if (kind === "Imputed income")
    return { fit: has(note, "income tax"), fica: has(note, "social security"), futa: has(note, "unemployment") };
  return {
    fit: has(note, "before income tax"),
    fica: has(note, "before fica"),
    futa: has(note, "before unemployment"),
  };
}

export function slipFigures(
  lines: readonly Pick<SlipLine, "kind" | "amount" | "note" | "hours">[],
  person: TaxPerson,
  ytd: YtdWages,
  ctx: TaxContext,
): Figures {
  const of = (k: string) => lines.filter((l) => l.kind === k);
  const gross = sum(of("Earning").map((l) => l.amount));
  const reimbursed = sum(of("Reimbursement").map((l) => l.amount));
  const others = of("Other deduction");
  const deducted = sum(others.map((l) => l.amount));
  // Imputed income is taxable too: leaving it out would under-withhold after every adjustment.
  const adjustments = [...others, ...of("Imputed income")].map((l) => ({
    imputed: l.kind === "Imputed income",
    flags: flagsFromNote(l.kind, l.note),
    amount: l.amount,
  }));
  const bases = taxableBases(gross, adjustments);
  const taxed =
    gross <= 0n ? { withholding: 0n, employer: 0n, lines: [] as TaxLine[] } : taxesFor(bases, ytd, person, ctx);
  return {
    gross,
    reimbursed,
    withholding: taxed.withholding,
    employer: taxed.employer,
    deducted,
    net: gross + reimbursed - taxed.withholding - deducted,
    bases,
    ...(taxed.lines ? { lines: taxed.lines } : {}),
    hours: roundHours(sum(of("Earning").map((l) => l.hours))),
  };
}

/** Why a line can't be added, or "". */
export function newLineRefusal(l: NewLine): string {
  if (!l.code.trim())
    return l.kind === "Reimbursement"
      ? "Say what it's for — it prints on their statement and lands in your books."
      : "Give it a name — the W-2 and the register sort by this word.";
  const t = l.amount.replace(/[$,\s]/g, "");
  if (!t) return "How much?";
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t)) return "That isn't an amount.";
  const c = runCents(t);
  if (c === 0n) return "Zero wouldn't change anything.";
  if (c < 0n && l.kind === "Reimbursement")
    return "A reimbursement can't be negative. Taking money back is a deduction, and it has to be named as one.";
  return "";
}

export interface AdjustPlan {
  after: Figures;
  append: Record<string, string>[];
  remove: number[];
  slipCells: Record<string, string>;
}

/** The lines after the change, and the writes: new and tax lines first, then the removals, then the slip's figures. */
export function adjustPlan(
  slip: string,
  lines: readonly SlipLine[],
  off: ReadonlySet<number>,
  added: readonly NewLine[],
  person: TaxPerson,
  ytd: YtdWages,
  ctx: TaxContext,
): AdjustPlan {
  const isTax = (l: SlipLine) => l.kind === "Deduction" || l.kind === "Employer tax";
  const kept = lines.filter((l) => !off.has(l.rid) && !isTax(l));
  const adds = added.map((a) => ({
    kind: a.kind,
    code: a.code.trim(),
    amount: runCents(a.amount.replace(/[$,\s]/g, "")),
    hours: 0n,
    note: a.note.trim(),
    department: a.department,
  }));
  const after = slipFigures([...kept, ...adds], person, ytd, ctx);
  const numberOf = (prefix: string) =>
    Math.max(0, ...lines.map((l) => (l.key.startsWith(prefix) ? Number(l.key.slice(prefix.length)) || 0 : 0)));
  let a = numberOf(`${slip}-A`);
  let t = numberOf(`${slip}-T`);
  const append: Record<string, string>[] = adds.map((x) => ({
    line_no: `${slip}-A${++a}`,
    slip_no: slip,
    kind: x.kind,
    code: x.code,
    amount: centsText(x.amount),
    note: x.note,
    department: x.department,
  }));
  const tax = (kind: string, code: string, amount: bigint, note = "") =>
    append.push({ line_no: `${slip}-T${++t}`, slip_no: slip, kind, code, amount: centsText(amount), note });
  if (after.lines) for (const l of after.lines) tax(l.kind, l.code, l.amount, l.note);
  else {
    if (after.withholding > 0n) tax("Deduction", "Withholding", after.withholding);
    if (after.employer > 0n) tax("Employer tax", "Employer taxes", after.employer);
  }
  const remove = lines.filter((l) => isTax(l) || off.has(l.rid)).map((l) => l.rid);
  const slipCells = {
    gross: centsText(after.gross),
    reimbursed: centsText(after.reimbursed),
    total_pay: centsText(after.gross + after.reimbursed),
    withholding: centsText(after.withholding),
    employer_tax: centsText(after.employer),
    net: centsText(after.net),
    hours:
      roundHours(sum(kept.filter((l) => l.kind === "Earning").map((l) => l.hours))) === 0n
        ? ""
        : microText(roundHours(sum(kept.filter((l) => l.kind === "Earning").map((l) => l.hours)))),
    fit_wages: centsText(after.bases.fit),
    fica_wages: centsText(after.bases.fica),
    futa_wages: centsText(after.bases.futa),
  };
  return { after, append, remove, slipCells };
}

export const adjustMessage = (name: string, before: bigint, after: bigint): string =>
  `${name}: net ${after >= before ? "up" : "down"} ${centsGrouped(after >= before ? after - before : before - after)} to ${centsGrouped(after)}. The tax was recomputed on the new gross.`;

export function readSlipLine(v: Record<string, string>, rid: number): SlipLine {
  return {
    rid,
    key: (v["line_no"] ?? "").trim(),
    kind: (v["kind"] ?? "").trim(),
    code: (v["code"] ?? "").trim(),
    amount: runCents(v["amount"]),
    hours: micro(v["hours"]),
    note: v["note"] ?? "",
  };
}
