// Tab-separated text for the clipboard, read back the way spreadsheets write it.

function quoteField(v: string): string {
  return /[\t\r\n]/.test(v) || v.startsWith('"') ? `"${v.replace(/"/g, '""')}"` : v;
}

/** Lines joined by line feeds, no line feed after the last. */
export function toTsv(rows: readonly (readonly string[])[]): string {
  return rows.map((r) => r.map(quoteField).join("\t")).join("\n");
}

/** Rows of fields; rows may have different lengths. */
export function parseTsv(input: string): string[][] {
  const s = input.replace(/\r\n?/g, "\n");
  const rows: string[][] = [];
  let row: string[] = [];
  let i = 0;
  const n = s.length;
  if (n === 0) return rows;
  for (;;) {
    let value: string | null = null;
    let end = i;
    if (s[i] === '"') {
      // Quoted only when a closing quote is followed by a tab, a line feed or the end.
      let j = i + 1;
      let acc = "";
      for (;;) {
        const q = s.indexOf('"', j);
        if (q < 0) break;
        if (s[q + 1] === '"') {
          acc += s.slice(j, q) + '"';
          j = q + 2;
          continue;
        }
        const after = s[q + 1];
        if (after === undefined || after === "\t" || after === "\n") {
          value = acc + s.slice(j, q);
          end = q + 1;
        }
        break;
      }
    }
    if (value === null) {
      let j = i;
      while (j < n && s[j] !== "\t" && s[j] !== "\n") j++;
      value = s.slice(i, j);
      end = j;
    }
    row.push(value);
    if (end >= n) {
      rows.push(row);
      return rows;
    }
    const sep = s[end];
    i = end + 1;
    if (sep === "\n") {
      rows.push(row);
      row = [];
      // A line feed at the very end closes the last row without adding another.
      if (i >= n) return rows;
    } else if (i >= n) {
      // A tab at the very end adds a final empty field.
      row.push("");
      rows.push(row);
      return rows;
    }
  }
}
