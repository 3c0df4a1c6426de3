import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
  shellCall: vi.fn(async () => null),
}));

import * as bridge from "../../src/api/bridge";
import { Grid, type GridHandle, howMany } from "../../src/grid/Grid";
import type { Page } from "../../src/grid/page";
import type { DatasetInfo } from "../../src/grid/table";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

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
    columnStats: vi.fn(async (req: { cols: number[] }) => req.cols.map((col) => ({ col, sum: 1234.505, avg: 3.25, min: 1, max: 5, numbers: 2, filled: 2 }))),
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
    const api = fakeApi(() => onePage([["<b>bold</b>", "a?cc=x@example.com", "x"], ["<img src=x onerror=alert(1)>", "nope", "y"]], ["#ff0000", "red;x:url(y)"]), 2);
    act(() => root.render(<Grid table={table(2)} api={api as never} toast={() => {}} fields={{ Email: { table: "People", column: "Email", kind: "email" } }} />));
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
    expect(rows[1]!.style.background).toBe("");
    // Only the address that fits gets a link button; the other is marked.
    const go = host.querySelectorAll("button.go");
    expect(go).toHaveLength(1);
    expect(host.querySelector(".misfit")?.getAttribute("title")).toBe("Doesn't read as a email — kept exactly as typed.");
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
    // With a filter the bands are not shown and not counted.
    act(() => root.render(<Grid table={table(3, segs)} api={api as never} toast={() => {}} view={{ sort: null, filter: "x", conds: [], group: null, diffsOnly: false }} />));
    await flush();
    expect(api.queryPage.mock.calls.at(-1)![0]).toMatchObject({ offset: 0, limit: 3, filter: "x" });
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

  it("totals a money column to the cent and a rating as an average, after a pause", async () => {
    const api = fakeApi(() => onePage([["a", "1", "2"]]), 1);
    const kinds = { Email: "money", Colour: "rating" } as const;
    act(() => root.render(<Grid table={table(1)} api={api as never} toast={() => {}} kinds={kinds} totalChoices={{ Name: "none" }} />));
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
        { id: "g", ord: 0, label: "", color: "", group: { key: "", count: 1, folded: true, sums: [{ column: "Email", op: "sum", value: 12.5 }] } },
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
    const band = host.querySelector<HTMLElement>(".g-band")!;
    expect(band.textContent).toBe("▸ Section");
    expect(band.style.background).toBe("");
    const head = host.querySelector<HTMLElement>(".g-head")!;
    expect(head.textContent).toBe("▸(blank) 1 row, folded12.5");
    act(() => head.click());
    expect(onGroupClick).toHaveBeenCalledWith("");
  });

  it("re-rendering with equal props reads nothing again; a reload reads again and keeps the cursor", async () => {
    const api = fakeApi(() => onePage([["a", "b", "c"], ["d", "e", "f"]]), 2);
    const ref = createRef<GridHandle>();
    const draw = (reload: number) =>
      act(() => root.render(<Grid ref={ref} table={table(2)} api={api as never} toast={() => {}} colMap={[2, 0]} links={[]} reload={reload} />));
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
      return { rids: pos.map((p) => p + 1), rows: pos.map((p) => [`r${p}`, "", ""]), segs: pos.map(() => null), status: pos.map(() => null), tints: [], nums: pos.map((p) => p + 1) };
    }, 0);
    api.countRows.mockImplementation(async () => n);
    const ref = createRef<GridHandle>();
    const draw = (reload: number) => act(() => root.render(<Grid ref={ref} table={table(n)} api={api as never} toast={() => {}} reload={reload} />));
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
