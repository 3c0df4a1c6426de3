// The Accounting app on a real workspace (kelvra-call --serve): set-up, the example books' figures, posting and refusals.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { readEntries } from "../../../src/apps/accounting/books";
import { ACCOUNTING_DECL } from "../../../src/apps/accounting/declaration";
import { derive, overviewTitle, readFigures } from "../../../src/apps/accounting/figures";
import { addDays, grouped, today } from "../../../src/apps/accounting/helpers";
import { postAll, readQueue } from "../../../src/apps/accounting/queue";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import { agingSpecOf, chartSpecOf, ledgerSpecOf, postingRulesOf } from "../../../src/apps/accounting/specs";
import { totalsFrom } from "../../../src/apps/shared/statements";
import type { DatasetInfo } from "../../../src/base/table";

// Setting up twenty tables runs a few hundred commands; a loaded CI machine needs room.
vi.setConfig({ testTimeout: 300000, hookTimeout: 180000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const named = async (name: string) => (await tables()).find((t) => t.name === name)!;
const decl = ACCOUNTING_DECL;
const spec = ledgerSpecOf(decl)!;
const chart = chartSpecOf(decl)!;
const rules = postingRulesOf(decl);
const rowsOf = async (name: string) =>
  (await ws.call("query_page", { req: { id: (await named(name)).id, offset: 0, limit: 500 } })).rows as string[][];

describe.skipIf(!KELVRA_CALL)("the books on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("sets up an empty ledger: the chart written, the other nineteen tables empty", async () => {
    const r = await setUpAccounting({ tables: await tables(), withExamples: false, today: today() });
    expect(r.made.map((t) => t.name)).toEqual(decl.tables.map((t) => t.name));
    const all = await tables();
    expect(all.find((t) => t.name === "Accounts")!.rows).toBe(24);
    expect(all.filter((t) => t.name !== "Accounts" && t.rows === 0)).toHaveLength(19);
  });

  it("reads the example books, posts the queue, and reverses an entry", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: true, today: t });
    const open = await tables();
    const ar = agingSpecOf(decl, "ar");
    const ap = agingSpecOf(decl, "ap");
    const figures = () => readFigures({ ledger: spec, chart, ar, ap, bank: null, recurring: null, today: t });
    const d = derive(await figures());
    expect([
      grouped(d.bank),
      grouped(d.owed),
      d.late.length,
      grouped(d.youOwe),
      d.apCount,
      grouped(d.thisMonth),
    ]).toEqual(["27,614.00", "4,320.00", 0, "1,289.00", 2, "3,185.00"]);
    const queue = await readQueue(rules, decl.tables, open);
    expect(queue).toHaveLength(8);
    expect(overviewTitle(d, queue.length)).toBe("Nothing is late. 8 documents aren't in the books yet.");

    expect(await postAll(spec, rules, queue)).toBe(
      "Posted 8 documents — 3 invoices, 2 bills, 2 expenses, 1 credit note. They're in the ledger now.",
    );
    expect(await readQueue(rules, decl.tables, await tables())).toEqual([]);
    const whole = totalsFrom(await ws.call("ledger_report", { spec, chart, from: "", to: t }));
    const debitSide = whole.accounts.filter((a) => /asset|expense/i.test(a.kind)).reduce((s, a) => s + a.balance, 0n);
    const creditSide = whole.accounts.filter((a) => !/asset|expense/i.test(a.kind)).reduce((s, a) => s + a.balance, 0n);
    expect([grouped(debitSide), grouped(creditSide)]).toEqual(["43,505.00", "43,505.00"]);
    expect(grouped(whole.accounts.find((a) => a.account === "1000")!.balance)).toBe("27,531.60");
    expect(overviewTitle(derive(await figures()), 0)).toMatch(/ is 5,813\.60 up so far\.$/);

    const reversal = "JE-9001";
    expect(await ws.call("journal_reverse", { spec, entry: "JE-0002", newEntry: reversal, onDate: t })).toBe(3);
    const entries = await readEntries(await named("Journal entries"), {
      key: "entry_no",
      date: "entry_date",
      memo: "memo",
      state: "state",
      source: "source",
      amended: "amended",
    });
    expect(entries.find((e) => e.key === "JE-0002")!.state).toBe("Reversed");
    expect(entries.find((e) => e.key === reversal)!.state).toBe("Posted");
    expect(entries.filter((e) => !/^(posted|reversed)$/i.test(e.state))).toEqual([]);
    expect(entries).toHaveLength(14 + 8 + 1);
  });

  it("refuses an entry inside the closed period, writing nothing; money received into petty cash posts there", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: false, today: t });
    const yesterday = addDays(t, -1);
    await ws.call("period_close", { date: yesterday, reason: "" });
    const lines = [
      { account: "6900", debit: "5.00", credit: "", memo: "" },
      { account: "1000", debit: "", credit: "5.00", memo: "" },
    ];
    await expect(
      ws.call("journal_create", { spec, entryNo: "JE-1", onDate: yesterday, memo: "Charges", lines }),
    ).rejects.toMatch(new RegExp(yesterday));
    expect(await rowsOf("Journal entries")).toEqual([]);
    expect(await rowsOf("Journal lines")).toEqual([]);

    const pay = await named("Payments");
    const row = decl.tables
      .find((x) => x.name === "Payments")!
      .fields.map(
        (f) =>
          ({
            payment_no: "PAY-0001",
            direction: "Received",
            paid_on: t,
            amount: "40.00",
            settles: "INV-0001",
            bank_account: "1010",
          })[f.column as "payment_no"] ?? "",
      );
    await ws.call("append_rows", { req: { id: pay.id, rows: [row] } });
    const queue = await readQueue(rules, decl.tables, await tables());
    expect(queue.map((q) => q.what)).toEqual(["Payment received PAY-0001"]);
    expect(await postAll(spec, rules, queue)).toBe(
      "Posted 1 document — 1 payment received. They're in the ledger now.",
    );
    const got = (await rowsOf("Journal lines")).map((r) => `${r[2]} ${r[3] || "-"} ${r[4] || "-"}`);
    expect(got).toEqual(["1010 40.00 0.00", "1100 0.00 40.00"]);
  });
});
