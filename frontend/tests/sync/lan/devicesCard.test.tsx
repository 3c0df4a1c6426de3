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
  invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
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
    expect(button("Connect")).toBeUndefined(); // already paired
    await act(async () => button("Forget")!.click());
    await flush();
    expect(asked[0]).toBe("Forget Laptop? It won't pair again automatically — to have it back, press Connect on it.");
    expect(calls("lan_forget")[0]?.[1]).toEqual({ id: LAPTOP.id });
    expect(said).toContain("Forgot Laptop.");
  });
});

describe("sending and bringing", () => {
  const PAIRED = { paired: [{ id: LAPTOP.id, name: "Laptop", paired_at: 1_700_000_000, how: "you" }] };
  const SHOP = { id: "ws2", name: "Shop", bytes: 2048, files: 1, file_bytes: 1024 };

  it("brings a picked workspace, announces its arrival once and opens it", async () => {
    let jobs: unknown[] = [];
    native(PAIRED);
    const base = invoke.getMockImplementation()!;
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === "lan_x_list") return [SHOP];
      if (name === "workspace_switch") return [{ id: "ds1", name: "Orders" }];
      if (name === "lan_devices") return { ...(await base(name, args)), jobs };
      return base(name, args);
    });
    const said: string[] = [];
    const opened: unknown[] = [];
    let changed = 0;
    await act(async () =>
      root.render(
        <DevicesCard
          say={(t) => said.push(t)}
          askYesNo={async () => true}
          opened={(t) => opened.push(t)}
          workspacesChanged={() => changed++}
        />,
      ),
    );
    await flush();
    await act(async () => button("Bring from…")!.click());
    await flush();
    expect(host.querySelector(".transfer-pick")?.textContent).toContain("Shop 3 KB · 1 attached file");
    const box = [...host.querySelectorAll<HTMLInputElement>(".transfer-pick input")][1]!;
    await act(async () => box.click());
    await act(async () => button("Bring 1 workspace")!.click());
    await flush();
    expect(calls("lan_x_bring")[0]?.[1]).toEqual({ peer: LAPTOP.id, items: [["ws2", "Shop"]] });
    expect(said).toContain("Bringing “Shop” from Laptop.");
    expect(host.querySelector(".transfer-pick")).toBeNull();

    jobs = [
      {
        id: "j1",
        peer_name: "Laptop",
        name: "Shop",
        phase: "arrived",
        done: 9,
        total: 9,
        reused: 0,
        error: "",
        arrived: "ws9",
      },
    ];
    // Closing a pick reads the state again: twice, and the arrival is still told once.
    for (let i = 0; i < 2; i++) {
      await act(async () => button("Send…")!.click());
      await flush();
      await act(async () => button("Cancel")!.click());
      await flush();
    }
    expect(said.filter((t) => t === "“Shop” arrived from Laptop.")).toHaveLength(1);
    expect(changed).toBe(1);
    await act(async () => button("Open it")!.click());
    await flush();
    expect(calls("workspace_switch")[0]?.[1]).toEqual({ id: "ws9" });
    expect(opened).toHaveLength(1);
  });

  it("sends from this computer's list and answers an offer", async () => {
    native({ ...PAIRED, offers: [{ id: "o1", peer_name: "Laptop", items: [["w1", "Notes"]] }] });
    const base = invoke.getMockImplementation()!;
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) =>
      name === "workspace_list" ? [{ id: "ws1", name: "Default", current: true }] : base(name, args),
    );
    const said: string[] = [];
    await act(async () => root.render(<DevicesCard say={(t) => said.push(t)} askYesNo={async () => true} />));
    await flush();
    expect(host.querySelector(".offer")?.textContent).toContain("Laptop wants to send you a workspace: “Notes”");
    await act(async () => button("Accept")!.click());
    await flush();
    expect(calls("lan_x_answer")[0]?.[1]).toEqual({ id: "o1", yes: true });
    await act(async () => button("Send…")!.click());
    await flush();
    expect(host.querySelector(".transfer-pick h4")?.textContent).toBe("Send to Laptop");
    const everything = host.querySelector<HTMLInputElement>(".transfer-pick input")!;
    await act(async () => everything.click());
    await act(async () => button("Send 1 workspace")!.click());
    await flush();
    expect(calls("lan_x_offer")[0]?.[1]).toEqual({ peer: LAPTOP.id, ws: ["ws1"] });
    expect(said).toContain("Sent to Laptop — it arrives once somebody there accepts.");
  });
});
