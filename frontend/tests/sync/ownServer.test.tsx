// The own-server pages: typing a link code, linking, a code that runs out, and a computer seen using its code.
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
import { Computers } from "../../src/sync/Computers";
import { OwnServerSetup } from "../../src/sync/OwnServerSetup";
import { domainOf, hostOf, installLine, NO_DOWNLOAD, typedCode } from "../../src/sync/ownServer";

const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);
afterEach(() => vi.useRealTimers());

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
function type(input: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const field = (placeholder: string) => host.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;

describe("the link code and addresses", () => {
  it("keeps letters and digits, upper-cased, at most eight, with a dash after four", () => {
    expect(typedCode("ab12 cd34 9")).toBe("AB12-CD34");
    expect(typedCode("7kq")).toBe("7KQ");
    expect(typedCode("7kq4-m")).toBe("7KQ4-M");
    expect(hostOf("https://sync.example.com:8443/x")).toBe("sync.example.com:8443");
    expect(domainOf("  HTTPS://Sync.Example.com:443/path ")).toBe("sync.example.com");
    expect(installLine("hosted", "", "sync.example.com")).toBeNull();
    expect(installLine("hosted", "https://dl.example/", "a.b")).toContain("install.sh | sudo bash -s -- --domain a.b");
  });
});

describe("the set-up page", () => {
  it("links with a typed code and says who owns the server", async () => {
    invoke.mockImplementation(async (name: string) => {
      switch (name) {
        case "computer_name":
          return "Till";
        case "sync_known_servers":
          return [];
        case "sync_server_link":
          return { name: "Books", role: "owner", places: {} };
        default:
          throw new Error(`Unknown command: ${name}`);
      }
    });
    const say = vi.fn();
    const done = vi.fn();
    act(() =>
      root.render(
        <OwnServerSetup
          workspace="Books"
          existing="http://127.0.0.1:8787"
          hasGithub={false}
          done={done}
          cancel={() => {}}
          useKey={() => {}}
          say={say}
        />,
      ),
    );
    await flush();
    expect(button("Link this computer").disabled).toBe(true);
    type(field("XXXX-XXXX"), "ab12 cd34 9");
    expect(field("XXXX-XXXX").value).toBe("AB12-CD34");
    expect(button("Link this computer").disabled).toBe(false);
    await act(async () => button("Link this computer").click());
    await flush();
    expect(calls("sync_server_link")[0]![1]).toEqual({ url: "http://127.0.0.1:8787", code: "AB12-CD34", name: "Till" });
    expect(say).toHaveBeenCalledWith(
      "Linked to 127.0.0.1:8787 as Till. This computer is the owner — it can link the others.",
    );
    expect(done).toHaveBeenCalled();
  });

  it("shows the server's sentence on the page and says no install line without a download address", async () => {
    invoke.mockImplementation(async (name: string) => {
      if (name === "computer_name") return "Till";
      if (name === "sync_known_servers") return [];
      throw new Error("Error: That code ran out.");
    });
    act(() =>
      root.render(
        <OwnServerSetup
          workspace="Books"
          existing={null}
          hasGithub={true}
          done={() => {}}
          cancel={() => {}}
          useKey={() => {}}
          say={() => {}}
        />,
      ),
    );
    await flush();
    await act(async () =>
      button(
        "Yes — link this computer to itYou’ll need its address and a link code, from a computer that’s already linked or from the setup.",
      ).click(),
    );
    type(field("http://192.168.1.20:8787"), "nas.local:8787");
    type(field("XXXX-XXXX"), "abcd1234");
    expect(host.textContent).toContain("Every back-up then goes to GitHub and your server.");
    await act(async () => button("Link this computer").click());
    await flush();
    expect(host.querySelector("[role=alert]")!.textContent).toBe("That code ran out.");
    await act(async () => button("Back").click());
    await act(async () => button("No — set one upStep by step, for where it will run. About ten minutes.").click());
    await act(async () =>
      [...host.querySelectorAll("button")]
        .find((b) => b.textContent?.startsWith("A computer on your network"))!
        .click(),
    );
    // No install command: it says none comes with Kelvra and what a server must speak, and
    // never what the missing command would do.
    expect(host.textContent).toContain(NO_DOWNLOAD);
    expect(host.textContent).not.toContain("It installs the relay");
    expect(button("Copy")).toBeUndefined();
  });
});

describe("the computers page", () => {
  function server(peopleAfter: { name: string }[], expiresIn: number) {
    let made = false;
    let polls = 0;
    invoke.mockImplementation(async (name: string, args?: unknown) => {
      switch (name) {
        case "sync_server_access":
          if (made) polls += 1;
          return {
            people: [{ name: "Owner desk", you: true, role: "owner" }, ...(made && polls > 1 ? peopleAfter : [])],
            pending: [],
          };
        case "sync_server_activity":
          return [];
        case "sync_server_code":
          made = true;
          return {
            code: "AB12-CD34",
            name: (args as { name: string }).name.trim(),
            expires: Math.floor(Date.now() / 1000) + expiresIn,
          };
        default:
          throw new Error(`Unknown command: ${name}`);
      }
    });
  }
  async function makeCode(forName: string) {
    act(() =>
      root.render(
        <Computers
          workspace="Books"
          address="http://nas:8787"
          startWithCode={true}
          close={() => {}}
          say={() => {}}
          askYesNo={async () => true}
        />,
      ),
    );
    await flush();
    type(field("Front desk, Anna’s laptop"), forName);
    await act(async () => button("Make a link code").click());
    await flush();
    expect(host.querySelector("h2")!.textContent).toBe("Enter this code on the other computer.");
  }

  it("counts a computer as linked when its name turns up in any case", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    server([{ name: "Front desk" }], 600);
    await makeCode("front desk");
    for (let i = 0; i < 3; i++) {
      await act(async () => void vi.advanceTimersByTime(3000));
      await flush();
    }
    expect(host.querySelector("h2")!.textContent).toBe("front desk is linked.");
    const asked = calls("sync_server_access").length;
    await act(async () => void vi.advanceTimersByTime(9000));
    expect(calls("sync_server_access").length).toBe(asked);
  });

  it("says the code ran out at the next look after it expired", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    server([], 2);
    await makeCode("Till");
    await act(async () => void vi.advanceTimersByTime(3000));
    await flush();
    expect(host.querySelector("h2")!.textContent).toBe("That code ran out.");
    expect(button("Make another code")).toBeDefined();
  });
});
