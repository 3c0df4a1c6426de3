// The History panel: what it saves, when it refuses to revert, how it shows times, and asking before work is thrown away.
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
import { HistoryPanel } from "../../src/history/HistoryPanel";
import { versionTime } from "../../src/history/versions";

const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const state = {
  branch: "main",
  head: "v2",
  branches: [
    { name: "main", head: "v2" },
    { name: "dev", head: "v1" },
  ],
  commits: [
    { id: "v2", parent: "v1", branch: "main", message: "second", ts: "1700000000", author: "Ann" },
    { id: "v1", parent: null, branch: "main", message: "first", ts: "0", author: "" },
  ],
};

// The workspace the native side answers for, and each workspace's versions.
let here = "ws1";
const others: Record<string, typeof state> = {};
const workspaces = () => [
  { id: "ws1", name: "Books", current: here === "ws1" },
  { id: "ws2", name: "Stock", current: here === "ws2" },
];

function native(lastAudit: unknown[] = [{ table: "(version)", action: "Committed version" }]) {
  here = "ws1";
  invoke.mockImplementation(async (name: string) => {
    switch (name) {
      case "workspace_list":
        return workspaces();
      case "vcs_state":
        return others[here] ?? state;
      case "vcs_commit":
        return state;
      case "vcs_restore":
      case "vcs_switch_branch":
        return [{ id: "ds9", name: "Sales" }];
      case "audit_log":
        return lastAudit;
      default:
        throw new Error(`Unknown command: ${name}`);
    }
  });
}

function mount(askYesNo = vi.fn(async () => true), workspace = "ws1") {
  const say = vi.fn();
  const tablesReplaced = vi.fn();
  act(() =>
    root.render(
      <HistoryPanel
        close={() => {}}
        say={say}
        askYesNo={askYesNo}
        tablesReplaced={tablesReplaced}
        workspace={workspace}
      />,
    ),
  );
  return { say, tablesReplaced, askYesNo };
}

const button = (text: string, within: ParentNode = host) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
const version = (id: string) => host.querySelector(`[data-version="${id}"]`)!;

describe("the History panel", () => {
  it("saves an empty message as a plain default and says so", async () => {
    native();
    const { say } = mount();
    await flush();
    await act(async () => button("Save").click());
    await flush();
    expect(calls("vcs_commit")[0]![1]).toEqual({ message: "Saved version" });
    expect(say).toHaveBeenCalledWith("Version saved ✓");
  });

  it("offers no revert on the current version and shows no time for a zero stamp", async () => {
    native();
    mount();
    await flush();
    expect(version("v2").textContent).toContain("current");
    expect(button("⤺ Revert to this", version("v2")).disabled).toBe(true);
    expect(button("⤺ Revert to this", version("v1")).disabled).toBe(false);
    expect(version("v1").querySelector(".note")!.textContent).toBe("");
    expect(version("v2").querySelector(".note")!.textContent).toBe(`${versionTime("1700000000")} · by Ann`);
    expect(versionTime(0)).toBe("");
    expect(versionTime("soon")).toBe("");
  });

  it("reverts and hands the tables on when nothing changed since the last version", async () => {
    native();
    const { say, tablesReplaced, askYesNo } = mount();
    await flush();
    await act(async () => button("⤺ Revert to this", version("v1")).click());
    await flush();
    expect(askYesNo).not.toHaveBeenCalled();
    expect(calls("vcs_restore")[0]![1]).toEqual({ commit: "v1" });
    expect(tablesReplaced).toHaveBeenCalledWith([{ id: "ds9", name: "Sales" }]);
    expect(say).toHaveBeenCalledWith("Reverted to that version");
  });

  it("asks before a revert or a switch throws away unsaved changes, and stops on no", async () => {
    native([{ table: "Sales", action: "Edited cell" }]);
    const askYesNo = vi.fn(async () => false);
    const { tablesReplaced } = mount(askYesNo);
    await flush();
    await act(async () => button("⤺ Revert to this", version("v1")).click());
    await flush();
    expect(askYesNo).toHaveBeenCalledWith(
      expect.objectContaining({ body: "Discard the changes made since “second”?" }),
    );
    const select = host.querySelector("select")!;
    await act(async () => {
      select.value = "dev";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(askYesNo).toHaveBeenCalledTimes(2);
    expect(calls("vcs_restore")).toHaveLength(0);
    expect(calls("vcs_switch_branch")).toHaveLength(0);
    expect(tablesReplaced).not.toHaveBeenCalled();
  });
  it("reads the state once, and an older answer never undoes a newer one", async () => {
    let answer: (v: unknown) => void = () => {};
    invoke.mockImplementation(async (name: string) => {
      if (name === "workspace_list") return workspaces();
      if (name === "vcs_state") return new Promise((ok) => (answer = ok));
      if (name === "vcs_create_branch")
        return { ...state, branch: "dev2", branches: [...state.branches, { name: "dev2", head: "v2" }] };
      throw new Error(`Unknown command: ${name}`);
    });
    const { say, tablesReplaced, askYesNo } = mount();
    // The main screen draws again with new callbacks, as it does on every toast.
    act(() =>
      root.render(
        <HistoryPanel
          close={() => {}}
          say={vi.fn()}
          askYesNo={askYesNo}
          tablesReplaced={tablesReplaced}
          workspace="ws1"
        />,
      ),
    );
    await flush();
    expect(calls("vcs_state")).toHaveLength(1);
    const input = host.querySelector<HTMLInputElement>("input[placeholder='New branch name…']")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "dev2");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => button("Branch").click());
    await flush();
    await act(async () => answer({ ...state, branch: "main" }));
    await flush();
    expect(host.querySelector("select")!.value).toBe("dev2");
    expect(say).not.toHaveBeenCalledWith(expect.stringContaining("Unknown"));
  });

  it("reads the versions again on a workspace switch, and never reverts from another workspace's list", async () => {
    native();
    others["ws2"] = {
      branch: "main",
      head: "s1",
      branches: [{ name: "main", head: "s1" }],
      commits: [{ id: "s1", parent: null, branch: "main", message: "stock count", ts: "0", author: "" }],
    };
    const { say, tablesReplaced } = mount();
    await flush();
    expect(version("v1")).not.toBeNull();
    // The window moved on before the panel heard of it: the old list's buttons must not act here.
    here = "ws2";
    await act(async () => button("⤺ Revert to this", version("v1")).click());
    await flush();
    expect(calls("vcs_restore")).toHaveLength(0);
    expect(tablesReplaced).not.toHaveBeenCalled();
    expect(say).toHaveBeenCalledWith("That list was another workspace's — here are this one's versions.");
    expect(host.querySelector('[data-version="v1"]')).toBeNull();
    expect(version("s1").textContent).toContain("stock count");
    // The main screen hears of the switch, then the user goes back: the first workspace's versions return.
    const shown = (ws: string) =>
      act(() =>
        root.render(
          <HistoryPanel
            close={() => {}}
            say={say}
            askYesNo={vi.fn(async () => true)}
            tablesReplaced={tablesReplaced}
            workspace={ws}
          />,
        ),
      );
    shown("ws2");
    await flush();
    here = "ws1";
    shown("ws1");
    await flush();
    expect(host.querySelector('[data-version="s1"]')).toBeNull();
    expect(version("v2").textContent).toContain("second");
    delete others["ws2"];
  });
});
