// The invoices board read through the engine against every invoice read into the page, on a real workspace: one answer.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { readEveryInvoice, readInvoicesBoard, readOwedInvoices } from "../../../src/apps/crm/invoiceReads";
import { invoicesFigures } from "../../../src/apps/crm/invoicesBoard";
import { crmOf } from "../../../src/apps/crm/crm";
import { api } from "../../../src/api";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 60000 });

let ws: Served;

const TODAY = "2026-04-15";
const COLS = ["invoice_no", "customer_id", "invoice_date", "due_date", "total", "status", "sent_on"];
// Statuses in odd dress (whole words only are drafts and voids; "paid" anywhere settles), money with odd spaces,
// dates with spaces and times, late ties the chase list must keep in table order, keys met twice.
const INVOICES = [
  ["INV-1", "C1", "2026-04-02", "2026-03-20", "100.00", "Open", "2026-04-02"],
  ["INV-2", " C2 ", "\u00a02026-03-03 10:00", "2026-03-20", "$1,000.00", "open", ""],
  ["INV-3", "C3", "2026-02-01", "2026-03-20", "100", "Sent", " "],
  ["INV-4", "C1", "2026-04-05", "2026-04-10", " 1 000.5\u3000", "DRAFT\u3000", ""],
  ["INV-5", "C4", "2026-01-31", "2026-01-31", "12.345", "Drafts", "x"],
  ["INV-6", "C5", "2026-04-06", "", "30.00", "re-void", ""],
  ["INV-7", "C5", "2026-04-07", "2026-04-20", "50.00", "Paid", ""],
  ["INV-8", "C6", "2025-11-08", "2025-12-01", "\u0085 7", "unpaid", ""],
  ["INV-9", "C7", "2026-03-09", "2026-04-18", "-5.5", "VOİD", ""],
  ["INV-10", "C7", "2026-04-30T23:59", "2026-05-30", "abc", "Voided", ""],
  ["INV-11", "C8", "2026-03-10", "2026-04-14", "+.5", "ſettled", "\u3000"],
  ["INV-12", "C9", "2026-03-11", "2026-04-16 09:00", "1.2.3", "Part Settled", ""],
  ["INV-7", "C10", "2025-12-31", "2026-01-15", "9", "Void", ""],
  ["INV-14", "C2", "2026-03-01", "2026-03-20", "$100.00", "Overdue", ""],
  ["INV-15", "", "2026-02-12", "2026-02-10", "\ufeff40", "", ""],
  ["INV-16", "C11", "  ", "2026-04-22", "99999999999999999.99", "open", ""],
  ["", "C12", "2026-04-01", "2026-03-01", "8", "void draft", ""],
];
const PAY_COLS = ["settles", "paid_on", "amount", "direction"];
const PAYMENTS = [
  [" INV-7 ", "2026-04-10", "50.00", "received"],
  ["INV-2", "2026-04-14T08:00", "$10", "Received"],
  ["INV-404", "2026-04-13", "1", "received"],
  ["INV-3", "2026-04-01", "20", "received"],
  ["INV-1", "2026-03-30", "5", "received"],
  ["INV-4", "2026-04-15", "3", "sent"],
  ["INV-14", "2026-02-01", "7.5", "received"],
  ["INV-11", "2026-04-12", "0", "received"],
  // Money in lately in odd dress: spaces round the direction and amount, a dotted capital I, a direction the trim
  // keeps (U+0085), equal dates kept in table order, characters the page orders by UTF-16 unit at the edge of the
  // rows shown, the fortnight's first day and the day before it, a negative amount, a key met twice.
  ["\u3000INV-12", " 2026-04-11 ", "\u00a0$2", " Received\ufeff"],
  ["INV-1", "2026-04-11", "2", "RECEİVED"],
  ["INV-1", "2026-04-11", "2", "received\u0085"],
  ["INV-8", "2026-04-11", "3", "RECEIVED"],
  ["INV-9", "2026-04-13\uff01", "4", "received"],
  ["INV-10", "2026-04-13\u{1F600}", "4", "received"],
  ["INV-3", "2026-04-14", "1", "received"],
  ["INV-14", " 2026-04-15 ", "1", "received"],
  ["INV-15", "2026-04-01", "6", "received"],
  ["INV-16", "2026-03-31", "6", "received"],
  ["INV-7", "2026-04-09", "-3", "received"],
  ["", "2026-04-08", "1,000.005", ""],
  // A tie at the edge of the rows shown, on the last day tried.
  ["INV-1", "2025-12-31", "1", "received"],
  ["INV-2", "2025-12-30", "1", "received"],
  ["INV-3", "2025-12-29", "1", "received"],
  ["INV-5", "2025-12-28", "1", "received"],
  ["INV-8", "2025-12-28", "1", "received"],
];
// The same payments with no direction kept: every one counts as received.
const NO_DIRECTION = PAYMENTS.map((r) => r.slice(0, 3));

const bindings = { Payments: { app: "accounting", role: "Payments", shape: "acct.payment", core: {} } };

async function table(name: string, columns: string[], rows: string[][]): Promise<DatasetInfo> {
  return ws.call("create_table", { name, columns, rows });
}

describe.skipIf(!KELVRA_CALL)("the invoices board's reads", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => {
    vi.restoreAllMocks();
    await ws.stop();
  });

  it.each([
    [false, true],
    [true, true],
    [true, false],
  ])(
    "give the figures every invoice read into the page gives (outstanding kept: %s, direction kept: %s)",
    async (tracked, direction) => {
      {
        const cols = tracked ? [...COLS, "outstanding"] : COLS;
        const outs = ["0", "10", " $5 ", "", "3", "x", "1", "2", "0.01", "-1", "7", "7", "4", "0", "40", "1", "8"];
        const rows = tracked ? INVOICES.map((r, i) => [...r, outs[i]!]) : INVOICES;
        const inv = await table("Invoices", cols, rows);
        const pay = direction
          ? await table("Payments", PAY_COLS, PAYMENTS)
          : await table("Payments", PAY_COLS.slice(0, 3), NO_DIRECTION);
        const tables = [inv, pay];
        const crm = crmOf(bindings as never, [], tables);
        for (const today of [TODAY, "2026-03-31", "2025-12-31"]) {
          ws.sent.length = 0;
          const owed = await readOwedInvoices(crm, tables, today);
          expect(ws.sent.map((s) => s.cmd)).toEqual(["invoices_board"]);
          const every = await readEveryInvoice(crm, tables);
          expect(owed.invoices.length).toBeLessThan(every.invoices.length);
          expect(owed.payments!.length).toBeLessThanOrEqual(4);
          const got = invoicesFigures(owed.invoices, owed.payments, today, owed.invoiced, owed.collected);
          expect(got, `${today}, tracked ${tracked}`).toEqual(invoicesFigures(every.invoices, every.payments, today));
        }
        const f = invoicesFigures((await readOwedInvoices(crm, tables, TODAY)).invoices, null, TODAY);
        expect(f.chase.length).toBeGreaterThan(3);
      }
    },
  );

  it("falls back to reading every invoice when the engine refuses, to the same figures", async () => {
    const inv = await table("Invoices", COLS, INVOICES);
    const pay = await table("Payments", PAY_COLS, PAYMENTS);
    const refused = vi.spyOn(api, "invoicesBoard").mockRejectedValueOnce("Too many invoices asked for at once.");
    const tables = [inv, pay];
    const crm = crmOf(bindings as never, [], tables);
    ws.sent.length = 0;
    const d = await readInvoicesBoard(crm, tables, TODAY);
    expect(refused).toHaveBeenCalledTimes(1);
    expect(d.invoiced).toBeNull();
    const every = await readEveryInvoice(crm, tables);
    expect(invoicesFigures(d.invoices, d.payments, TODAY, d.invoiced)).toEqual(
      invoicesFigures(every.invoices, every.payments, TODAY),
    );
  });
});
