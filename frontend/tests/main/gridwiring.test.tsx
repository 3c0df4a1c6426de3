// What the main screen hands the grid: layout, the staging menu, sort, search, totals, status and locks.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, keysQuestionAnswered, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import { MainScreen } from "../../src/main/MainScreen";

const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => {
    localStorage.clear();
    keysQuestionAnswered();
    resetWrapperForTests();
  },
);
const mouse = (el: EventTarget, type: string, button: number, x: number, y: number) =>
  act(
    () =>
      void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button, clientX: x, clientY: y })),
  );

const sales = {
  id: "t1",
  name: "Sales",
  columns: ["A", "B", "C", "D"].map((name) => ({ name, type: "text", tag: "" })),
  rows: 3,
  segments: [],
  kind: "data",
};

type Handler = (args: Record<string, unknown>) => unknown;

function native(
  prefs: string | null,
  more: Record<string, Handler> = {},
  cells: (i: number) => string[] = (i) => ["a", "b", "c", "d"].map((x) => `${x}${i}`),
) {
  invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
    const req = (args?.req ?? {}) as { offset?: number; limit?: number };
    if (more[name]) return more[name]!(args ?? {});
    switch (name) {
      case "list_datasets":
        return [costs, sales];
      case "grid_prefs_get":
        return prefs;
      case "grid_prefs_set":
      case "can_undo":
        return null;
      case "count_rows":
        return 3;
      case "query_page": {
        const ids = [1, 2, 3].slice(req.offset ?? 0, (req.offset ?? 0) + (req.limit ?? 3));
        return { rids: ids, rows: ids.map(cells), segs: ids.map(() => null), status: [], tints: [], nums: ids };
      }
      case "delete_rows":
        return { ...sales, rows: 1 };
      default:
        throw new Error(`Unknown command: ${name}`);
    }
  });
}

const costs = { ...sales, id: "t2", name: "Costs" };

const heads = () => [...host.querySelectorAll(".g-colhead .name")].map((e) => e.textContent);
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);

describe("the main screen's grid", () => {
  it("shows the stored column order and stores a dragged header's new place", async () => {
    native('{"Sales":{"layout":{"order":["C","A"],"hidden":["B"]},"totals":{"A":"sum"}}}');
    act(() => root.render(<MainScreen />));
    await flush();
    await flush();
    // B is hidden; D follows C, its nearest earlier listed column.
    expect(heads()).toEqual(["C", "D", "A"]);
    const el = host.querySelectorAll(".g-colhead");
    mouse(el[0]!, "mousedown", 0, 150, 17);
    mouse(document, "mousemove", 0, 700, 17);
    mouse(document, "mouseup", 0, 700, 17);
    await flush();
    expect(heads()).toEqual(["D", "A", "C"]);
    const saved = JSON.parse(calls("grid_prefs_set").at(-1)![1]!.json as string);
    expect(saved).toEqual({ Sales: { layout: { order: ["D", "A", "C", "B"], hidden: ["B"] }, totals: { A: "sum" } } });
  });

  it("while rows are staged the row menu offers only deleting or clearing them, and deleting asks by default", async () => {
    native(null);
    act(() => root.render(<MainScreen />));
    await flush();
    await flush();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[0]!, "mousedown", 2, 20, 49);
    mouse(document, "mousemove", 2, 20, 55);
    mouse(document, "mouseup", 2, 20, 55);
    // The menu that follows the staging drag is swallowed; the next right-click opens it.
    mouse(nums[1]!, "contextmenu", 2, 20, 79);
    await flush();
    expect(host.querySelector(".menu")).toBeNull();
    mouse(nums[1]!, "contextmenu", 2, 20, 79);
    await flush();
    const items = [...host.querySelectorAll(".menu .item")].map((b) => b.textContent?.trim());
    expect(items).toEqual(["Delete staged rows", "Clear staging"]);
    await act(async () => (host.querySelector(".menu .item.danger") as HTMLButtonElement).click());
    await flush();
    expect(host.querySelector(".dialog h3")?.textContent).toBe("Delete 1 row?");
    const ok = [...host.querySelectorAll(".dialog button")].find(
      (b) => b.textContent === "Delete row",
    ) as HTMLButtonElement;
    await act(async () => ok.click());
    await flush();
    expect(calls("delete_rows")).toEqual([["delete_rows", { id: "t1", rids: [1] }]]);
  });
});

describe("what the main screen hands the grid", () => {
  const wait = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));
  const start = async () => {
    act(() => root.render(<MainScreen />));
    await flush();
    await flush();
  };
  const press = (el: Element, shiftKey = false) => {
    act(
      () =>
        void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, shiftKey })),
    );
    act(() => void document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, cancelable: true, button: 0 })));
  };
  const click = (el: Element) =>
    act(() => void el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 })));
  const cell = (pos: number, col: number) => host.querySelectorAll(`.g-row[data-pos="${pos}"] .g-cell`)[col]!;
  const lastPage = (id: string) =>
    calls("query_page")
      .filter((c) => (c[1]!.req as { id: string }).id === id)
      .at(-1)![1]!.req as Record<string, unknown>;
  const status = () => [...host.querySelectorAll(".statusbar span")].map((e) => e.textContent ?? "");
  const tab = (name: string) => [...host.querySelectorAll(".tab")].find((b) => b.textContent?.startsWith(name))!;

  it("the row and column actions of the key map: Shift+Enter adds a row, a bound key a column, Space opens the cursor row", async () => {
    // insertCol has no key by default: the user bound Ctrl+K to it.
    localStorage.setItem(
      "kelvra_keymap_v1",
      JSON.stringify({ insertCol: { buttons: [], ctrl: true, alt: false, shift: false, key: "k" } }),
    );
    native(null, {
      insert_row: () => ({ ...sales, rows: 4 }),
      // One call widens the table: one undo step however many columns are added.
      ensure_columns: (a) => ({
        ...sales,
        columns: [
          ...sales.columns,
          ...Array.from({ length: (a.n as number) - sales.columns.length }, (_, i) => ({
            name: `Column ${sales.columns.length + i + 1}`,
            type: "text",
            tag: "",
          })),
        ],
      }),
    });
    await start();
    const key = (k: string, mods: KeyboardEventInit = {}) =>
      act(
        () =>
          void document.body.dispatchEvent(
            new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...mods }),
          ),
      );
    const toast = () => host.querySelector(".toast")?.textContent;
    key("Enter", { shiftKey: true });
    await flush();
    expect(calls("insert_row")).toEqual([["insert_row", { id: "t1", afterRid: null }]]);
    expect(toast()).toBe("Row added");
    key("k", { ctrlKey: true });
    await flush();
    await flush();
    expect(calls("ensure_columns")).toEqual([["ensure_columns", { id: "t1", n: 5 }]]);
    expect(calls("add_column")).toEqual([]);
    expect(toast()).toBe("Column added");
    expect(heads()).toContain("Column 5");
    press(cell(1, 0));
    key(" ");
    await flush();
    expect(host.querySelector('[aria-label="Row as a form"]')).not.toBeNull();
    expect(calls("copy_rows")).toHaveLength(1);
    // The form knows the row's place and steps to the next row, putting the grid's cursor there.
    expect(host.querySelector(".form-place")?.textContent).toBe("2 of 3");
    const next = host.querySelector<HTMLButtonElement>('[aria-label="Next row"]')!;
    await act(async () => next.click());
    await flush();
    expect(host.querySelector(".form-place")?.textContent).toBe("3 of 3");
    expect(calls("copy_rows").at(-1)![1]).toEqual({ id: "t1", rids: [3] });
    expect(host.querySelector<HTMLButtonElement>('[aria-label="Next row"]')!.disabled).toBe(true);
    expect(cell(2, 0).className).toContain("cursor");
  }, 30_000);

  it("one press of / opens the last Workbench tool and puts the focus in the command box above its tools", async () => {
    native(null);
    await start();
    // No box floats over the screen while the Workbench is closed.
    expect(host.querySelector(".command-box")).toBeNull();
    press(cell(0, 0));
    const slash = () =>
      act(
        () =>
          void document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "/", bubbles: true, cancelable: true })),
      );
    slash();
    await flush();
    const input = host.querySelector(".workbench .wb-main > .command-box input");
    expect(input).not.toBeNull();
    expect(document.activeElement).toBe(input);
    // The box comes before the tool's title and body.
    expect(host.querySelector(".wb-main")!.firstElementChild!.className).toBe("command-box");
    // Back in the grid with the Workbench still open, "/" moves the focus into the same box.
    act(() => (input as HTMLInputElement).blur());
    press(cell(1, 0));
    expect(document.activeElement).not.toBe(input);
    slash();
    await flush();
    expect(document.activeElement).toBe(input);
  });

  it("“open {table}” in the box switches tabs on its own", async () => {
    native(null);
    await start();
    press(cell(0, 0));
    act(
      () =>
        void document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "/", bubbles: true, cancelable: true })),
    );
    await flush();
    const input = host.querySelector<HTMLInputElement>(".command-box input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "open costs");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.querySelector(".suggestion.on .title")?.textContent).toBe("Open Costs");
    act(
      () => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })),
    );
    await flush();
    expect(tab("Costs").className).toContain("active");
  });

  it("a header click cycles the sort ascending, descending, none; another column starts ascending; each table keeps its own", async () => {
    native(null);
    await start();
    const head = (i: number) => host.querySelectorAll(".g-colhead")[i]!;
    const sortOf = (id: string) => [lastPage(id).sort_col, lastPage(id).sort_dir];
    const steps: [number, unknown[], string][] = [
      [0, [0, "asc"], "A ▲"],
      [0, [0, "desc"], "A ▼"],
      [0, [null, null], "A"],
      [0, [0, "asc"], "A ▲"],
      [2, [2, "asc"], "C ▲"],
    ];
    for (const [col, want, label] of steps) {
      click(head(col));
      await flush();
      expect(sortOf("t1")).toEqual(want);
      expect(head(col).textContent).toContain(label);
    }
    act(() => void (tab("Costs") as HTMLButtonElement).click());
    await flush();
    expect(sortOf("t2")).toEqual([null, null]);
    act(() => void (tab("Sales") as HTMLButtonElement).click());
    await flush();
    expect(sortOf("t1")).toEqual([2, "asc"]);
  });

  it("Ctrl+F focuses the search field; its text, once settled, filters the active table", async () => {
    native(null, { search_other_workspaces: () => [] });
    await start();
    const box = host.querySelector<HTMLInputElement>(".search-box")!;
    act(
      () =>
        void document.body.dispatchEvent(
          new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }),
        ),
    );
    expect(document.activeElement).toBe(box);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(box, "b2");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // Not at once: the text settles first. Then it reaches the page reads, however long a busy machine takes.
    expect(lastPage("t1").filter).toBeNull();
    for (let i = 0; i < 100 && lastPage("t1").filter !== "b2"; i++) await wait(50);
    expect(lastPage("t1").filter).toBe("b2");
    const counted = calls("count_rows").map((c) => (c[1]!.req as { id: string; filter: string | null }).filter);
    expect(counted).toContain("b2");
  });

  it("totals follow the stored choices; the totals menu changes one and writes the whole settings back, saying why a write failed", async () => {
    let failWrite = false;
    const statsFor = (a: Record<string, unknown>) =>
      (a.req as { cols: number[] }).cols.map((col) => ({ col, sum: 6, avg: 2, min: 1, max: 3, numbers: 3, filled: 3 }));
    native('{"Sales":{"totals":{"A":"sum"},"layout":{"order":["A","B","C","D"]}},"Costs":{"examples":3}}', {
      column_stats: statsFor,
      grid_prefs_set: () => {
        if (failWrite) throw new Error("The settings couldn't be written.");
        return null;
      },
    });
    await start();
    await wait(300);
    expect((calls("column_stats").at(-1)![1]!.req as { cols: number[] }).cols).toEqual([0]);
    const totals = () => host.querySelectorAll(".g-totals .g-cell.total");
    expect(totals()[0]!.textContent).toBe("Total 6");

    click(totals()[0]!);
    expect(host.querySelector(".g-menu .head")?.textContent).toBe("Under “A”");
    const choices = () => [...host.querySelectorAll<HTMLButtonElement>(".g-menu button")];
    expect(choices().map((b) => b.textContent)).toEqual([
      "✓ Total",
      "Average",
      "Smallest",
      "Largest",
      "How many are filled in",
      "Nothing",
    ]);
    await act(async () => choices()[1]!.click());
    await wait(300);
    expect(JSON.parse(calls("grid_prefs_set").at(-1)![1]!.json as string)).toEqual({
      Sales: { totals: { A: "avg" }, layout: { order: ["A", "B", "C", "D"] } },
      Costs: { examples: 3 },
    });
    expect(totals()[0]!.textContent).toBe("Average 2");

    // A failed write says so; the choice holds until the window closes.
    failWrite = true;
    click(totals()[1]!);
    expect(host.querySelector(".g-menu .head")?.textContent).toBe("Under “B”");
    await act(async () => choices()[3]!.click());
    await wait(300);
    expect(host.querySelector(".toast")?.textContent).toBe("The settings couldn't be written.");
    expect((calls("column_stats").at(-1)![1]!.req as { cols: number[] }).cols).toEqual([0, 1]);
    expect(totals()[1]!.textContent).toBe("Largest 3");

    // The column menu opens the same choices, its hint naming the column's total.
    mouse(host.querySelectorAll(".g-colhead")[2]!, "contextmenu", 2, 300, 17);
    await flush();
    const entry = [...host.querySelectorAll<HTMLButtonElement>(".menu .item")].find((b) =>
      b.textContent?.trim().startsWith("Total under this column…"),
    )!;
    expect(entry.querySelector(".hint")?.textContent).toBe("nothing");
    await act(async () => entry.click());
    expect(host.querySelector(".g-menu .head")?.textContent).toBe("Under “C”");
  });

  // A holds 1,000 / $2 / x and B b1 / b2 / 3.456 in rows 1 to 3.
  const figures = (i: number) => [["1,000", "$2", "x"][i - 1]!, ["b1", "b2", "3.456"][i - 1]!, "", ""];
  it.each<[string, string | null, [number, number, "click" | "shift" | "drag"], string, string | undefined]>([
    ["a plain click starts over", null, [2, 1, "click"], "· 1 row selected", undefined],
    [
      "with sticky on a plain click keeps the cell before",
      "1",
      [2, 1, "click"],
      "· 2 rows selected",
      "· Total 1,003.46 · Average 501.73 · Smallest 3.46 · Largest 1,000",
    ],
    ['sticky "0" is off', "0", [2, 1, "click"], "· 1 row selected", undefined],
    [
      "a Shift-click adds the first cell once",
      null,
      [2, 0, "shift"],
      "· 3 rows selected",
      "· Total 1,002 · Average 501 · Smallest 2 · Largest 1,000 · 2 of 3 cells are numbers",
    ],
    [
      "a drag down a column covers the rows between",
      null,
      [2, 0, "drag"],
      "· 3 rows selected",
      "· Total 1,002 · Average 501 · Smallest 2 · Largest 1,000 · 2 of 3 cells are numbers",
    ],
  ])("status line: %s", async (_, sticky, [pos, col, how], rows, sums) => {
    if (sticky !== null) localStorage.setItem("kelvra_sticky", sticky);
    native(null, {}, figures);
    await start();
    if (how !== "drag") {
      press(cell(0, 0));
      press(cell(pos, col), how === "shift");
    } else {
      act(() => void cell(0, 0).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })));
      act(
        () =>
          void cell(0, 0).dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: cell(pos, col) })),
      );
      act(() => void document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0 })));
    }
    await wait(250);
    await flush();
    const line = status();
    expect(line).toContain(rows);
    if (sums) expect(line).toContain(sums);
    else expect(line.some((t) => t.includes("Total") || t.includes("cells"))).toBe(false);
  });

  it("marks locked rows of each window and locked and guarded columns, read again at a reload; failed reads count as none", async () => {
    let locks: unknown = { tables: [], columns: { Sales: ["A"], Costs: ["B"] } };
    let rowsFail = false;
    let locksFail = false;
    native(null, {
      locks_get: () => {
        if (locksFail) throw new Error("no");
        return locks;
      },
      guarded_get: () => ({ columns: { Sales: ["B"] } }),
      locked_rows: (a) => {
        if (rowsFail) throw new Error("no");
        return (a.rids as number[]).filter((r) => r === 2);
      },
      insert_row: () => ({ ...sales, rows: 3 }),
    });
    await start();
    await flush();
    expect(calls("locked_rows").at(-1)![1]).toEqual({ id: "t1", rids: [1, 2, 3] });
    const lockedNums = () =>
      [...host.querySelectorAll("[data-row-num]")]
        .filter((n) => n.querySelector('[title^="This row is locked"] use[href="#qy-lock"]'))
        .map((n) => n.textContent?.trim());
    expect(lockedNums()).toEqual(["2"]);
    expect(
      [...host.querySelectorAll('.g-colhead [title$="locked — it can\'t be renamed or deleted"]')].map((e) =>
        e.getAttribute("title"),
      ),
    ).toEqual(["“A” is locked — it can't be renamed or deleted"]);
    expect(host.querySelector('.g-colhead [title^="Changes to"]')?.getAttribute("title")).toBe(
      "Changes to “B” wait for a teammate before they can merge",
    );

    // Locking the whole table shows on every column after the next reload.
    locks = { tables: ["Sales"], columns: { Costs: ["B"] } };
    rowsFail = true;
    await act(async () => (host.querySelector("[data-add-row]") as HTMLElement).click());
    await flush();
    await flush();
    expect(host.querySelectorAll('.g-colhead [title$="locked — it can\'t be renamed or deleted"]')).toHaveLength(4);
    expect(lockedNums()).toEqual([]);

    // Costs has B locked by the last read, but a failing read counts as no locks.
    locksFail = true;
    act(() => void (tab("Costs") as HTMLButtonElement).click());
    await flush();
    expect(host.querySelectorAll('.g-colhead [title$="locked — it can\'t be renamed or deleted"]')).toHaveLength(0);
  });
});
