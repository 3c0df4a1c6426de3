// A served workspace as the Hourloom link's tests use it: tables by name, rows added and read, a cell set, other apps set up, proofs caught.
import { appEntries } from "../../../../src/main/apps";
import { todayIso } from "../../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../../src/base/table";
import type { Served } from "../../../support/serve";
import { currentWs, readWs } from "../../../../src/apps/shared/timeclock/context";
import { type LinkState, loadState, saveState } from "../../../../src/apps/shared/timeclock/state";
import type { SectionRun } from "../../../../src/apps/shared/timeclock/types";

/** Runs a card's change on the state read fresh, and saves what it left. */
export async function runOnState(act: (r: SectionRun) => Promise<string>): Promise<{ s: LinkState; text: string }> {
  const w = await readWs();
  const s = await loadState();
  const text = await act({ s, w, wsId: w.id, force: true, stillHere: async () => (await currentWs()) === w.id });
  await saveState(s);
  return { s, text };
}

export function tablesOf(ws: () => Served) {
  const named = async (name: string) =>
    ((await ws().call("list_datasets")) as DatasetInfo[]).find((t) => t.name === name)!;
  return {
    named,
    async add(name: string, rows: Record<string, string>[]): Promise<void> {
      const t = await named(name);
      await ws().call("append_rows", {
        req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) },
      });
    },
    /** Rows by column name, each with its row id as `__rid`. */
    async read(name: string): Promise<Record<string, string>[]> {
      const t = await named(name);
      const p = await ws().call("query_page", { req: { id: t.id, offset: 0, limit: 500 } });
      return (p.rows as string[][]).map((cells, i) => ({
        ...Object.fromEntries(t.columns.map((c, j) => [c.name, cells[j] ?? ""])),
        __rid: String(p.rids[i]),
      }));
    },
    async setCell(name: string, rid: number | string | undefined, column: string, value: string): Promise<void> {
      const t = await named(name);
      await ws().call("set_cells", {
        req: { id: t.id, edits: [[Number(rid), t.columns.findIndex((c) => c.name === column), value]] },
      });
    },
    /** Another app set up as the main screen would: through the apps' one entry point. */
    async setUpApp(id: string): Promise<void> {
      const routine = await appEntries().find((e) => e.id === id)!.setUp!();
      await routine(await ws().call("list_datasets"), false, todayIso());
    },
  };
}

/** `hourloom_proof` answered here: each call's arguments, in order. */
export function catchProofs(): Record<string, unknown>[] {
  const proofs: Record<string, unknown>[] = [];
  const w = window as unknown as {
    __KELVRA__: { invoke: (c: string, a: Record<string, unknown>) => Promise<unknown> };
  };
  const inner = w.__KELVRA__.invoke;
  w.__KELVRA__.invoke = (cmd, args) =>
    cmd === "hourloom_proof" ? Promise.resolve(void proofs.push(args)) : inner(cmd, args);
  return proofs;
}
