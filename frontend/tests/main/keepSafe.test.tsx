// The app sidebar's "Keep it safe" block: its status line, the back-up message, and the button's faces and reads.
import { act, createElement, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

const api = vi.hoisted(() => ({ syncPlaces: vi.fn(), syncBackUp: vi.fn() }));
vi.mock("../../src/api", () => ({ api }));

import { type Plugins, ScreenChanges, Sidebar } from "../../src/main/apps";
import { keepFlash, keepMarks, sideAgo } from "../../src/main/keepSafe";
import { useKeepSafe } from "../../src/main/useKeepSafe";
import { readPlaces } from "../../src/sync/syncScreen";

const NOW = 1_800_000_000;
const gh = {
  kind: "github",
  url: "",
  owner: "ann",
  repo: "books",
  branch: "main",
  token_id: "t",
  token_name: "k",
  has_token: true,
};
const relay = {
  kind: "relay",
  url: "https://relay.test",
  owner: "",
  repo: "",
  branch: "",
  token_id: "r",
  token_name: "s",
  has_token: true,
};
const none = { ...gh, repo: "" };
const places = (main: object, mirror: object | null, last: Record<string, object> = {}) => ({
  main,
  mirror,
  log: {
    last,
    last_ok: Object.fromEntries(Object.entries(last).filter(([, r]) => (r as { ok: boolean }).ok)),
    history: [],
  },
});

describe("the status line", () => {
  it.each([
    [0, "just now"],
    [59, "just now"],
    [60, "1 min ago"],
    [149, "2 min ago"],
    [3599, "60 min ago"],
    [3600, "1 h ago"],
    [5 * 3600 + 1800, "6 h ago"],
    [86400, "yesterday"],
    [1.4 * 86400, "yesterday"],
    [1.6 * 86400, "2 days ago"],
    [-30, "just now"],
  ])("%s seconds read %s", (secs, text) => expect(sideAgo(secs)).toBe(text));

  it.each([
    ["no places", places(none, null), { kept: false, status: "Not backed up anywhere yet", bad: false }],
    ["kept, never backed up", places(gh, null), { kept: true, status: "Not backed up yet", bad: false }],
    [
      "kept, backed up two hours ago",
      places(gh, null, { github: { place: "github", ok: true, detail: "", at: NOW - 7200 } }),
      { kept: true, status: "Backed up 2 h ago", bad: false },
    ],
    [
      "a place's last back-up failed",
      places(relay, gh, {
        relay: { place: "relay", ok: true, detail: "", at: NOW - 60 },
        github: { place: "github", ok: false, detail: "Bad credentials", at: NOW - 60 },
      }),
      { kept: true, status: "The last back-up didn’t get everywhere", bad: true },
    ],
  ])("%s", (_, sp, want) => expect(keepMarks(readPlaces(sp), NOW)).toEqual(want));

  it("shows nothing when the places couldn't be read", () =>
    expect(keepMarks(null, NOW)).toEqual({ kept: false, status: "", bad: false }));
});

describe("the back-up message", () => {
  const ok = (place: string, detail = "") => ({ place, ok: true, detail, at: NOW });
  it.each([
    [
      "one place failed",
      [ok("relay"), { place: "github", ok: false, detail: "The token was refused.", at: NOW }],
      "Backed up to your server. GitHub: The token was refused.",
    ],
    ["every place failed", [{ place: "relay", ok: false, detail: "No answer.", at: NOW }], "your server: No answer."],
    ["both took it", [ok("relay"), ok("github")], "Backed up to your server and GitHub."],
    [
      "a place said something of its own",
      [ok("github", "Nothing changed since the last back-up."), ok("relay", "sent")],
      "Nothing changed since the last back-up.",
    ],
  ])("%s", (_, results, text) => expect(keepFlash(results)).toBe(text));
});

let host!: HTMLDivElement;
let root!: Root;
mountEach((h, r) => ((host = h), (root = r)));

const p = {
  open: "proof",
  screen: "",
  changes: new ScreenChanges(() => undefined),
  unfolded: new Set<string>(),
  narrow: false,
  close: () => undefined,
  fold: () => undefined,
  openPlugin: () => undefined,
  setNarrow: () => undefined,
} as unknown as Plugins;

function Harness(d: { say: (t: string) => void; openSync: () => void; teamCount?: number }): ReactElement {
  const keep = useKeepSafe({
    shown: true,
    workspace: "w1",
    teamOn: false,
    teamCount: d.teamCount ?? 0,
    say: d.say,
    reloadTables: () => undefined,
    openSync: d.openSync,
    openTeam: () => undefined,
  });
  return createElement(Sidebar, { entries: [], p, colors: {}, keep });
}

const button = (text: string) =>
  [...host.querySelectorAll(".side-keep button")].find((b) => b.textContent?.includes(text)) as
    HTMLButtonElement | undefined;

describe("the block", () => {
  it("offers a place to keep an unkept workspace, and opens the sync screen for it", async () => {
    api.syncPlaces.mockResolvedValue(places(none, null));
    const openSync = vi.fn();
    act(() => root.render(createElement(Harness, { say: () => undefined, openSync })));
    await flush();
    const b = button("Choose where to keep it")!;
    expect(b.title).toBe("This workspace isn't backed up anywhere yet");
    expect(host.querySelector(".side-status")?.textContent).toBe("Not backed up anywhere yet");
    act(() => b.click());
    expect(openSync).toHaveBeenCalledTimes(1);
    expect(api.syncBackUp).not.toHaveBeenCalled();
    expect(host.querySelector(".side-keep .badge")).toBeNull();
  });

  it("backs up, busy meanwhile, says how it went and reads the places again", async () => {
    api.syncPlaces.mockReset();
    api.syncPlaces.mockResolvedValueOnce(
      places(relay, gh, { github: { place: "github", ok: false, detail: "x", at: NOW } }),
    );
    api.syncPlaces.mockResolvedValue(
      places(relay, gh, {
        relay: { place: "relay", ok: true, detail: "", at: Date.now() / 1000 },
        github: { place: "github", ok: true, detail: "", at: Date.now() / 1000 },
      }),
    );
    let finish!: (v: unknown) => void;
    api.syncBackUp.mockReturnValueOnce(new Promise((r) => (finish = r)));
    const say = vi.fn();
    act(() => root.render(createElement(Harness, { say, openSync: () => undefined, teamCount: 3 })));
    await flush();
    expect(host.querySelector(".side-status.is-bad")?.textContent).toBe("The last back-up didn’t get everywhere");
    expect(host.querySelector(".side-keep .badge")?.textContent).toBe("3");
    const b = button("Back up now")!;
    expect(b.title).toBe("Back this workspace up to everywhere it's kept");
    act(() => b.click());
    expect(button("Backing up…")!.disabled).toBe(true);
    await act(async () =>
      finish([
        { place: "relay", ok: true, detail: "", at: NOW },
        { place: "github", ok: true, detail: "", at: NOW },
      ]),
    );
    await flush();
    expect(say).toHaveBeenCalledWith("Backed up to your server and GitHub.");
    expect(api.syncPlaces).toHaveBeenCalledTimes(2);
    expect(host.querySelector(".side-status")?.textContent).toBe("Backed up just now");
    expect(button("Back up now")!.disabled).toBe(false);
  });

  it("shows a failed back-up's sentence", async () => {
    api.syncPlaces.mockResolvedValue(places(gh, null));
    api.syncBackUp.mockRejectedValueOnce(new Error("Sign in to GitHub again."));
    const say = vi.fn();
    act(() => root.render(createElement(Harness, { say, openSync: () => undefined })));
    await flush();
    act(() => button("Back up now")!.click());
    await flush();
    expect(say).toHaveBeenCalledWith("Sign in to GitHub again.");
  });
});
