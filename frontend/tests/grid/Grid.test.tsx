// The grid: reading pages, edits, totals, jumps in huge tables, and drags on row numbers, headers and cells.
import { act, createRef } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
  shellCall: vi.fn(async () => null),
}));

import * as bridge from "../../src/api/bridge";
import { Grid } from "../../src/grid/Grid";
import type { GridHandle } from "../../src/grid/types";
import { howMany } from "../../src/grid/operations";
import type { Page } from "../../src/base/page";
import type { DatasetInfo } from "../../src/base/table";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const table = (rows: number, segments: DatasetInfo["segments"] = []): DatasetInfo => ({
  id: "ds1",
  name: "People",
  columns: [
    { name: "Name", type: "text", tag: "" },
    { name: "Email", type: "text", tag: "" },
    { name: "Colour", type: "text", tag: "" },
  ],
  rows,
  segments,
  kind: "data",
});

function fakeApi(pageFor: (offset: number, limit: number) => Page, count: number) {
  return {
    countRows: vi.fn(async () => count),
    queryPage: vi.fn(async (req: { offset: number; limit: number }) => pageFor(req.offset, req.limit)),
    linkResolve: vi.fn(async () => ({})),
    updateCell: vi.fn(async () => table(count)),
    canUndo: vi.fn(async () => true),
    columnStats: vi.fn(async (req: { cols: number[] }) =>
      req.cols.map((col) => ({ col, sum: 1234.505, avg: 3.25, min: 1, max: 5, numbers: 2, filled: 2 })),
    ),
  };
}

const onePage = (rows: string[][], tints: (string | null)[] = []): Page => ({
  rids: rows.map((_, i) => i + 1),
  rows,
  segs: rows.map(() => null),
  status: rows.map(() => null),
  tints,
  nums: rows.map((_, i) => i + 1),
});

describe("the grid", () => {
  it("asks for the first window once and draws values as text, never as markup", async () => {
    const api = fakeApi(
      () =>
        onePage(
          [
            ["<b>bold</b>", "a?cc=x@example.com", "x"],
            ["<img src=x onerror=alert(1)>", "nope", "y"],
          ],
          ["#ff0000", "red;x:url(y)"],
        ),
      2,
    );
    act(() =>
      root.render(
        <Grid
          table={table(2)}
          api={api as never}
          toast={() => {}}
          fields={{ Email: { table: "People", column: "Email", kind: "email" } }}
        />,
      ),
    );
    await flush();
    expect(api.countRows).toHaveBeenCalledTimes(1);
    expect(api.queryPage).toHaveBeenCalledTimes(1);
    expect(api.queryPage.mock.calls[0]![0]).toMatchObject({ id: "ds1", offset: 0, limit: 2 });
    expect(host.querySelector("b")).toBeNull();
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toContain("<b>bold</b>");
    // A tint is used only when it is a colour.
    const rows = host.querySelectorAll<HTMLElement>(".g-row[data-pos]");
    expect(rows[0]!.style.background).toContain("#ff0000");
    // Frozen cells paint their own ground, so they take the tint through the row.
    expect(rows[0]!.style.getPropertyValue("--frz-bg")).toContain("#ff0000");
    expect(rows[1]!.style.background).toBe("");
    // Only the address that fits gets a link button; the other is marked.
    const go = host.querySelectorAll("button.go");
    expect(go).toHaveLength(1);
    expect(host.querySelector(".misfit")?.getAttribute("title")).toBe(
      "Doesn't read as a email — kept exactly as typed.",
    );
    await act(async () => (go[0] as HTMLButtonElement).click());
    expect(bridge.shellCall).toHaveBeenCalledWith("opener:open_url", { url: "mailto:a%3Fcc%3Dx@example.com" });
  });

  it("a plain view counts its section bands as positions", async () => {
    const api = fakeApi(() => onePage([]), 3);
    const segs = [
      { id: "s1", ord: 0, label: "", color: "" },
      { id: "s2", ord: 1, label: "", color: "" },
    ];
    act(() => root.render(<Grid table={table(3, segs)} api={api as never} toast={() => {}} />));
    await flush();
    expect(api.queryPage.mock.calls[0]![0]).toMatchObject({ offset: 0, limit: 5 });
    // With a filter the bands are not shown and not counted; a first page shorter than asked is the count.
    const rows = [
      ["a", "b", "c"],
      ["d", "e", "f"],
      ["g", "h", "i"],
    ];
    const filtered = fakeApi(() => onePage(rows), 3);
    act(() =>
      root.render(
        <Grid
          table={table(3, segs)}
          api={filtered as never}
          toast={() => {}}
          view={{ sort: null, filter: "x", conds: [], group: null, diffsOnly: false }}
        />,
      ),
    );
    await flush();
    expect(filtered.queryPage.mock.calls.at(-1)![0]).toMatchObject({ offset: 0, filter: "x" });
    expect(filtered.countRows).not.toHaveBeenCalled();
    expect([...host.querySelectorAll(".g-row[data-pos]")].map((r) => r.getAttribute("data-pos"))).toEqual([
      "0",
      "1",
      "2",
    ]);
  });

  it("a search with more matches than its first page reads that page once, counts once, then its totals; a replaced search draws nothing", async () => {
    const rowsFor = (tag: string) => (offset: number, limit: number) =>
      onePage(Array.from({ length: limit }, (_, i) => [`${tag} ${offset + i}`, "", ""]));
    const order: string[] = [];
    const api = fakeApi(rowsFor("Item"), 100000);
    api.queryPage.mockImplementation(
      async (req: { offset: number; limit: number }) => (order.push("page"), rowsFor("Item")(req.offset, req.limit)),
    );
    // A slow count: the totals, which read every row too, wait for it.
    api.countRows.mockImplementation(
      async () => (await new Promise((r) => setTimeout(r, 350)), order.push("count"), 100000),
    );
    api.columnStats.mockImplementation(
      async (req: { cols: number[] }) => (
        order.push("stats"),
        req.cols.map((col) => ({ col, sum: 1, avg: 1, min: 1, max: 1, numbers: 1, filled: 1 }))
      ),
    );
    const view = (filter: string) => ({ sort: null, filter, conds: [], group: null, diffsOnly: false });
    const totals = { Name: "filled" };
    act(() =>
      root.render(
        <Grid table={table(100000)} api={api as never} toast={() => {}} view={view("Item")} totalChoices={totals} />,
      ),
    );
    await flush();
    const until = async (met: () => boolean, tries = 100) => {
      for (let i = 0; i < tries && !met(); i++)
        await act(async () => void (await new Promise((r) => setTimeout(r, 50))));
    };
    const first = () => host.querySelector('.g-row[data-pos="0"]')?.textContent ?? "";
    await until(() => order.length >= 3);
    expect(order).toEqual(["page", "count", "stats"]);
    expect(first()).toContain("Item 0");

    // The replaced text's page answers after the newer one is drawn: it is not drawn over it.
    let answer!: () => void;
    api.queryPage.mockImplementationOnce(
      (req: { offset: number; limit: number }) =>
        new Promise((r) => (answer = () => r(rowsFor("Old")(req.offset, req.limit)))),
    );
    api.queryPage.mockImplementation(async (req: { offset: number; limit: number }) =>
      rowsFor("New")(req.offset, req.limit),
    );
    act(() =>
      root.render(
        <Grid table={table(100000)} api={api as never} toast={() => {}} view={view("Ol")} totalChoices={totals} />,
      ),
    );
    act(() =>
      root.render(
        <Grid table={table(100000)} api={api as never} toast={() => {}} view={view("New")} totalChoices={totals} />,
      ),
    );
    await until(() => first().includes("New 0"));
    answer();
    // Long enough for its count too.
    await until(() => first().includes("Old"), 12);
    expect(first()).toContain("New 0");
    expect(host.textContent).not.toContain("Old");
  });

  it("a failed edit puts the old value back and shows the sentence", async () => {
    const api = fakeApi(() => onePage([["Ann", "", ""]]), 1);
    api.updateCell.mockRejectedValueOnce(new Error("This row is locked — it can't be changed or deleted"));
    const toast = vi.fn();
    const ref = createRef<GridHandle>();
    act(() => root.render(<Grid ref={ref} table={table(1)} api={api as never} toast={toast} />));
    await flush();
    const cell = host.querySelector<HTMLElement>(".g-row[data-pos] .g-cell")!;
    act(() => cell.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const ta = host.querySelector("textarea")!;
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(ta, "Bob");
      ta.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => ta.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(host.textContent).toContain("Bob");
    await flush();
    expect(api.updateCell).toHaveBeenCalledWith({ id: "ds1", rid: 1, col: 0, value: "Bob" });
    expect(host.textContent).toContain("Ann");
    expect(toast).toHaveBeenCalledWith("This row is locked — it can't be changed or deleted");
  });

  it("typing over a cell starts its edit with the character; Enter saves and moves down, Tab right", async () => {
    const api = fakeApi(
      () =>
        onePage([
          ["Ann", "a@x", "red"],
          ["Bo", "b@x", "blue"],
          ["Cy", "c@x", "green"],
        ]),
      3,
    );
    const ref = createRef<GridHandle>();
    const undoChanged = vi.fn();
    act(() =>
      root.render(<Grid ref={ref} table={table(3)} api={api as never} toast={() => {}} undoChanged={undoChanged} />),
    );
    await flush();
    const cursorAt = (): [string, number] | null => {
      const c = host.querySelector<HTMLElement>(".g-cell.cursor");
      return c
        ? [
            c.closest<HTMLElement>(".g-row")!.dataset.pos ?? "",
            [...c.parentElement!.children].filter((x) => x.classList.contains("g-cell")).indexOf(c),
          ]
        : null;
    };
    act(() => ref.current!.gotoCell(0, 0));
    let started = false;
    act(() => void (started = ref.current!.typeOver("Z")));
    expect(started).toBe(true);
    let ta = host.querySelector("textarea")!;
    expect(ta.value).toBe("Z");
    expect(ta.selectionStart).toBe(1);
    act(() => ta.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await flush();
    expect(api.updateCell).toHaveBeenLastCalledWith({ id: "ds1", rid: 1, col: 0, value: "Z" });
    const down = cursorAt();
    act(() => void ref.current!.typeOver("q"));
    ta = host.querySelector("textarea")!;
    act(() => ta.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true })));
    await flush();
    expect(api.updateCell).toHaveBeenLastCalledWith({ id: "ds1", rid: 2, col: 0, value: "q" });
    const right = cursorAt();
    // Escape puts nothing in and stays.
    act(() => void ref.current!.typeOver("x"));
    act(() =>
      host.querySelector("textarea")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    await flush();
    expect(api.updateCell).toHaveBeenCalledTimes(2);
    // Each saved edit tells the screen that undo has something new; Escape saved nothing.
    expect(undoChanged.mock.calls).toEqual([["ds1"], ["ds1"]]);
    expect([down, right, cursorAt()]).toEqual([
      ["1", down![1]],
      ["1", down![1]! + 1],
      ["1", down![1]! + 1],
    ]);
  });

  it("totals a money column to the cent and a rating as an average, after a pause", async () => {
    const api = fakeApi(() => onePage([["a", "1", "2"]]), 1);
    const kinds = { Email: "money", Colour: "rating" } as const;
    act(() =>
      root.render(
        <Grid table={table(1)} api={api as never} toast={() => {}} kinds={kinds} totalChoices={{ Name: "none" }} />,
      ),
    );
    await flush();
    expect(api.columnStats).not.toHaveBeenCalled();
    await act(async () => void (await new Promise((r) => setTimeout(r, 300))));
    expect(api.columnStats).toHaveBeenCalledWith({ id: "ds1", cols: [1, 2], filter: null, conds: [] });
    const cells = [...host.querySelectorAll(".g-totals .g-cell")].map((c) => c.textContent);
    expect(cells).toEqual(["", "Total 1,234.51", "Average 3.3 ★"]);
  });

  it.each([
    ["250000", 250_000],
    ["12.9 rows", 12],
    ["1,500", 1500],
    ["none", 0],
  ])("reads %j as %d rows", (answer, n) => expect(howMany(answer)).toBe(n));

  it("draws bands and group headings from the page", async () => {
    const page: Page = {
      rids: [null, 1, null, 2],
      rows: [[], ["a", "", ""], [], ["b", "", ""]],
      segs: [
        { id: "s1", ord: 0, label: "", color: "url(javascript:x)" },
        null,
        {
          id: "g",
          ord: 0,
          label: "",
          color: "",
          group: { key: "", count: 1, folded: true, sums: [{ column: "Email", op: "sum", value: 12.5 }] },
        },
        null,
      ],
      status: [],
      tints: [],
      nums: [null, 1, null, 2],
    };
    const api = fakeApi(() => page, 4);
    const onGroupClick = vi.fn();
    act(() => root.render(<Grid table={table(2)} api={api as never} toast={() => {}} onGroupClick={onGroupClick} />));
    await flush();
    const band = host.querySelector<HTMLElement>(".segrow")!;
    expect(band.textContent).toBe("▸ Section");
    expect(band.style.background).toBe("");
    const head = host.querySelector<HTMLElement>(".grouprow")!;
    expect(head.textContent).toBe("▸(blank) 1 row, folded12.5");
    act(() => head.click());
    expect(onGroupClick).toHaveBeenCalledWith("");
  });

  it("re-rendering with equal props reads nothing again; a reload reads again and keeps the cursor", async () => {
    const api = fakeApi(
      () =>
        onePage([
          ["a", "b", "c"],
          ["d", "e", "f"],
        ]),
      2,
    );
    const ref = createRef<GridHandle>();
    const draw = (reload: number) =>
      act(() =>
        root.render(
          <Grid
            ref={ref}
            table={table(2)}
            api={api as never}
            toast={() => {}}
            colMap={[2, 0]}
            links={[]}
            reload={reload}
          />,
        ),
      );
    draw(0);
    await flush();
    draw(0);
    await flush();
    expect(api.queryPage).toHaveBeenCalledTimes(1);
    // Shown columns follow the column map.
    expect(host.querySelector(".g-row[data-pos]")!.textContent).toBe("1ca");
    act(() => void ref.current!.run("navDown"));
    draw(1);
    await flush();
    expect(api.countRows).toHaveBeenCalledTimes(2);
    expect(api.queryPage).toHaveBeenCalledTimes(2);
    expect(host.querySelectorAll(".g-cell.cursor")).toHaveLength(1);
  });

  it("a reload that changes the row count of a scaled table keeps the same rows on screen", async () => {
    // A million rows are taller than the browser allows, so positions are scaled.
    let n = 1_000_000;
    const api = fakeApi((offset, limit) => {
      const pos = Array.from({ length: Math.max(0, Math.min(limit, n - offset)) }, (_, i) => offset + i);
      return {
        rids: pos.map((p) => p + 1),
        rows: pos.map((p) => [`r${p}`, "", ""]),
        segs: pos.map(() => null),
        status: pos.map(() => null),
        tints: [],
        nums: pos.map((p) => p + 1),
      };
    }, 0);
    api.countRows.mockImplementation(async () => n);
    const ref = createRef<GridHandle>();
    const draw = (reload: number) =>
      act(() => root.render(<Grid ref={ref} table={table(n)} api={api as never} toast={() => {}} reload={reload} />));
    draw(0);
    await flush();
    act(() => ref.current!.gotoRow(990_000));
    await flush();
    // Then a scroll of its own, so the view no longer rests on the jump.
    const el = host.querySelector<HTMLElement>(".grid-view")!;
    el.scrollTop += 300;
    act(() => void el.dispatchEvent(new Event("scroll")));
    await flush();
    const firstDrawn = () => Number(host.querySelector(".g-row[data-pos]")!.getAttribute("data-pos"));
    const before = firstDrawn();
    expect(Math.abs(before - (990_000 + 10 - 20))).toBeLessThanOrEqual(1);
    // A paste added 15,000 rows at the end: the view stays where it was.
    n = 1_015_000;
    draw(1);
    await flush();
    expect(Math.abs(api.queryPage.mock.calls.at(-1)![0].offset - (before + 20 - 120))).toBeLessThanOrEqual(1);
    expect(Math.abs(firstDrawn() - before)).toBeLessThanOrEqual(1);
  });
});

describe("what the grid tells other screens", () => {
  it("going to a cell of a ten-million-row table shows that row with the cursor on the cell", async () => {
    const n = 10_000_000;
    const api = fakeApi((offset, limit) => {
      const pos = Array.from({ length: Math.max(0, Math.min(limit, n - offset)) }, (_, i) => offset + i);
      return {
        rids: pos.map((p) => p + 1),
        rows: pos.map((p) => [`r${p}`, `e${p}`, ""]),
        segs: pos.map(() => null),
        status: [],
        tints: [],
        nums: [],
      };
    }, n);
    const ref = createRef<GridHandle>();
    // Underlying column 0 is shown second.
    act(() => root.render(<Grid ref={ref} table={table(n)} api={api as never} toast={() => {}} colMap={[1, 0]} />));
    await flush();
    act(() => ref.current!.gotoCell(7_654_321, 0));
    await flush();
    await flush();
    const cursor = host.querySelector(".g-cell.cursor")!;
    expect(cursor.closest("[data-pos]")!.getAttribute("data-pos")).toBe("7654321");
    expect(cursor.textContent).toBe("r7654321");
    // The row is inside the 600 px the viewport shows, not scaled out of it.
    const drawn = [...host.querySelectorAll(".g-row[data-pos]")].map((e) => Number(e.getAttribute("data-pos")));
    expect(Math.min(...drawn) + 20).toBeLessThanOrEqual(7_654_321);
    expect(Math.max(...drawn) - 20).toBeGreaterThanOrEqual(7_654_321);
    expect(ref.current!.cursorRid()).toBe(7_654_322);
    expect(ref.current!.rowPlace(7_654_322)).toEqual({ index: 7_654_321, total: n });
    expect(ref.current!.neighbour(7_654_322, "before")).toEqual({ rid: 7_654_321, index: 7_654_320 });
    expect(await ref.current!.selectedByColumn()).toEqual([{ col: 0, rids: [7_654_322] }]);
  });
});

describe("dragging row numbers and headers", () => {
  // Row n has id n; the header is 34 px high and rows 30 px, the grid at the window's top-left.
  const rowY = (pos: number) => 34 + pos * 30 + 15;
  const mouse = (el: EventTarget, type: string, button: number, x: number, y: number) =>
    act(
      () =>
        void el.dispatchEvent(
          new MouseEvent(type, { bubbles: true, cancelable: true, button, clientX: x, clientY: y }),
        ),
    );
  const frame = () => act(async () => void (await new Promise((r) => setTimeout(r, 40))));
  const tenRows = (offset: number, limit: number): Page => {
    const n = Math.max(0, Math.min(limit, 10 - offset));
    const ids = Array.from({ length: n }, (_, i) => offset + i + 1);
    return {
      rids: ids,
      rows: ids.map((id) => [`r${id}`, "", ""]),
      segs: ids.map(() => null),
      status: [],
      tints: [],
      nums: ids,
    };
  };

  // jsdom lays nothing out: give the grid a 800 × 600 box so the edge zones are where a screen has them.
  const sized = () => {
    const el = host.querySelector<HTMLElement>(".grid-view")!;
    el.getBoundingClientRect = () => ({
      top: 0,
      left: 0,
      bottom: 600,
      right: 800,
      width: 800,
      height: 600,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
  };

  function dragApi() {
    const api = fakeApi(tenRows, 10);
    return {
      ...api,
      moveRows: vi.fn(async () => table(10)),
      deleteImpact: vi.fn(async (): Promise<unknown> => []),
      deleteRows: vi.fn(async () => table(7)),
      deleteColumn: vi.fn(async () => table(10)),
    };
  }

  it("a right-drag over row numbers stages them, swallows its menu and Delete removes them", async () => {
    const api = dragApi();
    const onRowMenu = vi.fn();
    const confirm = vi.fn(async () => true);
    const ref = createRef<GridHandle>();
    act(() =>
      root.render(
        <Grid
          ref={ref}
          table={table(10)}
          api={api as never}
          toast={() => {}}
          onRowMenu={onRowMenu}
          confirm={confirm}
          confirmDelete={false}
        />,
      ),
    );
    await flush();
    sized();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[1]!, "mousedown", 2, 20, rowY(1));
    mouse(document, "mousemove", 2, 20, rowY(3));
    await frame();
    mouse(document, "mouseup", 2, 20, rowY(3));
    mouse(nums[3]!, "contextmenu", 2, 20, rowY(3));
    expect(onRowMenu).not.toHaveBeenCalled();
    expect([...host.querySelectorAll(".g-row.staged")].map((r) => r.getAttribute("data-pos"))).toEqual(["1", "2", "3"]);
    expect(ref.current!.stagedKind()).toBe("rows");

    // A right-click without a drag opens the menu, also where the menu comes with the press.
    mouse(nums[5]!, "mousedown", 2, 20, rowY(5));
    mouse(nums[5]!, "contextmenu", 2, 20, rowY(5));
    expect(onRowMenu).not.toHaveBeenCalled();
    mouse(document, "mouseup", 2, 20, rowY(5));
    expect(onRowMenu).toHaveBeenCalledWith(6, 20, rowY(5));

    await act(async () => void ref.current!.run("deleteContents"));
    await flush();
    expect(api.deleteImpact).toHaveBeenCalledWith("ds1", [2, 3, 4]);
    expect(confirm).not.toHaveBeenCalled();
    expect(api.deleteRows).toHaveBeenCalledWith("ds1", [2, 3, 4]);
    expect(host.querySelectorAll(".g-row.staged")).toHaveLength(0);
  });

  it("a staging drag released before a frame ran stages up to where it was released", async () => {
    // A busy machine can deliver the last moves and the release between two frames.
    const api = dragApi();
    const ref = createRef<GridHandle>();
    act(() => root.render(<Grid ref={ref} table={table(10)} api={api as never} toast={() => {}} />));
    await flush();
    sized();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[1]!, "mousedown", 2, 20, rowY(1));
    mouse(document, "mousemove", 2, 20, rowY(2));
    mouse(document, "mousemove", 2, 20, rowY(4));
    mouse(document, "mouseup", 2, 20, rowY(4));
    expect([...host.querySelectorAll(".g-row.staged")].map((r) => r.getAttribute("data-pos"))).toEqual([
      "1",
      "2",
      "3",
      "4",
    ]);
  });

  it("a left press on a cell clears the staging", async () => {
    const api = dragApi();
    const ref = createRef<GridHandle>();
    act(() => root.render(<Grid ref={ref} table={table(10)} api={api as never} toast={() => {}} />));
    await flush();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[0]!, "mousedown", 2, 20, rowY(0));
    mouse(document, "mousemove", 2, 20, rowY(0) + 6);
    mouse(document, "mouseup", 2, 20, rowY(0) + 6);
    expect(ref.current!.stagedKind()).toBe("rows");
    mouse(host.querySelector(".g-row[data-pos] .g-cell")!, "mousedown", 0, 200, rowY(0));
    mouse(document, "mouseup", 0, 200, rowY(0));
    expect(ref.current!.stagedKind()).toBeNull();
  });

  it("left-dragging selected rows below row 8 moves them before row 9, and the ending click selects nothing", async () => {
    const api = dragApi();
    const onSelectedRows = vi.fn();
    act(() =>
      root.render(
        <Grid
          table={table(10)}
          api={api as never}
          toast={() => {}}
          selectedRids={[2, 3, 4]}
          onSelectedRows={onSelectedRows}
        />,
      ),
    );
    await flush();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[2]!, "mousedown", 0, 20, rowY(2));
    mouse(document, "mousemove", 0, 20, rowY(7));
    expect(host.querySelector(".g-row.drophover")?.getAttribute("data-pos")).toBe("7");
    mouse(document, "mouseup", 0, 20, rowY(7));
    mouse(nums[2]!, "click", 0, 20, rowY(7));
    await flush();
    expect(api.moveRows).toHaveBeenCalledWith({ id: "ds1", rids: [2, 3, 4], before: 9 });
    expect(onSelectedRows).not.toHaveBeenCalled();
    expect(host.querySelector(".g-row.drophover")).toBeNull();
    // A small wobble is a click, not a drag.
    mouse(nums[4]!, "mousedown", 0, 20, rowY(4));
    mouse(document, "mousemove", 0, 20, rowY(4) + 3);
    mouse(document, "mouseup", 0, 20, rowY(4) + 3);
    mouse(nums[4]!, "click", 0, 20, rowY(4) + 3);
    expect(api.moveRows).toHaveBeenCalledTimes(1);
    expect(onSelectedRows).toHaveBeenCalledWith([]);
  });

  it("dragging a header onto another reports the shown positions and does not sort", async () => {
    const api = dragApi();
    const onColumnMove = vi.fn();
    const onSort = vi.fn();
    act(() =>
      root.render(
        <Grid
          table={table(10)}
          api={api as never}
          toast={() => {}}
          onColumnMove={onColumnMove}
          onSort={onSort}
          colMap={[2, 0, 1]}
        />,
      ),
    );
    await flush();
    sized();
    // 800 px wide: three columns share the spare room, 220 px each after the 96 px row numbers.
    const heads = host.querySelectorAll(".g-colhead");
    mouse(heads[0]!, "mousedown", 0, 150, 17);
    mouse(document, "mousemove", 0, 155, 17);
    expect(host.querySelector(".drop-after, .drop-before")).toBeNull();
    mouse(document, "mousemove", 0, 600, 17);
    expect(heads[2]!.classList.contains("drop-after")).toBe(true);
    mouse(document, "mouseup", 0, 600, 17);
    mouse(heads[0]!, "click", 0, 600, 17);
    expect(onColumnMove).toHaveBeenCalledWith(0, 2);
    expect(onSort).not.toHaveBeenCalled();
    await flush();
    mouse(heads[1]!, "click", 0, 400, 17);
    expect(onSort).toHaveBeenCalledWith(0);
  });

  it("right-dragged headers stage columns; deleting asks with the setting on and goes highest first", async () => {
    const api = dragApi();
    const confirm = vi.fn(async () => true);
    const toast = vi.fn();
    const ref = createRef<GridHandle>();
    act(() =>
      root.render(
        <Grid ref={ref} table={table(10)} api={api as never} toast={toast} confirm={confirm} colMap={[2, 0, 1]} />,
      ),
    );
    await flush();
    sized();
    const heads = host.querySelectorAll(".g-colhead");
    mouse(heads[0]!, "mousedown", 2, 150, 17);
    mouse(document, "mousemove", 2, 400, 17);
    await frame();
    mouse(document, "mouseup", 2, 400, 17);
    expect(ref.current!.stagedCols()).toEqual([2, 0]);
    expect(host.querySelectorAll(".g-row[data-pos='0'] .g-cell.stagedcol")).toHaveLength(2);
    await act(async () => void ref.current!.run("deleteContents"));
    await flush();
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Delete 2 columns?", ok: "Delete columns" }));
    expect(api.deleteColumn.mock.calls).toEqual([
      ["ds1", 2],
      ["ds1", 0],
    ]);
    expect(toast).toHaveBeenCalledWith("Deleted 2 columns");
  });

  describe("selecting by drag", () => {
    const rowsOf =
      (total: number) =>
      (offset: number, limit: number): Page => {
        const n = Math.max(0, Math.min(limit, total - offset));
        const ids = Array.from({ length: n }, (_, i) => offset + i + 1);
        return {
          rids: ids,
          rows: ids.map((id) => [`r${id}`, "", ""]),
          segs: ids.map(() => null),
          status: [],
          tints: [],
          nums: ids,
        };
      };
    const scrollOf = () => {
      const el = host.querySelector<HTMLElement>(".grid-view")!;
      return { top: el.scrollTop, left: el.scrollLeft };
    };

    // The grid is 800 × 600 at the top-left: the zones are 48 px inside the bottom, below the 34 px
    // header, inside the right edge and right of the 96 px row numbers; a frame scrolls min(28, depth ÷ 2 + 4).
    it.each<[string, [number, number], [number, number], "top" | "left" | null, number]>([
      ["near the bottom scrolls down", [300, 300], [300, 590], "top", 23],
      ["just below the header scrolls up", [300, 300], [300, 44], "top", -23],
      ["past the bottom scrolls at most 28 px", [300, 300], [300, 700], "top", 28],
      ["near the right edge scrolls right", [300, 300], [790, 300], "left", 23],
      ["beside the row numbers scrolls left", [300, 300], [100, 300], "left", -26],
      ["in the middle scrolls nothing", [300, 300], [400, 250], null, 0],
      ["a press that moved 4 px or less scrolls nothing", [300, 588], [300, 592], null, 0],
    ])("%s", async (_, [x0, y0], [x, y], axis, step) => {
      const api = fakeApi(rowsOf(200), 200);
      act(() => root.render(<Grid table={table(200)} api={api as never} toast={() => {}} />));
      await flush();
      sized();
      const el = host.querySelector<HTMLElement>(".grid-view")!;
      el.scrollTop = 1500;
      el.scrollLeft = 500;
      const cell = host.querySelector(".g-row[data-pos] .g-cell")!;
      mouse(cell, "mousedown", 0, x0, y0);
      mouse(document, "mousemove", 0, x, y);
      await frame();
      await frame();
      mouse(document, "mouseup", 0, x, y);
      const moved = { top: scrollOf().top - 1500, left: scrollOf().left - 500 };
      for (const a of ["top", "left"] as const) {
        if (a !== axis) expect(moved[a]).toBe(0);
        else {
          expect(Math.sign(moved[a])).toBe(Math.sign(step));
          expect(Math.abs(moved[a] % step)).toBe(0);
        }
      }
      // The frames stop with the button.
      const after = scrollOf();
      await frame();
      expect(scrollOf()).toEqual(after);
    });

    it("after a vertical scroll the cursor extends to the row under the pointer", async () => {
      const api = fakeApi(rowsOf(200), 200);
      const onRowsSelected = vi.fn();
      act(() =>
        root.render(<Grid table={table(200)} api={api as never} toast={() => {}} onRowsSelected={onRowsSelected} />),
      );
      await flush();
      sized();
      mouse(host.querySelector('.g-row[data-pos="2"] .g-cell')!, "mousedown", 0, 150, rowY(2));
      mouse(document, "mousemove", 0, 150, 590);
      await frame();
      mouse(document, "mouseup", 0, 150, 590);
      await flush();
      const top = scrollOf().top;
      expect(top).toBeGreaterThan(0);
      // Rows 2 to the row 590 px down (556 px below the header, `top` px scrolled), once each.
      expect(onRowsSelected).toHaveBeenLastCalledWith(Math.floor((top + 556) / 30) - 2 + 1);
    });

    it.each<[string, number, boolean]>([
      ["held still, a press opens the peek card at the pointer and ends the drag", 3, true],
      ["a press that moved more than 4 px keeps selecting and peeks at nothing", 6, false],
    ])("%s", async (_, dx, peeks) => {
      const api = fakeApi(tenRows, 10);
      const onRowsSelected = vi.fn();
      act(() =>
        root.render(<Grid table={table(10)} api={api as never} toast={() => {}} onRowsSelected={onRowsSelected} />),
      );
      await flush();
      sized();
      const cellAt = (pos: number) => host.querySelector(`.g-row[data-pos="${pos}"] .g-cell`)!;
      mouse(cellAt(1), "mousedown", 0, 150, rowY(1));
      mouse(document, "mousemove", 0, 150 + dx, rowY(1));
      await act(async () => void (await new Promise((r) => setTimeout(r, 1_600))));
      const peek = host.querySelector<HTMLElement>(".g-peek");
      if (peeks) {
        expect(peek?.querySelector(".head b")?.textContent).toBe("Name");
        expect(peek?.querySelector(".body")?.textContent).toBe("r2");
        expect([peek!.style.left, peek!.style.top]).toEqual([`${150 + dx}px`, `${rowY(1)}px`]);
      } else expect(peek).toBeNull();
      // Entering another cell extends only while the drag goes on.
      act(() => void cellAt(1).dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: cellAt(3) })));
      mouse(document, "mouseup", 0, 150 + dx, rowY(3));
      await flush();
      expect(onRowsSelected).toHaveBeenLastCalledWith(peeks ? 1 : 3);
    });
  });

  it("a comparison's rows don't move, but right-dragging their numbers stages them", async () => {
    const api = dragApi();
    const ref = createRef<GridHandle>();
    act(() =>
      root.render(<Grid ref={ref} table={{ ...table(10), kind: "comparison" }} api={api as never} toast={() => {}} />),
    );
    await flush();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[0]!, "mousedown", 0, 20, rowY(0));
    mouse(document, "mousemove", 0, 20, rowY(3));
    mouse(document, "mouseup", 0, 20, rowY(3));
    await flush();
    expect(api.moveRows).not.toHaveBeenCalled();
    expect(ref.current!.stagedKind()).toBeNull();
    // "Accept rows" takes the staged rows of a comparison.
    mouse(nums[0]!, "mousedown", 2, 20, rowY(0));
    mouse(document, "mousemove", 2, 20, rowY(3));
    mouse(document, "mouseup", 2, 20, rowY(3));
    await flush();
    expect(ref.current!.stagedKind()).toBe("rows");
  });
});
