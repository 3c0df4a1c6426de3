// The ticket's writes over a stand-in bridge: step presses made before the page reads back, a refused write, the hold
// and the next visit.
import { describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  columns: ["ticket_no", "subject", "status", "steps", "due"],
  edits: [] as { col: number; value: string }[],
  fieldSets: [] as { options?: string[]; colors?: Record<string, string> }[],
  refuse: 0,
  linkRefuses: false,
}));
vi.mock("../../../../src/api", () => ({
  api: {
    tableColumns: async () => fake.columns,
    setCells: async (a: { edits: { col: number; value: string }[] }) => {
      if (fake.refuse > 0) {
        fake.refuse--;
        throw new Error("The table is read-only right now.");
      }
      fake.edits.push(...a.edits.map((e) => ({ col: e.col, value: e.value })));
    },
    fieldSet: async (d: { options?: string[]; colors?: Record<string, string> }) => void fake.fieldSets.push(d),
  },
}));
vi.mock("../../../../src/apps/shared/timeclock/fieldHelpers", () => ({
  sendJobBack: async () => {
    if (fake.linkRefuses) throw new Error("Hourloom isn't linked.");
    return "";
  },
}));

import { crmOf } from "../../../../src/apps/crm/crm";
import { stepWrites, ticketActions, type TicketDeps } from "../../../../src/apps/crm/ticket/useTicket";
import type { DatasetInfo } from "../../../../src/base/table";

const info = {
  id: "t1",
  name: "Tickets",
  kind: "data",
  rows: 1,
  segments: [],
  columns: fake.columns.map((name) => ({ name })),
} as unknown as DatasetInfo;
const STORED = "- [ ] One\n- [ ] Two";

function setUp(values: Record<string, string> = {}) {
  fake.edits = [];
  fake.fieldSets = [];
  fake.refuse = 0;
  fake.linkRefuses = false;
  const said: string[] = [];
  const shown: (string | null)[] = [];
  const all = { ticket_no: "T-1", subject: "Printer jam", status: "Open", steps: STORED, due: "", ...values };
  const d: TicketDeps = {
    crm: crmOf({}, [], [info]),
    tables: [info],
    info,
    view: {
      table: "Tickets",
      key_column: "ticket_no",
      key: "T-1",
      rid: 0,
      columns: fake.columns,
      values: fake.columns.map((c) => all[c as keyof typeof all] ?? ""),
      matches: 1,
    },
    values: all,
    defs: { status: { column: "status", kind: "choice", options: ["New", "Open", "Closed"] } as never },
    options: ["New", "Open", "Closed"],
    me: "Sam",
    today: "2025-06-02",
    changed: () => undefined,
    say: (t) => void said.push(t),
    reload: () => undefined,
    showSteps: (t) => void shown.push(t),
    steps: stepWrites(),
    link: null,
    notes: [],
  };
  return { d, acts: ticketActions(d), said, shown };
}
const stepsWritten = () => fake.edits.filter((e) => e.col === 3).map((e) => e.value);

describe("step presses before the page reads back", () => {
  it("writes a step ticked and unticked again, each from the list the one before wrote", async () => {
    const { d, acts, shown } = setUp();
    acts.writeStepList([
      { text: "One", done: true },
      { text: "Two", done: false },
    ]);
    acts.writeStepList([
      { text: "One", done: false },
      { text: "Two", done: false },
    ]);
    await d.steps.chain;
    expect(stepsWritten()).toEqual(["- [x] One\n- [ ] Two", STORED]);
    expect(shown).toEqual(["- [x] One\n- [ ] Two", STORED]);
    expect(d.steps.out).toBe(0);
  });

  it("after a refused press, builds the next one on the list as stored", async () => {
    const { d, acts, said } = setUp();
    fake.refuse = 1;
    acts.writeStepList([
      { text: "One", done: true },
      { text: "Two", done: false },
    ]);
    await d.steps.chain;
    expect(said).toEqual(["The table is read-only right now."]);
    expect(d.steps.text).toBeNull();
    acts.writeStepList([
      { text: "One", done: true },
      { text: "Two", done: false },
    ]);
    await d.steps.chain;
    expect(stepsWritten()).toEqual(["- [x] One\n- [ ] Two"]);
  });
});

describe("the hold and the next visit", () => {
  it("adds On hold to the status choices, coloured, and moves the ticket there", async () => {
    const { acts } = setUp();
    await acts.putOnHold("parts", "due Thursday");
    expect(fake.fieldSets.map((f) => [f.options, f.colors?.["On hold"]])).toEqual([
      [["New", "Open", "On hold", "Closed"], "#7c3aed"],
    ]);
    expect(fake.edits).toEqual([{ col: 2, value: "On hold" }]);
  });

  it("writes nothing and says why when the link won't take the job back", async () => {
    const { acts, said } = setUp();
    fake.linkRefuses = true;
    expect(await acts.sendBack([{ text: "One", done: false }], "2025-06-03 09:00", "")).toBe(false);
    expect(said).toEqual(["Hourloom isn't linked."]);
    expect(fake.edits).toEqual([]);
  });

  it("gives the next visit its time and its steps", async () => {
    const { acts } = setUp({ steps: "- [x] One" });
    expect(await acts.sendBack([{ text: "One", done: false }], "2025-06-03 09:00", "bring the ladder")).toBe(true);
    expect(fake.edits).toEqual([
      { col: 4, value: "2025-06-03 09:00" },
      { col: 3, value: "- [ ] One" },
    ]);
  });
});
