// The worked-out column dialog: a column from two others of the row, or a total from the rows that link here.
import { type ReactElement, useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import type { FieldDef } from "../fields/kinds";
import { readableTitle } from "../fields/format";
import type { Page } from "../base/page";
import type { DatasetInfo } from "../base/table";
import { blankDef } from "../typedialog/typeDialog";
import {
  DERIVED_OPS,
  type DerivedOp,
  ROLLUP_OPS,
  type Relationships,
  type RollupOp,
  columnName,
  derivedName,
  linksInto,
  previewLine,
  rollupName,
} from "./relations";
import "./relations.css";

export interface WorkedDialogApi {
  queryPage(req: { id: string; offset: number; limit: number }): Promise<unknown>;
  addColumn(id: string, at: number, name: string): Promise<unknown>;
  workedDerivedSet(derived: unknown): Promise<unknown>;
  workedRollupSet(rollup: unknown): Promise<unknown>;
  fieldRetype(def: FieldDef): Promise<unknown>;
  fieldsGet(table: string): Promise<unknown>;
}

export interface WorkedDialogProps {
  api: WorkedDialogApi;
  mode: "derived" | "rollup";
  table: DatasetInfo;
  /** The underlying position the new column goes after. */
  after: number;
  tables: readonly DatasetInfo[];
  rel: Relationships;
  fields?: Record<string, FieldDef> | undefined;
  say: (text: string) => void;
  applyInfo: (info: DatasetInfo) => void;
  changed: () => void;
  close: () => void;
}

const title = (name: string, defs?: Record<string, FieldDef>) =>
  (defs?.[name]?.label ?? "").trim() || readableTitle(name);

/** The first rows of t, bands left out, for the preview. */
function realRows(page: unknown): string[][] {
  const p = (page ?? {}) as Partial<Page>;
  const rows = p.rows ?? [];
  return rows.filter((_, i) => (p.rids?.[i] ?? null) !== null && !p.segs?.[i]);
}

export function WorkedDialog(p: WorkedDialogProps): ReactElement {
  const t = p.table;
  const cols = t.columns.map((c) => c.name);
  const [a, setA] = useState(cols[0] ?? "");
  const [b, setB] = useState(cols[1] ?? cols[0] ?? "");
  const [op, setOp] = useState<DerivedOp>("product");
  const into = linksInto(p.rel, t.name);
  const [linkAt, setLinkAt] = useState(0);
  const link = into[linkAt] ?? null;
  const fromCols = (link ? (p.tables.find((x) => x.name === link.from_table)?.columns ?? []) : []).map((c) => c.name);
  const [rop, setRop] = useState<RollupOp>("sum");
  const [field, setField] = useState("");
  const [skipCol, setSkipCol] = useState("");
  const [skipVal, setSkipVal] = useState("");
  const [fromDefs, setFromDefs] = useState<Record<string, FieldDef>>({});
  const [name, setName] = useState("");
  const [money, setMoney] = useState(false);
  const [rows, setRows] = useState<string[][]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (p.mode !== "derived") return;
    p.api.queryPage({ id: t.id, offset: 0, limit: 3 }).then(
      (v) => setRows(realRows(v).slice(0, 3)),
      () => setRows([]),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p.api read as they stand then
  }, [t.id, p.mode]);

  // A newly chosen linking table: its labels, its first column beside the link as the default, no leave-out.
  useEffect(() => {
    if (!link) return;
    setField(fromCols.find((c) => c !== link.from_column) ?? "");
    setSkipCol("");
    setSkipVal("");
    let live = true;
    p.api.fieldsGet(link.from_table).then(
      (v) => {
        const defs: Record<string, FieldDef> = {};
        if (Array.isArray(v))
          for (const d of v as FieldDef[]) if (d && typeof d.column === "string") defs[d.column] = d;
        if (live) setFromDefs(defs);
      },
      () => live && setFromDefs({}),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; fromCols, link, p.api read as they stand then
  }, [link?.from_table, link?.from_column]);

  const derived = p.mode === "derived";
  const fallback = derived
    ? derivedName(op, title(a, p.fields), title(b, p.fields))
    : link
      ? rollupName(rop, title(field, fromDefs), link.from_table)
      : "";
  const ready = !busy && (derived ? a !== "" && b !== "" : !!link && (rop === "count" || field !== ""));
  const ai = cols.indexOf(a);
  const bi = cols.indexOf(b);

  const add = async () => {
    const wanted = columnName(name, fallback);
    if (cols.some((c) => c.toLowerCase() === wanted.toLowerCase()))
      return setError(`There's already a column called “${wanted}”. Give this one another name.`);
    setBusy(true);
    setError(null);
    try {
      const at = Math.min(p.after + 1, cols.length);
      const info = (await p.api.addColumn(t.id, at, wanted)) as DatasetInfo;
      if (info) p.applyInfo(info);
      const made = info?.columns?.[at]?.name ?? wanted;
      if (derived)
        await p.api.workedDerivedSet({ table: t.name, column: made, op, field: a, field2: b, broken: false });
      else
        await p.api.workedRollupSet({
          table: t.name,
          column: made,
          from_table: link!.from_table,
          via_column: link!.from_column,
          op: rop,
          field: rop === "count" ? "" : field,
          field2: "",
          skip_column: skipCol,
          skip_value: skipCol ? skipVal : "",
          filters: [],
          broken: false,
        });
      if (money && !(!derived && rop === "count"))
        await p.api.fieldRetype({ ...blankDef(t.name, made), kind: "money", mine: true });
      p.say(`Added “${made}”. Kelvra keeps it worked out as the figures change.`);
      if (info) p.applyInfo(info);
      p.changed();
      p.close();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  const heading = derived ? "Work out from two columns" : "Total from linked rows";
  const colSelect = (
    label: string,
    value: string,
    set: (v: string) => void,
    list: readonly string[],
    defs?: Record<string, FieldDef>,
  ) => (
    <select aria-label={label} value={value} onChange={(e) => set(e.target.value)}>
      {list.map((c) => (
        <option key={c} value={c}>
          {title(c, defs)}
        </option>
      ))}
    </select>
  );

  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div
        className="dialog worked-dialog"
        role="dialog"
        aria-label={heading}
        onKeyDown={(e) => e.key === "Escape" && p.close()}
      >
        <h3>{heading}</h3>
        {derived ? (
          <>
            <p className="sub">
              Pick the figures, not a formula. Blanks count as nothing, and dividing by nothing leaves the cell blank.
            </p>
            <div className="wd-line">
              {colSelect("First column", a, setA, cols, p.fields)}
              <select aria-label="Operation" value={op} onChange={(e) => setOp(e.target.value as DerivedOp)}>
                {DERIVED_OPS.map((d) => (
                  <option key={d.op} value={d.op}>
                    {d.sign}
                  </option>
                ))}
              </select>
              {colSelect("Second column", b, setB, cols, p.fields)}
            </div>
            {rows.length > 0 && ai >= 0 && bi >= 0 && (
              <p className="wd-preview" aria-label="Preview">
                {rows.map((r) => previewLine(op, r[ai] ?? "", r[bi] ?? "", money)).join(" · ")}
              </p>
            )}
          </>
        ) : (
          <>
            <p className="sub">On each row of “{t.name}”, a figure from the rows in another table that point at it.</p>
            {into.length === 0 ? (
              <>
                <p>No other table links to “{t.name}” yet.</p>
                <p className="hint">
                  Link a column in another table to this one first (right-click its heading → Link to another table).
                </p>
              </>
            ) : (
              <>
                <div className="wd-line">
                  The
                  <select aria-label="Operation" value={rop} onChange={(e) => setRop(e.target.value as RollupOp)}>
                    {ROLLUP_OPS.map((r) => (
                      <option key={r.op} value={r.op}>
                        {r.word}
                      </option>
                    ))}
                  </select>
                  {rop !== "count" && (
                    <>
                      of{" "}
                      {colSelect(
                        "Column",
                        field,
                        setField,
                        fromCols.filter((c) => c !== link?.from_column),
                        fromDefs,
                      )}
                    </>
                  )}
                  {rop === "count" ? "rows in" : "from"}
                  <select aria-label="Linked table" value={linkAt} onChange={(e) => setLinkAt(Number(e.target.value))}>
                    {into.map((l, i) => (
                      <option key={`${l.from_table}\u0000${l.from_column}`} value={i}>
                        {l.from_table} (by {l.from_column})
                      </option>
                    ))}
                  </select>
                </div>
                <div className="wd-line">
                  Leave out rows where
                  <select aria-label="Leave out column" value={skipCol} onChange={(e) => setSkipCol(e.target.value)}>
                    <option value="">(count every row)</option>
                    {fromCols.map((c) => (
                      <option key={c} value={c}>
                        {title(c, fromDefs)}
                      </option>
                    ))}
                  </select>
                  is
                  <input
                    aria-label="Leave out value"
                    value={skipVal}
                    placeholder="Cancelled"
                    onChange={(e) => setSkipVal(e.target.value)}
                  />
                </div>
              </>
            )}
          </>
        )}
        <label>
          Into a new column called
          <input
            aria-label="New column name"
            value={name}
            placeholder={fallback}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        {!(!derived && rop === "count") && (
          <label>
            <input
              type="checkbox"
              checked={money}
              onChange={(e) => setMoney(e.target.checked)}
              style={{ width: "auto" }}
            />{" "}
            Show it as money
          </label>
        )}
        {error && (
          <p className="rel-error" role="alert">
            {error}
          </p>
        )}
        <div className="foot">
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!ready} onClick={() => void add()}>
            Add column
          </button>
        </div>
      </div>
    </div>
  );
}
