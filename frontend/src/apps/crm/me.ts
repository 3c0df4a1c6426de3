// The signed-in person's employee record: found by name, a lone "You" renamed, or the first one made; one run at a time.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { nextKey } from "../frame/records";
import { commitCell } from "./crm";
import type { TableDecl } from "../frame/shapes";

const squash = (s: string) => s.trim().replace(/\s+/g, " ").toLowerCase();

export interface MeDeps {
  /** Only the workspace's primary window fixes records, so two windows never both append. */
  primary: () => Promise<boolean>;
}

// Runs per employees table, chained, so a second run sees what the first one wrote.
const runs = new Map<string, Promise<string>>();

/** The key of my employee record, fixing one up when needed; "" when there is none. Errors count as none. */
export function myEmployee(info: DatasetInfo, t: TableDecl, me: string, deps: MeDeps): Promise<string> {
  const prev = runs.get(info.name) ?? Promise.resolve("");
  const next = prev.then(
    async () => (await bestEffort("find your employee record", fixUp(info, t, me, deps))) ?? "",
    async () => (await bestEffort("find your employee record", fixUp(info, t, me, deps))) ?? "",
  );
  runs.set(info.name, next);
  return next;
}

async function fixUp(info: DatasetInfo, t: TableDecl, me: string, deps: MeDeps): Promise<string> {
  // Read afresh: the page's table list can trail another window that moved columns.
  const cols =
    ((await bestEffort("read the table's columns", api.tableColumns(info.name))) as string[] | undefined) ??
    info.columns.map((c) => c.name);
  const key = t.key && cols.includes(t.key) ? t.key : (cols[0] ?? "");
  const nameCol = t.display && cols.includes(t.display) ? t.display : "full_name";
  const at = cols.indexOf(nameCol);
  if (at < 0 || !key) return "";
  const page = (await api.queryPage({ id: info.id, offset: 0, limit: 500 })) as Page;
  const rows = page.rids.flatMap((rid, i) =>
    rid == null || page.segs?.[i] ? [] : [{ rid, cells: page.rows[i] ?? [] }],
  );
  const keyOf = (r: { cells: string[] }) => (r.cells[cols.indexOf(key)] ?? "").trim();
  const mine = rows.find((r) => squash(r.cells[at] ?? "") === squash(me) && squash(me) !== "");
  if (mine) return keyOf(mine);
  const you = rows.filter((r) => squash(r.cells[at] ?? "") === "you");
  const real = squash(me) !== "" && squash(me) !== "you";
  if (you.length === 1 && real) {
    if (!(await deps.primary())) return "";
    await commitCell(info, you[0]!.rid, nameCol, me.trim(), you[0]!.cells[at] ?? "");
    return keyOf(you[0]!);
  }
  if (rows.length > 0 || !real) return "";
  if (!(await deps.primary())) return "";
  // Counted again natively: another window may have appended since the page was read.
  if (Number(await api.countRows({ id: info.id })) > 0) return "";
  const k = await nextKey(info.name, key, t.keyFormat);
  const v: Record<string, string> = { [key]: k, [nameCol]: me.trim() };
  if (cols.includes("status")) v["status"] = "Active";
  await api.appendRows({ id: info.id, rows: [cols.map((c) => v[c] ?? "")] });
  return k;
}

/** Me for a column: my employee key where the column links to Employees, else my name. */
export const meFor = (linksToEmployees: boolean, me: string, myKey: string): string => (linksToEmployees ? myKey : me);
