// The own server's access-key form and bringing a workspace back from the server, by key or by link code.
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
import { KeyConnect } from "../../src/sync/KeyConnect";
import { SyncHost } from "../../src/sync/SyncHost";

const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
const names = () =>
  invoke.mock.calls
    .map((c) => c[0])
    .filter((n) => n !== "token_list" && n !== "computer_name" && n !== "sync_known_servers" && n !== "sync_places");
function setValue<T extends HTMLInputElement | HTMLSelectElement>(el: T, text: string, event: "input" | "change") {
  act(() => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, text);
    el.dispatchEvent(new Event(event, { bubbles: true }));
  });
}
const field = (placeholder: string) => host.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;

const GH = { id: "g1", name: "Personal GitHub", kind: "github", last4: "aaaa", is_default: true };
const OFFICE = { id: "r1", name: "Office relay", kind: "relay", last4: "1111", is_default: true };
const NAS = { id: "r2", name: "NAS", kind: "relay", last4: "2222", is_default: false };
const TABLES = [
  { id: "t1", name: "Customers", kind: "data" },
  { id: "t2", name: "Orders", kind: "data" },
  { id: "t3", name: "Customers vs Orders", kind: "comparison" },
];

/** A native side with these keys; token_add makes "r9"; the named commands fail with their sentence. */
function native(keys: object[], failing: Record<string, string> = {}) {
  let list = [...keys];
  invoke.mockImplementation(async (name: string, args?: unknown) => {
    if (failing[name]) throw new Error(failing[name]);
    switch (name) {
      case "token_list":
        return list;
      case "token_add": {
        const a = args as { name: string };
        list = [...list, { id: "r9", name: a.name, kind: "relay", last4: "9999", is_default: false }];
        return list;
      }
      case "sync_place_connect":
        return { main: { kind: "relay", url: "x", repo: "", has_token: true }, mirror: null };
      case "sync_place_test":
        return "Your server answered as Owner desk.";
      case "gh_pull":
        return TABLES;
      case "computer_name":
        return "Till";
      case "sync_known_servers":
        return [];
      case "sync_places":
        return { main: { kind: "github", url: "", repo: "", has_token: false }, mirror: null };
      case "sync_server_link":
        return { name: "Till", role: "member" };
      default:
        throw new Error(`Unknown command: ${name}`);
    }
  });
}

function form(p: Partial<Parameters<typeof KeyConnect>[0]> = {}) {
  const props = {
    workspace: "Books",
    existing: null,
    existingKey: null,
    otherSetUp: false,
    restoring: false,
    done: vi.fn(),
    restored: vi.fn(),
    cancel: vi.fn(),
    say: vi.fn(),
    ...p,
  };
  act(() => root.render(<KeyConnect {...props} />));
  return props;
}

describe("the access-key form", () => {
  it("adds a pasted key named after the address's host, connects with that key and says what the test found", async () => {
    native([GH]);
    const p = form();
    await flush();
    // A GitHub key is no relay key: the form asks for one to be pasted.
    expect(host.querySelector("select")).toBeNull();
    expect(button("Use a key already on this computer")).toBeUndefined();
    expect(button("Connect")!.disabled).toBe(true);
    setValue(field("https://sync.yourcompany.com"), " http://192.168.1.20:8787 ", "input");
    expect(button("Connect")!.disabled).toBe(true);
    setValue(field("rly_… (paste here)"), "  rly_secret  ", "input");
    await act(async () => button("Connect")!.click());
    await flush();
    expect(calls("token_add")[0]![1]).toEqual({ name: "192.168.1.20:8787", secret: "rly_secret", kind: "relay" });
    expect(calls("sync_place_connect")[0]![1]).toEqual({
      kind: "relay",
      url: "http://192.168.1.20:8787",
      repo: "",
      tokenId: "r9",
    });
    expect(names()).toEqual(["token_add", "sync_place_connect", "sync_place_test"]);
    expect(p.say).toHaveBeenCalledWith("Your server answered as Owner desk.");
    expect(p.done).toHaveBeenCalled();
    expect(host.textContent).toContain("Saved, back-ups go to your server. Nothing is sent until you back up.");
  });

  it("starts on the place's own key, can switch to pasting and back, and connects without adding a key", async () => {
    native([GH, OFFICE, NAS]);
    form({ existing: "https://sync.example.com", existingKey: "r2", otherSetUp: true });
    await flush();
    const select = host.querySelector("select")!;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      "Office relay (••••1111)",
      "NAS (••••2222)",
      "+ Add another key…",
    ]);
    expect(select.value).toBe("r2");
    expect(host.querySelector(".kicker")!.textContent).toBe("Change Your own server");
    expect(host.textContent).toContain("Saved, every back-up goes to GitHub and your server.");
    setValue(select, "+add", "change");
    expect(field("A name for it, e.g. Office relay")).not.toBeNull();
    expect(button("Connect")!.disabled).toBe(true);
    await act(async () => button("Use a key already on this computer")!.click());
    await act(async () => button("Connect")!.click());
    await flush();
    expect(calls("token_add")).toHaveLength(0);
    expect(calls("sync_place_connect")[0]![1]).toEqual({
      kind: "relay",
      url: "https://sync.example.com",
      repo: "",
      tokenId: "r2",
    });
  });

  it("presets the default relay key when the place names none", async () => {
    native([NAS, OFFICE]);
    form();
    await flush();
    expect(host.querySelector("select")!.value).toBe("r1");
  });

  it("brings the back-up here, counting data tables only, and shows a failure in the form without its prefix", async () => {
    native([OFFICE]);
    const p = form({ existing: "https://sync.example.com", restoring: true });
    await flush();
    expect(host.querySelector(".kicker")!.textContent).toBe("Bring it back from your server");
    await act(async () => button("Bring it here")!.click());
    await flush();
    expect(calls("gh_pull")[0]![1]).toEqual({ fromShared: false, place: "relay" });
    expect(p.say).toHaveBeenCalledWith("Brought back from your server — 2 tables. It keeps backing up there.");
    expect(p.restored).toHaveBeenCalledWith(TABLES);
    expect(p.done).not.toHaveBeenCalled();

    native([OFFICE], { sync_place_test: "Error: Your server turned the key down. Check it, or make a new one." });
    const q = form({ existing: "https://sync.example.com", restoring: true, restored: vi.fn() });
    await flush();
    await act(async () => button("Bring it here")!.click());
    await flush();
    expect(host.querySelector("[role=alert]")!.textContent).toBe(
      "Your server turned the key down. Check it, or make a new one.",
    );
    expect(calls("gh_pull")).toHaveLength(1);
    expect(q.restored).not.toHaveBeenCalled();
  });
});

describe("bringing a workspace back from the own server", () => {
  function open() {
    const close = vi.fn();
    const pulled = vi.fn();
    const say = vi.fn();
    act(() =>
      root.render(
        <SyncHost
          workspace="Books"
          start="restore"
          close={close}
          pulled={pulled}
          say={say}
          askYesNo={async () => true}
        />,
      ),
    );
    return { close, pulled, say };
  }

  it("links with a code, brings the tables back and hands them over", async () => {
    native([]);
    const h = open();
    await flush();
    expect(host.querySelector(".kicker")!.textContent).toBe("Bring it back from your own server");
    expect(host.textContent).toContain("Its back-up is brought into “Books”, which then keeps backing up there.");
    expect(button("Set one up")).toBeUndefined();
    setValue(field("http://192.168.1.20:8787"), "http://127.0.0.1:8787", "input");
    setValue(field("XXXX-XXXX"), "ab12cd34", "input");
    await act(async () => button("Link and bring it back")!.click());
    await flush();
    expect(names()).toEqual(["sync_server_link", "gh_pull"]);
    expect(calls("gh_pull")[0]![1]).toEqual({ fromShared: false, place: "relay" });
    expect(h.say).toHaveBeenCalledWith(
      "Linked to 127.0.0.1:8787 and brought back 2 tables. It keeps backing up there.",
    );
    expect(h.pulled).toHaveBeenCalledWith(TABLES);
    expect(h.close).toHaveBeenCalled();
  });

  it("keeps a failed pull on the page, and Cancel from the key form closes the whole screen", async () => {
    native([], { gh_pull: "Error: Your server has no back-up of this workspace yet." });
    const h = open();
    await flush();
    setValue(field("http://192.168.1.20:8787"), "http://127.0.0.1:8787", "input");
    setValue(field("XXXX-XXXX"), "ab12cd34", "input");
    await act(async () => button("Link and bring it back")!.click());
    await flush();
    expect(host.querySelector("[role=alert]")!.textContent).toBe("Your server has no back-up of this workspace yet.");
    expect(h.pulled).not.toHaveBeenCalled();
    await act(async () => button("Use an access key")!.click());
    expect(host.querySelector("h2")!.textContent).toBe("Where is your Kelvra relay?");
    await act(async () => button("Cancel")!.click());
    expect(h.close).toHaveBeenCalled();
  });
});

describe("the start card's GitHub restore", () => {
  it("opens the GitHub page restoring, and leaving it leaves the screen", async () => {
    invoke.mockReset();
    invoke.mockImplementation(async () => null);
    const close = vi.fn();
    act(() =>
      root.render(
        <SyncHost
          workspace="Books"
          start="github"
          restoring
          close={close}
          say={() => {}}
          askYesNo={async () => true}
        />,
      ),
    );
    await flush();
    expect(host.textContent).toContain("Bring your workspaces back from GitHub.");
    act(() => button("Cancel")!.click());
    expect(close).toHaveBeenCalledTimes(1);
  });
});
