// The user's display name: what signs changes, notes and mail.
import { api } from "../api";

export const IDENTITY_EVENT = "kelvra:identity";

export function isNoName(name: string | null | undefined): boolean {
  const t = (name ?? "").trim();
  return t === "" || t.toLowerCase() === "you";
}

export function firstUsableName(...names: (string | null | undefined)[]): string {
  for (const n of names) if (!isNoName(n)) return n!.trim();
  return "Kelvra";
}

const letters = (s: string) => s.toLowerCase().replace(/[^\p{L}]/gu, "");

/** The message with the user's sign-off, unless it already ends with one. */
export function signOff(text: string, name: string, business: string): string {
  if (isNoName(name)) return text;
  const n = name.trim();
  const last =
    text
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l !== "")
      .pop() ?? "";
  const first = n.split(/\s+/)[0] ?? n;
  if (last.toLowerCase().includes(n.toLowerCase()) || (letters(last) !== "" && letters(last) === letters(first)))
    return text;
  let out = `${text.replace(/\s+$/, "")}\n\n${n}`;
  const b = business.trim();
  if (b !== "" && b.toLowerCase() !== n.toLowerCase()) out += `\n${b}`;
  return out;
}

export interface Identity {
  name: string;
  resolved: string;
  loaded: boolean;
}

export async function readIdentity(): Promise<Identity> {
  const v = (await api.identityGet()) as { name?: string; resolved?: string } | null;
  const name = (v?.name ?? "").trim();
  return { name, resolved: name || (v?.resolved ?? "").trim(), loaded: true };
}

const squash = (s: string) => s.trim().replace(/\s+/g, " ").toLowerCase();

interface Bound {
  shape?: string;
  core?: Record<string, string> | null;
}

interface Page {
  rids?: number[];
  rows?: string[][];
  segs?: unknown[];
}

/** Renames the single "you" row of the employees table, when there is exactly one. */
async function renameEmployee(name: string): Promise<void> {
  const bindings = (await api.bindingsGet()) as { tables?: Record<string, Bound> } | null;
  const found = Object.entries(bindings?.tables ?? {}).find(([, b]) => b?.shape === "core.employee");
  if (!found) return;
  const [tableName, bound] = found;
  const tables = ((await api.listDatasets()) ?? []) as { id: string; name: string; columns: { name: string }[] }[];
  const t = tables.find((x) => x.name === tableName);
  if (!t) return;
  const cols = t.columns.map((c) => c.name);
  const key = cols.indexOf(bound.core?.["key"] ?? "emp_no");
  const disp = cols.indexOf(bound.core?.["display"] ?? "full_name");
  if (key < 0 || disp < 0) return;
  const page = ((await api.queryPage({ id: t.id, offset: 0, limit: 5000 })) ?? {}) as Page;
  const rows: { rid: number; name: string }[] = [];
  (page.rows ?? []).forEach((cells, i) => {
    const rid = page.rids?.[i];
    if (page.segs?.[i] == null && typeof rid === "number") rows.push({ rid, name: cells[disp] ?? "" });
  });
  if (rows.some((r) => squash(r.name) === squash(name))) return;
  const yous = rows.filter((r) => r.name.trim().toLowerCase() === "you");
  if (yous.length !== 1) return;
  await api.setCells({ id: t.id, edits: [{ rid: yous[0]!.rid, col: disp, value: name }] });
  await api.lookupsRefreshDependents(t.name);
}

/** Stores the user's name; answers whether it was stored. */
export async function setUserName(name: string): Promise<boolean> {
  if (isNoName(name)) return false;
  const n = name.trim();
  await api.identitySet(n);
  try {
    await renameEmployee(n);
  } catch {
    /* the name is set even when the staff list could not follow */
  }
  window.dispatchEvent(new Event(IDENTITY_EVENT));
  return true;
}
