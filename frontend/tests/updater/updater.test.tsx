// The updater: its states through checks, offers and downloads, and what the main window shows for each.
import { act, createElement, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

let progress: ((p: unknown) => void) | null = null;
vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  listen: vi.fn((event: string, fn: (p: unknown) => void) => {
    if (event === "updater:progress") progress = fn;
    return () => {};
  }),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import {
  checkAnswered,
  checkStarted,
  downloadEvent,
  failed,
  initialUpdater,
  installStarted,
  type UpdateOffer,
} from "../../src/updater/state";
import { UpdaterView } from "../../src/updater/UpdaterView";
import { useUpdater } from "../../src/updater/useUpdater";

const shellCall = vi.mocked(bridge.shellCall);
const offer: UpdateOffer = {
  rid: 3,
  version: "1.13.0",
  currentVersion: "1.12.0",
  body: "Faster imports.\n<b>Fewer</b> crashes.",
};

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

function App({ main = true }: { main?: boolean }): ReactElement {
  return createElement(UpdaterView, { u: useUpdater(main) });
}
const ask = () => act(async () => void window.dispatchEvent(new Event("kelvra:check-updates")));
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;

describe("updater states", () => {
  it("keeps one check while one runs, and goes quiet after a silent one", () => {
    let s = checkStarted(initialUpdater, true);
    expect(checkStarted(s, false)).toBe(s);
    expect(checkAnswered(checkStarted(initialUpdater, false), null).phase).toBe("idle");
    expect(checkAnswered(s, null).phase).toBe("uptodate");
    expect(failed(checkStarted(initialUpdater, false), "offline").phase).toBe("idle");
    s = failed(s, "offline");
    expect([s.phase, s.error]).toEqual(["error", "offline"]);
  });

  it("counts a download of unknown size at 0 % until it finishes", () => {
    let s = installStarted(checkAnswered(checkStarted(initialUpdater, true), offer));
    s = downloadEvent(s, { event: "Started", data: { contentLength: null } });
    for (let i = 0; i < 5; i++) s = downloadEvent(s, { event: "Progress", data: { chunkLength: 1000 } });
    expect(s.percent).toBe(0);
    expect(downloadEvent(s, { event: "Finished" }).percent).toBe(100);
  });

  it("rounds the share of a known size", () => {
    let s = installStarted(checkAnswered(checkStarted(initialUpdater, true), offer));
    s = downloadEvent(s, { event: "Started", data: { contentLength: 3000 } });
    s = downloadEvent(s, { event: "Progress", data: { chunkLength: 1000 } });
    expect(s.percent).toBe(33);
    s = downloadEvent(s, { event: "Progress", data: { chunkLength: 1000 } });
    expect(s.percent).toBe(67);
  });
});

describe("the updater on screen", () => {
  it("offers a newer version with its notes as text, and installs and restarts", async () => {
    shellCall.mockImplementation(async (service: string) => (service === "updater:check" ? offer : null));
    act(() => root.render(createElement(App)));
    await ask();
    await flush();
    expect(host.textContent).toContain("⬆ Update available");
    expect(host.textContent).toContain("Kelvra 1.13.0 is ready (you have 1.12.0).");
    expect(host.querySelector(".update-notes")!.textContent).toBe(offer.body); // never markup
    expect(host.querySelector(".update-notes b")).toBeNull();

    let finish: (v: unknown) => void = () => {};
    shellCall.mockImplementation((service: string) =>
      service === "updater:download_and_install" ? new Promise((r) => (finish = r)) : Promise.resolve(null),
    );
    act(() => button("Install & restart").click());
    expect(host.textContent).toContain("Downloading… 0%");
    act(() => progress?.({ event: "Started", data: { contentLength: 200 } }));
    act(() => progress?.({ event: "Progress", data: { chunkLength: 100 } }));
    expect(host.textContent).toContain("Downloading… 50%");
    await act(async () => finish(null));
    await flush();
    expect(host.textContent).toContain("Restarting…");
    expect(shellCall).toHaveBeenCalledWith("updater:download_and_install", { rid: 3 });
    expect(shellCall).toHaveBeenCalledWith("process:restart");
  });

  it("shows an asked-for failure until dismissed, and Later releases the offer", async () => {
    shellCall.mockImplementation(async () => {
      throw new Error("updates aren't set up in this build.");
    });
    act(() => root.render(createElement(App)));
    await ask();
    await flush();
    expect(host.textContent).toContain("Couldn't check for updates: updates aren't set up in this build.");
    act(() => button("✕").click());
    expect(host.textContent).toBe("");

    shellCall.mockImplementation(async (service: string) => (service === "updater:check" ? offer : null));
    await ask();
    await flush();
    act(() => button("Later").click());
    expect(host.textContent).toBe("");
    expect(shellCall).toHaveBeenCalledWith("resources:close", { rid: 3 });
  });

  it("checks silently 4 s after start in the main window only", async () => {
    vi.useFakeTimers();
    try {
      shellCall.mockClear();
      shellCall.mockImplementation(async () => {
        throw new Error("no network");
      });
      act(() => root.render(createElement(App, { main: false })));
      await act(async () => void vi.advanceTimersByTime(5000));
      expect(shellCall).not.toHaveBeenCalled();
      act(() => root.render(createElement(App, { main: true })));
      await act(async () => void vi.advanceTimersByTime(3900));
      expect(shellCall).not.toHaveBeenCalled();
      await act(async () => void vi.advanceTimersByTime(200));
      expect(shellCall).toHaveBeenCalledWith("updater:check");
      expect(host.textContent).toBe(""); // a silent failure shows nothing
    } finally {
      vi.useRealTimers();
    }
  });
});
