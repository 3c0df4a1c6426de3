// The header's find box opening documents on a real workspace, as the app's own screen changes carry it.
import { act, createElement, useState, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import type { Host } from "../../../src/apps/frame/catalogue";
import { AccountingApp } from "../../../src/apps/accounting/AccountingApp";
import { today } from "../../../src/apps/accounting/helpers";
import { setUpAccounting } from "../../../src/apps/accounting/setUp";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;

async function until(what: string, ok: () => boolean) {
  for (let i = 0; i < 3000; i++) {
    if (ok()) return;
    await flush();
    await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
  }
  throw new Error(`never ${what}; the page says: ${host.textContent?.slice(0, 900)}`);
}

const screens: string[] = [];
let go: (s: string) => void = () => undefined;

/** The app under a host whose screen changes redraw it, as the main screen's do; every screen asked for is kept. */
function Shown({ tables }: { tables: DatasetInfo[] }): ReactElement {
  const [screen, setScreen] = useState("cycle/invoices");
  go = (s) => (screens.push(s), setScreen(s));
  const h: Host = {
    tables,
    close: () => undefined,
    changed: () => undefined,
    say: () => undefined,
    openTable: () => undefined,
    openPlugin: () => undefined,
    goTo: (s) => go(s),
  };
  return createElement(AccountingApp, { host: h, screen });
}

async function find(key: string) {
  const box = host.querySelector<HTMLInputElement>("input[aria-label^='Find an invoice']")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(box, key);
    box.dispatchEvent(new Event("input", { bubbles: true }));
  });
  const hit = () => [...host.querySelectorAll("[role=option]")].find((o) => o.textContent?.includes(key));
  await until(`offered ${key}`, () => !!hit());
  act(() => void hit()!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  await flush();
}

describe.skipIf(!KELVRA_CALL)("the find box", () => {
  beforeEach(() => {
    ws = serve();
    screens.length = 0;
    // An opened invoice draws its paper from a blob, which jsdom lacks.
    URL.createObjectURL ??= () => "blob:paper";
    URL.revokeObjectURL ??= () => undefined;
  });
  afterEach(async () => ws.stop());

  it("opens a document picked on the list it belongs to, again when picked again, and never on a later visit", async () => {
    await setUpAccounting({ tables: await ws.call("list_datasets"), withExamples: true, today: today() });
    const tables = (await ws.call("list_datasets")) as DatasetInfo[];
    act(() => root.render(createElement(Shown, { tables })));
    const onList = () => !!host.querySelector(".acct-doclist .acct-docrow");
    await until("drew the invoices", onList);

    // Picked while its own list is shown: the screen asked for is the one already there.
    await find("INV-0001");
    await until("opened INV-0001", () => screens.includes("cycle/invoices/open/INV-0001"));

    // Away and back: the pick was acted on, so the list stays the list.
    act(() => go("ledger"));
    act(() => go("cycle/invoices"));
    await until("drew the invoices again", onList);
    await flush();
    expect(screens.slice(-2)).toEqual(["ledger", "cycle/invoices"]);

    await find("INV-0001");
    await until(
      "opened INV-0001 twice",
      () => screens.filter((s) => s === "cycle/invoices/open/INV-0001").length === 2,
    );
  });
});
