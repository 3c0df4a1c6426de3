// Opening files: the path rule, the toasts of one and several files, the suggested back-up names, drag marks.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

const handlers = new Map<string, (p: unknown) => void>();
vi.mock("../../src/api/bridge", () => ({
  invoke: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn((event: string, fn: (p: unknown) => void) => {
    handlers.set(event, fn);
    return () => handlers.delete(event);
  }),
  currentLabel: vi.fn(() => "main"),
  shellCall: vi.fn(),
  SHELL: { open: "dialog:open", save: "dialog:save" },
  errorText: (e: unknown) => String(e),
}));
vi.mock("../../src/api", () => ({
  api: {
    takePendingFile: vi.fn(() => Promise.resolve("/launch/report.xlsx")),
    importWorkbook: vi.fn((p: string) =>
      Promise.resolve([
        {
          id: "ds9",
          name: p
            .split("/")
            .pop()!
            .replace(/\.xlsx$/, ""),
          rows: 1234,
        },
      ]),
    ),
    importFile: vi.fn(() => Promise.resolve({ id: "ds8", name: "x", rows: 1 })),
    openProject: vi.fn(),
  },
}));

import { api } from "../../src/api";
import {
  OPEN_FILTERS,
  backupName,
  deskName,
  exportBase,
  openKind,
  openPaths,
  type OpenDeps,
} from "../../src/main/fileOpen";
import { useFileOpen, type FileOpen } from "../../src/main/useFileOpen";
import type { DatasetInfo } from "../../src/base/table";
import { flush, mountEach } from "../support/mount";

const table = (id: string, name: string, rows = 3) => ({ id, name, rows }) as DatasetInfo;

describe("which command reads a path", () => {
  it.each([
    ["/d/Sales.XLSX", "workbook"],
    ["/d/old.xls", "workbook"],
    ["/d/m.XlsM", "workbook"],
    ["/d/b.xlsb", "workbook"],
    ["/d/sales.csv.kvr", "project"],
    ["/d/P.KVR", "project"],
    ["/d/sales.csv", "file"],
    ["/d/notes.json", "file"],
    ["/d/xlsx", "file"],
    ["/d/sheet.ods", "workbook"],
    ["/d/Stock.ODS", "workbook"],
    ["/d/ods", "file"],
  ])("%s → %s", (path, kind) => expect(openKind(path)).toBe(kind));
  it("the open dialog lists every kind the importers read, and everything", () => {
    expect(OPEN_FILTERS[0]!.extensions).toEqual(expect.arrayContaining(["ods", "xlsb", "csv", "kvr", "json", "xml"]));
    expect(OPEN_FILTERS[OPEN_FILTERS.length - 1]).toEqual({ name: "All files", extensions: ["*"] });
  });
});

describe("the names the Save menu suggests", () => {
  const day = new Date(2026, 2, 5);
  it("replaces each run of unsafe characters in the workspace's name", () => {
    expect(backupName("Q3/Q4 books", day)).toBe("Q3_Q4 books-2026-03-05.xlsx");
    expect(backupName("a:*?b ü.x-y", day)).toBe("a_b ü.x-y-2026-03-05.xlsx");
    expect(backupName("", day)).toBe("Workspace-2026-03-05.xlsx");
    expect(deskName(day)).toBe("MyDesk-2026-03-05.zip");
  });
  it("takes a table's extension off", () => {
    expect(exportBase("sales.csv")).toBe("sales");
    expect(exportBase("a.b.xlsx")).toBe("a.b");
    expect(exportBase(".hidden")).toBe(".hidden");
  });
});

describe("opening several files", () => {
  function deps(fail: Record<string, string> = {}) {
    const said: string[] = [];
    const joined: string[] = [];
    const answer = (p: string) =>
      fail[p] ? Promise.reject(fail[p]) : Promise.resolve(table(`ds-${p}`, p.split("/").pop()!, 1500));
    const d: OpenDeps = {
      openProject: () => Promise.resolve({ datasets: [table("ds1", "a"), table("ds2", "b")] }),
      importWorkbook: (p) =>
        fail[p] ? Promise.reject(fail[p]) : Promise.resolve([table("w1", "Jan"), table("w2", "Feb")]),
      importFile: answer,
      say: (t) => said.push(t),
      join: (ts) => joined.push(...ts.map((t) => t.id)),
    };
    return { d, said, joined };
  }

  it("counts them at the end when all loaded, the last one joining last", async () => {
    const { d, said, joined } = deps();
    await openPaths(["/d/a.csv", "/d/b.csv", "/d/c.csv"], d);
    expect(joined).toEqual(["ds-/d/a.csv", "ds-/d/b.csv", "ds-/d/c.csv"]);
    expect(said).toContain("Loaded a.csv — 1,500 rows");
    expect(said.at(-1)).toBe("Loaded 3 files");
  });

  it("names the first failure when some did not load, and still tries the rest", async () => {
    const { d, said, joined } = deps({
      "/d/b.csv": "Could not read this file: bad",
      "/d/c.xlsx": "Cannot detect file format",
    });
    await openPaths(["/d/a.csv", "/d/b.csv", "/d/c.xlsx", "/d/p.kvr"], d);
    expect(joined).toEqual(["ds-/d/a.csv", "ds1", "ds2"]);
    expect(said).toContain("Could not read this file: bad");
    expect(said).toContain("Cannot detect file format");
    expect(said).toContain("Loaded project — 2 tables, sections restored");
    expect(said.at(-1)).toBe("Loaded 2 of 4 files — b.csv: Could not read this file: bad");
  });

  it("a workbook of several sheets says so; one file gives no count", async () => {
    const { d, said } = deps();
    await openPaths(["/d/Book.XLSX"], d);
    expect(said).toEqual(["Reading workbook…", "Loaded 2 sheets as tables"]);
  });
});

describe("drops and launches in the main window", () => {
  let root: Root;
  let got: FileOpen;
  const joined: DatasetInfo[][] = [];
  const said: string[] = [];
  function Probe() {
    got = useFileOpen({ main: true, say: (t) => said.push(t), join: (ts) => joined.push(ts) });
    return null;
  }
  mountEach((_, r) => {
    root = r;
    joined.length = 0;
    said.length = 0;
  });

  it("marks while files are dragged over, clears on leave and drop, and opens what was dropped", async () => {
    act(() => root.render(createElement(Probe)));
    await flush();
    expect(said).toContain("Loaded report — 1,234 rows"); // the file given at launch
    expect(got.dropMark).toBe(false);
    act(() => handlers.get("drag-enter")!({}));
    expect(got.dropMark).toBe(true);
    act(() => handlers.get("drag-leave")!(null));
    expect(got.dropMark).toBe(false);
    act(() => handlers.get("drag-over")!({}));
    expect(got.dropMark).toBe(true);
    act(() => handlers.get("drag-drop")!({ paths: ["/d/q.xlsx"], position: { x: 1, y: 1 } }));
    expect(got.dropMark).toBe(false);
    await flush();
    expect(vi.mocked(api.importWorkbook)).toHaveBeenLastCalledWith("/d/q.xlsx");
    const takes = vi.mocked(api.takePendingFile).mock.calls.length;
    act(() => handlers.get("open-file")!("/later/z.xlsx"));
    await flush();
    expect(vi.mocked(api.importWorkbook)).toHaveBeenLastCalledWith("/later/z.xlsx");
    // The kept copy of a later launch's path is taken as well: a later mount must not open it again.
    expect(vi.mocked(api.takePendingFile).mock.calls.length).toBe(takes + 1);
    expect(joined.map((ts) => ts[0]!.id)).toEqual(["ds9", "ds9", "ds9"]);
  });
});
