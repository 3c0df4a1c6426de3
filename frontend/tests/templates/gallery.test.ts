// The templates gallery: what a category and a search leave, a card's side, and building an entry from commands.
import { describe, expect, it } from "vitest";
import { vi } from "vitest";

vi.mock("../../src/api/bridge", () => ({
  invoke: vi.fn(),
  shellCall: vi.fn(),
  SHELL: {},
  errorText: (e: unknown) => (e instanceof Error ? e.message : String(e)),
}));

import type { DatasetInfo } from "../../src/base/table";
import { type BuildApi, buildEntry, freeNames } from "../../src/templates/buildStarter";
import { type Category, GALLERY } from "../../src/templates/galleryEntries";
import { countLine, filterEntries, sideOf } from "../../src/templates/galleryView";

const entry = (id: string) => GALLERY.find((e) => e.id === id)!;
const TODAY = "2026-03-10";

/** A workspace that answers the build's commands, keeps the names it holds and notes every call. */
function workspace(
  names: string[] = [],
  fails: Partial<Record<string, (args: Record<string, unknown>) => string | null>> = {},
) {
  const tables = [...names];
  const calls: string[] = [];
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  let n = 0;
  const answer = (cmd: string, args: Record<string, unknown>, text: string, result: () => unknown = () => null) => {
    calls.push(`${cmd} ${text}`);
    sent.push({ cmd, args });
    const why = fails[cmd]?.(args);
    if (why) return Promise.reject(new Error(why));
    return Promise.resolve(result());
  };
  const info = (name: string, columns: string[], rows: number): DatasetInfo => ({
    id: `ds${++n}`,
    name,
    columns: columns.map((c) => ({ name: c, type: "text", tag: "" })),
    rows,
    segments: [],
    kind: "data",
  });
  const api: BuildApi = {
    newTemplate: (kind) => answer("new_template", { kind }, kind, () => info(kind, ["Item"], 3)),
    createTable: (name, columns, rows) =>
      answer("create_table", { name, columns, rows }, name, () => {
        if (tables.includes(name)) throw new Error(`There's already a table called “${name}”.`);
        tables.push(name);
        return info(name, columns, rows?.length ?? 0);
      }),
    rowKeySet: (table, column) => answer("row_key_set", { table, column }, `${table}.${column}`),
    fieldSet: (def) => {
      const d = def as Record<string, unknown>;
      return answer("field_set", d, `${d.table}.${d.column} ${d.kind}`);
    },
    fieldForget: (table, column) => answer("field_forget", { table, column }, `${table}.${column}`),
    linkSet: (link) => {
      const l = link as Record<string, unknown>;
      return answer("link_set", l, `${l.from_table}.${l.from_column} → ${l.to_table}.${l.to_column}`);
    },
    viewSave: (view) => {
      const v = view as Record<string, unknown>;
      return answer("view_save", v, `${v.table} “${v.name}”`);
    },
  };
  const args = (cmd: string) => sent.filter((s) => s.cmd === cmd).map((s) => s.args);
  const forget = () => ((calls.length = 0), (sent.length = 0));
  return { api, calls, args, forget, tables };
}

describe("gallery filtering", () => {
  it("keeps the cards of the category whose text holds the trimmed search, in the gallery's order", () => {
    const cases: [Category | null, string, string[]][] = [
      [null, "", GALLERY.map((e) => e.id)],
      ["Money", "", ["invoice", "budget", "expense"]],
      ["People", "", ["timesheet", "hiring", "meetings"]],
      [null, "  CALENDAR ", ["content", "hiring", "events", "meetings"]],
      [null, "hiring", ["hiring"]],
      [null, "row cost", ["invoice"]],
      [null, "warranty", ["assets"]],
      [null, "owner", ["projects"]],
      ["Work", "people", ["projects"]],
      ["Money", "calendar", []],
    ];
    for (const [cat, search, want] of cases)
      expect(
        filterEntries(GALLERY, cat, search).map((e) => e.id),
        `${cat} ${search}`,
      ).toEqual(want);
  });

  it("counts what is left, names the category, and says when nothing matches", () => {
    expect(GALLERY.map((e) => e.name)).toEqual([
      "Invoice",
      "Budget",
      "Expense report",
      "Timesheet",
      "Inventory",
      "Project tracker",
      "Bug tracker",
      "Content calendar",
      "Applicant tracker",
      "Event planner",
      "Asset register",
      "Meeting notes",
    ]);
    expect(countLine(12, null, "")).toBe("12 templates");
    expect(countLine(1, "Work", "bug")).toBe("1 template in Work");
    expect(countLine(3, "Money", "")).toBe("3 templates in Money");
    expect(countLine(0, "Money", "  zebra ")).toBe("Nothing matches “zebra”.");
  });

  it("shows a starter's columns with their kinds and links, its views, and the links between its tables", () => {
    const side = sideOf(entry("projects"));
    expect(side.tables.map((t) => t.name)).toEqual(["People", "Projects", "Tasks"]);
    expect(side.tables[1]!.columns).toBe(
      "Project · Status (choice) · Starts (date) · Due (date) · Owner (→ People) · What it's for (long text)",
    );
    expect(side.tables[2]!.views).toBe("Still open, As a board");
    expect(side.links).toBe("Projects → People, Tasks → Projects, Tasks → People");
    expect(sideOf(entry("hiring")).tables[2]!.columns).toBe(
      "Applicant (→ Applicants) · When (date & time) · Who met them · Verdict (choice) · Notes (long text)",
    );
    const invoice = sideOf(entry("invoice"));
    expect(invoice.tables).toEqual([
      { name: "Invoice", columns: "Item · How many · Price each · Row cost (worked out)", views: "" },
    ]);
    expect(invoice.totals).toBe("Totals row: subtotal, tax, total");
  });
});

describe("free names", () => {
  it("adds the first free number, ignoring case and counting names given in the same build", () => {
    const cases: [string[], string[], string[]][] = [
      [["People", "Projects"], [], ["People", "Projects"]],
      [["People", "Projects"], ["PEOPLE"], ["People 2", "Projects"]],
      [["Tasks"], ["tasks", "Tasks 2"], ["Tasks 3"]],
      [["Due", "Due"], [], ["Due", "Due 2"]],
      [["A", "A 2"], ["a"], ["A 2", "A 2 2"]],
    ];
    for (const [wanted, taken, want] of cases) expect(freeNames(wanted, taken), wanted.join()).toEqual(want);
  });
});

describe("building a starter", () => {
  it("makes each table, then its key, kinds, links and views, in order, with dated example rows", async () => {
    const ws = workspace();
    const b = await buildEntry(entry("projects"), { taken: [], withRows: true, today: TODAY }, ws.api);
    expect(ws.calls).toEqual([
      "create_table People",
      "row_key_set People.Name",
      "field_set People.Email email",
      "field_set People.Role choice",
      "create_table Projects",
      "row_key_set Projects.Project",
      "field_set Projects.Status choice",
      "field_set Projects.Starts date",
      "field_set Projects.Due date",
      "field_set Projects.Owner link",
      "link_set Projects.Owner → People.Name",
      "field_set Projects.What it's for longtext",
      "view_save Projects “Still going”",
      "create_table Tasks",
      "row_key_set Tasks.Task",
      "field_set Tasks.Project link",
      "link_set Tasks.Project → Projects.Project",
      "field_set Tasks.Who link",
      "link_set Tasks.Who → People.Name",
      "field_set Tasks.Due date",
      "field_set Tasks.Priority choice",
      "field_set Tasks.Status choice",
      "field_set Tasks.Done yesno",
      "view_save Tasks “Still open”",
      "view_save Tasks “As a board”",
    ]);
    const created = ws.args("create_table");
    expect(created.map((c) => (c.rows as string[][]).length)).toEqual([3, 2, 8]);
    const [inFlight, planned] = created[1]!.rows as string[][];
    expect(inFlight!.slice(1, 4)).toEqual(["In flight", "2026-02-24", "2026-03-31"]);
    expect(planned!.slice(1, 4)).toEqual(["Planned", "2026-04-09", "2026-05-24"]);
    const tasks = created[2]!.rows as string[][];
    const due = tasks.map((r) => r[3]!).sort();
    expect([due[0], due.at(-1)]).toEqual(["2026-03-03", "2026-04-14"]);
    expect(tasks.filter((r) => r[6] === "Yes")).toHaveLength(1);
    expect(ws.args("field_set").find((d) => d.column === "Status" && d.table === "Tasks")).toMatchObject({
      label: "",
      options: ["To do", "Doing", "Done"],
      colors: { Doing: "#b45309", Done: "#1a7f4b" },
      depends_on: "",
      options_by: {},
      on_form: true,
      required: false,
      names_rows: false,
      pad: 0,
    });
    expect(ws.args("view_save").slice(1)).toEqual([
      {
        table: "Tasks",
        name: "Still open",
        conds: [{ column: "Done", op: "is_not", value: "Yes" }],
        sort_column: "Due",
        sort_dir: "asc",
        show_retired: false,
        scope: "grid",
        group: null,
        layout: null,
        display: null,
      },
      {
        table: "Tasks",
        name: "As a board",
        conds: [],
        sort_column: "",
        sort_dir: "",
        show_retired: false,
        scope: "grid",
        group: null,
        layout: null,
        display: { mode: "board", stack: "Status" },
      },
    ]);
    expect(b.made.map((t) => t.name)).toEqual(["People", "Projects", "Tasks"]);
    expect(b.prefs).toEqual({ People: { examples: 3 }, Projects: { examples: 2 }, Tasks: { examples: 8 } });
    expect(b.failures).toEqual([]);
    expect(b.toast).toBe("Project tracker — 3 tables ready.");
  });

  it("built twice, gives People 2, Projects 2 and Tasks 2, linked to their own tables", async () => {
    const ws = workspace();
    await buildEntry(entry("projects"), { taken: [], withRows: true, today: TODAY }, ws.api);
    ws.forget();
    const b = await buildEntry(entry("projects"), { taken: [...ws.tables], withRows: true, today: TODAY }, ws.api);
    expect(b.made.map((t) => t.name)).toEqual(["People 2", "Projects 2", "Tasks 2"]);
    expect(ws.calls.filter((c) => c.startsWith("link_set"))).toEqual([
      "link_set Projects 2.Owner → People 2.Name",
      "link_set Tasks 2.Project → Projects 2.Project",
      "link_set Tasks 2.Who → People 2.Name",
    ]);
    const touched = ["row_key_set", "field_set", "view_save"].flatMap((c) => ws.args(c).map((a) => a.table));
    expect(new Set(touched)).toEqual(new Set(["People 2", "Projects 2", "Tasks 2"]));
    expect(Object.keys(b.prefs)).toEqual(["People 2", "Projects 2", "Tasks 2"]);
    expect(b.toast).toBe("Project tracker — 3 tables ready.");
  });

  it("without the example rows, still makes the keys, kinds, links, views and totals, and no examples", async () => {
    const ws = workspace();
    const b = await buildEntry(entry("events"), { taken: [], withRows: false, today: TODAY }, ws.api);
    expect(ws.args("create_table").map((c) => c.rows)).toEqual([null, null, null]);
    expect(ws.calls.filter((c) => /^(row_key_set|link_set|view_save)/.test(c))).toEqual([
      "row_key_set Events.Event",
      "view_save Events “On the calendar”",
      "row_key_set Guests.Name",
      "link_set Guests.Event → Events.Event",
      "view_save Guests “Coming”",
      "row_key_set Suppliers.Supplier",
      "link_set Suppliers.Event → Events.Event",
      "view_save Suppliers “Still to pay”",
    ]);
    expect(ws.args("view_save")[0]!.display).toEqual({ mode: "calendar", date: "Date" });
    expect(b.prefs).toEqual({ Guests: { totals: { Brings: "sum" } }, Suppliers: { totals: { Cost: "sum" } } });
  });

  it("keeps what was made when a step fails, links nothing to a table that wasn't made, and reports the first failure", async () => {
    const ws = workspace(["Projects"], {
      link_set: (a) => (a.from_column === "Who" ? "The link could not be saved." : null),
      view_save: (v) => (v.name === "As a board" ? "Views are full." : null),
    });
    const b = await buildEntry(entry("projects"), { taken: [], withRows: true, today: TODAY }, ws.api);
    expect(b.made.map((t) => t.name)).toEqual(["People", "Tasks"]);
    expect(b.failures).toEqual([
      "Projects: There's already a table called “Projects”.",
      "Tasks · Project: not linked, because Projects wasn't made.",
      "Tasks · Who: The link could not be saved.",
      "Tasks · view “As a board”: Views are full.",
    ]);
    // Nothing points at the missing table, and the column whose link failed isn't left a link.
    expect(ws.calls.some((c) => c.includes("Tasks.Project"))).toBe(false);
    expect(ws.calls.filter((c) => c.includes("Tasks.Who"))).toEqual([
      "field_set Tasks.Who link",
      "link_set Tasks.Who → People.Name",
      "field_forget Tasks.Who",
    ]);
    expect(b.prefs).toEqual({ People: { examples: 3 }, Tasks: { examples: 8 } });
    expect(b.toast).toBe("Project tracker: Projects: There's already a table called “Projects”.");
  });

  it("makes a spreadsheet template through its kind, and says when it can't", async () => {
    const ws = workspace();
    const b = await buildEntry(entry("timesheet"), { taken: [], withRows: false, today: TODAY }, ws.api);
    expect(ws.calls).toEqual(["new_template timesheet"]);
    expect(b.made).toHaveLength(1);
    expect(b.toast).toBe("Timesheet — 1 table ready.");
    const broken = workspace([], { new_template: () => "Unknown template." });
    const f = await buildEntry(entry("invoice"), { taken: [], withRows: true, today: TODAY }, broken.api);
    expect([f.made, f.toast]).toEqual([[], "Invoice: Unknown template."]);
  });

  it("links every starter only to its own earlier tables, and names only columns its tables have", () => {
    for (const e of GALLERY) {
      if (!("tables" in e)) continue;
      const names = e.tables.map((t) => t.name);
      for (const t of e.tables) {
        const cols = t.columns.map((c) => c.name);
        for (const c of t.columns)
          if (c.linkTo) expect(names.slice(0, names.indexOf(t.name)), `${t.name}.${c.name}`).toContain(c.linkTo);
        for (const v of t.views ?? []) {
          const used = [
            ...(v.conds ?? []).map((c) => c.column),
            v.sort?.column,
            v.display && ("stack" in v.display ? v.display.stack : v.display.date),
          ];
          for (const u of used.filter(Boolean)) expect(cols, `${t.name} “${v.name}”`).toContain(u);
        }
        for (const k of Object.keys(t.totals ?? {})) expect(cols).toContain(k);
        for (const r of t.rows((n) => `d${n}`)) {
          expect(r, t.name).toHaveLength(cols.length);
          t.columns.forEach((c, i) => {
            const v = r[i]!;
            if (v && c.options) expect(c.options, `${t.name}.${c.name}`).toContain(v);
            if (v && c.linkTo) {
              const to = e.tables.find((x) => x.name === c.linkTo)!;
              expect(
                to.rows((n) => `d${n}`).map((x) => x[0]),
                `${t.name}.${c.name}`,
              ).toContain(v);
            }
          });
        }
      }
    }
  });
});
