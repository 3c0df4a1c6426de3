// An app's screens hosted on a served workspace, and the generous waits their tests share.
import { act, createElement, useState } from "react";
import type { AppScreen, Host } from "../../../src/apps/frame/catalogue";
import type { DatasetInfo } from "../../../src/base/table";
import { flush } from "../../support/mount";
import type { Served } from "../../support/serve";

export interface HarnessOptions {
  /** The workspace of the running test (a fresh one each test, hence a getter). */
  ws: () => Served;
  said: string[];
  first?: string;
  /** Wraps the app in a div carrying the current screen, for tests that follow `goTo`. */
  marked?: boolean;
  openPlugin?: Host["openPlugin"];
  /** Hands each render's screen and tables setters to the test. */
  expose?: (goTo: (screen: string) => void, setTables: (t: DatasetInfo[]) => void) => void;
}

/** A component showing `App` behind a host that rereads the workspace's tables when told they changed. */
export function appHarness(App: AppScreen, o: HarnessOptions) {
  return function Harness({ start, first }: { start: DatasetInfo[]; first?: string }) {
    const [tables, setTables] = useState(start);
    const [screen, setScreen] = useState(first ?? o.first ?? "");
    o.expose?.(setScreen, setTables);
    const h: Host = {
      tables,
      close: () => undefined,
      changed: () =>
        void o
          .ws()
          .call("list_datasets")
          .then((t: DatasetInfo[]) => setTables(t)),
      say: (t) => void o.said.push(t),
      openTable: () => undefined,
      openPlugin: o.openPlugin ?? (() => undefined),
      goTo: setScreen,
    };
    const app = createElement(App, { host: h, screen });
    return o.marked ? createElement("div", { "data-screen": screen }, app) : app;
  };
}

/** Waits of up to a minute for the page; a failure quotes `shown` characters of it (and what was said, if given). */
export function pageWaits(host: () => HTMLElement, shown = 900, said?: string[]) {
  async function until(test: () => boolean, what: string) {
    for (let i = 0; i < 3000; i++) {
      if (test()) return;
      await flush();
      await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    }
    const told = said ? `; said ${JSON.stringify(said)}` : "";
    throw new Error(`never saw ${what}${told}; the page says: ${host().textContent?.slice(0, shown)}`);
  }
  const sees = (text: string) => until(() => !!host().textContent?.includes(text), `“${text}”`);
  return { until, sees };
}

/** jsdom has no blob URLs; the paper previews only need one to exist. */
export function fakeBlobUrls(): void {
  Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => undefined });
}
