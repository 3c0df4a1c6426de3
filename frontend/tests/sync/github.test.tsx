// The GitHub page: the poll interval floor, a cancelled sign-in, restoring to nothing, a free repository name, and bringing back-ups with a failure.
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

import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import { GitHubConnect } from "../../src/sync/github/GitHubConnect";
import { defaultRepo, displayName, freeName, loginOfKey } from "../../src/sync/github/ghConnect";

const invoke = vi.mocked(bridge.invoke);
const shellCall = vi.mocked(bridge.shellCall);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);
afterEach(() => vi.useRealTimers());

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
const heading = () => host.querySelector("h2")?.textContent;

const backup = (repo: string, over: Record<string, unknown> = {}) => ({
  owner: "ann",
  repo,
  branch: "main",
  pushed_at: "2026-01-01T00:00:00Z",
  workspace: "",
  business: "",
  tables: 2,
  shared: false,
  here: null,
  ...over,
});

function answer(replies: Record<string, (args: Record<string, unknown>) => unknown>) {
  invoke.mockImplementation(async (name: string, args?: unknown) => {
    const f = replies[name];
    if (!f) throw new Error(`Command ${name} not found`);
    return f((args ?? {}) as Record<string, unknown>);
  });
}

function mount(
  p: { restoring?: boolean; existing?: { owner: string; repo: string; token_id: string | null } | null } = {},
) {
  const say = vi.fn();
  const restored = vi.fn();
  const done = vi.fn();
  act(() =>
    root.render(
      <GitHubConnect
        workspace="Q3 Sales!"
        existing={p.existing ?? null}
        hasRelay={false}
        restoring={p.restoring ?? false}
        done={done}
        restored={restored}
        cancel={() => {}}
        say={say}
      />,
    ),
  );
  return { say, restored, done };
}

/** Types a token into the open token form and uses it. */
async function pasteToken(text: string) {
  const secret = host.querySelector<HTMLInputElement>('input[type="password"]')!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(secret, text);
    secret.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => button("Use this token")!.click());
  await flush();
  await flush();
}

describe("names and keys", () => {
  it("proposes, shows and frees repository names", () => {
    expect(defaultRepo("Q3 Sales!")).toBe("q3-sales-data");
    expect(defaultRepo("!!!")).toBe("kelvra-data");
    expect(displayName({ workspace: "", repo: "q3-sales_data-data" })).toBe("Q3 Sales Data");
    expect(displayName({ workspace: "Books", repo: "x" })).toBe("Books");
    expect(freeName("q3-sales-data", ["Q3-Sales-Data", "q3-sales-data-2"])).toBe("q3-sales-data-3");
    expect(freeName("acme/books", ["books"])).toBe("acme/books");
    expect(loginOfKey("GitHub (@ann)")).toBe("ann");
    expect(loginOfKey("GitHub")).toBe("GitHub");
  });
});

describe("the GitHub page", () => {
  it("shows the code, opens the address and polls no faster than every 2 seconds", async () => {
    vi.useFakeTimers();
    answer({
      token_list: () => [],
      gh_device_start: () => ({
        user_code: "WDJB-MJHT",
        verification_uri: "https://github.com/login/device",
        device_code: "dc",
        interval: 0,
        expires_in: 900,
      }),
      gh_device_poll: () => ({ status: "pending" }),
    });
    mount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    await act(async () => button("Sign in with GitHub")!.click());
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(heading()).toBe("Paste this code on GitHub.");
    expect(host.textContent).toContain("WDJB-MJHT");
    expect(shellCall.mock.calls.find((c) => c[0] === "opener:open_url")![1]).toEqual({
      url: "https://github.com/login/device",
    });
    expect(shellCall.mock.calls.find((c) => c[0] === "clipboard:write_text")![1]).toEqual({ text: "WDJB-MJHT" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(1900)));
    expect(calls("gh_device_poll")).toHaveLength(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(200)));
    expect(calls("gh_device_poll")).toHaveLength(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    expect(calls("gh_device_poll")).toHaveLength(2);
    expect(calls("gh_device_poll")[0]![1]).toEqual({ deviceCode: "dc" });
  });

  it("a sign-in cancelled while GitHub answers neither polls on nor connects", async () => {
    vi.useFakeTimers();
    let answerPoll: (v: unknown) => void = () => {};
    answer({
      token_list: () => [],
      gh_device_start: () => ({
        user_code: "WDJB-MJHT",
        verification_uri: "https://github.com/login/device",
        device_code: "dc",
        interval: 5,
        expires_in: 900,
      }),
      gh_device_poll: () => new Promise((r) => (answerPoll = r)),
      gh_find_backups: () => [],
      team_my_invites: () => [],
      sync_place_connect: () => ({}),
    });
    mount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    await act(async () => button("Sign in with GitHub")!.click());
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(calls("gh_device_poll")).toHaveLength(1);
    await act(async () => button("Cancel")!.click());
    await act(async () => answerPoll({ status: "authorized", login: "ann", token_id: "tok1" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(20000)));
    expect(calls("gh_device_poll")).toHaveLength(1);
    expect(calls("gh_find_backups")).toHaveLength(0);
    expect(calls("sync_place_connect")).toHaveLength(0);
  });

  it("restoring on an account with nothing ends in none and makes nothing", async () => {
    answer({
      token_list: () => [{ id: "tok2", name: "GitHub (@ann)", kind: "github", is_default: true }],
      gh_find_backups: () => [],
      team_my_invites: () => {
        throw new Error("Command team_my_invites not found");
      },
    });
    mount({ restoring: true });
    await flush();
    await act(async () => button("Use @ann")!.click());
    await flush();
    expect(heading()).toBe("There are no Kelvra back-ups on this GitHub account.");
    expect(calls("gh_find_backups")[0]![1]).toEqual({ tokenId: "tok2" });
    expect(calls("sync_place_connect")).toHaveLength(0);
  });

  it("a name found in other capitals gets -2 when connecting", async () => {
    answer({
      token_list: () => [],
      token_add: () => [{ id: "tok5", name: "Mine", kind: "github" }],
      gh_find_backups: () => [backup("Q3-Sales-Data", { here: "Old" })],
      team_my_invites: () => [],
      sync_place_connect: () => ({}),
      sync_place_test: () => "ok",
      sync_back_up: () => [{ place: "github", ok: true, detail: "abc" }],
    });
    const { say, done } = mount();
    await flush();
    await act(async () => button("Use a token")!.click());
    await act(async () => button("Use this token")!.click());
    expect(host.textContent).toContain("Paste the token first.");
    await pasteToken("ghp_x");
    expect(calls("token_add")[0]![1]).toEqual({ name: "GitHub", secret: "ghp_x", kind: "github" });
    expect(calls("sync_place_connect")[0]![1]).toEqual({
      kind: "github",
      url: null,
      repo: "q3-sales-data-2",
      tokenId: "tok5",
    });
    expect(say).toHaveBeenCalledWith("GitHub connected — backed up to your account's q3-sales-data-2.");
    expect(done).toHaveBeenCalled();
  });

  it("a pasted token GitHub can't be reached to check is not kept, and nothing claims a sign-in", async () => {
    let kept: { id: string; name: string; kind: string }[] = [];
    answer({
      token_list: () => kept,
      token_add: () => (kept = [{ id: "tok7", name: "GitHub", kind: "github" }]),
      token_delete: (a) => void (kept = kept.filter((t) => t.id !== a["id"])),
      gh_find_backups: () => {
        throw new Error("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server");
      },
      team_my_invites: () => [],
    });
    mount();
    await flush();
    await act(async () => button("Use a token")!.click());
    await pasteToken("ghp_x");
    expect(calls("token_delete")[0]![1]).toEqual({ id: "tok7" });
    expect(host.textContent).toContain(
      "That token couldn't be checked, so it wasn't kept: GitHub can't be reached from this computer right now.",
    );
    expect(host.textContent).not.toContain("already signed in");
    expect(host.textContent).not.toContain("Couldn't connect to server");
    expect(calls("sync_place_connect")).toHaveLength(0);
  });

  it("bringing three back-ups of which one fails stays with the count and Open what came", async () => {
    answer({
      token_list: () => [{ id: "tok2", name: "", kind: "github" }],
      gh_find_backups: () => [backup("a-data"), backup("b-data"), backup("c-data", { shared: true, owner: "acme" })],
      team_my_invites: () => [],
      sync_restore_backup: (a) => {
        if (a.repo === "b-data") throw new Error("That back-up has no tables in it.");
        return [{ id: "ds1", rows: 3 }];
      },
      team_join: () => [
        { id: "ds1", rows: 4 },
        { id: "ds2", rows: 1 },
      ],
    });
    const { restored, say } = mount();
    await flush();
    await act(async () => button("Use your GitHub")!.click());
    await flush();
    expect(heading()).toBe("We found 3 Kelvra back-ups on your GitHub.");
    await act(async () => button("Bring 3 workspaces here")!.click());
    await flush();
    await flush();
    expect(heading()).toBe("2 of 3 brought here.");
    expect(host.textContent).toContain("That back-up has no tables in it.");
    expect(host.textContent).toContain("2 tables, 5 rows");
    expect(calls("team_join")[0]![1]).toEqual({
      tokenId: "tok2",
      owner: "acme",
      repo: "c-data",
      invite: null,
      name: "C",
    });
    expect(say).not.toHaveBeenCalled();
    await act(async () => button("Open what came")!.click());
    expect(restored).toHaveBeenCalledWith([
      { id: "ds1", rows: 4 },
      { id: "ds2", rows: 1 },
    ]);
  });
});
