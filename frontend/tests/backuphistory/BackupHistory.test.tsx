// The back-up history viewer: titles and chips, counts read two at a time, the detail's totals, and both restores.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import { BackupHistory } from "../../src/backuphistory/BackupHistory";
import type { Ask } from "../../src/ui/ask";
import {
  type Detail,
  type Entry,
  badgeColor,
  detailTitle,
  entryChips,
  listTitle,
} from "../../src/backuphistory/backups";
import { loginInitials } from "../../src/base/words";

const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const at = (day: number, h = 10, m = 5) => new Date(2026, 11, day, h, m).toISOString();
const entry = (
  id: string,
  parent: string | null,
  tables: [string, string][],
  date = at(3),
  author = "Ann Lee",
): Entry => ({
  id,
  parent,
  author,
  date,
  message: `msg ${id}`,
  tables: tables.map(([name, how]) => ({ name, how, file: `${name}.csv` })),
});
const diff = (added = 0, removed = 0, changed = 0, extra: object = {}) => ({
  columns: ["id", "v"],
  added: [],
  removed: [],
  changed: [],
  added_count: added,
  removed_count: removed,
  changed_count: changed,
  ...extra,
});

describe("what the viewer says", () => {
  it("titles the list by how many came back", () => {
    const many = (n: number) => Array.from({ length: n }, (_, i) => entry(`c${i}`, null, [], at(1 + (i % 9))));
    expect(listTitle(many(60))).toBe("The last 60 back-ups, since Dec 1.");
    expect(listTitle(many(59))).toBe("59 back-ups since Dec 1.");
    expect(listTitle(many(1))).toBe("1 back-up since Dec 1.");
    expect(listTitle([])).toBe("No back-ups here yet.");
  });

  it("words the chips of an entry", () => {
    const five: [string, string][] = ["A", "B", "C", "D", "E"].map((n) => [n, "added"]);
    const nine: [string, string][] = Array.from({ length: 9 }, (_, i) => [`T${i}`, "removed"]);
    const cases: [Entry, Record<string, { added: number; removed: number; changed: number }> | undefined, string[]][] =
      [
        [entry("a", "p", five), undefined, ["5 new tables"]],
        [entry("a", null, five), undefined, ["First back-up · 5 tables"]],
        [entry("a", null, five.slice(0, 3)), undefined, ["A · new table", "B · new table", "C · new table"]],
        [entry("a", "p", []), undefined, ["Nothing changed in the tables"]],
        [entry("a", "p", [["S", "changed"]]), undefined, ["S · changed"]],
        [entry("a", "p", [["S", "changed"]]), { S: { added: 0, removed: 0, changed: 0 } }, ["S · reordered"]],
        [
          entry("a", "p", [
            ["S", "changed"],
            ["R", "removed"],
          ]),
          { S: { added: 2, removed: 1, changed: 3 } },
          ["S · 3 changed", "S · +2", "S · −1", "R · table removed"],
        ],
        [
          entry("a", "p", nine),
          undefined,
          [...nine.slice(0, 8).map(([n]) => `${n} · table removed`), "and 1 more tables"],
        ],
      ];
    for (const [e, counts, want] of cases) expect(entryChips(e, counts)).toEqual(want);
  });

  it("draws the author's badge", () => {
    expect(loginInitials("ann-marie lee")).toBe("AM");
    expect(loginInitials("bob@example.com")).toBe("BE");
    expect(loginInitials("  ")).toBe("?");
    expect(loginInitials("émile")).toBe("É");
    expect(badgeColor("A")).toBe("#0891b2"); // 65 % 6 = 5
    expect(badgeColor("")).toBe("#3b6ef5");
  });

  it("totals a detail", () => {
    const d = (tables: [string, ReturnType<typeof diff>][], unchanged = 0): Detail => ({
      tables: tables.map(([name, diff]) => ({ name, diff })),
      unchanged,
    });
    expect(detailTitle(d([]), "here")).toBe("The same as this computer.");
    expect(detailTitle(d([["S", diff(2, 0, 0)]]), "here")).toBe("Against this computer: 2 rows added.");
    expect(detailTitle(d([["S", diff(0, 1, 0)]]), "previous")).toBe("1 row removed in S.");
    expect(
      detailTitle(
        d([
          ["S", diff(2, 1, 1)],
          ["T", diff(0, 0, 2)],
        ]),
        "previous",
      ),
    ).toBe("3 rows changed, 2 added, 1 removed, across 2 tables.");
    expect(detailTitle(d([["S", diff(1, 3, 0)]]), "previous")).toBe("1 row added, 3 removed in S.");
    expect(detailTitle(d([]), "previous")).toBe("No rows changed in this back-up.");
  });
});

const places = [
  { kind: "github", label: "GitHub", branch: "", me: null },
  { kind: "relay", label: "Your own server", branch: "team", me: "Bo" },
];

interface Native {
  history?: (place: string) => unknown;
  detail?: (args: Record<string, unknown>) => Promise<unknown> | unknown;
  restore?: (args: Record<string, unknown>) => unknown;
}
function native({
  history = () => [],
  detail = () => ({ tables: [], unchanged: 0 }),
  restore = () => [{ id: "ds7", name: "S" }],
}: Native) {
  invoke.mockImplementation(async (name: string, args?: unknown) => {
    const a = (args ?? {}) as Record<string, unknown>;
    switch (name) {
      case "sync_history":
        return history(a.place as string);
      case "sync_history_detail":
        return detail(a);
      case "sync_history_restore":
        return restore(a);
      default:
        throw new Error(`Unknown command: ${name}`);
    }
  });
}

function mount(askYesNo = vi.fn(async (_a: Ask) => true)) {
  const broughtIntoNew = vi.fn();
  const restoredHere = vi.fn();
  act(() =>
    root.render(
      <BackupHistory
        places={places}
        workspace="Sales"
        close={() => {}}
        askYesNo={askYesNo}
        broughtIntoNew={broughtIntoNew}
        restoredHere={restoredHere}
      />,
    ),
  );
  return { broughtIntoNew, restoredHere, askYesNo };
}

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;
const calls = (name: string) =>
  invoke.mock.calls.filter((c) => c[0] === name).map((c) => c[1] as Record<string, unknown>);
const chipsOf = (id: string) => [...host.querySelectorAll(`[data-entry="${id}"] .bh-chip`)].map((c) => c.textContent);
const text = () => host.textContent ?? "";

describe("the back-up history viewer", () => {
  it("reads counts two at a time for the first entries and fills the chips", async () => {
    const list = [
      entry("c5", "c4", [["S", "changed"]], at(5)),
      entry("c4", "c3", [["S", "changed"]], at(4)),
      entry(
        "c3",
        "c2",
        [
          ["S", "changed"],
          ["T", "changed"],
        ],
        at(3),
      ),
      entry("c2", "c1", [], at(2)),
      entry("c1", null, [["S", "added"]], at(1)),
    ];
    const waiting: (() => void)[] = [];
    let running = 0;
    let most = 0;
    native({
      history: () => list,
      detail: (a) =>
        new Promise((ok, fail) => {
          running++;
          most = Math.max(most, running);
          waiting.push(() => {
            running--;
            if (a.commit === "c4") fail(new Error("Error: no"));
            else if (a.commit === "c5") ok({ tables: [{ name: "S", diff: diff(1, 0, 2) }], unchanged: 0 });
            else ok({ tables: [], unchanged: 2 });
          });
        }),
    });
    mount();
    await flush();
    expect(text()).toContain("Back-up history · GitHub · main");
    expect(text()).toContain("5 back-ups since Dec 1.");
    while (waiting.length) {
      await act(async () => waiting.shift()!());
      await flush();
    }
    expect(most).toBe(2);
    expect(calls("sync_history_detail").map((a) => a.commit)).toEqual(["c5", "c4", "c3", "c1"]);
    expect(calls("sync_history_detail")[0]).toMatchObject({
      place: "github",
      parent: "c4",
      against: "previous",
      limit: null,
    });
    expect(chipsOf("c5")).toEqual(["S · 2 changed", "S · +1"]);
    expect(chipsOf("c4")).toEqual(["S · changed"]);
    expect(chipsOf("c3")).toEqual(["S · reordered", "T · reordered"]);
  });

  it("splits a relay place's list by who wrote it, and shows a failed read", async () => {
    native({
      history: (place) => {
        if (place === "github") throw new Error("Error: Connect first (repo + a token).");
        return [entry("r2", "r1", [], at(2), "Bo"), entry("r1", null, [], at(1), "Cy")];
      },
    });
    mount();
    await flush();
    expect(text()).toContain("Couldn't read the history.");
    expect(text()).toContain("Connect first (repo + a token).");
    expect(text()).not.toContain("Error: ");
    await act(async () => button("Your own server").click());
    await flush();
    expect(text()).toContain("Back-up history · Your own server · team");
    expect(host.querySelectorAll("[data-entry]").length).toBe(2);
    await act(async () => button("This computer").click());
    expect([...host.querySelectorAll("[data-entry]")].map((e) => e.getAttribute("data-entry"))).toEqual(["r2"]);
    expect(text()).toContain("1 back-up since Dec 2.");
  });

  it("compares a back-up with this computer and brings it back over the workspace after asking", async () => {
    const e = entry("c2", "c1", [["S", "changed"]], at(2, 9, 30));
    native({
      history: () => [e, entry("c1", null, [["S", "added"]], at(1, 8, 0), "Cy Ray")],
      detail: (a) =>
        a.against === "here"
          ? { tables: [], unchanged: 1 }
          : {
              tables: [
                {
                  name: "S",
                  diff: diff(0, 0, 1, { changed: [{ key: "7", cells: [{ column: "v", old: "", new: "x" }] }] }),
                },
              ],
              unchanged: 0,
            },
    });
    const ask = vi.fn(async (_a: Ask) => false);
    const { restoredHere } = mount(ask);
    await flush();
    await act(async () => (host.querySelector('[data-entry="c2"]') as HTMLElement).click());
    await flush();
    expect(text()).toContain("1 row changed in S.");
    expect(text()).toMatch(/Against the back-up before it, from Cy Ray \w.* at 08:00\./);
    expect(host.querySelector(".bh-changed td:nth-child(2)")?.textContent).toBe("(blank) → x");

    await act(async () => button("Compare with this computer").click());
    await flush();
    expect(text()).toContain("The same as this computer.");
    expect(text()).toContain("1 table unchanged");

    await act(async () => button("Restore it over “Sales”").click());
    await flush();
    expect(ask).toHaveBeenCalledWith(expect.objectContaining({ title: "Bring this back-up back" }));
    expect(ask.mock.calls[0]![0].body).toBe(
      "Replace what's in “Sales” with the back-up from Dec 2 09:30?\n\nWhat's here now is saved as a version first, so you can go back to it from History.",
    );
    expect(calls("sync_history_restore")).toEqual([]);

    ask.mockResolvedValue(true);
    await act(async () => button("Restore it over “Sales”").click());
    await flush();
    expect(calls("sync_history_restore")).toEqual([{ place: "github", commit: "c2", into: "here", name: null }]);
    expect(restoredHere).toHaveBeenCalledWith([{ id: "ds7", name: "S" }]);
    expect(text()).toContain("“Sales” is back to Dec 2 09:30. What was here is saved in History.");
  });

  it("brings a back-up into a new workspace, and keeps a failed restore's text in the view", async () => {
    let fail = true;
    native({
      history: () => [entry("c1", null, [["S", "added"]], at(1, 14, 0))],
      restore: () => {
        if (fail) throw new Error("Error: That back-up has no tables in it.");
        return [{ id: "ds1", name: "S" }];
      },
    });
    const { broughtIntoNew } = mount();
    await flush();
    await act(async () => (host.querySelector('[data-entry="c1"]') as HTMLElement).click());
    await flush();
    expect(text()).toContain("The first back-up here — everything in it is new.");
    await act(async () => button("Bring this version into a new workspace").click());
    await flush();
    expect(text()).toContain("That back-up has no tables in it.");
    expect(button("Back").disabled).toBe(false);

    fail = false;
    await act(async () => button("Bring this version into a new workspace").click());
    await flush();
    expect(calls("sync_history_restore").at(-1)).toEqual({
      place: "github",
      commit: "c1",
      into: "new",
      name: "Sales (Dec 1 14:00)",
    });
    expect(broughtIntoNew).toHaveBeenCalledWith([{ id: "ds1", name: "S" }], "Sales (Dec 1 14:00)");
    expect(text()).toContain("“Sales (Dec 1 14:00)” has the back-up from Dec 1 14:00. “Sales” wasn't touched.");
  });
});
