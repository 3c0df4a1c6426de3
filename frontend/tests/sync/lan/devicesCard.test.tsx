// The devices card on a mocked native side: being found, connecting with four digits, saying no, and forgetting.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

vi.mock("../../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../../src/api/bridge";
import { resetWrapperForTests } from "../../../src/api/wrapper";
import { DevicesCard } from "../../../src/sync/lan/DevicesCard";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
const LAPTOP = { id: "b".repeat(32), name: "Laptop", host: "10.0.0.2", port: 8788, version: "1.12.0", quiet_for: 4 };
const MINE = { id: "p1", role: "asking", peer_name: "Laptop", code: "0042", phase: "waiting", answered: false };

function native(over: Record<string, unknown> = {}) {
  const state = {
    sharing: true,
    name: "Desk",
    devices: [LAPTOP],
    paired: [],
    incoming: [],
    pair_trouble: "",
    auto: false,
    auto_ready: false,
    auto_busy: [],
    jobs: [],
    offers: [],
    ...over,
  };
  invoke.mockImplementation(async (name: string, args?: unknown) => {
    switch (name) {
      case "lan_devices":
        return state;
      case "lan_pair_begin":
        return MINE;
      case "lan_pair_decide":
        return { ...MINE, answered: true, phase: (args as { yes: boolean }).yes ? "waiting" : "declined" };
      case "lan_pair_poll":
        return { ...MINE, phase: "declined" };
      default:
        return null;
    }
  });
}

describe("devices on this network", () => {
  it("shows a device heard a moment ago, connects and says no once on both sides", async () => {
    native();
    const said: string[] = [];
    await act(async () => root.render(<DevicesCard say={(t) => said.push(t)} askYesNo={async () => true} />));
    await flush();
    expect(host.querySelector(".devices")?.textContent).toContain("10.0.0.2 · Kelvra 1.12.0 · here now");
    await act(async () => button("Connect")!.click());
    await flush();
    expect(calls("lan_pair_begin")[0]?.[1]).toEqual({ host: "10.0.0.2", port: 8788 });
    expect(host.querySelector(".pairing.mine")?.textContent).toContain("Does Laptop show these four digits?");
    expect(host.querySelector(".digits")?.textContent).toBe("0042");
    await act(async () => button("No")!.click());
    await flush();
    expect(calls("lan_pair_decide")[0]?.[1]).toEqual({ id: "p1", yes: false });
    expect(said).toContain("Not paired.");
    // The side that started it polls once more so the other side hears the no.
    expect(calls("lan_pair_poll")).toHaveLength(1);
    expect(host.querySelector(".pairing.mine")).toBeNull();
  });

  it("offers the incoming pairing and forgets a paired device after asking", async () => {
    native({
      incoming: [{ id: "p2", role: "asked", peer_name: "Laptop", code: "1234", phase: "waiting", answered: false }],
      paired: [{ id: LAPTOP.id, name: "Laptop", paired_at: 1_700_000_000, how: "auto" }],
    });
    const said: string[] = [];
    const asked: string[] = [];
    await act(async () =>
      root.render(<DevicesCard say={(t) => said.push(t)} askYesNo={async (a) => (asked.push(a.body), true)} />),
    );
    await flush();
    expect(host.querySelector(".pairing.asked")?.textContent).toContain("Laptop wants to pair with this computer");
    expect(host.querySelector(".paired")?.textContent).toContain("automatically");
    expect(button("Connect")).toBeUndefined();  // already paired
    await act(async () => button("Forget")!.click());
    await flush();
    expect(asked[0]).toBe("Forget Laptop? It won't pair again automatically — to have it back, press Connect on it.");
    expect(calls("lan_forget")[0]?.[1]).toEqual({ id: LAPTOP.id });
    expect(said).toContain("Forgot Laptop.");
  });
});
