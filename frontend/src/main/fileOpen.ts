// Which command reads a path, the toasts of opening files, and the names the Save menu suggests.
import { UI_LOCALE } from "../base/locale";
import type { DatasetInfo } from "../base/table";

export type OpenKind = "project" | "workbook" | "file";

/** ".kvr" opens a project; a workbook extension in any case (OpenDocument too) imports every sheet; anything else one table. */
export function openKind(path: string): OpenKind {
  const p = path.toLowerCase();
  if (p.endsWith(".kvr")) return "project";
  if (/\.(xlsx|xls|xlsm|xlsb|ods)$/.test(p)) return "workbook";
  return "file";
}

function baseName(path: string): string {
  return path.split("/").pop() || path;
}

/** A table's name without its extension, the start of an export's suggested name. */
export function exportBase(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export function localDate(d: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The workspace back-up's suggested file name: unsafe runs become "_", then the date. */
export function backupName(ws: string | null | undefined, today: Date): string {
  const safe = (ws || "Workspace").replace(/[^\p{L}\p{N}_ .-]+/gu, "_");
  return `${safe}-${localDate(today)}.xlsx`;
}

export function deskName(today: Date): string {
  return `MyDesk-${localDate(today)}.zip`;
}

const rowsText = (n: number) => Number(n).toLocaleString(UI_LOCALE);

/** The toast of a table that came in: its name and rows, written as the rest of the page writes figures. */
export function loadedText(t: DatasetInfo): string {
  return `Loaded ${t.name} — ${rowsText(t.rows)} rows`;
}

export interface OpenDeps {
  openProject: (path: string) => Promise<unknown>;
  importWorkbook: (path: string) => Promise<unknown>;
  importFile: (path: string) => Promise<unknown>;
  say: (text: string) => void;
  /** New tables join the list (an entry with the same id is replaced); the last becomes active. */
  join: (tables: DatasetInfo[]) => void;
}

function tablesOf(v: unknown): DatasetInfo[] {
  const list = Array.isArray(v)
    ? v
    : v && typeof v === "object" && Array.isArray((v as { datasets?: unknown }).datasets)
      ? (v as { datasets: unknown[] }).datasets
      : [];
  return list.filter((t): t is DatasetInfo => !!t && typeof (t as DatasetInfo).id === "string");
}

function errText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/** Opens one path by its kind; answers the failure's text, or null when it loaded. */
export async function openPath(path: string, d: OpenDeps): Promise<string | null> {
  try {
    const kind = openKind(path);
    if (kind === "project") {
      const ts = tablesOf(await d.openProject(path));
      d.join(ts);
      d.say(`Loaded project — ${ts.length} table${ts.length === 1 ? "" : "s"}, sections restored`);
    } else if (kind === "workbook") {
      d.say("Reading workbook…");
      const ts = tablesOf(await d.importWorkbook(path));
      d.join(ts);
      const last = ts[ts.length - 1];
      d.say(ts.length > 1 ? `Loaded ${ts.length} sheets as tables` : last ? loadedText(last) : "");
    } else {
      d.say("Reading file…");
      const t = tablesOf([await d.importFile(path)])[0];
      if (t) {
        d.join([t]);
        d.say(loadedText(t));
      }
    }
    return null;
  } catch (e) {
    const text = errText(e);
    d.say(text);
    return text;
  }
}

/** Opens the paths in order; with several, the last toast counts them and names the first failure. */
export async function openPaths(paths: string[], d: OpenDeps): Promise<void> {
  let loaded = 0;
  let first: [string, string] | null = null;
  for (const p of paths) {
    const failed = await openPath(p, d);
    if (failed === null) loaded++;
    else if (!first) first = [baseName(p), failed];
  }
  if (paths.length < 2) return;
  if (!first) d.say(`Loaded ${paths.length} files`);
  else d.say(`Loaded ${loaded} of ${paths.length} files — ${first[0]}: ${first[1]}`);
}

/** Every extension the importers read, then everything ("*" is a bare match-all to the shell). */
export const OPEN_FILTERS = [
  {
    name: "Data files",
    extensions: ["csv", "tsv", "txt", "xlsx", "xls", "xlsm", "xlsb", "xla", "xlam", "ods", "xml", "json", "kvr"],
  },
  { name: "All files", extensions: ["*"] },
];
