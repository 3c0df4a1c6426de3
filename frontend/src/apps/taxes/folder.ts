// The year-end folder: the mapped and plain profit and loss, balance sheet, general ledger, sales tax and payroll, and a read-me.
import { api } from "../../api";
import { SHELL, shellCall } from "../../api/bridge";
import { basisKey, cashBasis, gatherCashInputs } from "../shared/statements";
import { packReadme, statementCsv } from "../shared/statements";
import { totalsFrom } from "../shared/statements";
import { balanceSheet, profitAndLoss } from "../shared/statements";
import { LEDGER, SHAPE, TABLE } from "./declaration";
import { readWorksheet } from "./gather";
import { type Books, rowsOf } from "./read";
import { mappedProfitAndLoss, payrollSummaryCsv, salesTaxCsv, unmappedNote, untracedCaveat } from "./yearend";

export const NO_CASH = "A cash basis needs a payments table, and this workspace has none.";

/** As many postings of one account as the folder's ledger takes. */
export const LEDGER_ROWS = 100_000;

/** What the message says of a ledger left out because accounts had more postings than it takes. */
export function ledgerNotWritten(name: string, accounts: string[], year: number): string {
  const many = accounts.length > 1;
  return `Not written: ${name} — ${accounts.join(", ")} ${many ? "have" : "has"} more than ${LEDGER_ROWS.toLocaleString("en-US")} postings in ${year}, and a ledger missing some would pass for the whole one. Export it from Accounting's general-ledger report instead, part of the year at a time if need be.`;
}

// A file's text, or a writer that puts it at the path itself and answers why it didn't ("" when it did).
type Body = string | ((path: string) => Promise<string>);

async function chooseFolder(): Promise<string | null> {
  const v: unknown = await shellCall(SHELL.open, {
    title: "Where should the accountant's folder go?",
    directory: true,
    multiple: false,
  });
  return typeof v === "string" && v ? v : null;
}

async function booksName(): Promise<string> {
  const l = (await api.workspaceList().catch(() => [])) as { name?: string; current?: boolean }[];
  return (Array.isArray(l) ? l : []).find((x) => x.current)?.name ?? "";
}

/** Writes the folder for a year and basis; null when no folder was chosen. */
export async function writeYearEnd(
  w: Books,
  year: number,
  basis: string,
  pick: () => Promise<string | null> = chooseFolder,
): Promise<string | null> {
  if (!w.ledger || !w.chart)
    throw new Error("The year-end folder reads the books — set up Accounting's ledger in this workspace first.");
  const folder = await pick();
  if (!folder) return null;
  const from = `${year}-01-01`;
  const to = `${year}-12-31`;
  const key = basisKey(basis);
  let totals = totalsFrom(await api.ledgerReport(w.ledger, w.chart, from, to));
  const sheet = totalsFrom(await api.ledgerReport(w.ledger, w.chart, "", to));
  let untraced: bigint | undefined;
  let caveat = "";
  if (key === "cash") {
    const inputs = await gatherCashInputs({
      bindings: { tables: w.bindings },
      spec: w.ledger,
      chart: w.chart,
      tables: [...w.tables],
      from,
      to,
      documents: [SHAPE.invoice, SHAPE.bill, SHAPE.credit],
      receivable: LEDGER.receivable,
      payable: LEDGER.bills,
    });
    if (!inputs) throw new Error(NO_CASH);
    const c = cashBasis(totals, inputs);
    totals = c.totals;
    untraced = c.untraced;
    caveat = untracedCaveat(c.untraced, c.untracedAccounts);
  }
  const mapping = await rowsOf(w.byName(TABLE.categories), (c) => ({ account: c("account"), category: c("category") }));
  const mapped = mappedProfitAndLoss(totals, mapping);
  const [spec, chart] = [w.ledger, w.chart];
  const ledgerName = `4-general-ledger_${year}.csv`;
  // Written natively from the path: a year's ledger can be far too big to cross the page.
  const ledger = async (path: string): Promise<string> => {
    const answer = (await api.ledgerDetailCsv(spec, chart, from, to, path, "", LEDGER_ROWS)) as { cut?: unknown };
    const cut = Array.isArray(answer?.cut) ? answer.cut.map(String) : [];
    return cut.length ? ledgerNotWritten(ledgerName, cut, year) : "";
  };
  const files: [string, Body][] = [
    [`1-profit-and-loss-by-return-line-${key}_${year}.csv`, statementCsv(mapped.lines)],
    [`2-profit-and-loss-${key}_${year}.csv`, statementCsv(profitAndLoss(totals))],
    [`3-balance-sheet_as-at-${year}-12-31.csv`, statementCsv(balanceSheet(sheet))],
    [ledgerName, ledger],
  ];
  const ws = await readWorksheet(w, from, to, undefined, false);
  if (ws) files.push([`5-sales-tax-by-state_${year}.csv`, salesTaxCsv(ws)]);
  const runs = w.byShape(SHAPE.run);
  if (runs) {
    const rows = await rowsOf(runs, (c) => ({
      key: c(runs.role("key", "run_no")),
      start: c("period_start"),
      end: c("period_end"),
      payDate: c(runs.role("date", "pay_date")),
      state: c(runs.role("state", "state")),
      gross: c("total_gross"),
      withheld: c("total_withheld"),
      employer: c("total_employer"),
      net: c("total_net"),
    }));
    files.push([`6-payroll-summary_${year}.csv`, payrollSummaryCsv(rows, year)]);
  }
  const sep = folder.endsWith("/") ? "" : "/";
  const written: string[] = [];
  let notWritten = "";
  for (const [name, body] of files) {
    const path = `${folder}${sep}${name}`;
    if (typeof body === "string") await api.writeTextFile(path, body);
    else {
      const why = await body(path);
      if (why) {
        notWritten = ` ${why}`;
        continue;
      }
    }
    written.push(name);
  }
  const readme = packReadme({
    books: await booksName(),
    from,
    to,
    basis: key,
    ...(untraced !== undefined ? { untraced } : {}),
    ...(caveat ? { caveat } : {}),
    amended: totals.amended,
    drafts: totals.unposted,
    files: written,
  });
  await api.writeTextFile(`${folder}${sep}0-read-me_${year}.csv`, readme);
  return `Wrote ${written.length + 1} files to ${folder}.${notWritten}${unmappedNote(mapped.unmapped)}`;
}
