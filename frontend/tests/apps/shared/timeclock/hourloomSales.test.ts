// Sales through Hourloom on a real workspace with the CRM, Accounting and Sales: a lead becomes a deal, a signed contract wins it, card payments become paid invoices and a refund a credit note.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "./givenSections";
import { KELVRA_CALL, serve, type Served } from "../../../support/serve";
import { FakeHourloom } from "../../../support/hourloomFake";
import { catchProofs, tablesOf } from "./hourloomTables";
import { connect } from "../../../../src/apps/shared/timeclock/actions";
import { cameFromCardPayment } from "../../../../src/apps/shared/timeclock/fieldHelpers";
import { look } from "../../../../src/apps/shared/timeclock/look";
import { loadState, saveState } from "../../../../src/apps/shared/timeclock/state";

vi.setConfig({ testTimeout: 240000, hookTimeout: 180000 });

let ws: Served;
let hl: FakeHourloom;
const { add, read, setUpApp } = tablesOf(() => ws);
let proofs: Record<string, unknown>[];

describe.skipIf(!KELVRA_CALL)("sales through Hourloom", () => {
  beforeEach(async () => {
    ws = serve();
    hl = new FakeHourloom();
    hl.install(ws);
    proofs = catchProofs();
    localStorage.clear();
    await setUpApp("crm");
    await setUpApp("accounting");
    await setUpApp("sales");
    await connect("good-key", "");
    await add("Customers", [
      { customer_id: "C-1", account_name: "Birch Dental", first_name: "Ann", last_name: "Birch", status: "Prospect" },
    ]);
    await add("Accounts", [
      { account_no: "1090", account_name: "Stripe clearing", account_type: "Asset", active: "Yes" },
    ]);
    if (!(await read("Stages")).length)
      await add("Stages", [
        { stage: "New", place: "1", counts_as: "Open" },
        { stage: "Won", place: "8", counts_as: "Won" },
        { stage: "Lost", place: "9", counts_as: "Lost" },
      ]);
    const s = await loadState();
    s["customersShared"] = true;
    s["custPaired"] = { "hc-1": "C-1" };
    await saveState(s);
    hl.customers = [
      {
        id: "hc-1",
        name: "Birch Dental",
        kelvra_ref: "C-1",
        active: true,
        contact: { name: "Ann Birch", email: "ann@birch.test" },
        sales: { stage: "lead", salesperson: { person_ref: "E-1", name: "Ana" } },
      },
    ];
  });
  afterEach(async () => ws.stop());

  it("opens a deal for a lead, wins it on a signed contract, and books card payments and a refund", async () => {
    const first = await look();
    expect(first.text).toMatch(
      /^Sent 1 change to customers\. New lead from Hourloom: Birch Dental, Ana selling\. Deal (\S+) at New\.$/,
    );
    const deal = (await read("Deals"))[0]!;
    expect(deal).toMatchObject({
      title: "Lead from Hourloom",
      customer_id: "C-1",
      owner: "E-1",
      stage: "New",
      contact: "Ann Birch",
    });
    // With the sales tab the Prospect goes as a lead.
    expect(hl.puts.find((p) => p.path === "/v1/customers")?.body).toMatchObject({
      items: [{ ref: "C-1", prospect: true }],
    });

    hl.feeds["contracts"] = [
      {
        id: "k1",
        customer_ref: "C-1",
        title: "Spring service",
        status: "signed",
        signed_at: "2026-07-10T10:00:00Z",
        signed_via: "in_person",
        signer: { name: "Ann Birch" },
        document_hash: "abcdef0123456789",
        pdf_url: "https://hourloom.test/k1.pdf",
        estimated_total: 480,
      },
    ];
    hl.feeds["payments"] = [
      {
        id: "p1",
        customer_ref: "C-1",
        currency: "usd",
        amount: 108,
        tax: 8,
        tax_rate: 8,
        description: "Gutter clean",
        paid_at: "2026-07-14T12:00:00Z",
        paid_with: "tap",
        refunded: 0,
      },
      { id: "p2", customer_ref: "C-1", currency: "eur", amount: 20 },
    ];
    const second = await look();
    expect(second.text).toMatch(
      new RegExp(
        `^Birch Dental signed “Spring service”\\. Now Active\\. ${deal["deal_no"]} is Won\\. The signed PDF is in their files\\. Birch Dental paid 108\\.00 by card \\(Tap to Pay\\)\\. (\\S+), paid in full\\. A card payment of 20\\.00 from Birch Dental waits: paid in EUR, and your books are in USD\\.$`,
      ),
    );
    expect(proofs).toEqual([
      expect.objectContaining({
        url: "https://hourloom.test/k1.pdf",
        table: "Customers",
        row: "C-1",
        name: "Spring service.pdf",
      }),
    ]);
    expect((await read("Customers"))[0]?.["status"]).toBe("Active");
    expect((await read("Deals"))[0]).toMatchObject({
      stage: "Won",
      title: "Spring service",
      value: "480.00",
      closed_on: "2026-07-10",
    });
    expect((await read("Deal notes")).map((n) => [n["author"], n["body"]])).toEqual([
      [
        "Hourloom",
        "Signed in Hourloom: “Spring service”, 480.00. Signed in person by Ann Birch · from Hourloom · fingerprint abcd ef01 … 6789.",
      ],
    ]);
    const inv = (await read("Invoices")).find((i) => i["reference"] === "Paid by card in Hourloom")!;
    expect(inv).toMatchObject({ customer_id: "C-1", invoice_date: "2026-07-14", status: "Open", tax_rate: "8" });
    expect((await read("Invoice items")).map((l) => [l["invoice_no"], l["description"], l["unit_price"]])).toEqual([
      [inv["invoice_no"], "Gutter clean", "100.00"],
    ]);
    expect(cameFromCardPayment(await loadState(), inv["invoice_no"]!)).toBe(true);

    // Now Active, the customer goes once more, no longer a lead. The waiting payment isn't said again; nothing
    // is written twice. A refund of half comes back as a credit note.
    expect((await look()).text).toBe("Sent 1 change to customers.");
    expect((await look()).text).toBe("Nothing new.");
    hl.feeds["payments"]![0]!["refunded"] = 54;
    hl.feeds["payments"]![0]!["refunded_at"] = "2026-07-15T12:00:00Z";
    expect((await look()).text).toMatch(
      new RegExp(
        `^54\\.00 of ${inv["invoice_no"]} was refunded in Stripe: credit note (\\S+), and the money going back\\.$`,
      ),
    );
    expect(
      (await read("Credit notes")).map((c) => [c["against"], c["subtotal"], c["tax"], c["total"], c["reason"]]),
    ).toEqual([[inv["invoice_no"], "50.00", "4.00", "54.00", ""]]);
    expect((await read("Payments")).map((p) => [p["direction"], p["amount"], p["settles"], p["bank_account"]])).toEqual(
      [
        ["Received", "108.00", inv["invoice_no"], "1090"],
        ["Received", "-54.00", inv["invoice_no"], "1090"],
      ],
    );
    expect(await read("Invoices")).toHaveLength(1);
  });

  it("sends a quote to be signed, and a signed one paid there raises its taxed deposit, which the card payment settles", async () => {
    await add("Estimates", [
      {
        estimate_no: "Q-1",
        customer_id: "C-1",
        title: "Roof",
        estimate_date: "2026-07-01",
        state: "Sent",
        to_sign: "Yes",
        deposit: "50%",
        subtotal: "1000.00",
        tax: "80.00",
      },
    ]);
    await add("Estimate lines", [
      { line_no: "QL-1", estimate_no: "Q-1", details: "Re-roof\nall of it", quantity: "1", unit_price: "1000" },
      {
        line_no: "QL-2",
        estimate_no: "Q-1",
        details: "Gutters",
        quantity: "1",
        unit_price: "200",
        offer: "Optional",
        chosen: "No",
      },
    ]);
    expect((await look()).text).toContain("1 quote to the field");
    const sent = hl.puts.find((p) => p.path === "/v1/quotes")?.body as { items: Record<string, any>[] };
    expect(sent.items).toEqual([
      expect.objectContaining({ quote_no: "Q-1", state: "sent", total: 108000, deposit: "50%", deposit_amount: 54000 }),
    ]);
    expect(sent.items[0]!["lines"]).toEqual([
      {
        no: 1,
        section: "",
        what: "Re-roof",
        detail: "Re-roof\nall of it",
        quantity: 1,
        unit: "",
        unit_price: 100000,
        amount: 100000,
      },
    ]);

    hl.feeds["quotes"] = [
      {
        quote_no: "Q-1",
        signed_at: "2026-07-12T15:00:00Z",
        signed_via: "in_person",
        signer: { name: "Ann Birch" },
        document_hash: "abcdef0123456789",
        pdf_url: "https://hourloom.test/q1.pdf",
        deposit_paid: { amount: 540 },
      },
    ];
    hl.feeds["payments"] = [
      {
        id: "p9",
        customer_ref: "C-1",
        currency: "usd",
        amount: 540,
        tax: 40,
        quote_ref: "Q-1",
        paid_at: "2026-07-12T15:00:00Z",
      },
    ];
    const t = (await look()).text;
    const inv = (await read("Invoices")).find((i) => i["reference"] === "Deposit on quote Q-1")!;
    expect(t).toBe(
      `Q-1 signed and paid — ${inv["invoice_no"]} raised. Birch Dental paid the 540.00 deposit on Q-1 by card. ${inv["invoice_no"]}, paid in full.`,
    );
    expect(inv).toMatchObject({ customer_id: "C-1", status: "Open", tax_rate: "8" });
    expect((await read("Invoice items")).map((l) => [l["description"], l["unit_price"]])).toEqual([
      ["Deposit on quote Q-1 — Roof", "500.00"],
    ]);
    expect((await read("Estimates"))[0]).toMatchObject({
      state: "Accepted",
      deposit_invoice: inv["invoice_no"],
      signed_by: "Ann Birch",
      signed_via: "In person",
      signature_proof: "abcdef0123456789",
    });
    expect((await read("Quote notes")).map((n) => n["body"])).toEqual([
      "Ann Birch signed this in person, and paid the deposit by card.",
    ]);
    expect(proofs).toEqual([
      expect.objectContaining({ table: "Estimates", row: "Q-1", name: "Signed quote Q-1 2026-07-12.pdf" }),
    ]);
    expect((await read("Payments")).map((p) => [p["amount"], p["settles"]])).toEqual([["540.00", inv["invoice_no"]]]);
    expect(cameFromCardPayment(await loadState(), inv["invoice_no"]!)).toBe(true);
  });
});
