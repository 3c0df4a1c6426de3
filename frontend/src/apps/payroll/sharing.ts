// Letting people log their own hours through a shared repository, and keeping what they send unreviewed.
import { api } from "../../api";
import { SHAPES } from "./declaration";
import type { Workspace } from "../frame/workspace";
import { type Row } from "./tables";
import { bestEffort } from "../../api/bestEffort";

const FIELDS = ["hours", "worked_on", "who", "pay_code"] as const;
const same = (a: Row, b: Row) => FIELDS.every((f) => (a[f] ?? "").trim() === (b[f] ?? "").trim());

/**
 * The reviewed entries a pull changed: matched by key (else by row), any of hours, date, person or code
 * different. A shared copy may edit an approved shift after the fact; paying it unseen would pay the edit.
 */
export function changedByPull(before: readonly Row[], after: readonly Row[]): Row[] {
  const byKey = new Map(before.map((r) => [(r["entry_no"] ?? "").trim() || `#${r.__rid}`, r]));
  return after.filter((r) => {
    if (!(r["approved"] ?? "").trim()) return false;
    const was = byKey.get((r["entry_no"] ?? "").trim() || `#${r.__rid}`);
    return !was || !same(was, r);
  });
}

export interface ShareState {
  token: boolean;
  repo: string;
  shared: boolean;
}

export async function shareState(table: string): Promise<ShareState> {
  const c = ((await bestEffort("reading the sharing settings", api.ghGetConfig())) ?? {}) as {
    has_token?: boolean;
    share_repo?: string;
    share_tables?: string[];
  };
  const repo = (c.share_repo ?? "").trim();
  return { token: !!c.has_token, repo, shared: !!repo && (c.share_tables ?? []).includes(table) };
}

export async function startSharing(table: string, name: string): Promise<string> {
  if (!name.trim()) throw "Give the repository a name first.";
  await api.ghShareSet(name.trim(), "main", [table]);
  await api.ghShareKeep([`${table}.approved`]);
  const pushed = (await api.ghSharePush("Hours")) as { commit?: string } | string | null;
  const commit = typeof pushed === "string" ? pushed : (pushed?.commit ?? "");
  return `Sharing ${table} with ${name.trim()} (${commit.slice(0, 7)}). It's private, and it holds nothing else.`;
}

/** Fetches what people sent; entries the pull changed go back to unreviewed. */
export async function fetchShared(w: Workspace): Promise<string> {
  const t = w.byShape(SHAPES.entry);
  if (!t) throw "Time entries isn't in this workspace.";
  const before = await t.read();
  await api.ghSharePull();
  const fresh = (await api.listDatasets()) as { id: string; columns: { name: string }[] }[];
  const info = fresh.find((x) => x.id === t.info.id);
  const now = { ...t, info: info ? { ...t.info, columns: info.columns as typeof t.info.columns } : t.info };
  const changed = changedByPull(before, await now.read());
  const col = now.index(now.col("approved"));
  if (changed.length && col >= 0)
    await api.setCells({ id: t.info.id, edits: changed.map((r) => [Number(r.__rid), col, ""]) });
  return "Fetched. Anything new arrives unreviewed — approvals stay yours.";
}

export async function sendShared(): Promise<string> {
  const pushed = (await api.ghSharePush("Hours")) as { commit?: string } | string | null;
  const commit = typeof pushed === "string" ? pushed : (pushed?.commit ?? "");
  return `Sent (${commit.slice(0, 7)}).`;
}

export async function stopSharing(): Promise<string> {
  await api.ghShareSet("", "", []);
  await api.ghShareKeep([]);
  return "Stopped. Nothing else changed.";
}
