// The row, section and column menus: which rows they act on, what the commands are sent, and the sentences after.
import { describe, expect, it, vi } from "vitest";
import type { DatasetInfo } from "../../src/base/table";
import {
  columnMenuEntries,
  lockedSentence,
  nextSectionColour,
  rowMenuEntries,
  sectionMenuEntries,
  type MenuApi,
  type MenuCtx,
} from "../../src/menus/tableMenus";
import type { MenuEntry } from "../../src/ui/overlays";

const table: DatasetInfo = {
  id: "t1",
  name: "Sales",
  columns: ["ID", "Paid", "Total"].map((name) => ({ name, type: "text" })) as DatasetInfo["columns"],
  rows: 9,
  segments: [],
  kind: "data",
};

function ctx(over: Partial<MenuApi> = {}) {
  const said: string[] = [];
  const applied: DatasetInfo[] = [];
  const api = new Proxy({} as Record<string, unknown>, {
    get: (_t, k: string) =>
      (over as Record<string, unknown>)[k] ?? (k in calls ? calls[k] : (calls[k] = vi.fn(async () => table))),
  }) as unknown as MenuApi;
  const calls: Record<string, ReturnType<typeof vi.fn>> = {};
  const c: MenuCtx = {
    api,
    table,
    say: (t) => void said.push(t),
    applyInfo: (i) => void applied.push(i),
    askText: vi.fn(async () => "Paid on"),
    confirm: vi.fn(async () => true),
  };
  return { c, said, applied, calls, api };
}

const entry = (entries: MenuEntry[], label: string) => {
  const e = entries.find((x) => x.kind === "action" && x.label === label);
  if (!e || e.kind !== "action")
    throw new Error(`no entry ${label}: ${entries.map((x) => ("label" in x ? x.label : "—")).join(", ")}`);
  return e;
};
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("row menu", () => {
  const rowCtx = (rids: number[], over: Partial<MenuApi> = {}) => {
    const t = ctx(over);
    const extra = { rid: rids[0]!, rids, locksChanged: vi.fn(), clearSortAndSearch: vi.fn(), clearSelection: vi.fn() };
    return { ...t, extra, entries: rowMenuEntries({ ...t.c, ...extra }) };
  };

  it("names and acts on every selected row", async () => {
    const { entries, api } = rowCtx([4, 5, 6, 7, 8]);
    expect(entries.filter((e) => e.kind === "action").map((e) => "label" in e && e.label)).toEqual([
      "Insert row below",
      "Duplicate 5 rows",
      "Lock these 5 rows",
      "Unlock these 5 rows",
      "Insert section above",
      "Insert section below",
      "Delete 5 rows",
    ]);
    entry(entries, "Duplicate 5 rows").run();
    await settle();
    expect(api.duplicateRows).toHaveBeenCalledWith("t1", [4, 5, 6, 7, 8]);
  });

  it("says what locking did, and how many rows had no key", async () => {
    expect(lockedSentence({ changed: 1, skipped_blank: 0 }, 1)).toBe("Locked 1 row");
    expect(lockedSentence({ changed: 2, skipped_blank: 3, key_column: "ID" }, 5)).toBe(
      "Locked 2. 3 had no ID to remember them by.",
    );
    const { entries, said, extra } = rowCtx([4], {
      lockRows: vi.fn(async () => ({ locks: {}, changed: 1, skipped_blank: 0, key_column: "ID" })),
    });
    entry(entries, "Lock this row").run();
    await settle();
    expect(said).toEqual(["Locked 1 row"]);
    expect(extra.locksChanged).toHaveBeenCalled();
  });

  it("puts a section in the table's own order, in the next colour", async () => {
    const segs = Array.from({ length: 9 }, (_, i) => ({ id: `s${i}`, ord: i, label: "S", color: "#fff" }));
    expect(nextSectionColour(segs)).toBe("#fdffb6");
    const { entries, api, extra } = rowCtx([4]);
    entry(entries, "Insert section above").run();
    await settle();
    expect(extra.clearSortAndSearch).toHaveBeenCalled();
    expect(api.insertDivider).toHaveBeenCalledWith("t1", 4, true, "Section", "#ffd6a5");
  });

  it("asks before deleting rows others point at, and not otherwise", async () => {
    const linked = rowCtx([4, 5], { deleteImpact: vi.fn(async () => [{ table: "Invoices", total: 2 }]) });
    entry(linked.entries, "Delete 2 rows").run();
    await settle();
    await settle();
    expect(linked.c.confirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Delete 2 rows?", ok: "Delete anyway" }),
    );
    expect(linked.api.deleteRows).toHaveBeenCalledWith("t1", [4, 5]);
    expect(linked.extra.clearSelection).toHaveBeenCalled();

    const plain = rowCtx([4], { deleteImpact: vi.fn(async () => []) });
    entry(plain.entries, "Delete row").run();
    await settle();
    await settle();
    expect(plain.c.confirm).not.toHaveBeenCalled();
    expect(plain.api.deleteRows).toHaveBeenCalledWith("t1", [4]);
  });
});

describe("section menu", () => {
  it("renames, recolours and removes the clicked section", async () => {
    const t = ctx();
    const entries = sectionMenuEntries({
      ...t.c,
      table: { ...table, segments: [{ id: "g1", ord: 0, label: "Q1", color: "#caffbf" }] },
      segId: "g1",
    });
    entry(entries, "Rename section…").run();
    await settle();
    expect(t.c.askText).toHaveBeenCalledWith("Rename section", "Rename", "Q1");
    expect(t.api.renameDivider).toHaveBeenCalledWith("t1", "g1", "Paid on");
    const colours = entries.find((e) => e.kind === "colours");
    expect(colours && colours.kind === "colours" && colours.current).toBe("#caffbf");
    if (colours?.kind === "colours") colours.pick("#ffadad");
    entry(entries, "Remove section").run();
    await settle();
    expect(t.api.recolorDivider).toHaveBeenCalledWith("t1", "g1", "#ffadad");
    expect(t.api.removeDivider).toHaveBeenCalledWith("t1", "g1");
  });
});

describe("column menu", () => {
  const colCtx = (over: Partial<MenuApi> = {}, flags: { locked?: boolean; extra?: MenuEntry[] } = {}) => {
    const t = ctx(over);
    const more = {
      col: 1,
      locked: flags.locked ?? false,
      readOnly: false,
      guarded: false,
      layout: [],
      extra: flags.extra ?? [],
      renamed: vi.fn(),
      locksChanged: vi.fn(),
    };
    return { ...t, more, entries: columnMenuEntries({ ...t.c, ...more }) };
  };

  it("renames through rename_column, and the settings follow only a rename that worked", async () => {
    const ok = colCtx({
      renameColumn: vi.fn(
        async () =>
          ({
            ...table,
            columns: [table.columns[0]!, { name: "Paid on", type: "text" }, table.columns[2]!],
          }) as DatasetInfo,
      ),
    });
    entry(ok.entries, "Rename column…").run();
    await settle();
    expect(ok.c.askText).toHaveBeenCalledWith("Rename “Paid”", "Rename", "Paid");
    expect(ok.api.renameColumn).toHaveBeenCalledWith("t1", 1, "Paid on");
    expect(ok.more.renamed).toHaveBeenCalledWith("Paid", "Paid on");

    const refused = colCtx(
      { renameColumn: vi.fn(async () => Promise.reject(new Error("“Paid” is locked."))) },
      { locked: true },
    );
    entry(refused.entries, "Rename column…").run();
    await settle();
    expect(refused.said).toEqual(["“Paid” is locked."]);
    expect(refused.more.renamed).not.toHaveBeenCalled();
    expect(refused.applied).toEqual([]);
  });

  it("deletes through delete_column without asking, and takes other screens' entries", async () => {
    const link: MenuEntry = { kind: "action", label: "Link to another table…", run: () => {} };
    const { entries, api, c } = colCtx({}, { extra: [link] });
    expect(entries).toContain(link);
    entry(entries, "Delete column").run();
    await settle();
    expect(c.confirm).not.toHaveBeenCalled();
    expect(api.deleteColumn).toHaveBeenCalledWith("t1", 1);
  });

  it("turns the column's locks over and says so", async () => {
    const locked = colCtx({}, { locked: true });
    entry(locked.entries, "Unlock this column").run();
    await settle();
    expect(locked.api.lockColumn).toHaveBeenCalledWith("Sales", "Paid", false);
    expect(locked.said).toEqual(["“Paid” is unlocked"]);
    const open = colCtx();
    entry(open.entries, "Needs a second pair of eyes").run();
    entry(open.entries, "Make its values read-only").run();
    await settle();
    expect(open.said).toEqual(["Changes to “Paid” will wait for a teammate", "“Paid” is now read-only"]);
    expect(open.more.locksChanged).toHaveBeenCalledTimes(2);
  });
});
