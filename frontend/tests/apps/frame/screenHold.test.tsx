// Screen changes inside an open app: the old screen stays up while the new one's read is out, only for screens the app prepares.
import { act, createElement, useEffect, useState, type ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({ bindingsGet: vi.fn(async () => ({})), listDatasets: vi.fn(async () => []) }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import type { AppEntry, Host } from "../../../src/apps/frame/catalogue";
import { AppArea } from "../../../src/apps/frame/AppArea";
import { Sidebar } from "../../../src/apps/frame/Sidebar";
import { HOLD_MS, MARK_MS, usePrepareScreens } from "../../../src/apps/frame/screenHold";
import { usePlugins } from "../../../src/apps/frame/usePlugins";

let host: HTMLDivElement;
let root: import("react-dom/client").Root;
mountEach((h, r) => ((host = h), (root = r)));

/** One read per "list/…" screen, settled by the test; what each screen drew first is kept. */
interface Read {
  promise: Promise<string>;
  answer: (v: string) => void;
  fail: (e: Error) => void;
  got?: string;
  err?: string;
}
let reads: Map<string, Read>;
let firstDrawn: Record<string, string>;
/** Every screen the app was drawn with. */
let drawnWith: string[] = [];

function readFor(screen: string): Read {
  let answer!: (v: string) => void;
  let fail!: (e: Error) => void;
  const promise = new Promise<string>((a, f) => ((answer = a), (fail = f)));
  const r: Read = { promise, answer, fail };
  void promise.then(
    (v) => (r.got = v),
    (e: Error) => (r.err = e.message),
  );
  reads.set(screen, r);
  return r;
}

function App({ screen, host: h }: { host: Host; screen: string }): ReactElement {
  // Only the lists are prepared; other screens change at once.
  usePrepareScreens((s) => (s.startsWith("list/") ? readFor(s).promise : null));
  const r = reads.get(screen);
  const [, tick] = useState(0);
  useEffect(
    () =>
      void r?.promise.then(
        () => tick((n) => n + 1),
        () => tick((n) => n + 1),
      ),
    [r],
  );
  drawnWith.push(screen);
  const text = !r
    ? `${screen} here`
    : r.err
      ? `Couldn't read ${screen}: ${r.err}`
      : r.got
        ? `${screen}: ${r.got}`
        : `Reading ${screen}…`;
  firstDrawn[screen] ??= text;
  return createElement(
    "div",
    null,
    createElement("p", { className: "shown" }, text),
    createElement("button", { className: "go-other", onClick: () => h.goTo("other") }, "other"),
  );
}

const entry: AppEntry = {
  id: "books",
  name: "Books",
  blurb: "",
  icon: "table",
  setUpMark: "books.mark",
  ownStart: true,
  nav: [
    {
      items: [
        { id: "home", label: "Home" },
        { id: "list/a", label: "A" },
        { id: "list/b", label: "B" },
        { id: "other", label: "Other" },
      ],
    },
  ],
  load: async () => App,
};
const notes: AppEntry = {
  ...entry,
  id: "notes",
  name: "Notes",
  setUpMark: "notes.mark",
  nav: [{ items: [{ id: "desk", label: "Desk" }] }],
  load: async () => () => createElement("p", { className: "shown" }, "the desk"),
};
const entries = [entry, notes];

let p!: ReturnType<typeof usePlugins>;
/** Renders of the main screen standing in here. */
let mainRenders = 0;
function Harness(): ReactElement {
  mainRenders++;
  p = usePlugins({
    entries,
    tables: [],
    say: () => undefined,
    reload: async () => undefined,
    activate: () => undefined,
  });
  return createElement(
    "div",
    null,
    p.open && createElement(Sidebar, { entries, p, colors: {} }),
    createElement(AppArea, { entry: entries.find((e) => e.id === p.open), p }),
  );
}

const shown = () => host.querySelector(".shown")?.textContent ?? "";
/** The nav item marked as where the app is. */
const marked = () => host.querySelector(".side-group button.on")?.textContent ?? "";

async function opened(): Promise<void> {
  reads = new Map();
  firstDrawn = {};
  act(() => root.render(createElement(Harness)));
  act(() => p.openPlugin("books", "home"));
  await flush();
  await flush();
  expect(shown()).toBe("home here");
}

describe("changing screens inside an app", () => {
  it("keeps the old screen while the new one reads, then draws it with its rows at once", async () => {
    await opened();
    act(() => p.openPlugin("books", "list/a"));
    await flush();
    expect(shown()).toBe("home here");
    // A read that takes longer than a moment: the nav marks where the press goes.
    expect([p.changes.waiting, marked()]).toEqual(["list/a", "Home"]);
    await act(async () => void (await new Promise((r) => setTimeout(r, MARK_MS + 20))));
    expect([p.screen, p.changes.waiting, marked()]).toEqual(["home", "list/a", "A"]);
    await act(async () => reads.get("list/a")!.answer("12 rows"));
    expect(shown()).toBe("list/a: 12 rows");
    expect(firstDrawn["list/a"]).toBe("list/a: 12 rows");
    expect([p.screen, p.changes.waiting, marked()]).toEqual(["list/a", "", "A"]);
  });

  it("marks nothing in the nav for a read answered within a moment, and moves a mark already shown at once", async () => {
    await opened();
    const heard: string[] = [];
    const stop = p.changes.subscribe(() => heard.push(p.changes.marked));
    act(() => p.openPlugin("books", "list/a"));
    await act(async () => reads.get("list/a")!.answer("4 rows"));
    await act(async () => void (await new Promise((r) => setTimeout(r, MARK_MS + 20))));
    expect([shown(), marked(), heard.filter((w) => w !== "")]).toEqual(["list/a: 4 rows", "A", []]);
    act(() => p.host.goTo("home"));
    // Marked after a while, then another press while it waits: the mark follows the newer press without a pause.
    act(() => p.host.goTo("list/b"));
    await act(async () => void (await new Promise((r) => setTimeout(r, MARK_MS + 20))));
    expect(marked()).toBe("B");
    act(() => p.host.goTo("list/a"));
    expect([shown(), marked()]).toEqual(["home here", "A"]);
    stop();
  });

  it("shows the new screen with its error when the read fails", async () => {
    await opened();
    act(() => p.host.goTo("list/b"));
    expect(shown()).toBe("home here");
    await act(async () => reads.get("list/b")!.fail(new Error("the table is gone")));
    expect(shown()).toBe("Couldn't read list/b: the table is gone");
    expect([p.changes.waiting, marked()]).toEqual(["", "B"]);
  });

  it("changes at once to a screen the app doesn't prepare, and drops a waiting change for a newer one", async () => {
    await opened();
    act(() => p.host.goTo("list/a"));
    act(() => (host.querySelector(".go-other") as HTMLButtonElement).click());
    expect(shown()).toBe("other here");
    await act(async () => reads.get("list/a")!.answer("late"));
    expect(shown()).toBe("other here");
    // Two asked in a row: only the last is shown, when its own read is in.
    act(() => p.host.goTo("list/a"));
    act(() => p.host.goTo("list/b"));
    await act(async () => reads.get("list/a")!.answer("a"));
    expect(shown()).toBe("other here");
    await act(async () => reads.get("list/b")!.answer("b"));
    expect(shown()).toBe("list/b: b");
  });

  it("gives up waiting after a while and lets the screen show its own reading", async () => {
    await opened();
    vi.useFakeTimers();
    try {
      act(() => p.host.goTo("list/a"));
      await act(async () => void vi.advanceTimersByTime(HOLD_MS - 50));
      expect(shown()).toBe("home here");
      await act(async () => void vi.advanceTimersByTime(100));
      expect(shown()).toBe("Reading list/a…");
    } finally {
      vi.useRealTimers();
    }
    await act(async () => reads.get("list/a")!.answer("3 rows"));
    expect(shown()).toBe("list/a: 3 rows");
  });

  it("forgets a waiting change when the app closes", async () => {
    await opened();
    act(() => p.host.goTo("list/a"));
    act(() => p.close());
    await act(async () => reads.get("list/a")!.answer("x"));
    expect([p.open, p.screen]).toEqual(["", "home"]);
  });

  it("redraws the app and the nav on a change of screen, never the main screen around them", async () => {
    await opened();
    const before = mainRenders;
    // Held, answered, at once, and the nav item pressed again: the main screen's own parts stay as they were drawn.
    act(() => p.openPlugin("books", "list/a"));
    await act(async () => reads.get("list/a")!.answer("5 rows"));
    act(() => (host.querySelector(".go-other") as HTMLButtonElement).click());
    act(() => p.openPlugin("books", "other"));
    expect([shown(), marked(), p.screen]).toEqual(["other here", "Other", "other"]);
    expect(mainRenders).toBe(before);
  });

  it("never draws an app on the screen of the next app opened, even when opened outside a press", async () => {
    await opened();
    drawnWith = [];
    // Outside act, so React schedules it as it would after an answer: not one batch with the press.
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      await new Promise((r) => setTimeout(r, 0));
      p.openPlugin("notes", "desk");
      await new Promise((r) => setTimeout(r, 20));
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    }
    await flush();
    expect([shown(), p.screen, drawnWith]).toEqual(["the desk", "desk", []]);
  });
});
