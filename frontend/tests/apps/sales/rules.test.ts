// The pipeline's reading and arithmetic: cells read the app's way, figures in exact cents, due labels, quote standing.
import { describe, expect, it } from "vitest";
import { type Book, type Quote, bookFrom } from "../../../src/apps/sales/book";
import { keysFrom } from "../../../src/apps/sales/changes";
import {
  commissionFor,
  chanceOf,
  dueLabel,
  forecast,
  laneOf,
  likelyOf,
  outcomeOfDeal,
  quoteStanding,
  stepsBoard,
  stillToFind,
  targetNote,
  unsentLines,
  wonRate,
} from "../../../src/apps/sales/rules";
import { overviewTitle, monthSums } from "../../../src/apps/sales/Overview";
import { forecastTitle } from "../../../src/apps/sales/Numbers";
import { headNote } from "../../../src/apps/sales/DealPage";
import type { Row } from "../../../src/apps/sales/tables";

const TODAY = "2026-05-14"; // a Thursday
let rid = 0;
const row = (v: Record<string, string>): Row => ({ __rid: String(++rid), ...v });
const deal = (v: Record<string, string>) =>
  row({ deal_no: `D${rid + 1}`, title: `Deal ${rid + 1}`, customer_id: "C1", stage: "New", value: "1000", ...v });

function book(deals: Record<string, string>[], more: Partial<Parameters<typeof bookFrom>[0]> = {}): Book {
  return bookFrom({ deals: deals.map(deal), ...more });
}

describe("reading the book", () => {
  it("reads stages by name ignoring case, and a stage that matches nothing as open in the first lane", () => {
    const b = book([{ stage: "won", closed_on: TODAY }, { stage: "Negotiation" }]);
    expect(outcomeOfDeal(b, b.deals[0]!)).toBe("Won");
    expect(outcomeOfDeal(b, b.deals[1]!)).toBe("Open");
    expect(laneOf(b, b.deals[1]!)?.name).toBe("New");
  });

  it.each([
    ["150%", 100],
    ["abc", 50],
    ["", 50],
    ["-5", 0],
    ["35 %", 35],
  ])("takes a chance of %j as %i", (typed, chance) => {
    const b = book([{ stage: "Proposal", chance: typed }]);
    expect(chanceOf(b, b.deals[0]!)).toBe(chance);
  });

  it.each([
    ["$1,234.50", 123450n],
    ["1234.555", 123456n],
    ["abc", 0n],
    ["-12.5", -1250n],
  ])("reads the value %j as %s cents", (typed, cents) => {
    expect(book([{ value: typed }]).deals[0]!.value).toBe(cents);
  });

  it("drops rows without their key, and uses the six standard stages while the table is empty", () => {
    const b = bookFrom({
      deals: [row({ title: "no key" })],
      steps: [row({ step_no: "S1", what: "x" })],
      people: [row({ full_name: "Nobody" })],
    });
    expect([b.deals.length, b.steps.length, b.people.length]).toEqual([0, 0, 0]);
    expect(b.stages.map((s) => `${s.name} ${s.chance} ${s.outcome}`)).toEqual([
      "New 10 Open",
      "Qualified 30 Open",
      "Proposal 50 Open",
      "Quoted 70 Open",
      "Won 100 Won",
      "Lost 0 Lost",
    ]);
    expect(b.stagesEmpty).toBe(true);
  });

  it("orders stages by place, ties by table order, a blank place by position", () => {
    const b = bookFrom({
      stages: [
        row({ stage: "B", place: "2" }),
        row({ stage: "A", place: "" }),
        row({ stage: "C", place: "2", counts_as: "WON" }),
      ],
    });
    expect(b.stages.map((s) => `${s.name}:${s.outcome}`)).toEqual(["B:Open", "A:Open", "C:Won"]);
  });
});

describe("figures", () => {
  const people = [
    row({ emp_no: "E1", full_name: "Ana Ruiz", commission_rate: "30" }),
    row({ emp_no: "E2", full_name: "Bo Lind", commission_rate: "5%" }),
  ];

  it("works commission out exactly per owner, unowned deals apart", () => {
    const b = book(
      [
        { stage: "Won", closed_on: "2026-05-02", owner: "E1", value: "12,345.67" },
        { stage: "Won", closed_on: "2026-05-03", owner: "E2", value: "10000.00" },
        { stage: "Won", closed_on: "2026-05-04", owner: "", value: "700" },
        { stage: "Won", closed_on: "2026-04-30", owner: "E1", value: "99" },
      ],
      { people },
    );
    const c = commissionFor(b, "2026-05");
    expect(c.earners.map((e) => `${e.name} ${e.commission}`)).toEqual(["Ana Ruiz 370370", "Bo Lind 50000"]);
    expect(c.unowned).toBe(70000n);
    expect(
      unsentLines(c, [{ emp: "e1", deal: c.earners[0]!.lines[0]!.deal.key.toLowerCase() }]).map((x) => x.earner.key),
    ).toEqual(["E2"]);
  });

  it("rounds likely on the exact product, half away from zero", () => {
    const b = book([{ stage: "New", value: "64.50", chance: "7" }]);
    expect(likelyOf(b, b.deals[0]!)).toBe(452n);
  });

  it("counts an open deal expected last month as likely in this month, never in a past one", () => {
    const b = book([{ stage: "Proposal", value: "1000", expected_close: "2026-04-20" }]);
    const [april, may] = forecast(b, ["2026-04", "2026-05"], TODAY);
    expect([april!.likely, may!.likely]).toEqual([0n, 50000n]);
  });

  it("gives the won rate of the last 90 days", () => {
    const closed = (stage: string, on: string) => ({ stage, closed_on: on });
    const b = book([
      closed("Won", "2026-05-01"),
      closed("Won", "2026-03-01"),
      closed("Won", "2026-02-14"),
      closed("Lost", "2026-04-01"),
      closed("Lost", "2026-01-01"),
    ]);
    expect(wonRate(b, TODAY)).toBe(75);
    expect(wonRate(book([]), TODAY)).toBeNull();
  });

  it("measures won and likely against the business's target", () => {
    const targets = [
      row({ target_no: "T1", month: "2026-05-01", who: "", amount: "15000.00" }),
      row({ target_no: "T2", month: "2026-05-09", who: "E1", amount: "1.00" }),
    ];
    const b = book(
      [
        { stage: "Won", closed_on: "2026-05-02", value: "5000.00" },
        { stage: "Proposal", value: "14000.00", expected_close: "2026-05-30" },
      ],
      { targets },
    );
    const f = forecast(b, ["2026-05"], TODAY)[0]!;
    expect(targetNote(f)).toBe(" Won and likely together are 80% of May 2026’s target.");
    expect(stillToFind(f)).toBe("3,000.00");
    expect(forecastTitle(f)).toBe("May 2026: 5,000.00 won, 7,000.00 likely against 15,000.00.");
    expect(overviewTitle(monthSums(b, TODAY))).toBe(
      "14,000.00 open across 1 deal. 7,000.00 is likely to close this month.",
    );
  });

  it("gives no percentage and no still-to-find for a target of 0", () => {
    const b = book([{ stage: "Won", closed_on: "2026-05-02" }], {
      targets: [row({ target_no: "T1", month: "2026-05-01", amount: "0" })],
    });
    const f = forecast(b, ["2026-05"], TODAY)[0]!;
    expect([targetNote(f), stillToFind(f)]).toEqual(["", "—"]);
  });
});

describe("labels", () => {
  it.each([
    ["2026-05-11", "", "3 days late", "late"],
    ["2026-05-13", "", "Yesterday", "late"],
    ["2026-05-14", "2:00 PM", "2:00 PM", "today"],
    ["2026-05-14", "", "Today", "today"],
    ["2026-05-15", "", "Tomorrow", "soon"],
    ["2026-05-17", "", "Sun", "soon"],
    ["2026-06-30", "", "Jun 30", "later"],
    ["", "", "No date", "none"],
    ["2026-02-30", "", "No date", "none"],
  ])("due %j at %j reads %j", (due, time, text, tone) => {
    expect(dueLabel(due, TODAY, time)).toEqual({ text, tone });
  });

  it("sorts the steps board and says what's next on the deal", () => {
    const b = book([{ deal_no: "A" }, { deal_no: "B" }, { deal_no: "C", stage_since: "2026-01-01" }], {
      steps: [
        row({ step_no: "S1", deal_no: "A", what: "Call Priya", due: "2026-05-14", due_at: "3:00 PM" }),
        row({ step_no: "S2", deal_no: "A", what: "Later", due: "", done: "No" }),
        row({ step_no: "S3", deal_no: "B", what: "Send the plan", due: "2026-05-10", done: "no" }),
        row({ step_no: "S4", deal_no: "C", what: "Done already", due: "2026-05-01", done: "DONE" }),
      ],
    });
    const s = stepsBoard(b, TODAY);
    expect([s.overdue.map((x) => x.step.key), s.today.map((x) => x.step.key), s.none.map((d) => d.key)]).toEqual([
      ["S3"],
      ["S1"],
      ["C"],
    ]);
    const note = (st: (typeof s.today)[number]["step"] | null) =>
      headNote({ outcome: "Open", closedOn: "", whyLost: "", owner: "", step: st, today: TODAY });
    expect(note(s.today[0]!.step)).toBe("Next: Call Priya — today at 3:00 PM.");
    expect(note(s.overdue[0]!.step)).toBe("The next step is 4 days late: send the plan.");
    expect(note(null)).toBe("Nothing planned next — a deal with no next step is how deals quietly die.");
  });
});

describe("quote standing", () => {
  const q = (key: string, more: Partial<Quote> = {}): Quote => ({
    key,
    state: "Sent",
    became: "",
    total: 1000n,
    depositInvoice: "",
    revises: "",
    optionGroup: "",
    ...more,
  });

  it("follows revisions to the quote that stands and takes its acceptance", () => {
    const s = quoteStanding(
      [
        q("A", { state: "Superseded" }),
        q("B", { revises: "A", state: "Superseded" }),
        q("C", { revises: "B", state: "accepted", total: 5000n }),
      ],
      "A",
    )!;
    expect([s.current.key, s.accepted, s.state, s.total]).toEqual(["C", true, "Accepted", 5000n]);
  });

  it("stops a loop of revisions, and counts an option set", () => {
    const s = quoteStanding([q("A", { revises: "B" }), q("B", { revises: "A" })], "A")!;
    expect(s.current.key).toBe("B");
    const set = quoteStanding(
      [q("X", { optionGroup: "X", state: "Declined" }), q("Y", { optionGroup: "X", state: "declined" })],
      "X",
    )!;
    expect([set.options, set.declined, set.accepted]).toEqual([2, true, false]);
    expect(quoteStanding([q("A")], "Z")).toBeNull();
  });
});

it("counts keys on from a drawn one", () => {
  expect(keysFrom("COM20260514.0009", 3)).toEqual(["COM20260514.0009", "COM20260514.0010", "COM20260514.0011"]);
});

describe("reading whole tables", () => {
  it("reads on past a full page of 20,000 rows, so the board and the figures see every deal", async () => {
    const { readTable, PAGE } = await import("../../../src/apps/sales/tables");
    const asked: { offset: number; limit: number }[] = [];
    const total = PAGE + 5;
    (window as unknown as { __KELVRA__: unknown }).__KELVRA__ = {
      label: "main",
      invoke: async (_cmd: string, args: { req: { offset: number; limit: number } }) => {
        const { offset, limit } = args.req;
        asked.push({ offset, limit });
        const n = Math.max(0, Math.min(limit, total - offset));
        return {
          rows: Array.from({ length: n }, (_, i) => [`D${offset + i}`]),
          rids: Array.from({ length: n }, (_, i) => offset + i),
          segs: Array.from({ length: n }, () => null),
        };
      },
      shell: async () => null,
      listen: () => () => undefined,
      emit: async () => null,
      emitTo: async () => null,
    };
    const rows = await readTable({ id: "ds1", name: "Deals", columns: [{ name: "deal_no" }] } as never);
    expect(rows).toHaveLength(total);
    expect(rows.at(-1)!["deal_no"]).toBe(`D${total - 1}`);
    expect(asked.map((a) => a.offset)).toEqual([0, PAGE]);
  });
});
