// The devices card's rules: when a device is "here now", its icon, which incoming pairing shows, and what each end says.
import { describe, expect, it } from "vitest";
import {
  asLanState,
  deviceIcon,
  deviceLine,
  heardText,
  incomingToShow,
  phaseFlash,
  type PairView,
} from "../../../src/sync/lan/lanView";

const view = (o: Partial<PairView>): PairView => ({
  id: "p1",
  role: "asked",
  peer_name: "Laptop",
  code: "0042",
  phase: "waiting",
  answered: false,
  ...o,
});

describe("devices heard", () => {
  it.each([
    [0, "here now"],
    [29, "here now"],
    [30, "quiet for 1 min"],
    [150, "quiet for 3 min"],
    [180, "quiet for 3 min"],
  ])("%i s quiet reads %s", (secs, text) => {
    expect(heardText(secs)).toBe(text);
  });

  it.each([
    ["Ana's iPhone", "📱"],
    ["PIXEL 8", "📱"],
    ["galaxy tab", "📱"],
    ["android-box", "📱"],
    ["Office desk", "💻"],
  ])("%s gets %s", (name, icon) => {
    expect(deviceIcon(name)).toBe(icon);
  });

  it("shows the version only when known", () => {
    expect(deviceLine({ name: "A", host: "10.0.0.2", port: 8788, version: "1.12.0", quiet_for: 3 })).toBe(
      "10.0.0.2 · Kelvra 1.12.0 · here now",
    );
    expect(deviceLine({ name: "A", host: "10.0.0.2", port: 8788, quiet_for: 200 })).toBe("10.0.0.2 · quiet for 3 min");
  });

  it("reads a damaged state as empty", () => {
    const s = asLanState({ sharing: "yes", devices: null });
    expect(s.sharing).toBe(false);
    expect(s.devices).toEqual([]);
    expect(s.auto_busy).toEqual([]);
  });
});

describe("pairings", () => {
  it("shows the first waiting, unanswered incoming pairing that has its digits", () => {
    const list = [
      view({ id: "a", phase: "declined" }),
      view({ id: "b", answered: true }),
      view({ id: "c", code: "" }),
      view({ id: "d" }),
      view({ id: "e" }),
    ];
    expect(incomingToShow(list)?.id).toBe("d");
    expect(incomingToShow(list.slice(0, 3))).toBeNull();
  });

  it.each([
    ["waiting", null],
    ["paired", "Paired with Laptop."],
    ["declined", "Not paired — the digits were turned down on one of the screens."],
    ["expired", "Not paired — nobody answered in time. Try again when you're at both devices."],
  ])("phase %s flashes %s", (phase, flash) => {
    expect(phaseFlash(view({ phase }))).toBe(flash);
  });
});
