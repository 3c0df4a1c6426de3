// What the grid draws over a table: tool previews, Use B's, header and team marks, rulers, style names.
import { act, createRef } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import { peopleTable } from "../support/people";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
  shellCall: vi.fn(async () => null),
}));

import type { FieldDef } from "../../src/fields/kinds";
import { Grid } from "../../src/grid/Grid";
import type { GridHandle } from "../../src/grid/types";
import type { Page } from "../../src/base/page";
import { type ToolPreview, previewKey } from "../../src/grid/preview";
import type { DatasetInfo } from "../../src/base/table";
import { teamMarkKey } from "../../src/grid/teammarks";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const people = peopleTable();

function fakeApi(page: Page, count = page.rids.length) {
  return {
    countRows: vi.fn(async () => count),
    queryPage: vi.fn(async () => page),
    linkResolve: vi.fn(async () => ({})),
    columnStats: vi.fn(async () => []),
    cmpTakeCell: vi.fn(async (): Promise<unknown> => ({ ...people, id: "ds9", kind: "comparison" })),
  };
}

const page = (rows: string[][], more: Partial<Page> = {}): Page => ({
  rids: rows.map((_, i) => i + 1),
  rows,
  segs: rows.map(() => null),
  status: rows.map(() => null),
  tints: [],
  nums: rows.map((_, i) => i + 1),
  ...more,
});

const heads = () => [...host.querySelectorAll<HTMLElement>(".g-header .g-colhead")];
const row = (pos: number) => [...host.querySelectorAll<HTMLElement>(`.g-row[data-pos="${pos}"] .g-cell:not(.g-add)`)];

describe("what the grid draws over a table", () => {
  it.each([
    ["columns without a field", false],
    ["columns declared as plain text", true],
  ])("keeps a value's spaces as stored and shows a line break as a space, %s", async (_what, typed) => {
    const api = fakeApi(page([["  Alice Martin ", "Bob  Chen", "two\nlines"]]));
    const fields = typed
      ? Object.fromEntries(
          people.columns.map((c) => [c.name, { table: people.name, column: c.name, kind: "text" } as FieldDef]),
        )
      : undefined;
    act(() => root.render(<Grid table={people} api={api as never} toast={() => {}} {...(fields ? { fields } : {})} />));
    await flush();
    const texts = row(0).map((c) => c.querySelector(".g-text"));
    expect(texts.map((t) => t?.textContent)).toEqual(["  Alice Martin ", "Bob  Chen", "two lines"]);
  });

  it("draws a tool's preview: changed cells, scope, rows that go and ghost columns after frozen ones", async () => {
    const api = fakeApi(
      page([
        ["Ann Lee", "a  b", "1"],
        ["Bo", "x", "2"],
      ]),
    );
    const preview: ToolPreview = {
      cells: new Map([[previewKey(1, 1), { before: "a  b", after: "ab" }]]),
      scopeCols: new Set([1]),
      goneRows: new Set([2]),
      current: { rid: 1, col: 1 },
      ghosts: [{ after: 0, name: "", fn: (s) => s.toUpperCase(), typed: new Map([[2, "typed"]]) }],
    };
    const draw = (p: ToolPreview | null) =>
      act(() => root.render(<Grid table={people} api={api as never} toast={() => {}} frozen={2} preview={p} />));
    draw(null);
    await flush();
    // Without ghosts the spare room of the 800 px viewport is shared out.
    expect(heads()[0]!.style.width).toBe("220px");
    draw(preview);
    expect(heads().map((h) => h.textContent)).toEqual(["Name", "Email", "new columnnew", "Total123"]);
    expect(heads()[2]!.title).toBe("A new column — nothing is added until you press the button");
    // The ghost takes its 170 px out of the spare room.
    expect(heads()[0]!.style.width).toBe("170px");
    expect(row(0).map((c) => c.textContent)).toEqual(["Ann Lee", "a··bab", "ANN LEE", "1"]);
    expect(row(1)[2]!.textContent).toBe("typed");
    const changed = row(0)[1]!;
    expect(changed.className).toContain("pv-cell");
    expect(changed.className).toContain("pv-cur");
    // The whole column in scope is marked, its header too.
    expect(row(1)[1]!.className).toContain("pv-scope");
    expect(heads()[1]!.className).toContain("pv-scope");
    expect(changed.querySelector("[title]")!.getAttribute("title")).toBe("a  b → ab");
    expect(changed.querySelector("s")!.textContent).toBe("a··b");
    expect(changed.querySelector("u")!.textContent).toBe("ab");
    expect(row(1)[0]!.className).toContain("pv-gone");
    expect(row(0)[0]!.className).not.toContain("pv-gone");
    draw(null);
    expect(host.querySelector(".pv-ghost, .pv-cell, .pv-scope")).toBeNull();
  });

  const comparison: DatasetInfo = {
    id: "ds9",
    name: "Stock ⇄ Counted",
    columns: [
      { name: "Sku", type: "text", tag: "key" },
      { name: "Price (A)", type: "number", tag: "A" },
      { name: "Price (B)", type: "number", tag: "B" },
    ],
    rows: 2,
    segments: [],
    kind: "comparison",
    cmp: { key: "Sku", src_a: "ds1", src_b: "ds2", counts: [] },
  };
  const cmpPage = page(
    [
      ["k1", "10", "12"],
      ["k2", "5", "5"],
    ],
    { status: ["diff", "match"], diffs: ["|Price|", null] },
  );

  it("offers Use B's on differing B cells and reports what happened", async () => {
    const api = fakeApi(cmpPage);
    const toast = vi.fn();
    const applyInfo = vi.fn();
    act(() =>
      root.render(
        <Grid
          table={comparison}
          api={api as never}
          toast={toast}
          applyInfo={applyInfo}
          tableName={(id) => (id === "ds1" ? "Stock" : null)}
          view={{ sort: { col: 2, dir: "asc" }, filter: null, conds: [], group: null, diffsOnly: false }}
        />,
      ),
    );
    await flush();
    expect(heads().map((h) => h.textContent)).toEqual(["keySku", "APrice (A)123", "BPrice (B)123 ▲"]);
    expect(row(0).map((c) => c.className.includes("differs"))).toEqual([false, true, true]);
    const buttons = host.querySelectorAll<HTMLButtonElement>("button.g-takeb");
    expect(buttons).toHaveLength(1);
    expect(buttons[0]!.title).toBe("Put B's “12” into A's Price");
    await act(async () => buttons[0]!.click());
    expect(api.cmpTakeCell).toHaveBeenCalledWith("ds9", 1, "Price");
    expect(applyInfo).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith("Stock now has B's Price — Undo in Stock takes it back.");

    api.cmpTakeCell.mockRejectedValueOnce(new Error("Error: Table A is not open."));
    await act(async () => host.querySelector<HTMLButtonElement>("button.g-takeb")!.click());
    expect(toast).toHaveBeenLastCalledWith("Table A is not open.");
  });

  it("has no Use B's when a source table is unknown", async () => {
    const api = fakeApi(cmpPage);
    act(() =>
      root.render(
        <Grid table={{ ...comparison, cmp: { src_a: "ds1", src_b: null } }} api={api as never} toast={() => {}} />,
      ),
    );
    await flush();
    expect(host.querySelector("button.g-takeb")).toBeNull();
  });

  it("shows the header marks in order", async () => {
    const api = fakeApi(page([["a", "b", "1"]]));
    act(() =>
      root.render(
        <Grid
          table={people}
          api={api as never}
          toast={() => {}}
          workedOut={["Total"]}
          lockedCols={["Total"]}
          guarded={["Total"]}
          view={{ sort: { col: 2, dir: "desc" }, filter: null, conds: [], group: null, diffsOnly: false }}
        />,
      ),
    );
    await flush();
    const total = heads()[2]!;
    // The sort mark stands apart from the name; the lock and shield are the sprite's icons.
    expect(total.textContent).toBe("Totalworked out123 ▼");
    expect([...total.querySelectorAll("use")].map((u) => u.getAttribute("href"))).toEqual(["#qy-lock", "#qy-shield"]);
    expect([...total.querySelectorAll("[title]")].map((e) => e.getAttribute("title"))).toEqual([
      "Kelvra works this out from other figures",
      "“Total” is locked — it can't be renamed or deleted",
      "Changes to “Total” wait for a teammate before they can merge",
      "Drag to resize · double-click to fit",
    ]);
  });

  it("marks team changes and shows who made them while hovered", async () => {
    const api = fakeApi(page([["Ann", "a@x.org", "1"]]));
    const marks = new Map([[teamMarkKey(1, "Email"), { who: "Bo", at: 0, was: "", how: "changed" }]]);
    act(() => root.render(<Grid table={people} api={api as never} toast={() => {}} teamMarks={marks} />));
    await flush();
    const cells = row(0);
    expect(cells.map((c) => c.classList.contains("tm-mark"))).toEqual([false, true, false]);
    act(() => cells[1]!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    const card = host.querySelector(".g-teamcard")!;
    expect(card.querySelector("b")!.textContent).toBe("Bo changed this");
    expect(card.textContent).toMatch(/ · it was blank$/);
    act(() => cells[1]!.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    expect(host.querySelector(".g-teamcard")).toBeNull();
  });

  it("draws the row ruler once the rows don't fit", async () => {
    const api = fakeApi(page([["a", "b", "1"]]), 100);
    act(() => root.render(<Grid table={people} api={api as never} toast={() => {}} />));
    await flush();
    expect([...host.querySelectorAll(".g-ruler-rows span")].map((s) => s.textContent)).toEqual(["5", "10", "15"]);
    // Three columns fill the viewport: no column ruler.
    expect(host.querySelector(".g-ruler-cols")).toBeNull();
  });
});

describe("the style sheet's marks", () => {
  const mouse = (el: EventTarget, type: string) =>
    act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0 })));

  it("rows and cells carry the names the style sheet answers", async () => {
    // Positions: a row, a section band, a selected row, a group heading, then two not loaded.
    const data = page([["Ann", "a@x.org", "1"], [], ["Bo", "b@x.org", "2"], []], {
      rids: [1, null, 2, null],
      segs: [
        null,
        { id: "s1", ord: 0, label: "North", color: "" },
        null,
        { id: "g", ord: 0, label: "", color: "", group: { key: "x", count: 2, folded: false, sums: [] } },
      ],
      nums: [1, null, 2, null],
    });
    const ref = createRef<GridHandle>();
    act(() =>
      root.render(
        <Grid
          ref={ref}
          table={people}
          api={fakeApi(data, 6) as never}
          toast={() => {}}
          frozen={1}
          selectedRids={[2]}
        />,
      ),
    );
    await flush();
    mouse(row(0)[0]!, "mousedown");
    mouse(document, "mouseup");
    act(() => void ref.current!.run("extRight"));
    const at = (pos: number) => host.querySelector<HTMLElement>(`.g-row[data-pos="${pos}"]`)!;
    const drawn = [...host.querySelectorAll<HTMLElement>(".g-row")];
    const cases: [string, () => Element, string[], string[]][] = [
      ["the cursor cell", () => row(0)[1]!, ["cursor"], ["frz", "cellsel"]],
      ["a selected cell in the frozen column", () => row(0)[0]!, ["cellsel", "frz", "frozen-edge"], ["cursor"]],
      ["a number cell", () => row(0)[2]!, ["num"], ["frz"]],
      ["the frozen header", () => heads()[0]!, ["frz"], []],
      ["a selected row", () => at(2), ["rowsel"], []],
      ["its row number", () => at(2).querySelector(".g-num")!, ["sel", "draggable"], []],
      ["a row not selected", () => at(0), [], ["rowsel"]],
      ["a section band", () => drawn.find((r) => r.textContent === "▸ North")!, ["segrow", "segband"], []],
      ["a group heading", () => drawn.find((r) => r.textContent?.startsWith("▾"))!, ["grouprow"], []],
      ["a row not loaded yet", () => drawn.filter((r) => r.classList.contains("ph-row"))[1]!, ["ph-row"], []],
      ["the add-a-row line", () => host.querySelector("[data-add-row]")!, ["addrow"], []],
      ["the add-a-column header", () => host.querySelector(".g-header > .g-cell:last-child")!, ["addcol"], []],
    ];
    for (const [what, el, has, hasNot] of cases) {
      const cls = [...el().classList];
      expect({ what, has: has.filter((c) => cls.includes(c)), hasNot: hasNot.filter((c) => cls.includes(c)) }).toEqual({
        what,
        has,
        hasNot: [],
      });
    }
    expect(drawn.filter((r) => r.classList.contains("ph-row"))).toHaveLength(2);

    // The whole page shows a column being resized, and stops when it is let go.
    mouse(heads()[1]!.querySelector(".g-resize")!, "mousedown");
    expect(document.body.classList.contains("col-resizing")).toBe(true);
    mouse(document, "mouseup");
    expect(document.body.classList.contains("col-resizing")).toBe(false);

    const cmp: DatasetInfo = { ...people, id: "ds9", kind: "comparison" };
    const statuses = ["only_a", "only_b", "dup", "in_both"];
    const rows = page(
      statuses.map(() => ["k", "1", "1"]),
      { status: statuses },
    );
    act(() => root.render(<Grid table={cmp} api={fakeApi(rows) as never} toast={() => {}} />));
    await flush();
    expect(statuses.map((_, pos) => at(pos).className)).toEqual(statuses.map((s) => `g-row cmp-${s}`));
  });
});
