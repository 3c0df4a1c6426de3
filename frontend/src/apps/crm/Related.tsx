// "What belongs to it": the tables pointing at a record, one at a time, as a compact or a full-width sortable list.
import { bestEffort } from "../../api/bestEffort";
import { useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { type Crm, byName, keyColumn, readDefs } from "./crm";
import { type RelatedRow, amountsTotal, compareCells, factColumns, layoutRow } from "./related";

export interface Backref {
  table: string;
  via_column: string;
  columns: string[];
  rows: string[][];
  total: number;
}

const WIDE_KEY = "crm.relWide";

export function useWide(): [boolean, (on: boolean) => void] {
  const [wide, setWide] = useState(() => localStorage.getItem(WIDE_KEY) === "1");
  return [
    wide,
    (on) => {
      localStorage.setItem(WIDE_KEY, on ? "1" : "0");
      setWide(on);
    },
  ];
}

interface ListProps {
  crm: Crm;
  ref_: Backref;
  tables: readonly DatasetInfo[];
  today: string;
  wide: boolean;
  open: (table: string, key: string, label: string) => void;
}

/** The line amount's columns when a declared "product" total reads from this table. */
function eachOf(crm: Crm, table: string): [string, string] | undefined {
  for (const x of crm.tables)
    for (const r of x.t.rollups ?? [])
      if (r.op === "product" && r.from === table && r.field && r.field2) return [r.field, r.field2];
  return undefined;
}

export function RelatedList({ crm, ref_, tables, today, wide, open }: ListProps): ReactElement {
  const [defs, setDefs] = useState<Record<string, FieldDef>>({});
  const [names, setNames] = useState<Record<string, Record<string, string>>>({});
  const [find, setFind] = useState("");
  const [sort, setSort] = useState<{ col: string; dir: 1 | -1 } | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const info = tables.find((t) => t.name === ref_.table);
  const t = byName(crm, ref_.table)?.t;
  const key = info ? keyColumn(crm, info) : (ref_.columns[0] ?? "");
  const each = eachOf(crm, ref_.table);
  useEffect(() => {
    let live = true;
    void (async () => {
      const d = await readDefs(ref_.table);
      const n: Record<string, Record<string, string>> = {};
      for (const l of crm.links.filter((x) => x.from_table === ref_.table && ref_.columns.includes(x.from_column))) {
        const at = ref_.columns.indexOf(l.from_column);
        const values = [...new Set(ref_.rows.map((r) => (r[at] ?? "").trim()).filter(Boolean))];
        if (!values.length) continue;
        n[l.from_column] =
          (((await bestEffort("name the linked records", api.linkResolve(ref_.table, l.from_column, values))) ??
            {}) as Record<string, string>) ?? {};
      }
      if (live) {
        setDefs(d);
        setNames(n);
      }
    })();
    return () => {
      live = false;
    };
  }, [crm, ref_]);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(() => setWidth(el.clientWidth || null));
    o.observe(el);
    return () => o.disconnect();
  }, [wide]);
  const rows = useMemo(
    () =>
      ref_.rows.map((row) => ({
        row,
        x: layoutRow({ columns: ref_.columns, row, t, keyColumn: key, via: ref_.via_column, defs, names, each, today }),
      })),
    [ref_, t, key, defs, names, each, today],
  );
  const openRow = (row: string[], x: RelatedRow) =>
    open(ref_.table, (row[ref_.columns.indexOf(key)] ?? "").trim(), x.title);
  const noun = ref_.table.toLowerCase();
  const amounts = !!each;
  const totalLine = amounts && rows.length > 0 && (
    <div className="crm-rel-total">
      <span>{ref_.total > rows.length ? `Total of the ${rows.length} shown` : "Total"}</span>
      <span className="crm-amount" aria-label="Line total">
        {amountsTotal(rows.map((r) => r.x))}
      </span>
    </div>
  );
  if (!wide)
    return (
      <div className="crm-rel" ref={box}>
        {!rows.length && <p className="muted">No {noun} for this record yet.</p>}
        {amounts && rows.length > 0 && <div className="crm-rel-colhead">Line total</div>}
        <ul>
          {rows.map(({ row, x }, i) => (
            <li key={i}>
              <button
                type="button"
                className={`crm-rel-row${x.late ? " is-late" : x.finished ? " is-done" : ""}`}
                onClick={() => openRow(row, x)}
              >
                {x.state && <small className="crm-rel-state">{x.state}</small>}
                <span className="crm-rel-title">{x.title}</span>
                <small className="muted">{x.facts.map((f) => f.value).join(" · ")}</small>
                {x.late && <small className="crm-late">{x.late}</small>}
                {x.side.map((s) => (
                  <small key={s}>{s}</small>
                ))}
                {x.amount !== null && <span className="crm-amount">{amountsTotal([x])}</span>}
              </button>
            </li>
          ))}
        </ul>
        {totalLine}
        {ref_.total > rows.length && (
          <p className="muted">
            Showing {rows.length} of {ref_.total}.
          </p>
        )}
      </div>
    );
  const q = find.trim().toLowerCase();
  const hits = rows.filter(
    ({ x }) =>
      !q || [x.title, x.state, ...x.facts.map((f) => f.value), ...x.side].some((s) => s.toLowerCase().includes(q)),
  );
  // Facts every row shares are said once above the table.
  const factCols = [...new Set(rows.flatMap(({ x }) => x.facts.map((f) => f.column)))];
  const same =
    rows.length > 1
      ? factCols.filter(
          (c) => new Set(rows.map(({ x }) => x.facts.find((f) => f.column === c)?.value ?? "")).size === 1,
        )
      : [];
  const label = (c: string) => rows.flatMap(({ x }) => x.facts).find((f) => f.column === c)?.label ?? c;
  const sideN = Math.max(0, ...rows.map(({ x }) => x.side.length));
  const lateFirst = factCols
    .filter((c) => !same.includes(c))
    .sort((a, b) => (/due/.test(b) ? 1 : 0) - (/due/.test(a) ? 1 : 0));
  const cols = lateFirst.slice(0, factColumns(width, sideN, amounts));
  const cell = (x: RelatedRow, c: string) => x.facts.find((f) => f.column === c)?.value ?? "";
  const sorted = sort
    ? [...hits].sort(
        (a, b) =>
          sort.dir *
          compareCells(
            sort.col === "__title" ? a.x.title : cell(a.x, sort.col),
            sort.col === "__title" ? b.x.title : cell(b.x, sort.col),
          ),
      )
    : hits;
  const press = (col: string) =>
    setSort(!sort || sort.col !== col ? { col, dir: 1 } : sort.dir === 1 ? { col, dir: -1 } : null);
  return (
    <div className="crm-rel is-wide" ref={box}>
      <input
        type="search"
        aria-label={`Find in these ${noun}…`}
        placeholder={`Find in these ${noun}…`}
        value={find}
        onChange={(e) => setFind(e.target.value)}
      />
      {same.length > 0 && (
        <p className="muted">
          All of them:{" "}
          {same.map((c) => `${label(c)} ${rows[0]!.x.facts.find((f) => f.column === c)?.value ?? ""}`).join(" · ")}
        </p>
      )}
      <table className="crm-rel-table">
        <thead>
          <tr>
            <th />
            <th>
              <button type="button" onClick={() => press("__title")}>
                Name
              </button>
            </th>
            {cols.map((c) => (
              <th key={c}>
                <button type="button" onClick={() => press(c)}>
                  {label(c)}
                </button>
              </th>
            ))}
            {amounts && <th>Line total</th>}
          </tr>
        </thead>
        <tbody>
          {sorted.map(({ row, x }, i) => (
            <tr key={i} className={x.late ? "is-late" : x.finished ? "is-done" : ""} onClick={() => openRow(row, x)}>
              <td>{x.state}</td>
              <td>{x.title}</td>
              {cols.map((c) => (
                <td key={c}>{cell(x, c)}</td>
              ))}
              {amounts && <td className="crm-amount">{x.amount === null ? "" : amountsTotal([x])}</td>}
            </tr>
          ))}
        </tbody>
      </table>
      {totalLine}
      {q && !hits.length ? (
        <p className="muted">Nothing here matches “{find.trim()}”.</p>
      ) : (
        <p className="muted">
          Press a heading to sort, a row to open it.
          {ref_.total > rows.length ? ` Showing ${rows.length} of ${ref_.total}.` : ""}
        </p>
      )}
    </div>
  );
}

/** One pill per pointing table, the chosen one pressed. */
export function RelatedPills({
  pills,
  chosen,
  pick,
}: {
  pills: Backref[];
  chosen: Backref | undefined;
  pick: (i: number) => void;
}): ReactElement {
  return (
    <div className="crm-pills">
      {pills.map((x, i) => (
        <button type="button" key={`${x.table}/${x.via_column}`} aria-pressed={x === chosen} onClick={() => pick(i)}>
          {x.table} <span className="crm-tab-n">{x.total}</span>
        </button>
      ))}
    </div>
  );
}
