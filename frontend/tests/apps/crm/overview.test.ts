// The overview's reading of the tickets: states against the promises, the headline, groups, weeks, money and the reminders.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DatasetInfo } from "../../../src/base/table";

const fake = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: unknown[] }[],
  mail: { from_email: "me@example.com" } as Record<string, unknown>,
  columns: [] as string[],
}));
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_t, k: string) =>
        async (...args: unknown[]) => {
          fake.calls.push({ cmd: k, args });
          if (k === "mailGet") return fake.mail;
          if (k === "tableColumns") return fake.columns;
          return null;
        },
    },
  ),
}));

import {
  groups,
  headline,
  ticketLine,
  ticketStates,
  weekCount,
  weeks,
  type Ticket,
} from "../../../src/apps/crm/overview";
import { sendReminders } from "../../../src/apps/crm/reminders";
import { defaultSettings } from "../../../src/apps/crm/settings";
import { ageWords } from "../../../src/apps/crm/texts";

const TODAY = "2025-08-10";
let rid = 1;
const tk = (v: Partial<Ticket>): Ticket => ({
  key: `T-${rid}`,
  rid: rid++,
  remind: "",
  tier: "",
  subject: "Something",
  customer: "C-1",
  customerName: "Acme",
  status: "Open",
  priority: "Normal",
  opened: "2025-08-09",
  due: "",
  assignee: "",
  lastUpdate: "",
  ...v,
});
const said = (tickets: Ticket[], answered: string[] = [], field: string[] = []) =>
  headline(ticketStates(tickets, new Set(answered), new Set(field), defaultSettings(), TODAY));

describe("the headline", () => {
  it.each([
    ["nothing open", () => said([tk({ status: "Closed" })]), "Nothing open. Enjoy it."],
    [
      "one overdue, two unanswered",
      () => said([tk({ due: "2025-08-01", key: "A" }), tk({ status: "New" }), tk({ status: "New" })], ["A"]),
      "One thing is overdue, and two nobody has answered.",
    ],
    [
      "two waiting",
      () => said([tk({ status: "Waiting on customer" }), tk({ status: "Waiting on customer" })]),
      "Two are waiting on a customer, nothing on you.",
    ],
    ["all answered", () => said([tk({ key: "A" })], ["A"]), "Everything open has been answered."],
    [
      "twelve gone quiet",
      () =>
        said(
          Array.from({ length: 12 }, (_, i) => tk({ key: `Q${i}`, opened: "2025-07-01" })),
          Array.from({ length: 12 }, (_, i) => `Q${i}`),
        ),
      "12 have gone quiet.",
    ],
    [
      "done in the field",
      () => said([tk({ key: "F", due: "2025-08-01" })], ["F"], ["F"]),
      "One is done in the field and waiting for sign-off.",
    ],
  ])("%s", (_n, run, want) => {
    expect(run()).toBe(want);
  });

  it("reads while the tickets load", () => {
    expect(headline(null)).toBe("Reading the tickets…");
  });
});

describe("promises by tier", () => {
  it.each([
    ["Priority", true],
    ["Basic", false],
    ["", false],
  ])("a %j customer's ticket opened yesterday, unanswered, is past its promise: %s", (tier, past) => {
    const [x] = ticketStates([tk({ tier, opened: "2025-08-09" })], new Set(), new Set(), defaultSettings(), TODAY);
    expect(x!.pastPromise).toBe(past);
  });

  it("keeps a stored Priority answer target of 2 days", () => {
    const s = defaultSettings();
    s.tiers = s.tiers.map((t) => (t.name === "Priority" ? { ...t, answerDays: 2 } : t));
    const [x] = ticketStates([tk({ tier: "priority" })], new Set(), new Set(), s, TODAY);
    expect(x!.pastPromise).toBe(false);
    expect(ticketLine(x!, TODAY, ageWords)).toEqual({ text: "no answer yet — opened yesterday", tone: "" });
  });

  it("says how far past the promise an unanswered ticket is", () => {
    const [x] = ticketStates(
      [tk({ tier: "Priority", opened: "2025-06-26" })],
      new Set(),
      new Set(),
      defaultSettings(),
      TODAY,
    );
    expect(ticketLine(x!, TODAY, ageWords).text).toBe(
      "no answer yet — opened 2 months ago · past the same day promise (Priority)",
    );
  });
});

describe("groups and the chart", () => {
  it("groups by person with nobody's last, overdue first", () => {
    const s = ticketStates(
      [tk({ assignee: "E2" }), tk({ assignee: "" }), tk({ assignee: "E1" }), tk({ due: "2025-08-01", assignee: "E1" })],
      new Set(),
      new Set(),
      defaultSettings(),
      TODAY,
    );
    const names: Record<string, string> = { E1: "Zed", E2: "Amy" };
    expect(groups(s, "person", (k) => names[k] ?? k).map((g) => [g.label, g.items.length])).toEqual([
      ["Overdue", 1],
      ["Amy", 1],
      ["Zed", 1],
      ["Nobody's yet", 1],
    ]);
  });

  it.each([
    [30, 5],
    [90, 13],
    [365, 53],
  ])("a range of %i days draws %i weeks", (range, n) => {
    expect(weekCount(range)).toBe(n);
    expect(weeks({ opened: new Map(), closed: new Map() }, 0, range, TODAY)).toHaveLength(n);
  });

  it("counts opened and closed per week and keeps a running open count", () => {
    // The last week runs 2025-08-04 to today; a day before the first week or after today counts nowhere.
    const days = {
      opened: new Map([
        ["2025-08-08", 2],
        ["2025-08-10", 1],
        ["2025-08-11", 5],
        ["2025-07-06", 9],
      ]),
      closed: new Map([
        ["2025-08-04", 1],
        ["2025-07-07", 1],
      ]),
    };
    const w = weeks(days, 1, 30, TODAY);
    expect(w[0]).toMatchObject({ start: "2025-07-07", opened: 0, closed: 1, open: 0 });
    expect(w[w.length - 1]).toMatchObject({ start: "2025-08-04", opened: 3, closed: 1, open: 2 });
  });
});

describe("reminders", () => {
  const info: DatasetInfo = {
    id: "ds1",
    name: "Tickets",
    columns: ["ticket_no", "remind"].map((name) => ({ name, type: "text", tag: "" })),
    rows: 1,
    segments: [],
    kind: "data",
  };
  beforeEach(() => {
    fake.calls = [];
    fake.columns = ["ticket_no", "remind"];
  });
  const due = () =>
    ticketStates(
      [tk({ key: "T-9", remind: "Yes", tier: "Priority", subject: "Printer", opened: "2025-08-01" })],
      new Set(),
      new Set(),
      defaultSettings(),
      TODAY,
    );

  it("mails once and marks the ticket sent", async () => {
    const [a, b] = await Promise.all([
      sendReminders({ states: due(), tickets: info, today: TODAY, primary: async () => true }),
      sendReminders({ states: due(), tickets: info, today: TODAY, primary: async () => true }),
    ]);
    expect([a, b]).toEqual([1, 1]);
    const sent = fake.calls.filter((c) => c.cmd === "mailSend");
    expect(sent).toHaveLength(1);
    expect(sent[0]!.args[0]).toMatchObject({ to: "me@example.com", subject: "[T-9] still unanswered — Printer" });
    expect(fake.calls.find((c) => c.cmd === "setCells")!.args[0]).toEqual({
      id: "ds1",
      edits: [{ rid: expect.any(Number), col: 1, value: `Sent ${TODAY}` }],
    });
  });

  it.each([
    ["a side window", async () => false, "Yes", true],
    ["no sending address", async () => true, "Yes", false],
    ["already sent", async () => true, "Sent 2025-08-09", true],
  ])("sends nothing from %s", async (_n, primary, remind, address) => {
    fake.mail = address ? { from_email: "me@example.com" } : {};
    const states = ticketStates(
      [tk({ remind, tier: "Priority", opened: "2025-08-01" })],
      new Set(),
      new Set(),
      defaultSettings(),
      TODAY,
    );
    expect(await sendReminders({ states, tickets: info, today: TODAY, primary })).toBe(0);
    expect(fake.calls.filter((c) => c.cmd === "mailSend")).toEqual([]);
    fake.mail = { from_email: "me@example.com" };
  });
});
