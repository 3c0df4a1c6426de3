// Bank, reports and bringing books over on a real workspace (kelvra-call --serve), with the example books.
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorText } from "../../../src/api/bridge";
import { api } from "../../../src/api";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { haveSink, startSink } from "../../support/smtpSink";
import { readBankLines, takeSuggestion } from "../../../src/apps/accounting/bankActs";
import type { Imported, Suggestion } from "../../../src/apps/accounting/bankLines";
import { importSentence } from "../../../src/apps/accounting/bankLines";
import type { Books } from "../../../src/apps/accounting/books";
import { readChart, readParties, readTrialBalance, place } from "../../../src/apps/accounting/bringOver";
import { bringBooksOver } from "../../../src/apps/accounting/bringOverRun";
import { readExport } from "../../../src/apps/accounting/BringOver";
import { type XlsxCell, writeXlsx } from "../../support/xlsx";
import { ACCOUNTING_DECL } from "../../../src/apps/accounting/declaration";
import { today } from "../../../src/apps/accounting/helpers";
import { draftReminder, sendReminder, writeWholeSet } from "../../../src/apps/accounting/reportFiles";
import type { AgedRow } from "../../../src/apps/accounting/reports";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import { agingSpecOf, bankSpecOf, chartSpecOf, ledgerSpecOf, postingRulesOf } from "../../../src/apps/accounting/specs";
import type { DatasetInfo } from "../../../src/base/table";
import { generalLedgerCsv } from "../../../src/apps/shared/statements";
import { detailFrom } from "../../../src/apps/shared/statements";

vi.setConfig({ testTimeout: 300000, hookTimeout: 180000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const named = async (name: string) => (await tables()).find((t) => t.name === name)!;
const decl = ACCOUNTING_DECL;
const ledger = ledgerSpecOf(decl)!;
const chart = chartSpecOf(decl)!;
const bank = bankSpecOf(decl)!;
const rules = postingRulesOf(decl);
const ar = agingSpecOf(decl, "ar");
const ap = agingSpecOf(decl, "ap");
const rowsOf = async (name: string) => {
  const t = await named(name);
  const p = await ws.call("query_page", { req: { id: t.id, offset: 0, limit: 1000 } });
  const cols = t.columns.map((c) => c.name);
  return (p.rows as string[][]).map((r) => Object.fromEntries(cols.map((c, i) => [c, r[i] ?? ""])));
};
const linesOf = async () => readBankLines(await named("Bank transactions"), bank, "1000");
const suggest = (l: { amount: string; date: string; description: string; memo: string }): Promise<Suggestion[]> =>
  ws.call("bank_suggest", {
    txnAmount: l.amount,
    txnDate: l.date,
    description: l.description,
    memo: l.memo,
    invoices: ar,
    bills: ap,
    today: today(),
  });
const take = async (line: Awaited<ReturnType<typeof linesOf>>[number], s: Suggestion, closed = "") =>
  takeSuggestion({ ledger, bank, rules, payments: await named("Payments"), account: "1000", line, s, closed });
const failure = (p: Promise<unknown>) =>
  p.then(
    () => "",
    (e) => errorText(e),
  );
const ofx = async (dir: string) => {
  const p = join(dir, "march.ofx");
  const t = (d: string, amt: string, id: string, name: string) =>
    `<STMTTRN><TRNTYPE>OTHER<DTPOSTED>${d}<TRNAMT>${amt}<FITID>${id}<NAME>${name}\n`;
  await ws.call("write_text_file", {
    path: p,
    content:
      "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>55501<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\n" +
      t("20200305", "-42.10", "F1", "CORNER SHOP") +
      t("20200306", "1,520.00", "F2", "SALARY") +
      t("20200309", "-1.00", "F3", "FEE") +
      "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n",
  });
  return p;
};

describe.skipIf(!KELVRA_CALL)("bank lines and reports on the example books", () => {
  beforeEach(async () => {
    ws = serve();
    await setUpAccounting({ tables: await tables(), withExamples: true, today: today() });
  });
  afterEach(async () => ws.stop());

  it("imports an OFX once, recognizes it the second time, and matches a receipt to its invoice", async () => {
    const dir = mkdtempSync(join(tmpdir(), "kelvra-ofx-"));
    const path = await ofx(dir);
    const first = (await ws.call("bank_import_ofx", { spec: bank, path, account: "1000" })) as Imported;
    expect(importSentence(first)).toBe("3 added — 2020-03-05 to 2020-03-09");
    expect(importSentence(await ws.call("bank_import_ofx", { spec: bank, path, account: "1000" }))).toBe(
      "0 added · 3 already here",
    );

    const lines = await linesOf();
    expect(lines).toHaveLength(21);
    const northwind = lines.find((l) => l.description === "NORTHWIND TRADING PAYMENT")!;
    const offers = await suggest(northwind);
    expect(offers[0]).toMatchObject({ kind: "invoice", key: "INV-0001" });
    expect(await take(northwind, offers[0]!)).toMatch(/^INV-0001 · /);
    const pay = (await rowsOf("Payments"))[0]!;
    expect([pay["direction"], pay["amount"], pay["settles"], pay["bank_account"]]).toEqual([
      "Received",
      "1296.00",
      "INV-0001",
      "1000",
    ]);
    expect(pay["posted_as"]).toMatch(/^JE\S+$/);
    const aged = (await ws.call("ledger_aging", { spec: ar, today: today() })) as { document: string }[];
    expect(aged.map((r) => r.document)).not.toContain("INV-0001");
    expect((await linesOf()).find((l) => l.key === northwind.key)!.state).toBe("Matched");
  });

  it("posts a rule match, refuses one in the closed period, and refuses a document match there before writing a payment", async () => {
    await ws.call("bank_rule_set", {
      rule: { id: "", contains: "PARKING", min: "", max: "", account: "6800", memo: "", direction: "out" },
    });
    const parking = (await linesOf()).find((l) => l.description === "CITY PARKING")!;
    const offers = await suggest(parking);
    expect(offers[0]).toMatchObject({ kind: "rule", key: "6800" });

    await ws.call("period_close", { date: parking.date, reason: "" });
    expect(await failure(take(parking, offers[0]!))).toMatch(`The books are closed up to ${parking.date}`);
    const northwind = (await linesOf()).find((l) => l.description === "NORTHWIND TRADING PAYMENT")!;
    // The receipt is dated before the parking, so inside the same closed period.
    const closed = parking.date;
    expect(
      await failure(
        take(northwind, { kind: "invoice", key: "INV-0001", label: "", amount: 129600, score: 0, why: "" }, closed),
      ),
    ).toMatch(`The books are closed up to ${closed}, and this is dated ${northwind.date}.`);
    expect(await rowsOf("Payments")).toEqual([]);
    expect((await linesOf()).filter((l) => l.state === "Unmatched")).toHaveLength(4);

    await ws
      .call("period_close", { date: "", reason: "test" })
      .catch(async () => ws.call("period_close", { date: "", reason: "test", confirmed: true }));
    const entry = await take(parking, offers[0]!);
    const lines = (await rowsOf("Journal lines")).filter((l) => l["entry_no"] === entry);
    expect(lines.map((l) => [l["account"], l["debit"], l["credit"]])).toEqual([
      ["6800", "24.75", ""],
      ["1000", "", "24.75"],
    ]);
  });

  it("writes the whole set: eight files, each with a byte-order mark and CR LF lines", async () => {
    const folder = mkdtempSync(join(tmpdir(), "kelvra-set-"));
    const t = today();
    const books = {
      ledger,
      chart,
      ar,
      ap,
      books: "Example",
      bindings: await ws.call("bindings_get"),
      info: () => undefined,
    } as unknown as Books;
    const { files, notWritten } = await writeWholeSet({
      books,
      tables: await tables(),
      folder,
      from: "2000-01-01",
      to: t,
      basis: "accrual",
      names: { ar: new Map(), ap: new Map() },
    });
    expect(notWritten).toBe("");
    const M = `2000-01-01_to_${t}`;
    expect(files).toEqual([
      `1-trial-balance_${M}.csv`,
      `2-profit-and-loss-accrual_${M}.csv`,
      `3-balance-sheet_as-at-${t}.csv`,
      `4-cash-movement_${M}.csv`,
      `5-general-ledger_${M}.csv`,
      `6-who-owes-you_as-at-${t}.csv`,
      `7-what-you-owe_as-at-${t}.csv`,
      `0-read-me_${M}.csv`,
    ]);
    expect(
      readdirSync(folder, { withFileTypes: true })
        .map((f) => f.name)
        .sort(),
    ).toEqual([...files].sort());
    for (const f of files) {
      const text = readFileSync(join(folder, f), "utf8");
      expect(text.startsWith("\uFEFF")).toBe(true);
      expect(text.replaceAll("\r\n", "")).not.toMatch(/\n/);
    }
    const tb = readFileSync(join(folder, files[0]!), "utf8");
    expect(tb).toContain("Total,37896.00,37896.00");
    // Written natively, the ledger's file has the bytes the page's own writer gives for the same lines.
    const detail = await ws.call("ledger_detail", {
      spec: ledger,
      chart,
      from: "2000-01-01",
      to: t,
      perAccount: 1_000_000,
    });
    const gl = readFileSync(join(folder, files[4]!), "utf8");
    expect(gl.split("\r\n").length).toBeGreaterThan(10);
    expect(gl).toBe(generalLedgerCsv(detailFrom(detail)));
  });
});

describe.skipIf(!KELVRA_CALL || !haveSink)("a payment reminder on the example books", () => {
  beforeEach(async () => {
    ws = serve();
    await setUpAccounting({ tables: await tables(), withExamples: true, today: today() });
  });
  afterEach(async () => {
    vi.restoreAllMocks();
    await ws.stop();
  });

  it("reaches the sending server addressed to the customer, with the edited text and the invoice attached", async () => {
    const sink = await startSink();
    try {
      await ws.call("mail_set", {
        account: {
          from_name: "Example Books",
          from_email: "books@example.test",
          smtp_host: "127.0.0.1",
          smtp_port: sink.plain,
          smtp_security: "none",
          smtp_user: "",
        },
      });
      const t = today();
      const aged = (await ws.call("ledger_aging", { spec: ar, today: t })) as AgedRow[];
      const row = aged.find((r) => r.outstanding > 0)!;
      const books = {
        decl: ACCOUNTING_DECL,
        business: { name: "Example Books" },
        books: "Example",
      } as unknown as Books;
      const d = await draftReminder(books, await tables(), row, "the customer", t);
      if (typeof d === "string") throw new Error(d);
      expect(d.to).toMatch(/@\S+\.test$/);
      expect(d.html).toContain(row.document);
      // kelvra-call has no window to print in; the PDF itself is the printer's own test.
      const pdf = join(mkdtempSync(join(tmpdir(), "kelvra-pdf-")), `${row.document}.pdf`);
      writeFileSync(pdf, "%PDF-1.4\n%stand-in\n");
      const printed = vi.spyOn(api, "pdfPath").mockResolvedValue(pdf);
      await sendReminder(d, `${d.body}\nKind regards, Ann`);
      expect(printed).toHaveBeenCalledWith(row.document, d.html);

      const m = await sink.next();
      expect([m.from, m.rcpt]).toEqual(["books@example.test", [d.to]]);
      const text = m.text.replace(/=\r\n/g, "");
      expect(text.split("\r\n").find((l) => l.startsWith("To: "))).toContain(d.to);
      expect(text).toContain("Kind regards, Ann");
      expect(text).toMatch(new RegExp(`filename="?${row.document}\\.pdf`));
      expect(m.text).toContain(btoa("%PDF-1.4\n%stand-in\n"));
    } finally {
      sink.stop();
    }
  });
});

describe.skipIf(!KELVRA_CALL)("bringing books over", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  const chartFile = [
    ["Account", "Type"],
    ["Checking", "Bank"],
    ["Receivables", "Accounts Receivable"],
    ["Card", "Credit Card"],
    ["Owner's equity", "Equity"],
    ["Sales", "Income"],
    ["Rent", "Expense"],
  ];
  const tbFile = [
    ["Trial balance as of 3/5/2026"],
    ["", "Debit", "Credit"],
    ["Checking", "1,000.00", ""],
    ["Receivables", "250.00", ""],
    ["Card", "", "150.00"],
    ["Owner's equity", "", "1,100.00"],
    ["TOTAL", "1,250.00", "1,250.00"],
  ];
  const args = () => {
    const c = readChart(chartFile).parsed!;
    const tb = readTrialBalance(tbFile).parsed!;
    return {
      chart: c,
      customers: readParties(
        [
          ["Customer", "Email"],
          ["Ann", "ann@x.test"],
          ["Bolt Ltd", ""],
        ],
        "customer",
      ).parsed,
      vendors: null,
      placement: place(tb, c),
      each: tb.debit,
      start: tb.asOf,
      equity: "3000",
    };
  };

  it("sets the app up with the imported chart, the customers and one balanced opening entry", async () => {
    const said = await bringBooksOver({ ...args(), mayReplace: false });
    expect(said).toMatch(
      /^Brought over: 6 accounts, 2 customers, opening balances as (JE\S+) \(1,250\.00 each side\)\. QuickBooks keeps your history — this is where it stops and Kelvra starts\.$/,
    );
    expect((await rowsOf("Accounts")).map((a) => [a["account_no"], a["account_name"], a["account_type"]])).toEqual([
      ["1000", "Checking", "Asset"],
      ["1010", "Receivables", "Asset"],
      ["2000", "Card", "Liability"],
      ["3000", "Owner's equity", "Equity"],
      ["4000", "Sales", "Income"],
      ["6000", "Rent", "Expense"],
    ]);
    const lines = await rowsOf("Journal lines");
    const sum = (k: string) => lines.reduce((s, l) => s + Math.round(Number(l[k] || 0) * 100), 0);
    expect([sum("debit"), sum("credit")]).toEqual([125000, 125000]);
    expect(await failure(bringBooksOver({ ...args(), mayReplace: false }))).toBe(
      "There's already a chart of accounts here, so nothing was brought over.",
    );
  });

  it("replaces a starting chart only while nothing is recorded", async () => {
    await setUpAccounting({ tables: await tables(), withExamples: false, today: today() });
    const said = await bringBooksOver({ ...args(), placement: null, mayReplace: true });
    expect(said).toMatch(/^Brought over: 6 accounts in place of the starting chart, 2 customers\./);
    expect(await rowsOf("Accounts")).toHaveLength(6);
    await ws.call("journal_create", {
      spec: ledger,
      entryNo: "JE-1",
      onDate: today(),
      memo: "x",
      lines: [
        { account: "1000", debit: "1.00", credit: "", memo: "" },
        { account: "3000", debit: "", credit: "1.00", memo: "" },
      ],
    });
    expect(await failure(bringBooksOver({ ...args(), placement: null, mayReplace: true }))).toBe(
      "There's already a chart of accounts here, so nothing was brought over.",
    );
  });

  // Excel exports: numbers are number cells, a total is a formula whose cached value carries float noise, the date a title line.
  it("brings books over from Excel exports read through the workbook reader", async () => {
    const dir = mkdtempSync(join(tmpdir(), "kelvra-qb-"));
    const file = (name: string, rows: XlsxCell[][]) => {
      const p = join(dir, name);
      writeXlsx(p, [{ name: "Sheet1", rows }]);
      return p;
    };
    const chartX = file("Accounts.XLSX", [
      ["Accnt. #", "Account", "Type", "Balance Total"],
      [1000, "Checking", "Bank", 1000.5],
      [1200, "Accounts Receivable", "Accounts Receivable", 249.5],
      [2000, "Card", "Credit Card", -150],
      [3000, "Owner's equity", "Equity", -1100],
      [4000, "Sales", "Income", null],
      [6000, "Rent", "Expense", null],
    ]);
    const tbX = file("Trial balance.xlsx", [
      ["Example Co"],
      ["Trial Balance"],
      ["As of Mar. 5, 2026"],
      [],
      [null, "Debit", "Credit"],
      ["1000 Checking", 1000.5, null],
      ["Accounts Receivable", 249.5, null],
      ["Card", null, 150],
      ["Owner's equity", null, 1100],
      ["4000 Sales", null, 300],
      ["Rent", 300, null],
      ["TOTAL", { f: "SUM(B6:B11)", v: 1550.0000000000002 }, { f: "SUM(C6:C11)", v: 1549.9999999999998 }],
    ]);
    const custX = file("Customers.xlsx", [
      ["Customer", "Main Email", "Main Phone"],
      ["Ann", "ann@x.test", 5551234],
      ["Bolt Ltd", null, null],
      ["Total", null, null],
    ]);
    const c = readChart(await readExport(chartX));
    expect(c.issues).toEqual([]);
    expect(c.parsed!.map((a) => [a.number, a.name, a.kind])).toEqual([
      ["1000", "Checking", "Asset"],
      ["1200", "Accounts Receivable", "Asset"],
      ["2000", "Card", "Liability"],
      ["3000", "Owner's equity", "Equity"],
      ["4000", "Sales", "Income"],
      ["6000", "Rent", "Expense"],
    ]);
    const tb = readTrialBalance(await readExport(tbX));
    expect(tb.issues).toEqual([]);
    expect([tb.parsed!.asOf, tb.parsed!.debit, tb.parsed!.credit]).toEqual(["2026-03-05", 155000n, 155000n]);
    const placement = place(tb.parsed!, c.parsed!);
    expect(placement.balances).toEqual([
      { account: "1000", amount: "1000.50" },
      { account: "1200", amount: "249.50" },
      { account: "2000", amount: "150.00" },
      { account: "3000", amount: "1100.00" },
    ]);
    expect(placement.yearToDate).toEqual(["4000 Sales 300.00", "Rent 300.00"]);
    const customers = readParties(await readExport(custX), "customer").parsed;
    expect(customers).toEqual([
      { name: "Ann", email: "ann@x.test", phone: "5551234" },
      { name: "Bolt Ltd", email: "", phone: "" },
    ]);

    const said = await bringBooksOver({
      chart: c.parsed!,
      customers,
      vendors: null,
      placement,
      each: tb.parsed!.debit,
      start: tb.parsed!.asOf,
      equity: "3000",
      mayReplace: false,
    });
    expect(said).toMatch(
      /^Brought over: 6 accounts, 2 customers, opening balances as JE\S+ \(1,550\.00 each side\)\. /,
    );
    const lines = await rowsOf("Journal lines");
    const sum = (k: string) => lines.reduce((s, l) => s + Math.round(Number(l[k] || 0) * 100), 0);
    expect(sum("debit")).toBe(sum("credit"));
    expect(lines.find((l) => l["account"] === "1000")!["debit"]).toBe("1000.50");

    // A workbook of two sheets is refused by name rather than read as a guess.
    const two = join(dir, "two.xlsx");
    writeXlsx(two, [
      { name: "Chart", rows: [["Account", "Type"]] },
      { name: "Notes", rows: [["x"]] },
    ]);
    expect(await failure(readExport(two))).toBe(
      `${two} has 2 sheets (Chart, Notes). Save the one you mean as its own file — a guess here imports the wrong data confidently.`,
    );
  });
});
