// Growth against a real workspace: a part new in this version is added once and known after; a removed one stays removed.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { setUpApp, type SetUpRoutine } from "../../../src/apps/frame/setup";
import { growthCheck, readParts, resetGrowth } from "../../../src/apps/frame/growth";
import type { AppDecl } from "../../../src/apps/frame/shapes";
import { PROOF_APP, PROOF_DECL, PROOF_NAME } from "../../../src/apps/proof/declaration";
import type { DatasetInfo } from "../../../src/base/table";

// Each case runs many commands on a real workspace; a loaded CI machine needs room.
vi.setConfig({ testTimeout: 180000, hookTimeout: 180000 });

let ws: Served;
const older: AppDecl = { tables: PROOF_DECL.tables.filter((t) => t.name !== "Products") };
const routine =
  (d: AppDecl): SetUpRoutine =>
  (tables, ex) =>
    setUpApp(d, ex, tables, { app: PROOF_APP, band: PROOF_NAME });
const check = (setUp: SetUpRoutine, flash = vi.fn()) =>
  growthCheck({
    app: PROOF_APP,
    name: PROOF_NAME,
    decl: PROOF_DECL,
    setUp,
    flash,
    changed: () => undefined,
    live: () => true,
  });
const known = async () => readParts(await ws.call("grown_get"))[PROOF_APP] ?? [];
const table = async (name: string) => ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === name);

describe.skipIf(!KELVRA_CALL)("growth", () => {
  beforeEach(async () => {
    resetGrowth();
    ws = serve();
    await routine(older)([], false, "2026-01-01");
  });
  afterEach(async () => ws.stop());

  it("adds a table new in this version, names it, and knows it from then on", async () => {
    const a = (await check(routine(PROOF_DECL)))!;
    expect(a.added).toEqual(["Products"]);
    expect(a.failed).toEqual([]);
    expect(await table("Products")).toBeDefined();
    expect(await known()).toContain("core.product");
    expect(await known()).toContain("core.invoice#note");
    const spy = vi.fn(routine(PROOF_DECL));
    const b = (await check(spy))!;
    expect(spy).not.toHaveBeenCalled();
    expect(b.failed).toEqual([]);
  });

  it("leaves a column the user deleted deleted", async () => {
    await check(routine(PROOF_DECL));
    const inv = (await table("Invoices"))!;
    await ws.call("delete_column", { id: inv.id, col: inv.columns.findIndex((c) => c.name === "note") });
    const spy = vi.fn(routine(PROOF_DECL));
    await check(spy);
    expect(spy).not.toHaveBeenCalled();
    expect((await table("Invoices"))!.columns.map((c) => c.name)).not.toContain("note");
  });

  it("tries parts that fail once per opening, and says so", async () => {
    const failing = vi.fn(async () => {
      throw new Error("link refused");
    });
    const flash = vi.fn();
    const a = (await check(failing, flash))!;
    expect(a.failed).toEqual(["Products"]);
    expect(flash).toHaveBeenCalledWith("Billing proof couldn't add what this version brought: link refused");
    expect(await check(failing, flash)).toBeNull();
    expect(failing).toHaveBeenCalledTimes(1);
  });

  it("adds nothing and writes nothing when the parts record can't be read", async () => {
    const host = (window as unknown as { __KELVRA__: { invoke: (c: string, a: unknown) => Promise<unknown> } })
      .__KELVRA__;
    const invoke = host.invoke;
    host.invoke = (c, a) => (c === "grown_get" ? Promise.reject("The workspace couldn't be read.") : invoke(c, a));
    const spy = vi.fn(routine(PROOF_DECL));
    expect(await check(spy)).toBeNull();
    expect(spy).not.toHaveBeenCalled();
    expect(ws.sent.some((s) => s.cmd === "grown_set")).toBe(false);
    expect(await table("Products")).toBeUndefined();
  });
});
