// An in-memory workspace behind a fake api: tables, bindings and links, answering page reads as the native side does.
import type { Bindings } from "../../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../../src/base/table";

type Cond = { column: string; op: string; value: string };
interface Table {
  info: DatasetInfo;
  rows: { rid: number; cells: string[] }[];
}

export class Book {
  tables = new Map<string, Table>();
  bindings: Bindings = {};
  links: {
    from_table: string;
    from_column: string;
    to_table: string;
    to_column: string;
    display: string;
    broken: boolean;
  }[] = [];
  reads: { table: string; conds: Cond[]; filter?: string; offset: number }[] = [];
  private nextRid = 1;

  add(
    name: string,
    shape: string | null,
    columns: string[],
    rows: string[][] = [],
    core: Record<string, string> = {},
  ): this {
    const info: DatasetInfo = {
      id: `id-${name}`,
      name,
      columns: columns.map((c) => ({ name: c, type: "text", tag: "" })),
      rows: 0,
      segments: [],
      kind: "data",
    };
    this.tables.set(info.id, { info, rows: [] });
    if (shape) this.bindings[name] = { app: "proof", role: name, shape, core };
    this.put(name, rows);
    return this;
  }

  put(name: string, rows: string[][]): void {
    const t = this.byName(name);
    for (const r of rows) t.rows.push({ rid: this.nextRid++, cells: t.info.columns.map((_, i) => r[i] ?? "") });
  }

  link(from_table: string, from_column: string, to_table: string, to_column: string, display: string): this {
    this.links.push({ from_table, from_column, to_table, to_column, display, broken: false });
    return this;
  }

  byName(name: string): Table {
    const t = [...this.tables.values()].find((x) => x.info.name === name);
    if (!t) throw new Error(`no table ${name}`);
    return t;
  }

  infos(): DatasetInfo[] {
    return [...this.tables.values()].map((t) => t.info);
  }

  /** The table's rows as column → text. */
  records(name: string): Record<string, string>[] {
    const t = this.byName(name);
    return t.rows.map((r) => Object.fromEntries(t.info.columns.map((c, i) => [c.name, r.cells[i] ?? ""])));
  }

  api() {
    const at = (id: string) => {
      const t = this.tables.get(id);
      if (!t) throw new Error("no such table");
      return t;
    };
    return {
      queryPage: async (req: { id: string; offset: number; limit: number; conds?: Cond[]; filter?: string }) => {
        const t = at(req.id);
        const cols = t.info.columns.map((c) => c.name);
        const conds = req.conds ?? [];
        this.reads.push({
          table: t.info.name,
          conds,
          ...(req.filter ? { filter: req.filter } : {}),
          offset: req.offset,
        });
        const pieces = (req.filter ?? "")
          .split("\u001f")
          .filter((p) => p !== "")
          .map((p) => p.toLowerCase());
        const keep = t.rows.filter((r) => {
          if (pieces.length && !pieces.some((p) => r.cells.some((c) => c.toLowerCase().includes(p)))) return false;
          return conds.every((c) => {
            const i = cols.indexOf(c.column);
            if (i < 0) throw new Error(`There's no column called “${c.column}” to filter on.`);
            const v = (r.cells[i] ?? "").trim();
            if (c.op === "is") return v.toLowerCase() === c.value.trim().toLowerCase();
            if (c.op === "filled") return v !== "";
            if (c.op === "is_not") return v.toLowerCase() !== c.value.trim().toLowerCase();
            if (c.op === "one_of")
              return c.value.split("\u001f").some((k) => k.trim() !== "" && k.trim().toLowerCase() === v.toLowerCase());
            if (c.op === "after") return v !== "" && v > c.value;
            if (c.op === "before") return v !== "" && v < c.value;
            throw new Error(`op ${c.op}`);
          });
        });
        const page = keep.slice(req.offset, req.offset + req.limit);
        return {
          rids: page.map((r) => r.rid),
          rows: page.map((r) => [...r.cells]),
          segs: page.map(() => null),
          status: [],
          tints: [],
          nums: [],
        };
      },
      linkResolve: async (fromTable: string, fromColumn: string, values: string[]) => {
        const l = this.links.find((x) => x.from_table === fromTable && x.from_column === fromColumn);
        const out: Record<string, string> = {};
        if (!l) return out;
        for (const r of this.records(l.to_table))
          if (values.includes(r[l.to_column] ?? "")) out[r[l.to_column]!] = r[l.display] ?? "";
        return out;
      },
      setCells: async (req: { id: string; edits: { rid: number; col: number; value: string }[] }) => {
        const t = at(req.id);
        for (const e of req.edits) t.rows.find((r) => r.rid === e.rid)!.cells[e.col] = e.value;
        return null;
      },
      appendRows: async (req: { id: string; rows: string[][] }) => {
        this.put(at(req.id).info.name, req.rows);
        return null;
      },
      deleteRows: async (id: string, rids: number[]) => {
        const t = at(id);
        t.rows = t.rows.filter((r) => !rids.includes(r.rid));
        return null;
      },
      nextKey: async (table: string, column: string) => {
        const keys = this.records(table).map((r) => r[column] ?? "");
        const top = Math.max(0, ...keys.map((k) => Number(/(\d+)$/.exec(k)?.[1] ?? 0)));
        return `K-${String(top + 1).padStart(4, "0")}`;
      },
      recordGet: async (table: string, keyColumn: string, key: string) => {
        const t = this.byName(table);
        const i = t.info.columns.findIndex((c) => c.name === keyColumn);
        const r = t.rows.find((x) => x.cells[i] === key);
        if (!r) throw new Error(`Nothing in ${table} has ${key}.`);
        return {
          table,
          key_column: keyColumn,
          key,
          rid: r.rid,
          columns: t.info.columns.map((c) => c.name),
          values: [...r.cells],
        };
      },
      relationshipsGet: async () => ({ links: this.links, lookups: [], rollups: [], derived: [] }),
      linkChoices: async () => [],
    };
  }
}

/** The team of the examples: Ann and Bo active, Cy gone; a customer; every table the schedule reads. */
export function teamBook(): Book {
  return new Book()
    .add(
      "Employees",
      "core.employee",
      ["emp_no", "full_name", "status"],
      [
        ["E1", "Ann", "Active"],
        ["E2", "Bo", "Active"],
        ["E3", "Cy", "Inactive"],
      ],
      { key: "emp_no", display: "full_name" },
    )
    .add(
      "Customers",
      "core.customer",
      ["customer_id", "account_name"],
      [
        ["C1", "Harbour Lane Bakery"],
        ["C2", "Pine Street Dental"],
      ],
      { key: "customer_id", display: "account_name" },
    )
    .add("Tickets", "crm:Tickets", [
      "ticket_no",
      "customer_id",
      "subject",
      "status",
      "due",
      "estimated_hours",
      "assigned_to",
      "queue",
    ])
    .add("Ticket helpers", "crm:Ticket helpers", ["helper_no", "ticket_no", "who"])
    .add("Time off", "payroll.time_off", ["toff_no", "emp_no", "on", "kind", "hours", "note"], [], {
      key: "toff_no",
      employee: "emp_no",
    })
    .add("Time entries", "core.time_entry", ["entry_no", "worked_on", "who", "hours", "pay_code"], [], {
      key: "entry_no",
      employee: "who",
    })
    .add("Next steps", "sales.next_step", ["step_no", "whose", "due", "due_at", "what", "done"])
    .link("Tickets", "customer_id", "Customers", "customer_id", "account_name");
}
