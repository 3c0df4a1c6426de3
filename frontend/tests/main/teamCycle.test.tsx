// Team mode on the main screen: the automatic cycle's timing, the handler of a sync's answer, the arrivals note,
// the clash notice, and the Team button's faces and the tabs' dots.
import { act, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";

const api = vi.hoisted(() => ({ teamSync: vi.fn(), teamSettle: vi.fn() }));
vi.mock("../../src/api", () => ({ api }));
const win = vi.hoisted(() => ({ primary: true, others: [] as { me: boolean; visible: boolean }[] }));
vi.mock("../../src/windows/descriptors", () => ({
  amPrimary: vi.fn(async () => win.primary),
  listWindows: vi.fn(async () => win.others),
}));

import { TeamNotices } from "../../src/main/TeamNotices";
import { dotsOf, facesOf, type Team, type TeamDeps, useTeam } from "../../src/main/useTeam";
import type { DatasetInfo } from "../../src/base/table";
import { readStatus, type TeamStatus } from "../../src/team/records";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

let visibility: DocumentVisibilityState = "visible";
beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  win.primary = true;
  win.others = [];
  api.teamSync.mockReset();
  api.teamSettle.mockReset();
});
afterEach(() => vi.useRealTimers());

const tables = [
  { id: "ds1", name: "Orders", kind: "data", rows: 100, columns: [] },
  { id: "ds2", name: "Stock", kind: "data", rows: 5, columns: [] },
] as unknown as DatasetInfo[];
const clash = (p: object = {}) => ({
  table: "Orders",
  key: "",
  nth: 3,
  column: "qty",
  base: "5",
  mine: "",
  theirs: "9",
  who: "ben",
  at: 1,
  ...p,
});
const status = (p: object = {}): TeamStatus =>
  readStatus({
    on: true,
    me: "anna",
    every: 5,
    waiting: 0,
    clashes: [],
    fresh: [],
    names: { ben: "Ben Ortiz" },
    held: null,
    ...p,
  })!;

let team: Team;
function Harness(p: TeamDeps): ReactElement {
  team = useTeam(p);
  return <TeamNotices team={team} />;
}
function deps(p: Partial<TeamDeps> = {}): TeamDeps {
  return {
    main: true,
    wsId: "ws1",
    wsGen: 1,
    status: status(),
    readTeam: vi.fn(),
    tables,
    tablesReplaced: vi.fn(),
    touch: vi.fn(),
    askUndo: vi.fn(),
    reloadGroups: vi.fn(),
    reloadClosed: vi.fn(),
    activate: vi.fn(),
    screenOpen: false,
    closeScreen: vi.fn(),
    say: vi.fn(),
    ...p,
  };
}
// The window's primary check answers before the clock moves.
const render = async (d: TeamDeps) => {
  act(() => root.render(<Harness {...d} />));
  await act(async () => {});
};
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("the automatic cycle", () => {
  it("runs 4 s after it may, then every `every` minutes", async () => {
    api.teamSync.mockResolvedValue({ arrived: [] });
    await render(deps());
    await wait(3999);
    expect(api.teamSync).not.toHaveBeenCalled();
    await wait(1);
    expect(api.teamSync).toHaveBeenCalledWith("auto");
    await wait(5 * 60_000 - 1);
    expect(api.teamSync).toHaveBeenCalledTimes(1);
    await wait(1);
    expect(api.teamSync).toHaveBeenCalledTimes(2);
  });

  it("waits for a running cycle before the one asked for from the screen", async () => {
    let finish = () => {};
    api.teamSync
      .mockImplementationOnce(() => new Promise((r) => (finish = () => r({ arrived: [] }))))
      .mockResolvedValue({ arrived: [] });
    await render(deps({ status: status({ every: 0 }) }));
    await wait(4000);
    const asked = team.sync("check");
    await act(async () => {});
    expect(api.teamSync.mock.calls).toEqual([["auto"]]);
    await act(async () => finish());
    await asked;
    expect(api.teamSync.mock.calls).toEqual([["auto"], ["check"]]);
  });

  it("never starts while one runs, and goes on once it is back", async () => {
    let finish = () => {};
    api.teamSync
      .mockImplementationOnce(() => new Promise((r) => (finish = () => r({ arrived: [] }))))
      .mockResolvedValue({ arrived: [] });
    await render(deps({ status: status({ every: 1 }) }));
    await wait(4000 + 3 * 60_000);
    expect(api.teamSync).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    await wait(60_000);
    expect(api.teamSync).toHaveBeenCalledTimes(2);
  });

  it.each<[string, Partial<TeamDeps>, () => void, number]>([
    ["team mode off", { status: status({ on: false }) }, () => {}, 0],
    ["a window that isn't the workspace's primary one", {}, () => (win.primary = false), 0],
    ["a hidden side window", { main: false }, () => (visibility = "hidden"), 0],
    [
      "a hidden main window with no other window showing",
      {},
      () => ((visibility = "hidden"), (win.others = [{ me: true, visible: false }])),
      0,
    ],
    [
      "a hidden main window while another window shows",
      {},
      () => ((visibility = "hidden"), (win.others = [{ me: false, visible: true }])),
      4,
    ],
    ["checks only on demand", { status: status({ every: 0 }) }, () => {}, 1],
  ])("with %s, the cycles in 20 minutes", async (_, p, set, n) => {
    api.teamSync.mockResolvedValue({ arrived: [] });
    set();
    await render(deps(p));
    await wait(20 * 60_000);
    expect(api.teamSync).toHaveBeenCalledTimes(n);
  });
});

describe("a sync's answer", () => {
  const arrived = [{ table: "Orders", dsid: "ds1", who: "ben", changed: 1, added: 0, removed: 0, new_table: false }];

  it("replaces the tables, reloads what arrived and shows the note for 9 s", async () => {
    const d = deps();
    await render(d);
    const list = [...tables, { id: "ds3", name: "New", kind: "data", rows: 1, columns: [] }];
    await act(
      async () =>
        void team.apply(
          { arrived: [...arrived, { table: "New", dsid: "ds3", who: "ben", added: 1, new_table: true }], tables: list },
          1,
        ),
    );
    expect(d.tablesReplaced).toHaveBeenCalledWith(list);
    expect(d.touch).toHaveBeenCalledWith(["ds1", "ds3"]);
    expect(d.reloadGroups).toHaveBeenCalled();
    expect(d.reloadClosed).toHaveBeenCalled();
    expect(d.readTeam).toHaveBeenCalled();
    expect(host.querySelector(".team-note")?.textContent).toContain("Ben’s 2 changes to 2 tables came in");
    await wait(8999);
    expect(host.querySelector(".team-note")).not.toBeNull();
    await wait(1);
    expect(host.querySelector(".team-note")).toBeNull();
  });

  it("opens the arrival from See them", async () => {
    const d = deps({ screenOpen: true });
    await render(d);
    await act(async () => void team.apply({ arrived: [{ ...arrived[0], table: "Stock", dsid: "ds2" }] }, 1));
    expect(d.tablesReplaced).not.toHaveBeenCalled();
    expect(d.askUndo).toHaveBeenCalledWith(["ds2"]);
    await act(async () => [...host.querySelectorAll("button")].find((b) => b.textContent === "See them")!.click());
    expect(d.closeScreen).toHaveBeenCalled();
    expect(d.activate).toHaveBeenCalledWith("ds2");
    expect(host.querySelector(".team-note")).toBeNull();
  });

  it("changes nothing when it comes back after the window moved to another workspace", async () => {
    let answer = (_: unknown) => {};
    api.teamSync.mockImplementation(() => new Promise((r) => (answer = r)));
    const d = deps({ status: status({ every: 0 }) });
    await render(d);
    const pending = team.sync("check");
    await act(async () => {});
    expect(api.teamSync).toHaveBeenCalledWith("check");
    await render({ ...d, wsGen: 2, wsId: "ws2" });
    await act(async () => answer({ arrived, tables: [tables[1]] }));
    expect(await pending).toBeNull();
    expect(d.tablesReplaced).not.toHaveBeenCalled();
    expect(d.touch).not.toHaveBeenCalled();
    expect(host.querySelector(".team-note")).toBeNull();
  });
});

describe("the clash notice", () => {
  const shown = () => host.querySelector(".team-clash");

  it("shows the first clash and settles it by its identity; taking theirs reloads that table", async () => {
    api.teamSettle.mockResolvedValue([]);
    const d = deps({ status: status({ clashes: [clash(), clash({ key: "7", nth: 1 })] }) });
    await render(d);
    expect(shown()?.textContent).toContain("You and Ben both changed the qty of row 3 in Orders.");
    expect(shown()?.textContent).toContain("Yours(blank)Keep mine");
    expect(shown()?.textContent).toContain("Take Ben’s · it was 5");
    expect(shown()?.textContent).toContain(
      " 1 more after this one. Nothing of yours goes to the team until these are settled.",
    );
    await act(async () =>
      [...shown()!.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Take"))!.click(),
    );
    expect(api.teamSettle).toHaveBeenCalledWith(0, true, "Orders", "", 3, "qty");
    expect(d.touch).toHaveBeenCalledWith(["ds1"]);
    expect(d.askUndo).toHaveBeenCalledWith(["ds1"]);
    expect(d.readTeam).toHaveBeenCalled();
  });

  it("shows a failure and keeps the clash", async () => {
    api.teamSettle.mockRejectedValue(new Error("That table isn't open."));
    const d = deps({ status: status({ clashes: [clash()] }) });
    await render(d);
    await act(async () => [...shown()!.querySelectorAll("button")].find((b) => b.textContent === "Keep mine")!.click());
    expect(d.say).toHaveBeenCalledWith("That table isn't open.");
    expect(d.touch).not.toHaveBeenCalled();
  });

  it("goes on Decide later and while the team screen shows, and comes back with the next clashes", async () => {
    const d = deps({ status: status({ clashes: [clash()] }) });
    await render(d);
    await act(async () =>
      [...shown()!.querySelectorAll("button")].find((b) => b.textContent === "Decide later")!.click(),
    );
    expect(shown()).toBeNull();
    await act(async () => void team.apply({ arrived: [], clashes: [clash()] }, 1));
    expect(shown()).not.toBeNull();
    await render({ ...d, screenOpen: true });
    expect(shown()).toBeNull();
  });
});

describe("the Team button and the tabs", () => {
  it("shows up to three recent faces, newest first, the user and repeats left out; a dot per freshly changed table", () => {
    const s = status({
      names: { ben: "Ben Ortiz", cara: "Cara" },
      fresh: [
        { dsid: "ds1", who: "ben", at: 100 },
        { dsid: "ds2", who: "ANNA", at: 500 },
        { dsid: "ds2", who: "cara", at: 400 },
        { dsid: "ds3", who: "BEN", at: 300 },
        { dsid: "ds4", who: "dan", at: 200 },
        { dsid: "ds5", who: "eve", at: 50 },
      ],
    });
    expect(facesOf(s).map((f) => [f.login, f.initials])).toEqual([
      ["cara", "C"],
      ["BEN", "B"],
      ["dan", "D"],
    ]);
    const dots = dotsOf(s);
    expect(Object.keys(dots).sort()).toEqual(["ds1", "ds2", "ds3", "ds4", "ds5"]);
    expect(dots.ds1).toMatch(/^Ben Ortiz changed this \d{1,2}:\d{2}$/);
    expect(dots.ds2).toMatch(/^ANNA changed this/);
    expect(dotsOf(status({ on: false, fresh: [{ dsid: "ds1", who: "ben", at: 1 }] }))).toEqual({});
  });
});
