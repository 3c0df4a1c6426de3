// Loading an app (its trouble texts), and when apps set up their tables.
import { act, createElement, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({ bindingsGet: vi.fn(), listDatasets: vi.fn(async () => []) }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import type { AppEntry } from "../../../src/apps/frame/catalogue";
import { SetUps } from "../../../src/apps/frame/setups";
import { AppArea } from "../../../src/apps/frame/AppArea";
import { usePlugins } from "../../../src/apps/frame/usePlugins";

// ---- loading an app ----

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const entry = (id: string, more: Partial<AppEntry> = {}): AppEntry => ({
  id,
  name: id.toUpperCase(),
  blurb: "",
  icon: "table",
  setUpMark: `${id}.mark`,
  nav: [{ items: [{ id: "home", label: "Home" }] }],
  load: async () => () => createElement("p", { className: "mounted" }, `${id} here`),
  ...more,
});

function Harness({
  entries,
  open,
}: {
  entries: AppEntry[];
  open: (p: ReturnType<typeof usePlugins>) => void;
}): ReactElement {
  const p = usePlugins({
    entries,
    tables: [],
    say: () => undefined,
    reload: async () => undefined,
    activate: () => undefined,
  });
  open(p);
  return createElement(AppArea, { entry: entries.find((e) => e.id === p.open), p });
}

describe("opening an app", () => {
  it("names an app that isn't there, and one whose module failed, until another app opens", async () => {
    api.bindingsGet.mockResolvedValue({ tables: { T: { app: "ok", role: "T", shape: "ok.mark" } } });
    const entries = [entry("broken", { load: () => Promise.reject(new Error("chunk missing")) }), entry("ok")];
    let p!: ReturnType<typeof usePlugins>;
    act(() => root.render(createElement(Harness, { entries, open: (x) => (p = x) })));
    await act(async () => p.toggle("broken"));
    await flush();
    expect(host.textContent).toContain("BROKEN didn't open — chunk missing");
    expect(host.textContent).toContain("Back to the tables");
    await act(async () => p.toggle("ok"));
    await flush();
    expect(host.textContent).not.toContain("didn't open");
    expect(host.querySelector(".plugin-root .mounted")?.textContent).toBe("ok here");
  });

  it("says there's no such plugin when the open id is not in the catalogue", async () => {
    const say = vi.fn();
    let p!: ReturnType<typeof usePlugins>;
    function H(): ReactElement {
      p = usePlugins({
        entries: [entry("ok", { load: undefined })],
        tables: [],
        say,
        reload: async () => undefined,
        activate: () => undefined,
      });
      return createElement(AppArea, { entry: undefined, p });
    }
    act(() => root.render(createElement(H)));
    act(() => p.openPlugin("nope", ""));
    expect(say).toHaveBeenCalledWith("The nope plugin isn't available in this workspace.");
    await act(async () => p.openPlugin("ok", ""));
    await flush();
    expect(host.textContent).toContain("There's no plugin called “ok” installed.");
  });
});

// ---- set-ups ----

function flags() {
  const log: string[] = [];
  return {
    log,
    f: {
      deciding: (on: boolean) => log.push(`deciding ${on}`),
      settingUp: (on: boolean) => log.push(`setting ${on}`),
      reload: async () => void log.push("reload"),
    },
  };
}
const setUpEntry = (id: string, ran: string[], more: Partial<AppEntry> = {}) =>
  entry(id, { setUp: async () => async () => (ran.push(id), { made: [], added: [], skipped: [] }), ...more });

describe("setting apps up", () => {
  it("sets every app up in order in a new workspace, once, but an app that asks on its own start screen", async () => {
    api.bindingsGet.mockResolvedValue({ tables: {} });
    const ran: string[] = [];
    const { log, f } = flags();
    const s = new SetUps(f);
    const es = [setUpEntry("a", ran), setUpEntry("b", ran, { ownStart: true }), setUpEntry("c", ran)];
    await s.opened(es, es[1]!);
    expect(ran).toEqual(["a", "c"]);
    expect(log).toEqual(["deciding true", "setting true", "deciding false", "reload", "setting false"]);
    await s.opened(es, es[0]!);
    expect(ran).toEqual(["a", "c"]);
  });

  it("sets up only the missing app of a half-set-up workspace, once per opening", async () => {
    api.bindingsGet.mockResolvedValue({ tables: { Customers: { app: "a", role: "Customers", shape: "a.mark" } } });
    const ran: string[] = [];
    const s = new SetUps(flags().f);
    const es = [setUpEntry("a", ran), setUpEntry("b", ran)];
    await s.opened(es, es[0]!);
    await s.opened(es, es[1]!);
    await s.opened(es, es[1]!);
    expect(ran).toEqual(["b"]);
    s.workspaceLoaded();
    await s.opened(es, es[1]!);
    expect(ran).toEqual(["b", "b"]);
  });

  it("stops after the running app when the workspace changes", async () => {
    api.bindingsGet.mockResolvedValue({ tables: {} });
    const ran: string[] = [];
    const { log, f } = flags();
    const s = new SetUps(f);
    const es = [
      setUpEntry("a", ran),
      entry("b", {
        setUp: async () => async () => (ran.push("b"), s.workspaceLoaded(), { made: [], added: [], skipped: [] }),
      }),
      setUpEntry("c", ran),
    ];
    await s.opened(es, es[0]!);
    expect(ran).toEqual(["a", "b"]);
    expect(log).not.toContain("reload");
  });

  it("skips both set-ups when the bindings can't be read", async () => {
    api.bindingsGet.mockRejectedValue(new Error("no"));
    const ran: string[] = [];
    const s = new SetUps(flags().f);
    const es = [setUpEntry("a", ran)];
    await s.opened(es, es[0]!);
    await s.opened(es, es[0]!);
    expect(ran).toEqual([]);
  });
});
