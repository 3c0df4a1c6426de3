// Renaming a declaration to a workspace's names, finding tables by shape, and the first-key memory.
import { beforeEach, describe, expect, it } from "vitest";
import { seriesStarts } from "../../../src/api";
import { renameDecl, tableByShape, workedColumns, type AppDecl, type Bindings } from "../../../src/apps/frame/shapes";

const decl: AppDecl = {
  tables: [
    {
      name: "Deals",
      shape: "sales.deal",
      key: "deal_id",
      display: "title",
      fields: [
        { column: "deal_id", kind: "text", core: "key" },
        { column: "title", kind: "text", core: "display" },
        { column: "customer_id", kind: "link", core: "customer", prefill: [{ from: "account_name", into: "title" }] },
        { column: "amount", kind: "money", core: "value" },
      ],
      links: [{ column: "customer_id", to: "Customers" }],
      rollups: [
        {
          column: "amount",
          from: "Deal lines",
          via: "deal_id",
          op: "sum",
          field: "price",
          where: [{ column: "price", op: "at_least", value: "0" }],
        },
      ],
      derived: [{ column: "half", op: "quotient", field: "amount", field2: "two" }],
      headline: ["amount"],
      examples: [["DEAL-0001", "First", "C1", "10"]],
      itemize: { table: "Deal lines", via: "deal_id", each: ["qty", "price"] },
    },
    {
      name: "Customers",
      shape: "core.customer",
      key: "customer_id",
      fields: [
        { column: "customer_id", kind: "text" },
        { column: "account_name", kind: "text" },
      ],
    },
    {
      name: "Deal lines",
      key: "line",
      fields: [
        { column: "line", kind: "text" },
        { column: "deal_id", kind: "link" },
        { column: "price", kind: "money" },
      ],
      examples: [["L-A", "", ""]],
    },
    { name: "Notes", fields: [{ column: "n", kind: "text" }], examples: [["N-1"]] },
  ],
};

const bindings: Bindings = {
  "Our deals": {
    app: "sales",
    role: "Deals",
    shape: "sales.deal",
    columns: { title: "headline" },
    core: { value: "worth" },
  },
  Clients: { app: "crm", role: "Customers", shape: "core.customer", columns: { account_name: "company" } },
  Lines: { app: "sales", role: "Deal lines", columns: { price: "each", deal_id: "deal" } },
};

describe("renaming a declaration", () => {
  beforeEach(() => seriesStarts.clear());

  it("follows tables by shape and by role, and columns by the columns map with roles on top", () => {
    const d = renameDecl(decl, bindings, "sales");
    const deals = d.tables[0]!;
    expect(deals.name).toBe("Our deals");
    expect(deals.fields.map((f) => f.column)).toEqual(["deal_id", "headline", "customer_id", "worth"]);
    expect(deals.display).toBe("headline");
    expect(deals.fields[2]!.prefill).toEqual([{ from: "company", into: "headline" }]);
    expect(deals.links).toEqual([{ column: "customer_id", to: "Clients" }]);
    expect(deals.rollups![0]).toMatchObject({
      column: "worth",
      from: "Lines",
      via: "deal",
      field: "each",
      where: [{ column: "each", op: "at_least", value: "0" }],
    });
    expect(deals.derived![0]).toMatchObject({ column: "half", field: "worth", field2: "two" });
    expect(deals.headline).toEqual(["worth"]);
    expect(deals.itemize).toMatchObject({ table: "Lines", via: "deal", each: ["qty", "each"] });
    expect(d.tables.map((t) => t.name)).toEqual(["Our deals", "Clients", "Lines", "Notes"]);
  });

  it("leaves a declaration alone when nothing is bound, and reads older shape ids as newer", () => {
    expect(renameDecl(decl, {}, "sales")).toBe(decl);
    expect(
      tableByShape({ Depts: { app: "payroll", role: "Departments", shape: "payroll.department" } }, "core.department"),
    ).toBe("Depts");
    expect(tableByShape(bindings, "core.invoice")).toBeNull();
  });

  it("remembers a found table's first example key when it ends in a digit", () => {
    renameDecl(decl, bindings, "sales");
    expect(seriesStarts.get("Our deals|deal_id")).toBe("DEAL-0001");
    expect(seriesStarts.has("Lines|line")).toBe(false); // "L-A" ends in a letter
    expect([...seriesStarts.keys()].some((k) => k.startsWith("Notes"))).toBe(false); // not bound here
  });

  it("lists the worked-out columns of a table", () => {
    expect([...workedColumns(decl, "Deals")].sort()).toEqual(["amount", "half"]);
    expect(workedColumns(decl, "Customers").size).toBe(0);
  });
});
