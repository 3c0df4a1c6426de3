// The comparison bar's sentences and the report file's default name.
export const rowsWord = (n: number) => (n === 1 ? "row" : "rows");

export const acceptAsk = (n: number) => ({
  title: `Accept ${n} ${rowsWord(n)} from their copy?`,
  body: `Their values will replace yours in ${n} ${rowsWord(n)}; rows you don't have yet get added. Only your own table changes — you can undo it afterward.`,
  ok: `Accept ${rowsWord(n)}`,
});

export const acceptedMessage = (n: number, table: string) => `Accepted ${n} ${rowsWord(n)} into ${table}`;

/** The table's name without its extension, then "_report.csv". */
export function reportName(name: string): string {
  const dot = name.lastIndexOf(".");
  return `${dot > 0 ? name.slice(0, dot) : name}_report.csv`;
}

export const chipText = (label: string, count: number) => `${label}: ${count}`;
