// The customer page's "Everything of theirs" rows and "Who to talk to" card, over related records as the native side answers them.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const fake = vi.hoisted(() => ({ refs: [] as unknown[] }));
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_t, k: string) => async () => {
        if (k === "recordGet")
          return {
            table: "Customers",
            key_column: "customer_id",
            key: "C-1",
            rid: 1,
            columns: ["customer_id", "account_name"],
            values: ["C-1", "Acme"],
            matches: 1,
          };
        if (k === "linkBackrefs") return fake.refs;
        return null;
      },
    },
  ),
}));

import { CustomerPage } from "../../../src/apps/crm/customer/CustomerPage";
import { crmOf } from "../../../src/apps/crm/crm";
import { CrmContext, type CrmPages } from "../../../src/apps/crm/context";
import { readSettings } from "../../../src/apps/crm/settings";
import { theirRow } from "../../../src/apps/crm/theirThings";
import type { DatasetInfo } from "../../../src/base/table";

const table = (name: string, columns: string[]) =>
  ({
    id: name,
    name,
    kind: "data",
    rows: 0,
    segments: [],
    columns: columns.map((c) => ({ name: c })),
  }) as unknown as DatasetInfo;
const TABLES = [
  table("Customers", ["customer_id", "account_name"]),
  table("Contacts", ["contact_id", "customer_id", "first_name", "email"]),
  table("Assets", ["asset_id", "customer_id", "name", "serial", "kind", "made", "bought", "note"]),
];
const crm = crmOf({}, [], TABLES);

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const show = async (refs: unknown[]) => {
  fake.refs = refs;
  const none = () => undefined;
  const props = {
    crm,
    entry: { table: "Customers", keyColumn: "customer_id", key: "C-1", label: "C-1" },
    tables: TABLES,
    today: "2025-08-10",
    settings: readSettings(null),
    payDays: 0,
  };
  const pages = {
    ...props,
    open: none,
    newIn: none,
    newTicket: none,
    drafted: none,
    named: none,
    back: none,
    openTable: none,
    changed: none,
    say: none,
  } as unknown as CrmPages;
  await act(async () =>
    root.render(
      createElement(CrmContext.Provider, { value: pages }, createElement(CustomerPage, { entry: props.entry })),
    ),
  );
  await flush();
  await flush();
};
const card = (label: string) => host.querySelector(`[aria-label='${label}']`);

describe("a row of everything of theirs", () => {
  it.each([
    [
      "a subject first",
      ["ticket_no", "customer_id", "subject", "status"],
      ["T-1", "C-1", "Leak", "Open"],
      { title: "Leak", values: ["T-1", "Open"] },
    ],
    [
      "an invoice number before a later full name",
      ["invoice_no", "full_name", "total"],
      ["INV-1", "Ann", "5.00"],
      { title: "INV-1", values: ["Ann", "5.00"] },
    ],
    ["a blank subject passed over", ["subject", "title", "x"], ["", "Roof", "y"], { title: "Roof", values: ["y"] }],
    [
      "first and last name",
      ["contact_id", "first_name", "last_name", "email"],
      ["K-1", "Ann", "Lee", "a@x.test"],
      { title: "Ann Lee", values: ["K-1", "a@x.test"] },
    ],
    [
      "the first value, the link back left out",
      ["customer_id", "serial", "a", "b", "c", "d", "e"],
      ["C-1", "S9", "1", "2", "3", "4", "5"],
      { title: "S9", values: ["1", "2", "3", "4"] },
    ],
    ["nothing at all", ["customer_id", "note"], ["C-1", " "], { title: "—", values: [] }],
  ])("%s", (_n, columns, row, want) => {
    expect(theirRow(columns, row, "customer_id")).toEqual(want);
  });
});

describe("the customer page's related cards", () => {
  it("draws no Who to talk to without people, and titles their things with up to four values", async () => {
    await show([
      {
        table: "Contacts",
        via_column: "customer_id",
        columns: ["contact_id", "customer_id", "first_name", "email"],
        rows: [],
        total: 0,
      },
      {
        table: "Assets",
        via_column: "customer_id",
        columns: TABLES[2]!.columns.map((c) => c.name),
        rows: [["A-1", "C-1", "Boiler", "SN-4", "gas", "2019", "2020", "north wall"]],
        total: 3,
      },
    ]);
    expect(card("Everything of theirs")?.textContent).toContain("No Contacts for this record yet.");
    expect(card("Who to talk to")).toBeNull();
    await act(async () =>
      [...card("Everything of theirs")!.querySelectorAll<HTMLButtonElement>(".crm-pills button")]
        .find((b) => b.textContent!.startsWith("Assets"))!
        .click(),
    );
    const row = card("Everything of theirs")!.querySelector(".crm-rel-row")!;
    expect([row.querySelector(".crm-rel-title")?.textContent, row.querySelector("small")?.textContent]).toEqual([
      "A-1",
      "Boiler · SN-4 · gas · 2019",
    ]);
    expect(card("Everything of theirs")?.textContent).toContain("Showing 1 of 3.");
  });

  it("names the people to talk to when there are some", async () => {
    await show([
      {
        table: "Contacts",
        via_column: "customer_id",
        columns: ["contact_id", "customer_id", "first_name", "email"],
        rows: [["K-1", "C-1", "Ann", "ann@acme.test"]],
        total: 1,
      },
    ]);
    expect(card("Who to talk to")?.textContent).toBe("Who to talk toAnn ann@acme.test");
  });
});
