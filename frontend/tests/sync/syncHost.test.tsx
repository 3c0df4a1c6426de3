// The sync screen on a mocked native side: the keep tiles' question, a restore after its question, the cards' pages.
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
import type { Ask } from "../../src/ui/ask";
import { KeyConnect } from "../../src/sync/KeyConnect";
import { SyncHost } from "../../src/sync/SyncHost";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text));
const inCard = (kind: string, text: string) =>
  [...host.querySelectorAll<HTMLButtonElement>(`.place-card.${kind} button`)].find((b) => b.textContent === text)!;
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
const at = Math.floor(Date.now() / 1000) - 120;
const RELAY = {
  kind: "relay",
  url: "http://127.0.0.1:8787",
  owner: "",
  repo: "",
  branch: "main",
  token_id: "2",
  token_name: "Office",
  has_token: true,
};
const GH = {
  kind: "github",
  url: "",
  owner: "ann",
  repo: "books-data",
  branch: "main",
  token_id: "1",
  token_name: "GitHub",
  has_token: true,
};
const TABLES = [{ id: "t9", name: "Orders", kind: "data", rows: 80, columns: [] }];

function native(mirror: object | null, failing: Record<string, string> = {}) {
  let places = {
    main: RELAY,
    mirror,
    log: {
      last: { relay: { place: "relay", ok: true, detail: "c1", at } },
      last_ok: { relay: { place: "relay", ok: true, detail: "c1", at } },
      history: [[{ place: "relay", ok: true, detail: "c1", at }]],
    },
  };
  invoke.mockImplementation(async (name: string, args?: unknown) => {
    if (failing[name]) throw new Error(failing[name]);
    switch (name) {
      case "sync_places":
        return places;
      case "token_list":
        return [];
      case "sync_place_whoami":
        return (args as { kind: string }).kind === "relay" ? "Till" : "ann";
      case "sync_server_access":
        return { people: [{ name: "Till", you: true }, { name: "Front desk" }], pending: [] };
      case "sync_place_remove":
        places = { ...places, mirror: null };
        return places;
      case "gh_pull_preview":
        return { total_before: 120, total_after: 80, rows_removed: 40, tables_removed: 0, tables: [] };
      case "gh_pull":
        return TABLES;
      case "sync_history":
        return [];
      default:
        throw new Error(`Unknown command: ${name}`);
    }
  });
}

function open(p: { asks?: boolean[] } = {}) {
  const asked: Ask[] = [];
  const answers = [...(p.asks ?? [])];
  const props = {
    workspace: "Books",
    tables: [{ id: "t1", name: "Orders", kind: "data", rows: 120, columns: [] }] as never[],
    close: vi.fn(),
    pulled: vi.fn(),
    say: vi.fn(),
    askYesNo: async (a: Ask) => (asked.push(a), answers.shift() ?? true),
  };
  act(() => root.render(<SyncHost {...props} />));
  return { ...props, asked };
}

describe("the sync screen", () => {
  it("shows both places, and choosing GitHub asks before it stops backing up to the server", async () => {
    native(GH);
    const h = open({ asks: [false, true] });
    await flush();
    expect(host.querySelector(".kicker")!.textContent).toBe("Sync · Books · kept in 2 places");
    expect(host.querySelector(".sync-title")!.textContent).toBe("Backed up to your server and GitHub 2 minutes ago.");
    expect(host.querySelector(".relay dl")!.textContent).toContain("Computers linked2");
    expect(host.querySelector(".github dl")!.textContent).toContain("Signed in as@ann");
    expect(host.querySelector(".figure.tables")!.textContent).toBe("1table · 120 rows");
    await act(async () => button("GitHub")!.click());
    await flush();
    expect(h.asked[0]).toMatchObject({ title: "Keep it in one place" });
    expect(h.asked[0]!.body).toBe(
      "Stop backing this workspace up to your server? What's already there stays there — only the next back-ups stop going to it.",
    );
    expect(calls("sync_place_remove")).toHaveLength(0);
    await act(async () => button("GitHub")!.click());
    await flush();
    expect(calls("sync_place_remove")[0]![1]).toEqual({ kind: "relay" });
    // GitHub is set up already: the main view stays.
    expect(host.querySelector(".sync-screen")).not.toBeNull();
  });

  it("restores from the main place after saying what would disappear, and hands the tables over", async () => {
    native(null);
    const h = open();
    await flush();
    expect(host.querySelector(".sync-title")!.textContent).toBe("Backed up to your server 2 minutes ago.");
    expect(host.querySelector(".recent li")!.textContent).toContain("Your own server");
    await act(async () => button("⬇ Restore from your server")!.click());
    await flush();
    expect(calls("gh_pull_preview")[0]![1]).toEqual({ fromShared: false, place: null });
    expect(h.asked[0]!.title).toBe("Restore from Your own server");
    expect(h.asked[0]!.body.split("\n\n")).toEqual([
      "Restoring “Books” from your server.",
      "⚠ 40 rows will disappear.",
      "It has 120 rows now, and will have 80.",
      "What's here now is saved as a version first, so you can go back to it from History.",
    ]);
    expect(calls("gh_pull")[0]![1]).toEqual({ fromShared: false, place: null });
    expect(h.pulled).toHaveBeenCalledWith(TABLES);
    expect(h.say).toHaveBeenCalledWith("Restored from your server — the copy that was here is saved in History.");
  });

  it("flashes a failed preview and asks nothing", async () => {
    native(null, { gh_pull_preview: "No Kelvra data on that branch yet — push first." });
    const h = open();
    await flush();
    await act(async () => button("⬇ Restore from your server")!.click());
    await flush();
    expect(h.say).toHaveBeenCalledWith("No Kelvra data on that branch yet — push first.");
    expect(h.asked).toHaveLength(0);
    expect(calls("gh_pull")).toHaveLength(0);
  });

  it("opens the history on the card's place with this computer's name, and Change on the repository form", async () => {
    native(GH);
    open();
    await flush();
    await act(async () => inCard("relay", "History").click());
    await flush();
    expect(host.textContent).toContain("Back-up history · Your own server · main");
    await act(async () => button("Close")!.click());
    await flush();
    await act(async () => inCard("github", "Change").click());
    await flush();
    expect(host.querySelector("h2")!.textContent).toBe("Which repository keeps it?");
    expect(host.querySelector<HTMLInputElement>("input[placeholder='flow-data']")!.value).toBe("ann/books-data");
    expect(host.textContent).toContain(
      "Saved, every back-up goes to your server and GitHub. Nothing already there moves.",
    );
  });
});

describe("the GitHub connect form", () => {
  it.each([
    ["Q3 Sales!", "q3-sales-data"],
    ["!!!", "kelvra-data"],
  ])("proposes a repository for %s", async (workspace, repo) => {
    native(null);
    act(() =>
      root.render(
        <KeyConnect
          workspace={workspace}
          kind="github"
          existing={null}
          existingKey={null}
          otherSetUp={false}
          restoring={false}
          done={() => {}}
          restored={() => {}}
          cancel={() => {}}
          say={() => {}}
        />,
      ),
    );
    await flush();
    expect(host.querySelector<HTMLInputElement>("input[placeholder='flow-data']")!.value).toBe(repo);
    expect(host.querySelector(".kicker")!.textContent).toBe("Connect GitHub");
  });
});
