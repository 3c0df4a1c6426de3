// The list's tab counts: read again only when what they count may have changed, not on a tab switch.
import { act, createElement, useState } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const fake = vi.hoisted(() => ({ counted: [] as unknown[][], pages: 0 }));
// Each count answers by its conditions, so a count given to the wrong tab shows; as in a real table, the retired
// rows and the others add up to all of them.
const countOf = (conds: unknown[]) => {
  const retire = (c: unknown) => (c as Cond).column === "status" && (c as Cond).value === "Inactive";
  const split = conds.find(retire) as Cond | undefined;
  return JSON.stringify(conds.filter((c) => !retire(c))).length * (!split ? 3 : split.op === "is" ? 1 : 2);
};
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_t, k: string) => async (req: { conds?: unknown[]; each?: unknown[][] }) => {
        if (k === "queryPage") return (fake.pages++, { rids: [], rows: [] });
        if (k === "countRows") return (fake.counted.push(req.conds ?? []), countOf(req.conds ?? []));
        if (k === "countEach") return (fake.counted.push(...req.each!), req.each!.map((c) => countOf(c) * 1000));
        return k === "viewsGet" ? [] : null;
      },
    },
  ),
}));

import { ListPanel } from "../../../src/apps/crm/ListPanel";
import { crmOf } from "../../../src/apps/crm/crm";
import { CRM_DECL } from "../../../src/apps/crm/declaration";
import type { Cond } from "../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../src/base/table";

const info = {
  id: "d1",
  name: "Customers",
  kind: "data",
  rows: 0,
  segments: [],
  columns: CRM_DECL.tables[0]!.fields.map((f) => ({ name: f.column })),
} as unknown as DatasetInfo;
const crm = crmOf({}, [], [info]);
const t = crm.tables.find((x) => x.declared === "Customers")!;

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => {
  fake.counted = [];
  fake.pages = 0;
});

let bump = () => undefined as void;
function Harness({ narrow }: { narrow?: { conds: Cond[]; view?: string; n: number } }) {
  const [stamp, setStamp] = useState(0);
  bump = () => setStamp((s) => s + 1);
  return createElement(ListPanel, {
    crm,
    t,
    defs: {},
    today: "2025-08-10",
    stamp,
    openKey: "",
    open: () => undefined,
    make: () => undefined,
    say: () => undefined,
    ...(narrow ? { narrow } : {}),
  });
}

const tabText = () => [...host.querySelectorAll("[role=tab]")].map((b) => b.textContent);
const press = async (label: string) => {
  await act(async () =>
    [...host.querySelectorAll<HTMLButtonElement>("[role=tab]")].find((b) => b.textContent!.startsWith(label))!.click(),
  );
  await flush();
};
const search = async (text: string) => {
  const box = host.querySelector<HTMLInputElement>("input[type=search]")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(box, text);
    box.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await flush();
};
const write = async () => {
  await act(async () => bump());
  await flush();
};
const narrowed = async () => {
  await act(async () =>
    root.render(
      createElement(Harness, {
        narrow: { conds: [{ column: "tier", op: "is", value: "Basic" }], view: "Active", n: 1 },
      }),
    ),
  );
  await flush();
};

describe("the list's tab counts", () => {
  // Customers: the list's count, the retired count and three views' = five counts on a fresh read.
  it.each([
    ["another view tab", [], () => press("Prospects"), 0],
    ["All, once retired rows were shown", [() => press("Retired")], () => press("All"), 0],
    ["a view tab back from All", [() => press("All")], () => press("Active"), 0],
    ["All the first time: worked out from the retired rows and the others", [], () => press("All"), 0],
    [
      "a view tab after a write on All: worked out from All and the retired rows",
      [() => press("All"), write],
      () => press("Active"),
      0,
    ],
    ["a write", [() => press("Prospects")], write, 5],
    ["a search", [], () => search("acme"), 5],
    ["a search cleared", [() => search("acme")], () => search(""), 0],
    ["saved conditions", [], narrowed, 5],
  ])("%s", async (_n, before: (() => Promise<void>)[], step: () => Promise<void>, asked: number) => {
    await act(async () => root.render(createElement(Harness)));
    await flush();
    expect(fake.counted).toHaveLength(5);
    for (const b of before) await b();
    const [counted, pages] = [fake.counted.length, fake.pages];
    await step();
    expect([fake.counted.length - counted, fake.pages - pages]).toEqual([asked, 1]);
  });

  it("shows the same figures from kept counts as from fresh ones", async () => {
    await act(async () => root.render(createElement(Harness)));
    await flush();
    const fresh = tabText();
    for (const tab of ["Retired", "Prospects", "All"]) {
      await press(tab);
      expect(tabText()).toEqual(fresh);
    }
    // Under a search the figures are the search's, and the next read without one finds the first again.
    await search("acme");
    expect(tabText()).not.toEqual(fresh);
    await search("");
    expect(tabText()).toEqual(fresh);
    // A write on All reads again; the views' counts come back as they were.
    await write();
    await press("Active");
    expect(tabText()).toEqual(fresh);
  });
});
