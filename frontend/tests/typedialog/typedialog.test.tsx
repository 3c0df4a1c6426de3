// The column type and row key dialogs: guards, misfit warnings, choice lists, number formats and the numbering column's name.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import type { DatasetInfo } from "../../src/base/table";
import { TypeDialog } from "../../src/typedialog/TypeDialog";
import {
  addChoice,
  autoNumberExample,
  guardSentence,
  misfitSentence,
  rowKeyColumnName,
  rowKeyVerdict,
  valuesToPickUp,
} from "../../src/typedialog/typeDialog";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const table = (cols: string[]): DatasetInfo => ({
  id: "t1",
  name: "Sales",
  columns: cols.map((name) => ({ name, type: "text" })) as DatasetInfo["columns"],
  rows: 2,
  segments: [],
  kind: "data",
});

describe("what the dialogs decide", () => {
  it("guards columns an app or the plugins own, and tables an app owns", () => {
    const name = (id: string) => ({ crm: "Contacts & Sales" })[id] ?? id;
    const def = { table: "T", column: "c", kind: "money" };
    expect(guardSentence({ ...def, by: "crm" }, null, name)).toBe(
      "Set by Contacts & Sales · Money. Contacts & Sales's screens rely on this column, so it's changed from Contacts & Sales, if at all.",
    );
    expect(guardSentence({ ...def, core: "amount" }, null, name)).toBe(
      "A shared column the plugins rely on · Money. It can't be changed from here.",
    );
    expect(guardSentence(def, "crm", name)).toMatch(
      /^This table is Contacts & Sales's\. Only columns you added yourself/,
    );
    expect(guardSentence({ ...def, mine: true, by: "crm" }, "crm", name)).toBeNull();
    expect(guardSentence(def, null, name)).toBeNull();
  });

  it("counts misfits among filled cells, with “at least” when the sample was cut", () => {
    expect(misfitSentence("yesno", [], ["y", "", "n"], false)).toBe("2 of 2 filled cells aren't yes / no");
    expect(misfitSentence("yesno", [], ["yes", "n"], false)).toBe("1 of 2 filled cells isn't yes / no");
    const many = Array.from({ length: 5000 }, (_, i) => (i < 10 ? "lots" : String(i)));
    expect(misfitSentence("number", [], many, true)).toBe("at least 10 of 5000 filled cells aren't number");
    expect(misfitSentence("choice", ["Red"], ["Red", "Blue"], false)).toBe("1 of 2 filled cells isn't one choice");
    expect(misfitSentence("text", [], ["anything"], false)).toBeNull();
  });

  it("adds a choice once, without “;”, in the next palette colour", () => {
    let c = addChoice({ options: [], colors: {} }, " Red ");
    c = addChoice(c, "Red");
    c = addChoice(c, "a;b");
    expect(c).toEqual({ options: ["Red", "ab"], colors: { Red: "#3b6ef5", ab: "#10b981" } });
    expect(valuesToPickUp(["a; b", "b", "", "c"], ["c"], true)).toEqual(["a", "b"]);
    expect(
      valuesToPickUp(
        Array.from({ length: 100 }, (_, i) => `v${i}`),
        [],
        false,
      ),
    ).toHaveLength(40);
  });

  it("shows the number format's first three numbers", () => {
    expect(autoNumberExample("INV-", 4)).toMatch(/^Rows get INV-0001, INV-0002, INV-0003… /);
    expect(autoNumberExample("INV-", 0)).toMatch(/^Rows get INV-1, INV-2, INV-3… /);
  });

  it("names the numbering column around the table's own no and row no", () => {
    expect(rowKeyColumnName(["Name"])).toBe("No");
    expect(rowKeyColumnName(["NO", "Name"])).toBe("Row no");
    expect(rowKeyColumnName(["no", "Row No"])).toBe("Row number");
  });

  it("refuses a key column whose rows share values", () => {
    expect(rowKeyVerdict({ rows: 5, blank: 0, shared: 2, examples: ["A1", "B2"] })).toEqual({
      lines: [
        "2 rows share a value (“A1”, “B2”), so they would share files and notes.",
        "Pick a column where every row is different, or add a numbering column instead.",
      ],
      usable: false,
    });
    expect(rowKeyVerdict({ rows: 5, blank: 1, shared: 0, examples: [] }).lines[0]).toBe(
      "Every filled-in row is different. 1 row is blank and can't hold files until it has a value.",
    );
    expect(rowKeyVerdict({ rows: 5, blank: 0, shared: 0, examples: [] }).lines[0]).toMatch(
      /^Every one of the 5 rows is different\. ✓/,
    );
  });
});

describe("the column type dialog", () => {
  const open = (over: Partial<Parameters<typeof TypeDialog>[0]> = {}) => {
    const api = {
      queryPage: vi.fn(async () => ({
        rows: [
          ["1", "y"],
          ["2", "n"],
        ],
        segs: [null, null],
      })),
      fieldRetype: vi.fn(async () => null),
    };
    const said: string[] = [];
    const props = {
      api,
      table: table(["ID", "Paid"]),
      col: 1,
      def: undefined,
      linked: false,
      owner: null,
      appName: (a: string) => a,
      say: (t: string) => void said.push(t),
      close: vi.fn(),
      retypedDone: vi.fn(),
      ...over,
    };
    act(() => root.render(createElement(TypeDialog, props)));
    return { api, said, props };
  };
  const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.startsWith(label))!;

  it("warns about values that won't read as yes / no, then retypes", async () => {
    const { api, said, props } = open();
    await flush();
    expect(host.querySelector("h3")!.textContent).toBe("What does “Paid” hold?");
    expect((button("Use this type") as HTMLButtonElement).disabled).toBe(true); // nothing would change
    act(() => button("✓Yes / No").click());
    expect(host.textContent).toContain(
      "2 of 2 filled cells aren't yes / no. They're kept exactly as typed and marked in amber",
    );
    await act(async () => button("Use this type").click());
    expect(api.fieldRetype).toHaveBeenCalledWith(
      expect.objectContaining({ table: "Sales", column: "Paid", kind: "yesno", on_form: true }),
    );
    expect(said).toEqual(["“Paid” now holds yes / no"]);
    expect(props.retypedDone).toHaveBeenCalled();
    expect(props.close).toHaveBeenCalled();
  });

  it("shows only the guard and Close for a column an app set", async () => {
    open({ def: { table: "Sales", column: "Paid", kind: "money", by: "Accounting" } });
    await flush();
    expect(host.textContent).toContain("Set by Accounting · Money.");
    expect([...host.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Close"]);
  });

  it("keeps the dialog and says why when the retype fails", async () => {
    const { said, props } = open({
      api: {
        queryPage: vi.fn(async () => ({ rows: [] })),
        fieldRetype: vi.fn(async () => Promise.reject(new Error("“Paid” is locked."))),
      },
    });
    await flush();
    act(() => button("$Money").click());
    await act(async () => button("Use this type").click());
    expect(said).toEqual(["“Paid” is locked."]);
    expect(props.close).not.toHaveBeenCalled();
  });
});
