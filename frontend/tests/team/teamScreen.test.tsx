// The team screen on a mocked native side: which view shows, the review details fetched, sending and bringing in
// with their questions, the GitHub look-up, clash choices, and teammates' texts kept as text.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import { api } from "../../src/api";
import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import type { Ask } from "../../src/ui/ask";
import { readSync } from "../../src/team/records";
import { askFirstReads, type FirstReads, TeamScreen } from "../../src/team/TeamScreen";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);
afterEach(() => vi.useRealTimers());

const NOW = Math.floor(Date.now() / 1000);
const RELAY = {
  kind: "relay",
  url: "http://127.0.0.1:8787",
  owner: "",
  repo: "Books",
  branch: "anna",
  token_id: "1",
  token_name: "k",
  has_token: true,
};
const NONE = {
  kind: "github",
  url: "",
  owner: "",
  repo: " ",
  branch: "main",
  token_id: "",
  token_name: "",
  has_token: false,
};
const places = (main: object, mirror: object | null = null) => ({
  main,
  mirror,
  log: { last: {}, last_ok: {}, history: [] },
});
const review = (number: number, p: object = {}) => ({
  number,
  title: `Change ${number}`,
  who: "ben",
  when: NOW - 120,
  mine: false,
  ...p,
});
const overview = (p: object = {}) => ({
  on: true,
  kind: "relay",
  me: "anna",
  repo: "Books",
  url: "http://127.0.0.1:8787",
  org: false,
  can_invite: true,
  people: [
    { login: "anna", name: "Anna", role: "owner", last: NOW, doing: "", invite: null, you: true },
    { login: "ben", name: "Ben Ortiz", role: "works", last: NOW - 60, doing: "", invite: null, you: false },
  ],
  reviews: [],
  feed: [],
  every: 5,
  auto_send: true,
  mode: "team",
  no_auto_merge: false,
  guarded: 0,
  clashes: [],
  last_checked: NOW - 30,
  names: { ben: "Ben Ortiz" },
  held: null,
  alone: false,
  ...p,
});
const detailOf = (n: number, p: object = {}) => ({
  number: n,
  title: `Change ${n}`,
  who: "ben",
  when: String(NOW - 120),
  note: "",
  mine: false,
  risky: true,
  reasons: [],
  tables: [
    {
      name: "Orders",
      guarded: [],
      diff: {
        columns: ["id", "qty"],
        added: [],
        removed: [],
        changed: [{ key: "2", cells: [{ column: "qty", old: "5", new: "7" }] }],
        added_count: 0,
        removed_count: 0,
        changed_count: 1,
      },
    },
  ],
  head: "c9",
  ...p,
});

type Args = Record<string, unknown>;
type Answer = unknown;
function native(answers: Record<string, Answer>) {
  invoke.mockImplementation(async (name: string, args?: unknown) => {
    if (!(name in answers)) throw new Error(`Unknown command: ${name}`);
    const a = answers[name];
    const v =
      typeof a === "function"
        ? (a as (x: Record<string, unknown>) => unknown)((args ?? {}) as Record<string, unknown>)
        : a;
    if (v instanceof Error) throw v;
    return v;
  });
}
const calls = (name: string) =>
  invoke.mock.calls.filter((c) => c[0] === name).map((c) => c[1] as Record<string, unknown>);
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text));
const press = async (text: string) => {
  const b = button(text);
  if (!b) throw new Error(`no button ${text} in: ${host.textContent}`);
  await act(async () => b.click());
  await flush();
  await flush();
};

function open(asks: boolean[] = [], first?: { current: FirstReads | null }) {
  const asked: Ask[] = [];
  const say = vi.fn();
  const applied: unknown[] = [];
  const team = {
    gen: () => 1,
    apply: (r: unknown) => (applied.push(r), readSync(r)),
    sync: async (mode: string) => readSync(await api.teamSync(mode)),
  };
  const props = {
    workspace: "Books",
    team,
    refreshStatus: vi.fn(),
    close: vi.fn(),
    keepOn: vi.fn(),
    say,
    askYesNo: async (a: Ask) => (asked.push(a), asks.shift() ?? false),
    ...(first ? { first } : {}),
  };
  act(() => root.render(<TeamScreen {...props} />));
  return { props, asked, say, applied };
}

describe("loading", () => {
  it("shows the not-kept view from the sync places alone, and its tiles open the sync screen", async () => {
    native({ sync_places: places(NONE, { ...NONE, kind: "relay", url: "  " }) });
    const { props } = open();
    await flush();
    expect(host.textContent).toContain("Work on Books with other people.");
    expect(calls("team_overview")).toHaveLength(0);
    await press("On your own server");
    expect(props.keepOn).toHaveBeenCalledWith("relay");
  });

  it("takes the reads asked as it opened once, for its own workspace only; the overview waits for a team", async () => {
    const cases = [
      { what: "asked with the press", gen: 1, teamOn: true, back: false, places: 1, overviews: 1 },
      { what: "back before it was drawn: whole at once", gen: 1, teamOn: true, back: true, places: 1, overviews: 1 },
      {
        what: "no team yet: the overview after the places",
        gen: 1,
        teamOn: false,
        back: true,
        places: 1,
        overviews: 1,
      },
      { what: "for another workspace", gen: 0, teamOn: true, back: true, places: 2, overviews: 2 },
    ];
    for (const c of cases) {
      invoke.mockClear();
      native({ sync_places: places(RELAY), team_overview: overview() });
      const first = { current: askFirstReads(c.gen, c.teamOn) };
      expect(calls("team_overview"), c.what).toHaveLength(c.teamOn ? 1 : 0);
      if (c.back) await first.current.done;
      open([], first);
      const whole = c.back && c.teamOn && c.gen === 1;
      expect(!!host.querySelector(".team-screen.home .team-title"), c.what).toBe(whole);
      await flush();
      await flush();
      expect(host.querySelector(".team-title")?.textContent, c.what).toBe("2 people work on Books.");
      expect([calls("sync_places").length, calls("team_overview").length], c.what).toEqual([c.places, c.overviews]);
      expect(first.current, c.what).toBeNull();
      act(() => root.render(<></>));
    }
  });

  it("keeps the failure for the loading view and tries again", async () => {
    let fail = true;
    native({
      sync_places: places(RELAY),
      team_overview: () => (fail ? new Error("The server didn't answer.") : overview()),
    });
    open();
    await flush();
    expect(host.textContent).toContain("The team isn't reachable right now.");
    expect(host.textContent).toContain("The server didn't answer.");
    fail = false;
    await press("Try again");
    expect(host.querySelector(".team-title")?.textContent).toBe("2 people work on Books.");
  });

  it("fetches at most six review details after one overview; opening another fetches it alone", async () => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({ reviews: Array.from({ length: 10 }, (_, i) => review(i + 1)) }),
      team_review: (a: Args) => detailOf(Number(a.number)),
    });
    open();
    for (let i = 0; i < 10; i++) await flush();
    expect(calls("team_review").map((a) => a.number)).toEqual([1, 2, 3, 4, 5, 6]);
    const tenth = [...host.querySelectorAll("li.change")].find((li) => li.getAttribute("data-number") === "10")!;
    await act(async () => tenth.querySelector("button")!.click());
    await flush();
    expect(calls("team_review").map((a) => a.number)).toEqual([1, 2, 3, 4, 5, 6, 10]);
    expect(host.textContent).toContain("It waited for somebody to look at it.");
  });
});

describe("the home view", () => {
  it("shows teammates' texts as text only", async () => {
    const evil = '<img src=x onerror="window.hit=1"><b>bold</b>';
    native({
      sync_places: places(RELAY),
      team_overview: overview({
        names: { ben: evil },
        feed: [{ id: "f1", when: NOW - 10, who: "ben", message: `${evil} · from laptop` }],
        reviews: [review(3, { title: evil })],
        people: [{ login: "ben", name: evil, role: "works", last: NOW, doing: evil, invite: null, you: false }],
      }),
      team_review: detailOf(3, { title: evil, note: evil }),
    });
    open();
    for (let i = 0; i < 4; i++) await flush();
    expect(host.querySelector("img, b b")).toBeNull();
    expect(host.querySelector("[onerror]")).toBeNull();
    expect((window as { hit?: number }).hit).toBeUndefined();
    expect(host.textContent).toContain(evil);
    expect(host.textContent).not.toContain("from laptop");
  });

  it("shows an invited person of an own-server team as a code not used yet, with no Remove", async () => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({
        people: [
          { login: "anna", name: "Anna", role: "owner", last: NOW, doing: "", invite: null, you: true },
          { login: "cara", name: "cara", role: "invited", last: NOW + 3600, doing: "", invite: null, you: false },
        ],
      }),
    });
    open();
    await flush();
    const cara = host.querySelector('li[data-login="cara"]')!;
    expect(cara.textContent).toContain("Code not used yet");
    expect(cara.textContent).toContain("Not joined yet");
    expect(cara.querySelector("button")).toBeNull();
    expect(host.querySelector(".team-title")?.textContent).toBe("Just you on Books so far.");
  });

  it("settles a clash by its identity, with an empty own value shown as blank", async () => {
    const clash = {
      table: "Orders",
      key: "",
      nth: 4,
      column: "qty",
      base: "5",
      mine: "",
      theirs: "7",
      who: "ben",
      at: NOW,
    };
    native({
      sync_places: places(RELAY),
      team_overview: overview({ clashes: [{ ...clash, column: "item" }, clash] }),
      team_settle: [],
    });
    const { props } = open();
    await flush();
    expect(host.textContent).toContain("You and a teammate both changed 2 cells");
    const li = host.querySelectorAll("li.clash")[1]!;
    expect(li.textContent).toContain("Orders › row 4 › qty");
    expect(li.textContent).toContain("Yours (blank) · Ben’s 7 · it was 5");
    await act(async () => [...li.querySelectorAll("button")].find((b) => b.textContent === "Take Ben’s")!.click());
    await flush();
    expect(calls("team_settle")).toEqual([
      { index: 1, takeTheirs: true, table: "Orders", key: "", nth: 4, column: "qty" },
    ]);
    expect(props.refreshStatus).toHaveBeenCalled();
  });

  it.each([
    ["nothing arrived", { arrived: [], sent: "nothing" }, "Nothing new — you have everything the team has."],
    [
      "changes arrived",
      {
        arrived: [
          { table: "Orders", dsid: "ds1", who: "ben", changed: 1, added: 0, removed: 0 },
          { table: "B", dsid: "ds2", who: "ben", changed: 0, added: 1, removed: 1 },
        ],
        sent: "nothing",
      },
      "3 changes came in.",
    ],
  ])("Check now when %s", async (_, answer, flash) => {
    native({ sync_places: places(RELAY), team_overview: overview(), team_sync: answer });
    const { say } = open();
    await flush();
    await press("Check now");
    expect(calls("team_sync")).toEqual([{ mode: "check" }]);
    expect(say).toHaveBeenCalledWith(flash);
    expect(calls("team_overview").length).toBe(2);
  });

  it.each([
    ["no", [false], [{ mode: "send" }], null],
    ["yes", [true], [{ mode: "send" }, { mode: "confirmed" }], "Your changes are with everyone now."],
  ])("Send with a change to confirm, answered %s", async (_, asks, sent, flash) => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({ held: ["Orders: 30 rows removed"] }),
      team_sync: (a: Args) =>
        a.mode === "send"
          ? { arrived: [], sent: "confirm", reasons: ["Orders: 30 rows removed", "A guarded column"] }
          : { arrived: [], sent: "everyone", reasons: [] },
    });
    const { asked, say } = open(asks);
    await flush();
    expect(host.textContent).toContain("Orders: 30 rows removed. Small changes go on their own");
    await press("Send them");
    expect(asked[0]).toMatchObject({
      title: "Send your changes",
      body: "Orders: 30 rows removed\nA guarded column\n\nSend it to everyone anyway?",
    });
    expect(calls("team_sync")).toEqual(sent);
    if (flash) expect(say).toHaveBeenCalledWith(flash);
    else expect(say).not.toHaveBeenCalled();
  });

  it("sends each setting with the other value as null, and the switch with the current state", async () => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({ no_auto_merge: true }),
      team_settings: {},
      gh_set_auto_merge: null,
    });
    open();
    await flush();
    const selects = host.querySelectorAll<HTMLSelectElement>(".rules select");
    const choose = async (s: HTMLSelectElement, v: string) => {
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(s, v);
        s.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await flush();
    };
    await choose(selects[1]!, "0");
    await choose(selects[2]!, "backup");
    await act(async () => host.querySelector<HTMLInputElement>(".rules input[type=checkbox]")!.click());
    await flush();
    expect(calls("team_settings")).toEqual([
      { every: 0, autoSend: null },
      { every: null, autoSend: false },
    ]);
    expect(calls("gh_set_auto_merge")).toEqual([{ on: true }]);
  });
});

describe("a waiting change", () => {
  const openChange = async (asks: boolean[], bringIn: Answer, p: object = {}) => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({ reviews: [review(7)] }),
      team_review: detailOf(7, p),
      team_bring_in: bringIn,
    });
    const o = open(asks);
    await flush();
    await flush();
    await press("Look at it");
    return o;
  };

  it.each([
    ["no", [false], [{ number: 7, confirmed: false }], false],
    [
      "yes",
      [true],
      [
        { number: 7, confirmed: false },
        { number: 7, confirmed: true },
      ],
      true,
    ],
  ])("turns a bring-in that needs confirming into a question, answered %s", async (_, asks, want, done) => {
    const { asked, say, applied } = await openChange(asks, (a: Args) =>
      a.confirmed
        ? { arrived: [{ table: "Orders", dsid: "ds1", who: "ben", removed: 30 }], sent: "nothing" }
        : new Error("NEEDS_CONFIRMATION: This removes 30 rows from Orders.  "),
    );
    await press("Approve and bring it in");
    expect(asked[0]).toMatchObject({ title: "Bring it in", body: "This removes 30 rows from Orders." });
    expect(calls("team_bring_in")).toEqual(want);
    expect(applied).toHaveLength(done ? 1 : 0);
    if (done) expect(say).toHaveBeenCalledWith("Ben’s change is in, for everyone.");
    else expect(host.textContent).toContain("Approve and bring it in");
  });

  it("warns of a changed bank column, marks guarded cells, and shows the note without the app's line", async () => {
    await openChange(
      [],
      {},
      {
        note: "New account details\nSent from Kelvra.",
        reasons: ["Payees: a guarded column"],
        tables: [
          {
            name: "Payees",
            guarded: ["iban"],
            diff: {
              columns: ["id", "iban"],
              added: [],
              removed: [],
              changed: [{ key: "1", cells: [{ column: "iban", old: "DE1", new: "DE2" }] }],
              added_count: 0,
              removed_count: 0,
              changed_count: 1,
            },
          },
        ],
      },
    );
    expect(host.textContent).toContain("It changes iban, which is guarded, so it waits for someone other than Ben.");
    expect(host.textContent).toContain("A changed bank account is the most common way invoice fraud works.");
    expect(host.querySelectorAll(".hs-guard")).toHaveLength(2);
    expect(host.querySelector(".said")?.textContent).toBe("New account details");
    expect(host.textContent).toContain("1 guarded cell");
  });

  it.each([
    ["with others in team review", { mode: "team", alone: false }, "Waiting for somebody else to look at it.", false],
    [
      "alone in team review",
      { mode: "team", alone: true },
      "You’re the only one on the team so far, so you can bring your own change in — you’ll be asked to confirm.",
      true,
    ],
    [
      "in solo review",
      { mode: "solo", alone: false },
      "You can bring your own change in — you’ll be asked to confirm.",
      true,
    ],
  ])("offers the user's own change back %s", async (_, rules, line, canBring) => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({ ...rules, reviews: [review(8, { mine: true, who: "anna" })] }),
      team_review: detailOf(8, { mine: true, who: "anna" }),
      team_take_back: { arrived: [{ table: "Orders", dsid: "ds1", who: "anna", changed: 1 }], sent: "nothing" },
    });
    const { asked, say, applied } = open([true]);
    await flush();
    await flush();
    await press("Look");
    expect(host.querySelector(".team-foot")?.textContent).toContain(line);
    expect(!!button("Bring it in")).toBe(canBring);
    await press("Take it back");
    expect(asked[0]?.title).toBe("Take it back");
    expect(calls("team_take_back")).toEqual([{ number: 8 }]);
    expect(applied).toHaveLength(1);
    expect(say).toHaveBeenCalledWith("Taken back.");
  });

  it("names the change by what it holds, and keeps the server's space id out of the crumbs", async () => {
    const sentAs = "6 rows in Untitled table, 2 rows in Time entries, 30 rows in Journal lines";
    const changed = Array.from({ length: 30 }, (_, i) => ({
      key: String(i + 1),
      cells: [{ column: "debit", old: "1", new: "2" }],
    }));
    native({
      sync_places: places(RELAY),
      team_overview: overview({ repo: "sp1", reviews: [review(7, { title: sentAs })] }),
      team_review: detailOf(7, {
        title: sentAs,
        tables: [
          {
            name: "Journal lines",
            guarded: [],
            diff: {
              columns: ["id", "debit"],
              added: [],
              removed: [],
              changed,
              added_count: 0,
              removed_count: 0,
              changed_count: 30,
            },
          },
        ],
      }),
    });
    open();
    await flush();
    await flush();
    await press("Look at it");
    expect(host.querySelector(".team-title")?.textContent).toBe("30 rows in Journal lines");
    expect(host.textContent).toContain("30 cells in all");
    expect(host.querySelector(".crumbs")?.textContent).toBe("Books › Team › Waiting for you");
  });

  it("keeps a change that was sent back out of what waits for you, and shows its author the note", async () => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({
        reviews: [
          review(7, { sent_back_by: "anna", sent_back: "Wrong row" }),
          review(8, { mine: true, who: "anna", sent_back_by: "ben", sent_back: "Please check the numbers" }),
        ],
      }),
      team_review: detailOf(7),
    });
    open();
    await flush();
    await flush();
    const card = (css: string) => host.querySelector(css)?.textContent ?? "";
    expect(card(".card.waiting")).toContain("Nothing.");
    expect(card(".card.sent-back")).toContain(
      "Sent back to Ben Ortiz — it comes back when they send it again: “Wrong row”",
    );
    expect(card(".card.sent-back-to-you")).toContain("Sent back by Ben Ortiz: “Please check the numbers”");
    expect(host.querySelector(".card.waiting-others")).toBeNull();
  });

  it("sends it back with the chosen quick note", async () => {
    native({
      sync_places: places(RELAY),
      team_overview: overview({ reviews: [review(7)] }),
      team_review: detailOf(7),
      gh_request_changes: null,
    });
    const { say } = open();
    await flush();
    await flush();
    await press("Look at it");
    await press("Send back with a note");
    await press("Wrong row");
    await press("Send it back");
    expect(calls("gh_request_changes")).toEqual([{ number: 7, reason: "Wrong row" }]);
    expect(say).toHaveBeenCalledWith("Sent back to Ben with your note.");
    expect(host.querySelector(".team-screen.home")).not.toBeNull();
  });
});

describe("inviting", () => {
  it("looks the login up 450 ms after typing stops, without its @, and invites only someone not in", async () => {
    vi.useFakeTimers();
    native({
      sync_places: places({ ...RELAY, kind: "github", url: "", repo: "books" }),
      team_overview: overview({ kind: "github" }),
      team_lookup: (a: Args) =>
        a.login === "ben"
          ? { login: "ben", name: "Ben Ortiz", since: "2015-04-01" }
          : a.login === "cara"
            ? { login: "cara", name: "Cara", since: "" }
            : null,
      team_invite: true,
    });
    const { say } = open();
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    await act(async () => button("Invite someone")!.click());
    const field = host.querySelector<HTMLInputElement>("input[placeholder='their-username']")!;
    const type = async (v: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, v);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await type("@be");
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    await type(" @BEN ");
    await act(async () => void (await vi.advanceTimersByTimeAsync(449)));
    expect(calls("team_lookup")).toHaveLength(0);
    await type("@ben");
    await act(async () => void (await vi.advanceTimersByTimeAsync(450)));
    expect(calls("team_lookup")).toEqual([{ login: "ben" }]);
    expect(host.textContent).toContain("@ben · on GitHub since 2015");
    expect(host.textContent).toContain("Already in");
    expect(button("Send the invite")!.disabled).toBe(true);
    await type("zed");
    await act(async () => void (await vi.advanceTimersByTimeAsync(450)));
    expect(host.textContent).toContain("Nobody on GitHub is called that.");
    await type("cara");
    await act(async () => void (await vi.advanceTimersByTimeAsync(450)));
    await act(async () => button("Send the invite")!.click());
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(calls("team_invite")).toEqual([{ login: "cara", lookOnly: false }]);
    expect(say).toHaveBeenCalledWith("Invite sent to Cara. GitHub emails them too.");
  });
});
