// The tickets list: tabs by state, the orders read natively in parts, row facts and the Open tab's groups.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { byDeclared, crmOf, readLinks } from "../../../src/apps/crm/crm";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import {
  type TicketOrder,
  emptyText,
  groupOpen,
  readTicketList,
  rowFact,
  tabConds,
  tabCounts,
} from "../../../src/apps/crm/ticketList";
import type { ListState } from "../../../src/apps/crm/ticketRules";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 120000 });

describe("the tickets list's rules", () => {
  it("counts each tab from the rows per status, blank statuses among the open", () => {
    const per = [
      { key: "Open", count: 4 },
      { key: "New", count: 2 },
      { key: "Waiting on customer", count: 3 },
      { key: "On hold", count: 1 },
      { key: "Closed", count: 10 },
      { key: "Resolved", count: 5 },
      { key: "Done", count: 1 },
    ];
    // 2 rows have no status at all.
    expect(tabCounts(per, 28)).toEqual({ Open: 8, Waiting: 3, "On hold": 1, Closed: 16, All: 28 });
  });

  it("narrows Open by leaving out every other tab's values, and the others by their own", () => {
    const st = ["Open", "Resolved", "Waiting on customer", "On hold", "New"];
    expect(tabConds("Open", st, "status")).toEqual([
      [
        { column: "status", op: "is_not", value: "Resolved" },
        { column: "status", op: "is_not", value: "Waiting on customer" },
        { column: "status", op: "is_not", value: "On hold" },
      ],
    ]);
    expect(tabConds("Closed", st, "status")).toEqual([[{ column: "status", op: "one_of", value: "Resolved" }]]);
    // No such status: nothing to read, rather than everything.
    expect(tabConds("Closed", ["Open"], "status")).toEqual([]);
    expect(tabConds("All", st, "status")).toEqual([[]]);
  });

  const now = new Date(2025, 6, 14, 7, 30);
  it.each<[ListState, string, string, string, string]>([
    ["overdue", "2025-07-13", "", "due Yesterday", "bad"],
    ["new", "", "2025-07-10", "unanswered", "warn"],
    ["waiting", "", "", "waiting on them", ""],
    ["hold", "2025-07-01", "", "on hold", ""],
    ["signoff", "", "", "done in the field · sign off", "good"],
    ["closed", "", "", "closed", ""],
    ["open", "2025-07-14 09:00", "2025-07-10", "due Today 09:00", ""],
    ["open", "", "2025-07-10", "opened 2025-07-10", ""],
  ])("a %s row due %j opened %j reads %j", (state, due, opened, text, tone) => {
    expect(rowFact(state, due, opened, now)).toEqual({ text, tone });
  });

  it("groups the Open tab in its order, keeping each group's rows in theirs", () => {
    const rows: [string, ListState][] = [
      ["a", "open"],
      ["b", "new"],
      ["c", "overdue"],
      ["d", "signoff"],
      ["e", "open"],
      ["f", "overdue"],
    ];
    const g = groupOpen(rows, (r) => r[1]).map((x) => [x.label, x.rows.map((r) => r[0]).join("")]);
    expect(g).toEqual([
      ["Done · sign off", "d"],
      ["Overdue", "cf"],
      ["Unanswered", "b"],
      ["Open", "ae"],
    ]);
  });

  it("says why the list is empty", () => {
    expect([emptyText(false, "Open"), emptyText(true, "Open"), emptyText(true, "Closed")]).toEqual([
      "No tickets yet.",
      "Nothing open.",
      "Nothing here.",
    ]);
  });
});

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
async function add(table: string, rows: Record<string, string>[]) {
  const t = (await tables()).find((x) => x.name === table)!;
  await ws.call("append_rows", { req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) } });
}

describe.skipIf(!KELVRA_CALL)("the tickets list on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("reads each order's first rows natively, counts the tabs, and keeps Mine to mine", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: "2025-07-14" });
    await add("Customers", [{ customer_id: "C-1", account_name: "Acme", tier: "Gold", status: "Active" }]);
    await add("Employees", [
      { emp_no: "E-1", full_name: "Riley Chen", status: "Active" },
      { emp_no: "E-2", full_name: "Sam Park", status: "Active" },
    ]);
    const t = (k: string, o: Record<string, string>) => ({ ticket_no: k, customer_id: "C-1", subject: `S ${k}`, ...o });
    await add("Tickets", [
      t("T-1", {
        status: "Open",
        priority: "Low",
        opened_on: "2025-07-01",
        due: "2025-07-20 09:00",
        assigned_to: "E-1",
      }),
      t("T-2", { status: "New", priority: "Urgent", opened_on: "2025-07-05", assigned_to: "E-2" }),
      t("T-3", { status: "Open", priority: "High", opened_on: "2025-07-03", due: "2025-07-10", assigned_to: "" }),
      t("T-4", { status: "Resolved", priority: "Urgent", opened_on: "2025-06-01", assigned_to: "E-1" }),
      t("T-5", { status: "Waiting on customer", priority: "", opened_on: "2025-07-02", assigned_to: "E-1" }),
      t("T-6", { status: "", priority: "Normal", opened_on: "2025-07-04", assigned_to: "E-1" }),
      t("T-7", { status: "Closed", opened_on: "2025-05-01", assigned_to: "E-2" }),
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const T = byDeclared(crm, "Tickets")!;
    const read = (order: TicketOrder, o: { tab?: "Open" | "Closed" | "All"; mine?: string; limit?: number } = {}) =>
      readTicketList({
        crm,
        t: T,
        search: "",
        conds: [],
        tab: o.tab ?? "Open",
        order,
        mine: o.mine ?? "",
        limit: o.limit ?? 200,
      });
    const keys = (r: Awaited<ReturnType<typeof read>>) => r.rows.map((x) => x.values["ticket_no"]).join(" ");

    const first = await read("oldest first");
    expect(first.tabs).toEqual({ Open: 4, Waiting: 1, "On hold": 0, Closed: 2, All: 7 });
    expect(keys(first)).toBe("T-1 T-3 T-6 T-2");
    expect(first.names["assigned_to"]?.["E-1"]).toBe("Riley Chen");
    expect(first.tiers["C-1"]).toBe("Gold");
    expect(keys(await read("newest first"))).toBe("T-2 T-6 T-3 T-1");
    expect(keys(await read("most urgent"))).toBe("T-2 T-3 T-6 T-1");
    // A limit keeps the order's first, not the table's.
    expect(keys(await read("most urgent", { limit: 2 }))).toBe("T-2 T-3");
    expect(keys(await read("overdue first"))).toBe("T-3 T-1 T-6 T-2");
    expect(keys(await read("nobody's first"))).toBe("T-3 T-1 T-6 T-2");
    expect(keys(await read("oldest first", { tab: "Closed" }))).toBe("T-7 T-4");
    const mine = await read("oldest first", { mine: "E-1", tab: "All" });
    expect(keys(mine)).toBe("T-4 T-1 T-5 T-6");
    expect(mine.tabs).toEqual({ Open: 2, Waiting: 1, "On hold": 0, Closed: 1, All: 4 });
  });
});
