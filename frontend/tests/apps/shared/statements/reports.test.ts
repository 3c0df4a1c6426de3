// Report writers (head, statement table, CSV, the pack's read-me) and gathering the cash-basis inputs from stand-in answers.
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ queryPage: vi.fn(), ledgerDetail: vi.fn() }));
vi.mock("../../../../src/api", () => ({ api }));

import { gatherCashInputs } from "../../../../src/apps/shared/statements/cash";
import { csvText, generalLedgerCsv, packReadme, statementCsv } from "../../../../src/apps/shared/statements/csv";
import { reportDocument, reportHead, statementTable } from "../../../../src/apps/shared/statements/report";
import type { DatasetInfo } from "../../../../src/base/table";

describe("CSV", () => {
  it.each([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+1", "'+1"],
    ["-2", "'-2"],
    ["@cmd", "'@cmd"],
    ["\tx", "'\tx"],
    ["\rx", '"\'\rx"'],
    ["=a,b", `"'=a,b"`],
  ])("text %j is written %j", (v, want) => expect(csvText(v)).toBe(want));

  it("writes a statement with a mark for other programs and CR LF, figures never defused, notes left out", () => {
    const csv = statementCsv([
      { label: "Income", heading: true },
      { label: "4000 Sales, retail", value: 123456n },
      { label: "Loss", value: -1250n, total: true },
      { label: "Out by 1.00", note: true },
    ]);
    expect(csv).toBe('\uFEFFAccount,Amount\r\nIncome,\r\n"4000 Sales, retail",1234.56\r\nLoss,-12.50\r\n');
    expect(statementCsv([{ label: "1000 Bank", value: 5n, value2: 0n }], true)).toBe(
      "\uFEFFAccount,Debit,Credit\r\n1000 Bank,0.05,0.00\r\n",
    );
  });

  it("writes the general ledger row by row with blank zero sides", () => {
    const csv = generalLedgerCsv([
      {
        account: "1000",
        name: "Bank",
        kind: "Asset",
        opening: 0n,
        closing: 0n,
        rows: [
          {
            entry: "J1",
            date: "2026-03-01",
            memo: "=HYPERLINK()",
            source: "Invoice INV-1",
            debit: 10000n,
            credit: 0n,
            running: 10000n,
          },
        ],
      },
    ]);
    expect(csv.split("\r\n")).toEqual([
      "\uFEFFDate,Entry,Account,Account name,Type,Description,Raised by,Debit,Credit,Balance",
      "2026-03-01,J1,1000,Bank,Asset,'=HYPERLINK(),Invoice INV-1,100.00,,100.00",
      "",
    ]);
  });

  it.each([
    [
      "one of each",
      { basis: "cash", untraced: 700n, amended: [{ entry: "J9", date: "2026-03-02", note: "fixed" }], drafts: 1 },
      [
        "Profit and loss basis,Cash basis",
        ",Income counted when the money arrived and costs when the money left. Unpaid invoices and unpaid bills are NOT in these figures.",
        "Not accounted for,7.00",
        "WARNING,1 posted entry has been amended outside the ledger and is included in these figures",
        "Amended,J9,2026-03-02,fixed",
        "Drafts,1 entry is still in draft and is NOT counted in any of these figures",
      ],
    ],
    [
      "several",
      {
        basis: "accrual",
        amended: [
          { entry: "J1", date: "d", note: "" },
          { entry: "J2", date: "d", note: "" },
        ],
        drafts: 3,
      },
      [
        "Profit and loss basis,Accrual basis",
        "WARNING,2 posted entries have been amended outside the ledger and are included in these figures",
        "Drafts,3 entries are still in draft and are NOT counted in any of these figures",
      ],
    ],
    ["none", { amended: [], drafts: 0 }, ["Amendments,None. No posted entry in this period was unlocked."]],
  ])("writes the pack's read-me: %s", (_, facts, want) => {
    const text = packReadme({
      books: "Acme, Inc.",
      from: "",
      to: "2026-03-31",
      now: new Date(Date.UTC(2026, 2, 31, 9, 5, 7)),
      files: ["pl.csv", "gl.csv"],
      ...facts,
    });
    const lines = text.slice(1).split("\r\n");
    expect(lines.slice(0, 4)).toEqual([
      'Books,"Acme, Inc."',
      "Period,everything up to 2026-03-31",
      "Produced,2026-03-31 09:05:07",
      'Produced by,"Kelvra — figures are computed here, not filed anywhere"',
    ]);
    for (const w of want) expect(lines).toContain(w);
    expect(lines).toContain("Files,pl.csv");
    expect(lines).toContain(",gl.csv");
    if (!("basis" in facts)) expect(text).not.toContain("basis");
    if (facts.drafts === 0) expect(text).not.toContain("Drafts");
  });
});

describe("report page", () => {
  it("escapes every value of the head and says how many entries were amended", () => {
    const one = reportHead("<P&L>", `Bo's "books"`, "March", [{ entry: "<J1>", note: "", date: "" }]);
    const doc = new DOMParser().parseFromString(one, "text/html");
    expect(doc.querySelector("h1")?.textContent).toBe("<P&L>");
    expect(doc.querySelector(".rep-meta")?.textContent).toMatch(/^Bo's "books" · March · produced /);
    expect(doc.querySelector(".caveat")?.textContent).toBe(
      "1 posted entry has been amended outside the ledger and is included in these figures: <J1>.",
    );
    const two = reportHead("T", "B", "P", [
      { entry: "J1", note: "", date: "" },
      { entry: "J2", note: "", date: "" },
    ]);
    expect(two).toContain(
      "<b>2 posted entries have been amended outside the ledger</b> and are included in these figures: J1, J2.",
    );
    expect(reportHead("T", "B", "P", [])).not.toContain("caveat");
  });

  it("marks statement rows by kind and keeps the page under the documents' policy", () => {
    const table = statementTable([
      { label: "Income", heading: true },
      { label: "4100 <x>", value: 5n, depth: 1 },
      { label: "Total", value: 5n, total: true },
      { label: "Out", note: true },
    ]);
    const doc = new DOMParser().parseFromString(reportDocument("P&L", "", table), "text/html");
    expect([...doc.querySelectorAll("tr")].map((r) => r.className)).toEqual(["heading", "", "total", "note"]);
    expect(doc.querySelectorAll("tr")[1]!.textContent).toBe("4100 <x>0.05");
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content")).toBe(
      "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:",
    );
  });
});

describe("gathering the cash-basis inputs", () => {
  const table = (id: string, name: string, columns: string[]): DatasetInfo =>
    ({
      id,
      name,
      columns: columns.map((c) => ({ name: c, type: "text", tag: "" })),
      rows: 0,
      segments: [],
      kind: "data",
    }) as DatasetInfo;
  const accounts = table("a", "Accounts", ["no", "title", "type"]);
  const invoices = table("i", "Invoices", ["inv", "je"]);
  const payments = table("p", "Payments", ["for", "sum", "on"]);
  const bindings = {
    tables: {
      Accounts: { shape: "acct.account", core: { key: "no", display: "title", type: "type" } },
      Invoices: { shape: "acct.invoice", core: { key: "inv", posted: "je" } },
      Payments: { shape: "acct.payment", core: { settles: "for", total: "sum", date: "on" } },
    },
  };
  const spec = {
    entries: "J",
    entry_key: "k",
    entry_date: "d",
    entry_memo: "m",
    entry_state: "s",
    entry_amended: "",
    entry_source: "",
    lines: "L",
    line_entry: "e",
    line_account: "a",
    debit: "dr",
    credit: "cr",
  };
  const chart = {
    accounts: "Accounts",
    account_key: "no",
    account_name: "title",
    account_type: "type",
    account_parent: "",
  };

  it("reads every page of the tables and keeps the period's payments of posted documents", async () => {
    // 7,000 invoices: a first page of 5,000 is not all of them.
    const inv = Array.from({ length: 7000 }, (_, i) => [`INV-${i}`, i % 2 ? `J${i}` : ""]);
    const pays = [
      ["INV-6999", "$1,000.50", "2026-03-10"],
      ["INV-6999", "-10", "2026-03-11"],
      ["INV-1", "5", "2026-02-28"],
      ["INV-2", "5", "2026-03-12"],
      ["INV-3", "0", "2026-03-12"],
      ["INV-3", "7", ""],
    ];
    const rows: Record<string, string[][]> = {
      a: [
        ["1000", "Checking", "Asset"],
        ["1100", "Receivable", "Asset"],
      ],
      i: inv,
      p: pays,
    };
    api.queryPage.mockImplementation(async ({ id, offset, limit }: { id: string; offset: number; limit: number }) => {
      const all = rows[id]!.slice(offset, offset + limit);
      return { rids: all.map((_, i) => offset + i + 1), rows: all, segs: all.map(() => null) };
    });
    api.ledgerDetail.mockResolvedValue([
      {
        account: "4000",
        name: "Sales",
        kind: "Income",
        opening: 0,
        closing: 0,
        truncated: 0,
        rows: [{ entry: "J1", date: "2026-03-01", memo: "", source: "", debit: 0, credit: 500, running: 500 }],
      },
    ]);
    const got = await gatherCashInputs({
      bindings,
      spec,
      chart,
      tables: [accounts, invoices, payments],
      from: "2026-03-01",
      to: "2026-03-31",
      documents: ["acct.invoice"],
      receivable: "1100",
      payable: "2000",
    });
    expect(got).toEqual({
      postings: [{ entry: "J1", account: "4000", kind: "Income", date: "2026-03-01", debit: 0n, credit: 500n }],
      receipts: [
        { entry: "J6999", amount: 100050n },
        { entry: "J6999", amount: -1000n },
      ],
      receivable: "1100",
      payable: "2000",
      cash: ["1000"],
      from: "2026-03-01",
    });
    expect(api.ledgerDetail).toHaveBeenCalledWith(spec, chart, "", "2026-03-31", 1_000_000);
    expect(api.queryPage.mock.calls.filter(([r]) => r.id === "i").map(([r]) => r.offset)).toEqual([0, 5000]);
  });

  it("answers nothing without the payments table", async () => {
    expect(
      await gatherCashInputs({
        bindings,
        spec,
        chart,
        tables: [accounts],
        from: "",
        to: "",
        documents: [],
        receivable: "",
        payable: "",
      }),
    ).toBeNull();
    expect(
      await gatherCashInputs({
        bindings,
        spec: null,
        chart,
        tables: [accounts, payments],
        from: "",
        to: "",
        documents: [],
        receivable: "",
        payable: "",
      }),
    ).toBeNull();
  });
});
