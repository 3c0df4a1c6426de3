// Opening the team screen from reads made ahead: drawn at once while nothing moved, read again and never drawn
// stale when anything did (a write, an arrival, another window, a table's data version, the team status).
import { act, type ReactElement, useState } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";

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
import { call, CHANGED_EVENT, resetWrapperForTests } from "../../src/api/wrapper";
import type { DatasetInfo } from "../../src/base/table";
import { AGAIN_MS, QUIET_MS, useTeamOpening } from "../../src/team/readAhead";
import { readStatus, readSync, type TeamStatus } from "../../src/team/records";
import { TeamScreen } from "../../src/team/TeamScreen";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
let heard: ((e: { payload: unknown }) => void)[] = [];
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => {
    resetWrapperForTests();
    heard = [];
    vi.mocked(bridge.listen).mockImplementation((event, fn) => {
      if (event === CHANGED_EVENT) heard.push((e) => fn(e.payload));
      return () => {};
    });
  },
);
let visibility: DocumentVisibilityState = "visible";
beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
});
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
const places = (main: object) => ({ main, mirror: null, log: { last: {}, last_ok: {}, history: [] } });
const person = (login: string, you = false) => ({
  login,
  name: login,
  role: you ? "owner" : "works",
  last: NOW,
  doing: "",
  invite: null,
  you,
});
// The overview with so many people: the home view's title tells which answer was drawn.
const overview = (n: number) => ({
  on: true,
  kind: "relay",
  me: "anna",
  repo: "Books",
  url: RELAY.url,
  org: false,
  can_invite: true,
  people: [person("anna", true), ...["ben", "cara", "dev"].slice(0, n - 1).map((l) => person(l))],
  reviews: [],
  feed: [],
  every: 5,
  auto_send: true,
  mode: "team",
  no_auto_merge: false,
  guarded: 0,
  clashes: [],
  last_checked: NOW - 30,
  names: {},
  held: null,
  alone: false,
});
const TABLES = [
  { id: "ds1", name: "Orders", kind: "data", rows: 100, columns: [], version: 7 },
] as unknown as DatasetInfo[];
const STATUS = readStatus({
  on: true,
  me: "anna",
  every: 5,
  waiting: 0,
  clashes: [],
  fresh: [],
  names: {},
  held: null,
})!;

// The native side: what the team has now (people on it), which answers may be held back, and what fails.
const server = { people: 2, fail: false, kept: true };
let held: (() => void)[] = [];
beforeEach(() => {
  Object.assign(server, { people: 2, fail: false, kept: true });
  held = [];
  invoke.mockReset();
  invoke.mockImplementation(async (name: string) => {
    if (name === "sync_places") return places(server.kept ? RELAY : NONE);
    if (name === "team_overview") {
      if (server.fail) throw new Error("The server didn't answer.");
      return overview(server.people);
    }
    if (name === "update_cell_slow") return new Promise((r) => held.push(() => r({})));
    if (name === "update_cell") return { id: "ds1" };
    if (name === "team_sync")
      return {
        arrived: [{ table: "Orders", dsid: "ds1", who: "ben", changed: 1, added: 0, removed: 0 }],
        sent: "nothing",
      };
    throw new Error(`Unknown command: ${name}`);
  });
});
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name).length;

interface Props {
  tables: DatasetInfo[];
  status: TeamStatus | null;
  idle?: boolean;
  teamOn?: boolean;
}
function Main(p: Props): ReactElement {
  const [shown, setShown] = useState(false);
  const opening = useTeamOpening({
    idle: !shown && p.idle !== false,
    gen: 1,
    teamOn: p.teamOn !== false,
    tables: p.tables,
    status: p.status,
    show: () => setShown(true),
  });
  const team = {
    gen: () => 1,
    apply: (r: unknown) => readSync(r),
    sync: async (mode: string) => readSync(await api.teamSync(mode)),
  };
  return shown ? (
    <TeamScreen
      workspace="Books"
      first={opening.first}
      team={team}
      refreshStatus={() => {}}
      close={() => setShown(false)}
      keepOn={() => {}}
      say={() => {}}
      askYesNo={async () => false}
    />
  ) : (
    <button type="button" className="team" onClick={opening.open}>
      Team
    </button>
  );
}
const draw = (p: Partial<Props> = {}) => act(() => root.render(<Main tables={TABLES} status={STATUS} {...p} />));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const title = () => host.querySelector(".team-screen.home .team-title")?.textContent ?? null;
/** Presses Team; answers the title drawn in the press's own render, then the one drawn once everything is back. */
async function press(): Promise<[string | null, string | null]> {
  act(() => host.querySelector<HTMLButtonElement>("button.team")!.click());
  const atOnce = title();
  await wait(20);
  return [atOnce, title()];
}

describe("reads made ahead", () => {
  it("go once the native side has been quiet, and the press draws them whole at once, then reads again", async () => {
    draw();
    await wait(QUIET_MS - 1);
    expect(calls("sync_places")).toBe(0);
    await wait(1);
    expect([calls("sync_places"), calls("team_overview")]).toEqual([1, 1]);
    // Only the team's server knows of ben's teammate joining meanwhile: the view drawn first moves once it is read.
    server.people = 3;
    const [atOnce, after] = await press();
    expect(atOnce).toBe("2 people work on Books.");
    expect(after).toBe("3 people work on Books.");
    expect([calls("sync_places"), calls("team_overview")]).toEqual([2, 2]);
  });

  it.each<[string, () => Promise<void> | void]>([
    ["a table written in this window", () => void api.updateCell({ id: "ds1", rid: 2, col: 2, value: "7" })],
    ["a change brought in from the team's server", () => void api.teamSync("check")],
    [
      "another window's change",
      () => heard.forEach((fn) => fn({ payload: { from: "side-1", ids: ["ds1"], ws: null } })),
    ],
    ["a table's data version moved", () => draw({ tables: [{ ...TABLES[0]!, version: 8 }] })],
    ["the team status moved", () => draw({ status: { ...STATUS, waiting: 1 } })],
  ])("are read again at the press after %s, and the older answer is never drawn", async (_, change) => {
    draw();
    await wait(QUIET_MS);
    expect(calls("team_overview")).toBe(1);
    server.people = 3;
    await act(async () => void (await change()));
    await wait(QUIET_MS);
    // Spoiled while the main screen stays up: not read again so soon.
    expect(calls("team_overview")).toBe(1);
    const [atOnce, after] = await press();
    expect(atOnce).toBeNull();
    expect(after).toBe("3 people work on Books.");
    expect(calls("team_overview")).toBe(2);
  });

  it("spoiled while the main screen stays up, are read again after a while and drawn at once", async () => {
    draw();
    await wait(QUIET_MS);
    draw({ status: { ...STATUS, waiting: 1 } });
    await wait(AGAIN_MS - QUIET_MS - 1);
    expect(calls("team_overview")).toBe(1);
    server.people = 3;
    await wait(QUIET_MS + 1);
    expect(calls("team_overview")).toBe(2);
    const [atOnce] = await press();
    expect(atOnce).toBe("3 people work on Books.");
  });

  it("wait for a changing command to end, and are not made behind a hidden window or over another screen", async () => {
    draw();
    const writing = call("update_cell_slow", { id: "ds1" });
    await wait(QUIET_MS * 3);
    expect(calls("sync_places")).toBe(0);
    await act(async () => held.forEach((r) => r()));
    await writing;
    await wait(QUIET_MS);
    expect(calls("sync_places")).toBe(1);

    act(() => root.render(<></>));
    invoke.mockClear();
    visibility = "hidden";
    draw();
    await wait(QUIET_MS * 3);
    expect(calls("sync_places")).toBe(0);
    visibility = "visible";
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    await wait(QUIET_MS);
    expect(calls("sync_places")).toBe(1);

    act(() => root.render(<></>));
    invoke.mockClear();
    draw({ idle: false });
    await wait(QUIET_MS * 3);
    expect(calls("sync_places")).toBe(0);
  });

  it("that failed are not kept: the press asks again and draws what it gets", async () => {
    server.fail = true;
    draw();
    await wait(QUIET_MS);
    expect(calls("team_overview")).toBe(1);
    server.fail = false;
    const [atOnce, after] = await press();
    expect(atOnce).toBeNull();
    expect(after).toBe("2 people work on Books.");
    expect(host.textContent).not.toContain("isn't reachable");
  });

  it.each([
    ["kept nowhere: no overview, the not-kept view", false, [1, 0], "Work on Books with other people."],
    ["kept, no team yet: the overview after the places", true, [1, 1], "2 people work on Books."],
  ])("with team mode off, %s drawn at once", async (_, kept, asked, shown) => {
    server.kept = kept;
    draw({ teamOn: false });
    await wait(QUIET_MS);
    expect([calls("sync_places"), calls("team_overview")]).toEqual(asked);
    act(() => host.querySelector<HTMLButtonElement>("button.team")!.click());
    expect(host.querySelector(".team-screen")?.textContent).toContain(shown);
  });
});
