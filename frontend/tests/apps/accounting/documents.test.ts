// The document cycle on a real workspace (kelvra-call --serve): raising, issuing, receiving, re-posting, converting, expenses, closing, repeating.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { ACCOUNTING_DECL, SHAPE } from "../../../src/apps/accounting/declaration";
import { countAll, readNewest, readWhere } from "../../../src/apps/accounting/docs";
import { addDays, grouped, monthDate, today } from "../../../src/apps/accounting/helpers";
import { depositAmount, quoteRow } from "../../../src/apps/accounting/quotes";
import { postOne, readQueue } from "../../../src/apps/accounting/queue";
import {
  convertInFull,
  invoiceDeposit,
  raiseBalance,
  rateFromQuote,
  sendNudges,
  writeChoices,
  optionalLines,
  type DocsCtx,
} from "../../../src/apps/accounting/quoteWrites";
import { dueDocs, raiseDue } from "../../../src/apps/accounting/recurring";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import { ledgerSpecOf, postingRulesOf, chartSpecOf, tableOf } from "../../../src/apps/accounting/specs";
import {
  appendRecord,
  issueInvoice,
  recordPayment,
  repostInvoice,
  setValues,
  voidInvoice,
} from "../../../src/apps/accounting/writes";
import { totalsFrom } from "../../../src/apps/shared/statements";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 300000, hookTimeout: 180000 });

let ws: Served;
const decl = ACCOUNTING_DECL;
const spec = ledgerSpecOf(decl)!;
const chart = chartSpecOf(decl)!;
const rules = postingRulesOf(decl);
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const infoOf = async (shape: string) => {
  const t = tableOf(decl, shape)!;
  return (await tables()).find((x) => x.name === t.name)!;
};
const ctx = async (): Promise<DocsCtx> => {
  const all = await tables();
  return { decl, info: (shape) => all.find((x) => x.name === tableOf(decl, shape)?.name), payDays: "", today: today() };
};
const quoteOf = async (key: string) =>
  quoteRow(
    (await readWhere(await infoOf(SHAPE.estimate), "estimate_no", key))[0]!,
    tableOf(decl, SHAPE.estimate),
    new Map(),
    new Map(),
  );

/** The mail stand-in on loopback: its plain port, and the recipients of each message it took. */
async function smtpSink(): Promise<{ port: number; got: string[][]; stop: () => void }> {
  const dir = mkdtempSync(join(tmpdir(), "kelvra-sink-"));
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-days",
      "1",
      "-subj",
      "/CN=127.0.0.1",
      "-keyout",
      join(dir, "key.pem"),
      "-out",
      join(dir, "cert.pem"),
    ],
    { encoding: "utf8" },
  );
  const script = join(__dirname, "..", "..", "..", "..", "tests", "fakes", "mail", "smtp_sink.py");
  // Nobody logs in here, so any file stands for the password.
  const child = spawn(
    "/usr/bin/python3",
    [
      script,
      "--cert",
      join(dir, "cert.pem"),
      "--key",
      join(dir, "key.pem"),
      "--user",
      "nobody@example.test",
      "--password-file",
      join(dir, "key.pem"),
    ],
    { stdio: ["pipe", "pipe", "ignore"] },
  );
  const got: string[][] = [];
  let buf = "";
  const port = await new Promise<number>((res, rej) => {
    child.on("exit", () => rej(new Error("the mail stand-in stopped")));
    child.stdout.on("data", (c) => {
      buf += c.toString();
      for (let nl = buf.indexOf("\n"); nl >= 0; nl = buf.indexOf("\n")) {
        const j = JSON.parse(buf.slice(0, nl)) as { ready?: { plain: number }; rcpt?: string[] };
        buf = buf.slice(nl + 1);
        if (j.ready) res(j.ready.plain);
        else got.push(j.rcpt ?? []);
      }
    });
  });
  return { port, got, stop: () => (child.stdin.end(), rmSync(dir, { recursive: true, force: true })) };
}

/** The journal lines of an entry as "Dr 1100 1296.00". */
const linesOf = async (entry: string) => {
  const rows = await readWhere(await infoOf(SHAPE.line), "entry_no", entry);
  return rows
    .map((r) =>
      Number(r.v["debit"] || "0") ? `Dr ${r.v["account"]} ${r.v["debit"]}` : `Cr ${r.v["account"]} ${r.v["credit"]}`,
    )
    .sort();
};
const valueOf = async (shape: string, key: string, column: string) => {
  const t = tableOf(decl, shape)!;
  return (await readWhere(await infoOf(shape), t.key!, key, 5))[0]?.v[column] ?? "";
};

describe.skipIf(!KELVRA_CALL)("the document cycle on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("raises, issues, posts, receives and re-posts an invoice", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: false, today: t });
    await appendRecord(await infoOf(SHAPE.customer), { customer_id: "C1", account_name: "Pine Street Dental" });
    const inv = await infoOf(SHAPE.invoice);
    await appendRecord(inv, {
      invoice_no: "INV-0001",
      customer_id: "C1",
      invoice_date: t,
      due_date: t,
      status: "Draft",
      tax_rate: "8",
    });
    const items = await infoOf(SHAPE.invoiceItem);
    await appendRecord(items, {
      item_no: "ITEM-1",
      invoice_no: "INV-0001",
      sku: "",
      quantity: "8",
      unit_price: "150.00",
      cost: "90.00",
    });
    await ws.call("lookups_refresh_dependents", { changedTable: items.name });
    const rid = (await readWhere(inv, "invoice_no", "INV-0001"))[0]!.rid;
    expect(await issueInvoice(inv, rid, "status", "Draft", "INV-0001")).toBe(
      "INV-0001 issued. It's in the queue on the Ledger — posting it is what puts it in the books.",
    );
    expect(
      [
        await valueOf(SHAPE.invoice, "INV-0001", "subtotal"),
        await valueOf(SHAPE.invoice, "INV-0001", "tax"),
        await valueOf(SHAPE.invoice, "INV-0001", "total"),
      ].map((x) => grouped(BigInt(Math.round(Number(x) * 100)))),
    ).toEqual(["1,200.00", "96.00", "1,296.00"]);

    const queue = await readQueue(rules, decl.tables, await tables());
    expect(queue.map((q) => q.what)).toEqual(["Invoice INV-0001"]);
    const first = await postOne(spec, rules, queue[0]!);
    expect(await linesOf(first)).toEqual(["Cr 2100 96.00", "Cr 4000 1200.00", "Dr 1100 1296.00"]);

    const pay = await recordPayment(
      { info: await infoOf(SHAPE.payment), t: tableOf(decl, SHAPE.payment) },
      { against: "INV-0001", cents: 129600n, on: t, direction: "Received" },
    );
    const q2 = await readQueue(rules, decl.tables, await tables());
    expect(q2.map((q) => q.key)).toEqual([pay]);
    await postOne(spec, rules, q2[0]!);
    expect(Number(await valueOf(SHAPE.invoice, "INV-0001", "outstanding"))).toBe(0);

    // Its lines edited once in the books: the first entry reversed and the new figures posted.
    const itemRid = (await readWhere(items, "invoice_no", "INV-0001"))[0]!.rid;
    await setValues(items, itemRid, { quantity: "9" });
    await ws.call("lookups_refresh_dependents", { changedTable: items.name });
    const said = await repostInvoice({
      spec,
      rule: rules.invoice!,
      info: await infoOf(SHAPE.invoice),
      rid,
      key: "INV-0001",
      posted: first,
      date: t,
      today: t,
    });
    expect(said).toMatch(new RegExp(`^${first} was reversed by JE\\S+, and the new figures are posted as JE\\S+\\.$`));
    // The first posting, its reversal and the new posting, beside the payment's own entry.
    const journal = (await ws.call("query_page", { req: { id: (await infoOf(SHAPE.entry)).id, offset: 0, limit: 50 } }))
      .rows as string[][];
    expect(journal).toHaveLength(4);
    expect(await valueOf(SHAPE.entry, first, "state")).toBe("Reversed");
    const fresh = /posted as (\S+)\.$/.exec(said)![1]!;
    expect(await linesOf(fresh)).toEqual(["Cr 2100 108.00", "Cr 4000 1350.00", "Dr 1100 1458.00"]);
  });

  it("voids a posted invoice: the stage becomes Void and its entry is reversed, so the books stop counting it", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: false, today: t });
    await appendRecord(await infoOf(SHAPE.customer), { customer_id: "C1", account_name: "Pine Street Dental" });
    const inv = await infoOf(SHAPE.invoice);
    await appendRecord(inv, {
      invoice_no: "INV-0001",
      customer_id: "C1",
      invoice_date: t,
      due_date: t,
      status: "Open",
      tax_rate: "0",
    });
    const items = await infoOf(SHAPE.invoiceItem);
    await appendRecord(items, {
      item_no: "ITEM-1",
      invoice_no: "INV-0001",
      sku: "",
      quantity: "1",
      unit_price: "500.00",
    });
    await ws.call("lookups_refresh_dependents", { changedTable: items.name });
    const posted = await postOne(spec, rules, (await readQueue(rules, decl.tables, await tables()))[0]!);
    const rid = (await readWhere(inv, "invoice_no", "INV-0001"))[0]!.rid;
    const said = await voidInvoice({
      info: await infoOf(SHAPE.invoice),
      rid,
      stageCol: "status",
      key: "INV-0001",
      posted,
      postedCol: "posted_as",
      spec,
      today: t,
    });
    expect(said).toMatch(
      new RegExp(
        `^INV-0001 voided\\. Its entry ${posted} was reversed by JE\\S+\\. The number stays, and nothing is owed on it\\.$`,
      ),
    );
    expect([
      await valueOf(SHAPE.invoice, "INV-0001", "status"),
      await valueOf(SHAPE.invoice, "INV-0001", "posted_as"),
    ]).toEqual(["Void", ""]);
    expect(await valueOf(SHAPE.entry, posted, "state")).toBe("Reversed");
    // Voided, it never comes back to the posting queue.
    expect((await readQueue(rules, decl.tables, await tables())).map((q) => q.what)).toEqual([]);
  });

  it("converts a quote with its optional line declined at the quote's own rate", async () => {
    await setUpAccounting({ tables: await tables(), withExamples: true, today: today() });
    const c = await ctx();
    const optional = await optionalLines(c, "EST-0002");
    expect(optional.map((o) => [o.what, grouped(o.amount)])).toEqual([["Consulting hour", "129.00"]]);
    await writeChoices(
      c,
      optional.map((o) => ({ rid: o.rid, take: false })),
    );
    const r = await convertInFull(await ctx(), "EST-0002");
    expect(r.said).toMatch(new RegExp(`^EST-0002 became ${r.invoice} · 1 line came with it`));
    expect(await valueOf(SHAPE.invoice, r.invoice, "tax_rate")).toBe("8");
    expect(Number(await valueOf(SHAPE.invoice, r.invoice, "total")).toFixed(2)).toBe("810.00");
    expect(await valueOf(SHAPE.estimate, "EST-0002", "became")).toBe(r.invoice);
  });

  it("posts an expense paid from a liability to that account, and refuses a post inside the closed books", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: false, today: t });
    await appendRecord(await infoOf(SHAPE.expense), {
      expense_no: "EXP-1",
      spent_on: t,
      description: "Train fare",
      expense_account: "6300",
      subtotal: "64.00",
      tax: "0.00",
      total: "64.00",
      paid_from: "2200",
    });
    const q = await readQueue(rules, decl.tables, await tables());
    expect(await linesOf(await postOne(spec, rules, q[0]!))).toEqual(["Cr 2200 64.00", "Dr 6300 64.00"]);

    await appendRecord(await infoOf(SHAPE.invoice), {
      invoice_no: "INV-9",
      customer_id: "C1",
      invoice_date: t,
      status: "Open",
      tax_rate: "0",
    });
    await appendRecord(await infoOf(SHAPE.invoiceItem), {
      item_no: "ITEM-9",
      invoice_no: "INV-9",
      quantity: "1",
      unit_price: "100.00",
    });
    await ws.call("lookups_refresh_dependents", { changedTable: "Invoice items" });
    await ws.call("period_close", { date: t, reason: "" });
    const waiting = (await readQueue(rules, decl.tables, await tables())).find((x) => x.key === "INV-9")!;
    await expect(postOne(spec, rules, waiting).catch((e: unknown) => Promise.reject(String(e)))).rejects.toMatch(
      new RegExp(t),
    );
    expect((await readQueue(rules, decl.tables, await tables())).map((x) => x.key)).toContain("INV-9");
    const whole = totalsFrom(await ws.call("ledger_report", { spec, chart, from: "", to: t }));
    const debitSide = whole.accounts.filter((a) => /asset|expense/i.test(a.kind)).reduce((s, a) => s + a.balance, 0n);
    const creditSide = whole.accounts.filter((a) => !/asset|expense/i.test(a.kind)).reduce((s, a) => s + a.balance, 0n);
    expect([grouped(debitSide), grouped(creditSide)]).toEqual(["64.00", "64.00"]);
  });

  it("a 50% deposit and its balance each carry the quote's tax: 288.00 of tax and 3,600.00 of income in all", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: true, today: t });
    const quotes = await infoOf(SHAPE.estimate);
    await setValues(quotes, (await quoteOf("EST-0001")).rid, { deposit: "50%" });
    const c = await ctx();
    const q = await quoteOf("EST-0001");
    const rate = await rateFromQuote(c, "EST-0001");
    const amount = depositAmount(
      q.deposit,
      q.total,
      (await readWhere(await infoOf(SHAPE.estimateLine), "estimate_no", "EST-0001")).map((l) => l.v),
      rate,
    );
    expect([rate, grouped(amount!)]).toEqual(["8", "1,944.00"]);
    await invoiceDeposit(c, q, { amount: amount!, label: "50%", due: addDays(t, 14), when: "before work begins" });
    const dep = (await quoteOf("EST-0001")).depositInvoice;
    expect(
      await Promise.all(
        ["subtotal", "tax", "total"].map((x) => valueOf(SHAPE.invoice, dep, x).then((v) => Number(v).toFixed(2))),
      ),
    ).toEqual(["1800.00", "144.00", "1944.00"]);

    const said = await raiseBalance(await ctx(), await quoteOf("EST-0001"));
    const bal = (await quoteOf("EST-0001")).became;
    expect(said).toBe(`${bal} raised for the balance, less the 1,944.00 deposit on ${dep}.`);
    const items = await readWhere(await infoOf(SHAPE.invoiceItem), "invoice_no", bal);
    expect(items.map((i) => [i.v["description"], i.v["unit_price"]]).at(-1)).toEqual([
      `Less deposit invoiced on ${dep} (1,944.00 including tax)`,
      "-1800.00",
    ]);
    const inv = await infoOf(SHAPE.invoice);
    await issueInvoice(inv, (await readWhere(inv, "invoice_no", bal))[0]!.rid, "status", "Draft", bal);

    const lines: string[] = [];
    for (const item of (await readQueue(rules, decl.tables, await tables())).filter(
      (x) => x.key === dep || x.key === bal,
    ))
      lines.push(...(await linesOf(await postOne(spec, rules, item))));
    expect(lines.sort()).toEqual([
      "Cr 2100 144.00",
      "Cr 2100 144.00",
      "Cr 4000 1800.00",
      "Cr 4000 1800.00",
      "Dr 1100 1944.00",
      "Dr 1100 1944.00",
    ]);
  });

  it("nudges the user once about a quote nobody answered, through the mail stand-in", async () => {
    const t = today();
    const sink = await smtpSink();
    try {
      await ws.call("mail_set", {
        account: { from_email: "me@shop.test", smtp_host: "127.0.0.1", smtp_port: sink.port, smtp_security: "none" },
      });
      await setUpAccounting({ tables: await tables(), withExamples: false, today: t });
      await appendRecord(await infoOf(SHAPE.estimate), {
        estimate_no: "EST-0009",
        customer_id: "C1",
        title: "Survey",
        estimate_date: addDays(t, -8),
        state: "Sent",
        remind: "Yes",
      });
      const c = await ctx();
      const shown = [await quoteOf("EST-0009")];
      expect(await sendNudges(c, shown)).toBe(1);
      expect(await valueOf(SHAPE.estimate, "EST-0009", "remind")).toBe(`Sent ${t}`);
      // The next showing, and a window still holding the old list, send nothing.
      expect(await sendNudges(c, [await quoteOf("EST-0009")])).toBe(0);
      expect(await sendNudges(c, shown)).toBe(0);
      await vi.waitFor(() => expect(sink.got).toEqual([["me@shop.test"]]), { timeout: 30000 });
    } finally {
      sink.stop();
    }
  });

  it("a tab reads its newest 500 rows, and counts them all", async () => {
    await setUpAccounting({ tables: await tables(), withExamples: false, today: today() });
    const inv = await infoOf(SHAPE.invoice);
    // Keys run against the dates, so a read by key or in stored order would pick the wrong 500.
    const rows = Array.from({ length: 520 }, (_, i) =>
      inv.columns.map(
        (c) =>
          ({
            invoice_no: `INV-${String(9999 - i)}`,
            customer_id: "C1",
            invoice_date: addDays("2026-01-01", i),
            status: "Open",
          })[c.name] ?? "",
      ),
    );
    await ws.call("append_rows", { req: { id: inv.id, rows } });
    const got = await readNewest(await infoOf(SHAPE.invoice), tableOf(decl, SHAPE.invoice));
    expect(got).toHaveLength(500);
    expect([got[0]!.v["invoice_date"], got.at(-1)!.v["invoice_date"]]).toEqual([
      addDays("2026-01-01", 519),
      addDays("2026-01-01", 20),
    ]);
    expect(await countAll(await infoOf(SHAPE.invoice))).toBe(520);
  });

  it("raises three missed months of a schedule as three drafts with keys in a row", async () => {
    const t = today();
    await setUpAccounting({ tables: await tables(), withExamples: true, today: t });
    await appendRecord(await infoOf(SHAPE.recurring), {
      recur_no: "REC-0009",
      what: "Retainer",
      kind: "Invoice",
      template: "INV-0002",
      every: "Monthly",
      next_on: monthDate(t, 2, 1),
      active: "",
      raised: "0",
    });
    const due = (await dueDocs(decl, "", t)).find((d) => d.key === "REC-0009")!;
    expect(due.dates).toHaveLength(3);
    const c = await ctx();
    const said = await raiseDue(decl, c.info, "", due, "Invoice");
    expect(said).toBe(
      "3 draft invoices raised from INV-0002: INV-0004, INV-0005, INV-0006. Nothing is in the books yet.",
    );
    for (const k of ["INV-0004", "INV-0005", "INV-0006"])
      expect(await valueOf(SHAPE.invoice, k, "status")).toBe("Draft");
    expect((await readQueue(rules, decl.tables, await tables())).map((x) => x.key)).not.toContain("INV-0004");
  });
});
