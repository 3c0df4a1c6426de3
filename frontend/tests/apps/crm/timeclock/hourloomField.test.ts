// Field work through Hourloom on a real CRM workspace: the dry run, tickets out as stops, the crew's visit back onto the ticket, the finished job drafted, and a job off hold sent again.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../shared/timeclock/givenSections";
import { KELVRA_CALL, serve, type Served } from "../../../support/serve";
import { FakeHourloom } from "../../../support/hourloomFake";
import { catchProofs, tablesOf } from "../../shared/timeclock/hourloomTables";
import { connect } from "../../../../src/apps/shared/timeclock";
import { currentWs, readWs } from "../../../../src/apps/shared/timeclock";
import { fieldDryRun, fieldQuestion, shareField } from "../../../../src/apps/crm/timeclock/fieldSection";
import { draftFromJobs, finishedJobs } from "../../../../src/apps/crm/timeclock/finishedJobs";
import { look } from "../../../../src/apps/shared/timeclock";
import { loadState, saveState } from "../../../../src/apps/shared/timeclock";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let ws: Served;
let hl: FakeHourloom;
const { add, read, setCell, setUpApp } = tablesOf(() => ws);
let proofs: Record<string, unknown>[];
async function setTicket(key: string, column: string, value: string) {
  await setCell("Tickets", (await read("Tickets")).find((x) => x["ticket_no"] === key)!["__rid"], column, value);
}
const orders = () =>
  hl.puts
    .filter((p) => p.path === "/v1/work-orders")
    .flatMap((p) => (p.body as { items: Record<string, unknown>[] }).items);

describe.skipIf(!KELVRA_CALL)("field work through Hourloom", () => {
  beforeEach(async () => {
    ws = serve();
    hl = new FakeHourloom();
    hl.install(ws);
    proofs = catchProofs();
    localStorage.clear();
    await setUpApp("crm");
    await connect("good-key", "");
    await add("Employees", [
      { emp_no: "E-1", full_name: "Ana Ortiz", status: "Active" },
      { emp_no: "E-2", full_name: "Sam Helper", status: "Active" },
    ]);
    await add("Customers", [{ customer_id: "C-1", account_name: "Birch Dental", status: "Active" }]);
    await add("Products", [
      { sku: "GUTTER", product_name: "Gutter clean", unit_price: "45", unit: "visit", active: "Yes" },
    ]);
    await add("Tickets", [
      {
        ticket_no: "T-1",
        customer_id: "C-1",
        subject: "Gutters",
        status: "Open",
        queue: "Field",
        due: "2026-07-14 09:00",
        estimated_hours: "2",
        assigned_to: "E-1",
        steps: "- [ ] Check gutters\n- [ ] Photo",
        service: "GUTTER",
      },
      { ticket_no: "T-2", customer_id: "C-1", subject: "Fence", status: "Open", queue: "Field", assigned_to: "E-1" },
      { ticket_no: "T-3", customer_id: "C-1", subject: "Billing question", status: "Open", queue: "Support" },
    ]);
    await add("Ticket helpers", [{ helper_no: "H-1", ticket_no: "T-1", who: "E-2", doing: "Helping" }]);
    const s = await loadState();
    s["custPaired"] = { "hc-1": "C-1" };
    s.paired = { "hp-1": "E-1" };
    await saveState(s);
  });
  afterEach(async () => ws.stop());

  it("sends stops, takes the crew's visit back, drafts the finished job, and sends a job off hold again", async () => {
    const w = await readWs();
    const d = await fieldDryRun({ s: await loadState(), w });
    expect(d.stops).toEqual([
      expect.objectContaining({
        key: "T-1",
        customer: "Birch Dental",
        when: "Tue, Jul 14, 9:00 AM · 2 h",
        assignee: "Ana Ortiz",
        helpers: ["Sam Helper"],
        steps: 2,
        service: "Gutter clean",
      }),
    ]);
    expect(d.waiting).toEqual([{ key: "T-2", title: "Fence", why: "Needs a due time" }]);
    expect(d.notField).toBe(1);
    expect(fieldQuestion(d, "Acme Crew").title).toBe("Send 1 job to Acme Crew?");
    expect(hl.puts.map((p) => p.path)).toEqual(["/v1/work-orders?dry_run=1"]);

    const s = await loadState();
    const text = await shareField({
      s,
      w,
      wsId: w.id,
      force: true,
      stillHere: async () => (await currentWs()) === w.id,
    });
    await saveState(s);
    expect(text).toBe("Fence isn't going to Hourloom yet: needs a due time.");
    expect(s["work"]).toEqual({ "T-1": { id: "hw-T-1", st: "scheduled", n: 1 } });
    expect(s.log[0]?.text).toBe(
      "Sent field work to Hourloom: 1 job on the crew's days. Fence isn't going to Hourloom yet: needs a due time.",
    );

    // The crew finished it: status, a note, a tick on the same step and one on a step that moved.
    hl.work.push({
      id: "hw-T-1",
      version: 2,
      work_order_ref: "T-1",
      status: "done",
      date: "2026-07-14",
      signed_by: "Mrs Birch",
      completed_by: { name: "Ana" },
      checklist: {
        done: 2,
        total: 2,
        items: [
          { text: "Check gutters", done: true, by_name: "Ana" },
          { text: "Photo of roof", done: true, by_name: "Ana" },
        ],
      },
      notes: [
        { id: "n1", kind: "note", text: "Needed the long ladder", at: "2026-07-14T10:00:00Z", by: { name: "Ana" } },
      ],
      service: { ref: "GUTTER" },
      proof_pdf_url: "https://hourloom.test/proof/1.pdf",
    });
    const l = await look();
    expect(l.text).toBe("Gutters done in Hourloom, signed by Mrs Birch.");
    expect((await read("Tickets")).find((t) => t["ticket_no"] === "T-1")?.["steps"]).toBe(
      "- [x] Check gutters\n- [ ] Photo",
    );
    const notes = (await read("Ticket notes")).map((n) => [n["ticket_no"], n["author"], n["visibility"], n["body"]]);
    expect(notes).toEqual([
      ["T-1", "Ana, from Hourloom", "Just us", "Needed the long ladder"],
      [
        "T-1",
        "Hourloom",
        "Just us",
        `Ana ticked "Photo of roof" in Hourloom, which isn't in this ticket's steps any more.`,
      ],
    ]);
    expect(proofs).toEqual([
      expect.objectContaining({
        url: "https://hourloom.test/proof/1.pdf",
        table: "Tickets",
        row: "T-1",
        name: "Proof - Gutters - 2026-07-14.pdf",
      }),
    ]);
    expect((await look()).text).toBe("Nothing new.");
    expect(await read("Ticket notes")).toHaveLength(2);
    expect(proofs).toHaveLength(1);

    // Finished and not invoiced: one priced line; drafted once, then gone from the list.
    const jobs = await finishedJobs(w, await loadState());
    expect(jobs).toEqual([
      {
        customer: "C-1",
        name: "Birch Dental",
        total: "45.00",
        lines: [expect.objectContaining({ job: "T-1", sku: "GUTTER", price: "45.00", unit: "visit", why: "" })],
      },
    ]);
    const inv = await draftFromJobs(w, "C-1", ["T-1"]);
    expect(inv).not.toBe("");
    expect((await read("Invoices")).find((i) => i["invoice_no"] === inv)).toMatchObject({
      customer_id: "C-1",
      status: "Draft",
      reference: "Finished in Hourloom",
    });
    expect(
      (await read("Invoice items")).map((i) => [i["invoice_no"], i["description"], i["quantity"], i["unit_price"]]),
    ).toEqual([[inv, "Gutters · 2026-07-14 (T-1)", "1", "45.00"]]);
    expect(await finishedJobs(w, await loadState())).toEqual([]);
    expect(await draftFromJobs(w, "C-1", ["T-1"])).toBe("");

    // On hold: closed and on hold once; taken off hold after the done visit, it goes again as visit 2.
    hl.puts.length = 0;
    await setTicket("T-1", "status", "On hold");
    await look();
    expect(orders().map((i) => [i["ref"], i["status"], i["on_hold"]])).toEqual([["T-1", "closed", true]]);
    hl.puts.length = 0;
    await setTicket("T-1", "status", "Open");
    expect((await look()).text).toBe(
      "Gutters is back to work: visit 2 goes to Hourloom as a new job. Sent 1 change to field work.",
    );
    expect(orders().map((i) => [i["ref"], i["visit_of"], i["status"]])).toEqual([["T-1-2", "T-1", "open"]]);
  });
});
