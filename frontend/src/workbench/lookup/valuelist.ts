// The pure rules of the Lookup tool: reading a value list or file, counting
// repeats, and writing the results as text or CSV.

export type BulkHit = {
  workspace: string;
  workspace_id: string;
  dsid: string;
  table: string;
  count: number;
  columns: string;
};
export type BulkValueResult = { value: string; found: boolean; total: number; hits: BulkHit[] };
export type BulkLookupResult = {
  total_values: number;
  found: number;
  missing: number;
  results: BulkValueResult[];
  missing_values: string[];
  cancelled: boolean;
};

/** Most values one lookup takes: a longer list would stall the panel and its results. */
export const MAX_LOOKUP_VALUES = 100_000;

/** The sentence for a list past the limit, or null. */
export function tooManyValues(n: number): string | null {
  return n > MAX_LOOKUP_VALUES
    ? `That list has ${n.toLocaleString("en-US")} values; a lookup takes at most ${MAX_LOOKUP_VALUES.toLocaleString("en-US")}.`
    : null;
}

/** Non-blank trimmed lines, repeats included. */
export function valuesOf(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

/** Values, distinct values (case ignored) and the line under the text area. */
export function countValues(values: readonly string[]): { n: number; distinct: number; repeats: number; line: string } {
  const distinct = new Set(values.map((v) => v.toLowerCase())).size;
  const repeats = values.length - distinct;
  const s = (k: number) => (k === 1 ? "" : "s");
  let line = `${distinct} value${s(distinct)}`;
  if (repeats > 0) line += ` · ${repeats} repeat${s(repeats)} skipped`;
  return { n: values.length, distinct, repeats, line };
}

/** The separator of a value file: the most frequent of tab, comma, semicolon and bar on its first non-blank line. */
export function guessSeparator(text: string): string | null {
  const head = text.slice(0, 8000);
  const line = head.split(/\r\n|\r|\n/).find((l) => l.trim() !== "") ?? "";
  let best: string | null = null;
  let most = 0;
  for (const sep of ["\t", ",", ";", "|"]) {
    const n = line.split(sep).length - 1;
    if (n > most) {
      most = n;
      best = sep;
    }
  }
  return best;
}

/** The rows of a value file: a leading BOM dropped, delimited when a separator is found. */
export function parseValueFile(raw: string): string[][] {
  const text = raw.startsWith("\uFEFF") ? raw.slice(1) : raw;
  const sep = guessSeparator(text);
  if (sep === null) {
    const lines = text.split(/\r\n|\r|\n/);
    if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    return lines.map((l) => [l]);
  }
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else field += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === sep) {
      row.push(field);
      field = "";
    } else if (ch === "\r" || ch === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
      if (ch === "\r" && text[i + 1] === "\n") i++;
    } else field += ch;
  }
  row.push(field);
  rows.push(row);
  const last = rows[rows.length - 1]!;
  if (last.length === 1 && last[0] === "") rows.pop();
  return rows;
}

/** The chosen column's non-blank trimmed cells, without the heading row when it is one. */
export function columnValues(rows: readonly string[][], col: number, heading: boolean): string[] {
  return rows
    .slice(heading ? 1 : 0)
    .map((r) => (r[col] ?? "").trim())
    .filter((v) => v !== "");
}

function resultRows(r: BulkLookupResult): string[][] {
  const out: string[][] = [["value", "status", "workspace", "table", "rows"]];
  for (const v of r.results) {
    if (v.hits.length === 0) out.push([v.value, "not found", "", "", ""]);
    for (const h of v.hits) out.push([v.value, "found", h.workspace, h.table, String(h.count)]);
  }
  return out;
}

/** Tab-separated lines joined by LF, as copied. */
export function resultsText(r: BulkLookupResult): string {
  return resultRows(r)
    .map((f) => f.join("\t"))
    .join("\n");
}

/** CSV with fields quoted where needed, lines joined by CR LF. */
export function resultsCsv(r: BulkLookupResult): string {
  const q = (f: string) => (/[",\r\n]/.test(f) ? `"${f.replace(/"/g, '""')}"` : f);
  return resultRows(r)
    .map((f) => f.map(q).join(","))
    .join("\r\n");
}

/** Sum of hit counts per table id (the badges on the tabs). */
export function hitSums(r: BulkLookupResult): Map<string, number> {
  const m = new Map<string, number>();
  for (const v of r.results) for (const h of v.hits) m.set(h.dsid, (m.get(h.dsid) ?? 0) + h.count);
  return m;
}

/** Hits grouped by workspace and table, each with its distinct values, most values first. */
export function groupByTable(
  r: BulkLookupResult,
): { workspace_id: string; dsid: string; workspace: string; table: string; values: string[] }[] {
  const groups = new Map<
    string,
    { workspace_id: string; dsid: string; workspace: string; table: string; values: string[] }
  >();
  for (const v of r.results)
    for (const h of v.hits) {
      const key = `${h.workspace_id}\u0000${h.dsid}`;
      let g = groups.get(key);
      if (!g)
        groups.set(
          key,
          (g = { workspace_id: h.workspace_id, dsid: h.dsid, workspace: h.workspace, table: h.table, values: [] }),
        );
      if (!g.values.includes(v.value)) g.values.push(v.value);
    }
  return [...groups.values()].sort((a, b) => b.values.length - a.values.length);
}

/** The column chooser's entries for a file: its heading or "Column {i}", and an example value. */
export function columnChoices(rows: readonly string[][], heading: boolean): string[] {
  const n = rows.reduce((m, r) => Math.max(m, r.length), 0);
  const first = heading ? rows[1] : rows[0];
  return Array.from({ length: n }, (_, i) => {
    const head = heading ? (rows[0]?.[i] ?? "").trim() : "";
    const name = head !== "" ? head : `Column ${i + 1}`;
    const eg = [...(first?.[i] ?? "")].slice(0, 32).join("");
    return `${name} — e.g. ${eg}`;
  });
}
