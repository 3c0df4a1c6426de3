// What a look reads of the workspace: its id, bindings and tables, and the tables the link writes, found by shape.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import type { DatasetInfo } from "../../../base/table";
import { type BoundTable, readBindings, workspaceOf } from "../../frame/workspace";
import { type LinkState, errorOf } from "./state";
import type { Ws } from "./types";

/** Rows asked for per page when the link reads a table. */
export const PAGE = 5000;

export async function currentWs(): Promise<string> {
  const l = (await bestEffort("Reading the open workspace for the time clock", api.workspaceList())) as
    { id?: string; current?: boolean }[] | null | undefined;
  return (Array.isArray(l) ? l.find((w) => w.current)?.id : "") ?? "";
}

export async function readWs(): Promise<Ws> {
  const id = await currentWs();
  const b = await readBindings();
  const tables = ((await api.listDatasets()) ?? []) as DatasetInfo[];
  return { id, b, tables, ws: workspaceOf(b, tables) };
}

/** The next key counted on n places from a first one: its trailing digits, their width kept. */
export function keyAfter(first: string, n: number): string {
  if (n === 0) return first;
  const m = /^(.*?)(\d+)(\D*)$/.exec(first);
  if (!m) return `${first}-${n + 1}`;
  const next = String(BigInt(m[2]!) + BigInt(n));
  return `${m[1]}${next.padStart(m[2]!.length, "0")}${m[3]}`;
}

/** `count` fresh keys for a table's key column, from one `next_key`. */
export async function freshKeys(t: BoundTable, column: string, count: number): Promise<string[]> {
  if (count === 0) return [];
  let first = "";
  try {
    first = String((await api.nextKey(t.info.name, column, null, null)) ?? "");
  } catch {
    return Array(count).fill("");
  }
  return Array.from({ length: count }, (_, i) => (first ? keyAfter(first, i) : ""));
}

/** The service answer of a GET, as a value. */
export async function hlGet(s: LinkState, path: string): Promise<unknown> {
  const t = await api.hourloomGet(s.base, path);
  return typeof t === "string" ? JSON.parse(t) : t;
}

export async function hlSend(s: LinkState, method: "post" | "put", path: string, body: unknown): Promise<unknown> {
  const t =
    method === "post"
      ? await api.hourloomPost(s.base, path, JSON.stringify(body))
      : await api.hourloomPut(s.base, path, JSON.stringify(body));
  if (typeof t !== "string") return t;
  try {
    return JSON.parse(t);
  } catch {
    return t;
  }
}

export const messageOf = (e: unknown): string => errorOf(e).message;
