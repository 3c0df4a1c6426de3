// The bound-table handle against stand-in answers: renamed columns, roles, narrowing, and writes by column name.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  queryPage: vi.fn(),
  setCells: vi.fn(async () => null),
  appendRows: vi.fn(async () => null),
  bindingsGet: vi.fn(),
}));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { workspaceOf, loadWorkspace } from "../../../src/apps/frame/workspace";
import type { AppDecl } from "../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../src/base/table";

const table = (id: string, name: string, columns: string[]): DatasetInfo =>
  ({
    id,
    name,
    columns: columns.map((c) => ({ name: c, type: "text", tag: "" })),
    rows: 0,
    segments: [],
    kind: "data",
  }) as DatasetInfo;

const DECL: AppDecl = {
  tables: [
    {
      name: "Customers",
      shape: "core.customer",
      key: "cust_no",
      fields: [
        { column: "cust_no", kind: "text", core: "key" },
        { column: "name", kind: "text", core: "name" },
        { column: "email", kind: "email" },
      ],
    },
  ],
};
// The workspace keeps customers as "Clients", its key as "code" and the name as "Company".
const BINDINGS = {
  Clients: { app: "crm", role: "Customers", shape: "core.customer", core: { key: "code", name: "Company" } },
};
const clients = table("t1", "Clients", ["code", "Company", "email", "notes"]);
const orders = table("t2", "Orders", ["no", "client"]);

beforeEach(() => vi.clearAllMocks());

describe("a bound table", () => {
  const ws = workspaceOf(
    BINDINGS,
    [clients, orders, { ...table("v", "Clients view", []), kind: "view" } as DatasetInfo],
    { id: "crm", decl: DECL },
  );

  it("maps declared columns and roles to the workspace's names", () => {
    const t = ws.byShape("core.customer")!;
    expect(t.info.id).toBe("t1");
    expect(t.key).toBe("code");
    expect([t.col("cust_no"), t.col("name"), t.col("email"), t.col("other")]).toEqual([
      "code",
      "Company",
      "email",
      "other",
    ]);
    expect([t.role("name"), t.role("phone", "tel"), t.role("phone")]).toEqual(["Company", "tel", ""]);
    expect([t.has("notes"), t.has("name"), t.index("email"), t.index("nope")]).toEqual([true, false, 2, -1]);
  });

  it("finds undeclared tables by name, not views, and nothing that isn't there", () => {
    expect(ws.byName("Orders")?.decl).toBeNull();
    expect(ws.byName("Clients view")).toBeNull();
    expect(ws.byShape("sales.invoice")).toBeNull();
    expect(workspaceOf({}, [orders]).byShape("core.customer")).toBeNull();
  });

  it("writes and appends by declared or workspace column, passing over columns it lacks", async () => {
    const t = ws.byShape("core.customer")!;
    await t.write(7, { name: "Okafor Paint", notes: "new", missing: "x" });
    expect(api.setCells).toHaveBeenCalledWith({
      id: "t1",
      edits: [
        { rid: 7, col: 1, value: "Okafor Paint" },
        { rid: 7, col: 3, value: "new" },
      ],
    });
    await t.write(7, { missing: "x" });
    expect(api.setCells).toHaveBeenCalledTimes(1);
    await t.append([{ cust_no: "C-1", email: "a@b" }]);
    expect(api.appendRows).toHaveBeenCalledWith({ id: "t1", rows: [["C-1", "", "a@b", ""]] });
  });

  it("reads rows by both names, narrowing natively only on columns the table has", async () => {
    api.queryPage.mockResolvedValue({
      rows: [
        ["C-1", "Okafor", "a@b", ""],
        ["Section", "", "", ""],
      ],
      rids: [4, 5],
      segs: [null, { label: "x" }],
    });
    const t = ws.byShape("core.customer")!;
    const rows = await t.read([{ column: "code", op: "=", value: "C-1" }]);
    expect(api.queryPage.mock.calls[0]![0]).toMatchObject({
      id: "t1",
      conds: [{ column: "code", op: "=", value: "C-1" }],
    });
    expect(rows).toEqual([
      { __rid: "4", code: "C-1", Company: "Okafor", email: "a@b", notes: "", cust_no: "C-1", name: "Okafor" },
    ]);
    await t.read([{ column: "cust_no", op: "=", value: "C-1" }]);
    expect(api.queryPage.mock.calls[1]![0]).toMatchObject({ conds: [{ column: "code", op: "=", value: "C-1" }] });
    await t.read([
      { column: "cust_no", op: "=", value: "C-1" },
      { column: "region", op: "=", value: "North" },
    ]);
    expect(api.queryPage.mock.calls[2]![0]).not.toHaveProperty("conds");
  });

  it("gives a declared name the declared column's cell when the workspace also has a column by that name", async () => {
    // Declared "name" is the workspace's "Company"; the workspace's own "name" is a contact's.
    const both = workspaceOf(BINDINGS, [table("t1", "Clients", ["code", "Company", "name"])], {
      id: "crm",
      decl: DECL,
    });
    api.queryPage.mockResolvedValue({ rows: [["C-1", "Okafor Paint", "Ada"]], rids: [1], segs: [null] });
    const [r] = await both.byShape("core.customer")!.read();
    expect(r).toMatchObject({ code: "C-1", cust_no: "C-1", Company: "Okafor Paint", name: "Okafor Paint" });
  });

  it("reads the bindings, and goes by declared names when they can't be read", async () => {
    api.bindingsGet.mockRejectedValueOnce(new Error("no workspace"));
    const plain = await loadWorkspace([table("c", "Customers", ["cust_no", "name"])], { id: "crm", decl: DECL });
    expect(plain.byShape("core.customer")?.col("name")).toBe("name");
    api.bindingsGet.mockResolvedValueOnce({ tables: BINDINGS });
    expect((await loadWorkspace([clients], { id: "crm", decl: DECL })).byShape("core.customer")?.col("name")).toBe(
      "Company",
    );
  });
});
