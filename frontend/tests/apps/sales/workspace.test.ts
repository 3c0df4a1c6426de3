// Sales on a real workspace (kelvra-call --serve): the example pipeline, stage moves, winning, quotes followed, commission sent once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { haveSink, startSink } from "../../support/smtpSink";
import { loadBook } from "../../../src/apps/sales/book";
import {
  type Ctx,
  attempt,
  followQuotes,
  moveTo,
  post,
  quoteSaved,
  sendCommission,
  win,
  writeDeal,
} from "../../../src/apps/sales/changes";
import { SHAPES } from "../../../src/apps/sales/declaration";
import { quoteStanding } from "../../../src/apps/sales/rules";
import { setUpSales } from "../../../src/apps/sales/setUp";
import { readBindings, tablesOf } from "../../../src/apps/sales/tables";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 60000 });

const TODAY = "2026-05-14";
let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");

async function ctx(): Promise<Ctx> {
  const open = await tables();
  const t = tablesOf(await readBindings(), open);
  return { tables: t, open, book: await loadBook(t, open), today: TODAY, me: "Sam Reyes", myKey: "EMP-0001" };
}

const deal = (c: Ctx, key: string) => c.book.deals.find((d) => d.key === key)!;

describe.skipIf(!KELVRA_CALL)("sales on a workspace", () => {
  beforeEach(async () => {
    ws = serve();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 4, 14, 9, 30));
    await setUpSales({ tables: await tables(), withExamples: true, today: TODAY });
  });
  afterEach(async () => {
    vi.useRealTimers();
    await ws.stop();
  });

  it("sets up the example pipeline", async () => {
    const rows = Object.fromEntries((await tables()).map((t) => [t.name, t.rows]));
    expect([
      rows["Customers"],
      rows["Employees"],
      rows["Deals"],
      rows["Deal notes"],
      rows["Next steps"],
      rows["Sales targets"],
      rows["Stages"],
      rows["Commissions"],
    ]).toEqual([3, 2, 8, 6, 5, 3, 6, 0]);
    const c = await ctx();
    expect(c.book.deals.filter((d) => d.stage === "Won").every((d) => d.closedOn >= "2026-05-01")).toBe(true);
  });

  it("reopens a lost deal, refuses a win without a value, and makes a won prospect a customer", async () => {
    let c = await ctx();
    expect(await moveTo(c, deal(c, "DEAL-0008"), "qualified")).toBe("Signage for the studio → Qualified.");
    c = await ctx();
    const back = deal(c, "DEAL-0008");
    expect([back.stage, back.closedOn, back.whyLost, back.stageSince]).toEqual(["Qualified", "", "", TODAY]);
    const notes = await c.tables.byShape(SHAPES.note)!.read();
    expect(
      notes
        .filter((n) => n["deal_no"] === "DEAL-0008")
        .map((n) => `${n["body"]}|${n["kind"]}|${n["visibility"]}|${n["author"]}`),
    ).toEqual(["Reopened in Qualified.|Stage|Just us|Sam Reyes"]);

    await writeDeal(c, deal(c, "DEAL-0004"), { value: "0" });
    c = await ctx();
    expect(await attempt(() => win(c, deal(c, "DEAL-0004")))).toBe(
      "Give it a value first — a won deal is what commission and the forecast count.",
    );

    expect(await win(c, deal(c, "DEAL-0003"))).toBe("Studio lighting fit-out is won.");
    c = await ctx();
    expect(c.book.customers.find((x) => x.key === "CUST-0003")!.status).toBe("Active");
    expect([deal(c, "DEAL-0003").stage, deal(c, "DEAL-0003").closedOn]).toEqual(["Won", TODAY]);
  });

  it("keeps a call's minutes as digits, and an e-mail that could not go as the customer's note with the reason", async () => {
    const c = await ctx();
    expect(await post(c, deal(c, "DEAL-0002"), "call", "Went through the plan", "25 min")).toBe("Call logged.");
    const said = await post(c, deal(c, "DEAL-0002"), "email", "The plan is attached.");
    expect(said).toMatch(/^Saved, but it didn't send — \S/);
    const notes = (await c.tables.byShape(SHAPES.note)!.read()).filter(
      (n) => n["deal_no"] === "DEAL-0002" && n["written_on"] === TODAY,
    );
    expect(notes.map((n) => `${n["kind"]}|${n["minutes"]}|${n["visibility"]}|${n["body"]}|${n["sent_at"]}`)).toEqual([
      "Call|25|Just us|Went through the plan|",
      "Email||The customer|The plan is attached.|",
    ]);
  });

  it.skipIf(!haveSink)(
    "mails the deal's contact through the outgoing server, the deal's number in the subject, and marks the note sent",
    async () => {
      const sink = await startSink();
      try {
        await ws.call("mail_set", {
          account: { from_email: "me@shop.test", smtp_host: "127.0.0.1", smtp_port: sink.plain, smtp_security: "none" },
        });
        const c = await ctx();
        const said = await post(c, deal(c, "DEAL-0002"), "email", "The yearly plan starts in June.");
        expect(said).toMatch(/^Sent to tom@northgatedental\.example(\.| — but no copy went to your Sent folder: .+)$/);
        const got = await sink.next();
        expect(got.rcpt).toEqual(["tom@northgatedental.example"]);
        expect(got.text).toMatch(/^Subject: \[DEAL-0002\] Yearly service plan\r$/m);
        expect(got.text).toContain("The yearly plan starts in June.");
        const notes = (await c.tables.byShape(SHAPES.note)!.read()).filter(
          (n) => n["deal_no"] === "DEAL-0002" && n["written_on"] === TODAY,
        );
        expect(
          notes.map((n) => `${n["kind"]}|${n["visibility"]}|${n["sent_at"]}|${n["sent_to"]}|${n["message_id"] !== ""}`),
        ).toEqual([`Email|The customer|${TODAY}|tom@northgatedental.example|true`]);
      } finally {
        sink.stop();
      }
    },
  );

  it("wins a deal whose revised quote was accepted, pointing it at that quote, once", async () => {
    await ws.call("create_table", {
      name: "Estimates",
      columns: ["estimate_no", "customer_id", "title", "state", "became", "total", "revises", "option_group"],
      rows: [
        ["EST-A", "CUST-0001", "Ovens", "Superseded", "", "18000.00", "", ""],
        ["EST-B", "CUST-0001", "Ovens", "Superseded", "", "17500.00", "EST-A", ""],
        ["EST-C", "CUST-0001", "Ovens", "Accepted", "", "17000.00", "EST-B", ""],
      ],
    });
    await ws.call("binding_set", {
      table: "Estimates",
      app: "accounting",
      role: "Estimates",
      columns: {},
      shape: "acct.estimate",
      core: { key: "estimate_no", customer: "customer_id", state: "state", became: "became", total: "total" },
    });
    let c = await ctx();
    await writeDeal(c, deal(c, "DEAL-0001"), { quote: "EST-A" });
    c = await ctx();
    const checked = new Set<string>();
    const said = await followQuotes(c, checked, (k) => quoteStanding(c.book.quotes!, k));
    expect(said).toBe("New ovens for the second shop is won — the quote was accepted in Accounting.");
    c = await ctx();
    expect([deal(c, "DEAL-0001").stage, deal(c, "DEAL-0001").quote]).toEqual(["Won", "EST-C"]);
    expect(await followQuotes(c, checked, (k) => quoteStanding(c.book.quotes!, k))).toBe("");
  });

  it("writes a saved quote onto its deal and moves the deal on to the quoting stage", async () => {
    const c = await ctx();
    expect(await quoteSaved(c, deal(c, "DEAL-0003"), "EST20260514.0001")).toBe(
      "EST20260514.0001 written. Send it from Accounting's Quotes when it's ready.",
    );
    let d = await ctx();
    expect([deal(d, "DEAL-0003").stage, deal(d, "DEAL-0003").quote, deal(d, "DEAL-0003").stageSince]).toEqual([
      "Quoted",
      "EST20260514.0001",
      TODAY,
    ]);
    await quoteSaved(d, deal(d, "DEAL-0002"), "EST20260514.0002");
    d = await ctx();
    expect(deal(d, "DEAL-0002").stage).toBe("Quoted");
    const notes = (await d.tables.byShape(SHAPES.note)!.read())
      .filter((n) => n["written_on"] === TODAY)
      .map((n) => `${n["deal_no"]} ${n["body"]}`);
    expect(notes).toEqual([
      "DEAL-0003 Quote EST20260514.0001 written — moved to Quoted.",
      "DEAL-0002 Quote EST20260514.0002 written.",
    ]);
  });

  it("sends each won deal's commission once, even from a window that read the book before", async () => {
    const a = await ctx();
    const b = await ctx();
    expect(await sendCommission(a, "2026-05")).toBe(
      "Sent 2 commissions to Payroll — 610.00, on each person's next pay run.",
    );
    expect(await sendCommission(b, "2026-05")).toBe("Nothing new to send.");
    const c = await ctx();
    expect(c.book.commissions.map((r) => `${r.emp} ${r.deal} ${r.cents} ${r.wonOn} ${r.paidOn === ""}`).sort()).toEqual(
      ["EMP-0001 DEAL-0007 25000 2026-05-12 true", "EMP-0002 DEAL-0006 36000 2026-05-11 true"],
    );
    expect(c.book.commissions.every((r) => /^COM20260514\.\d{4}$/.test(r.key))).toBe(true);
    expect(new Set(c.book.commissions.map((r) => r.key)).size).toBe(2);
  });
});
