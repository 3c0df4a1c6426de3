// The list's other tabs, read ahead once it is drawn and kept by the table's data version: a press draws at once, never stale.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

// Each page answers one row named by its conditions and the data as it stands, so a row kept for the wrong tab, or
// from before a write, shows.
const fake = vi.hoisted(() => ({
  pages: [] as string[],
  calls: [] as string[],
  data: 1,
  hold: null as Promise<void> | null,
}));
const tag = (conds: { op: string; value: string }[], filter?: string) =>
  [...conds.map((c) => `${c.op}:${c.value}`), ...(filter ? [`find:${filter}`] : [])].join(",") || "everything";
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_t, k: string) =>
        async (req: { conds?: { column: string; op: string; value: string }[]; filter?: string }) => {
          fake.calls.push(k);
          if (k === "queryPage") {
            const name = `${tag(req.conds ?? [], req.filter)} #${fake.data}`;
            fake.pages.push(name);
            if (fake.hold) await fake.hold;
            // The row passes its own conditions, as the page checks a view's rows again.
            const passing = Object.fromEntries(
              (req.conds ?? []).flatMap((c) => (c.op === "is" || c.op === "at_least" ? [[c.column, c.value]] : [])),
            );
            const row = COLS.map((c) =>
              c === "customer_id" ? "C-1" : c === "account_name" ? name : (passing[c] ?? ""),
            );
            return { rids: [1], rows: [row] };
          }
          if (k === "countRows" || k === "countEach") return 1;
          return k === "viewsGet" ? [] : null;
        },
    },
  ),
}));

import { ListPanel } from "../../../src/apps/crm/ListPanel";
import { crmOf } from "../../../src/apps/crm/crm";
import { CRM_DECL } from "../../../src/apps/crm/declaration";
import { KeptReads, readAhead } from "../../../src/apps/crm/keptReads";
import type { DatasetInfo } from "../../../src/base/table";

// What each tab of Customers reads: the view's conditions after "not retired".
const ACTIVE = "is_not:Inactive,is_not:Prospect,is_not:Inactive";
const PROSPECTS = "is_not:Inactive,is:Prospect";
const COLS = CRM_DECL.tables[0]!.fields.map((f) => f.column);
const tableAt = (version: number | undefined, accounts?: number) => {
  const info = {
    id: "d1",
    name: "Customers",
    kind: "data",
    rows: 1,
    segments: [],
    columns: COLS.map((name) => ({ name })),
    ...(version === undefined ? {} : { version }),
  } as unknown as DatasetInfo;
  // Outside the CRM: a table the customers link to, whose names the list shows.
  const other = {
    id: "d2",
    name: "Accounts",
    kind: "data",
    rows: 1,
    segments: [],
    columns: [{ name: "code" }],
    version: accounts ?? 0,
  } as unknown as DatasetInfo;
  const links =
    accounts === undefined
      ? []
      : [
          {
            from_table: "Customers",
            from_column: "tier",
            to_table: "Accounts",
            to_column: "code",
            display: "code",
            broken: false,
          },
        ];
  const crm = crmOf({}, links, [info, other]);
  return { crm, t: crm.tables.find((x) => x.declared === "Customers")!, tables: [info, other] };
};

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => {
  fake.pages = [];
  fake.calls = [];
  fake.data = 1;
  fake.hold = null;
});

const show = async (version: number | undefined, accounts?: number) => {
  const { crm, t, tables } = tableAt(version, accounts);
  await act(async () =>
    root.render(
      createElement(ListPanel, {
        crm,
        t,
        tables,
        defs: {},
        today: "2025-08-10",
        stamp: 0,
        openKey: "",
        open: () => undefined,
        make: () => undefined,
        say: () => undefined,
      }),
    ),
  );
  await flush();
};
const until = async (ok: () => boolean, what: string) => {
  for (const end = Date.now() + 5000; !ok();) {
    if (Date.now() > end) throw new Error(`waited for ${what}`);
    await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
  }
};
const press = async (label: string) =>
  act(async () =>
    [...host.querySelectorAll<HTMLButtonElement>("[role=tab]")].find((b) => b.textContent!.startsWith(label))!.click(),
  );
const drawn = () => [...host.querySelectorAll(".crm-row-name")].map((n) => n.textContent);
const count = () => host.querySelector(".crm-count")?.textContent;
// The first read and the four other tabs' read ahead.
const settled = () => until(() => fake.pages.length === 5, "the other tabs read ahead");

describe("the list's tabs read ahead", () => {
  it("draws a tab read ahead in the press's own render, the rows a read of that tab gives", async () => {
    await show(7);
    await settled();
    for (const [tab, rows] of [
      ["Prospects", PROSPECTS],
      ["Owes something", "is_not:Inactive,at_least:0.01"],
      ["Retired", "is:Inactive"],
      ["All", "everything"],
    ] as const) {
      await press(tab);
      expect([drawn(), count()?.endsWith("…")]).toEqual([[`${rows} #1`], false]);
    }
    expect(fake.pages).toHaveLength(5);
  });

  it("reads a tab again, and shows what it reads, after a write moved the table's version", async () => {
    await show(7);
    await settled();
    fake.data = 2;
    await show(8);
    await press("All");
    await until(() => drawn()[0] === "everything #2", "All read again");
    expect(fake.pages.filter((p) => p.endsWith("#2"))[0]).toBe(`${ACTIVE} #2`);
    expect(drawn()).toEqual(["everything #2"]);
  });

  it("reads a tab again after a write to a table its links name", async () => {
    await show(7, 1);
    await settled();
    await show(7, 1);
    await press("All");
    expect(fake.pages).toHaveLength(5);
    fake.data = 2;
    await show(7, 2);
    await press("Retired");
    await until(() => drawn()[0] === "is:Inactive #2", "Retired read again");
  });

  it("keeps nothing for a table whose version is unknown", async () => {
    await show(undefined);
    await new Promise((r) => setTimeout(r, 400));
    await flush();
    expect(fake.pages).toHaveLength(1);
    await press("All");
    await until(() => drawn()[0] === "everything #1", "All read");
    expect(fake.pages).toHaveLength(2);
  });

  it("waits for the read ahead of the pressed tab still out rather than asking again", async () => {
    await show(7);
    let go = () => undefined as void;
    fake.hold = new Promise<void>((r) => (go = r));
    await until(() => fake.pages.length === 2, "the first read ahead out");
    await press("Prospects");
    expect(count()).toBe("…");
    fake.hold = null;
    go();
    await until(() => drawn()[0] === `${PROSPECTS} #1`, "Prospects drawn");
    expect(fake.pages.filter((p) => p.startsWith(PROSPECTS))).toHaveLength(1);
  });

  it("reads under a search afresh, and finds the list without one kept when the search is cleared", async () => {
    await show(7);
    await settled();
    const box = host.querySelector<HTMLInputElement>("input[type=search]")!;
    const type = (text: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(box, text);
        box.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await type("acme");
    await until(() => drawn()[0] === `${ACTIVE},find:acme #1`, "the search read");
    await type("");
    expect(drawn()).toEqual([`${ACTIVE} #1`]);
  });

  it("asks nothing more once the list is gone, read ahead or not", async () => {
    let go = () => undefined as void;
    fake.hold = new Promise<void>((r) => (go = r));
    await show(7);
    await act(async () => root.render(createElement("p")));
    const before = fake.calls.length;
    fake.hold = null;
    go();
    await flush();
    await new Promise((r) => setTimeout(r, 300));
    await flush();
    expect(fake.calls.slice(before)).toEqual([]);
  });
});

describe("kept reads", () => {
  it("keeps an answer by its key, never for a null key or a failed read, and lets the oldest go past its room", async () => {
    const kept = new KeptReads<string>(2);
    let reads = 0;
    const read = (v: string) => () => (reads++, Promise.resolve(v));
    await kept.read(null, read("x"));
    expect([kept.get(null), kept.has(null)]).toEqual([undefined, false]);
    await expect(kept.read("bad", () => Promise.reject(new Error("no")))).rejects.toThrow("no");
    expect(kept.has("bad")).toBe(false);
    await kept.read("a", read("A"));
    await kept.read("b", read("B"));
    await kept.read("a", read("again"));
    await kept.read("c", read("C"));
    expect([kept.get("a"), kept.get("b"), kept.get("c"), reads]).toEqual(["A", undefined, "C", 4]);
  });

  it("reads ahead one key after another, skipping kept ones, until the screen moves on", async () => {
    const kept = new KeptReads<string>();
    await kept.read("a", () => Promise.resolve("A"));
    const asked: string[] = [];
    let live = true;
    const want = ["a", "b", "c", "d"].map((key) => ({
      key,
      read: () => (asked.push(key), key === "c" && (live = false), Promise.resolve(key)),
    }));
    await readAhead(kept, want, () => live);
    expect(asked).toEqual(["b", "c"]);
  });
});
