// The command box's measure of its best suggestion: what the seeded tool would find in the shown table, from one sample row.
import { plural } from "../base/words";
import type { ToolSeed } from "./parse";

export interface MeasureApi {
  previewReplace(req: unknown, limit: number): Promise<unknown>;
  previewTransform(req: unknown, limit: number): Promise<unknown>;
  tidyScan(id: string, col: number | null, limit: number): Promise<unknown>;
}

const count = (n: number) => n.toLocaleString("en-US");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The tidy parts in their order, each only when the seed's `only` allows it (all without one) and it found something. */
export function tidyMeasure(scan: unknown, only: readonly string[] | undefined): string {
  const s = (scan ?? {}) as Record<string, unknown>;
  const cells = (k: string) => num((s[k] as { cells?: unknown } | undefined)?.cells);
  const parts: [string, number, (n: number) => string][] = [
    ["dupes", num(s.dupe_rows), (n) => plural(n, "repeated row")],
    ["empty", num(s.empty_rows), (n) => plural(n, "empty row")],
    ["trim", cells("trim"), (n) => `${count(n)} with end spaces`],
    ["squeeze", cells("squeeze"), (n) => `${count(n)} with double spaces`],
    ["case", cells("case"), (n) => `${count(n)} to match capitals`],
  ];
  const found = parts.filter(([id, n]) => n > 0 && (!only || only.includes(id))).map(([, n, say]) => say(n));
  return found.length ? `found ${found.join(", ")}` : "none found here";
}

/** The measure of a seed on a table, or null when the seed's tool has none. A failed read rejects. */
export async function measureSeed(
  api: MeasureApi,
  table: { id: string; columns: { name: string }[] },
  seed: ToolSeed,
): Promise<string | null> {
  const colOf = (name: string | null) => {
    if (name === null) return null;
    const i = table.columns.findIndex((c) => c.name === name);
    return i < 0 ? null : i;
  };
  const changed = (p: unknown) => `${plural(num((p as { cells?: unknown } | null)?.cells), "cell")} would change`;
  switch (seed.tool) {
    case "find": {
      const col = colOf(seed.column);
      if (seed.mode === "replace") {
        if (seed.find === "") return null;
        const req = {
          id: table.id,
          col,
          find: seed.find,
          replace: seed.replace,
          match_case: false,
          whole_cell: false,
          regex: false,
          scope: null,
        };
        return changed(await api.previewReplace(req, 1));
      }
      const req = { id: table.id, col, op: seed.op, n: 0, count: 0, text: "", side: "", scope: null };
      return changed(await api.previewTransform(req, 1));
    }
    case "tidy":
      return tidyMeasure(await api.tidyScan(table.id, colOf(seed.column), 1), seed.only);
    default:
      return null;
  }
}
