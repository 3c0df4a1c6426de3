// The tab bar's rules: runs of tabs and bands, abbreviations, and the group entries of a tab's menu.
import type { MenuEntry } from "../ui/overlays";

export interface TabGroup {
  id: string;
  name: string;
  tables: string[];
  collapsed: boolean;
  app?: string | null;
  seeded?: string[];
  color?: string | null;
}

export const GROUP_COLOURS = ["#3b6ef5", "#10b981", "#8b5cf6", "#ec4899", "#ef4444", "#f59e0b", "#0ea5e9", "#64748b"];

export type Run<T> = { group: null; tables: [T] } | { group: TabGroup; tables: T[] };

/** The bar as runs: a table in no group alone; a group's shown tables together at its first shown one. */
export function tabRuns<T extends { id: string }>(shown: readonly T[], groups: readonly TabGroup[]): Run<T>[] {
  const byId = new Map(shown.map((t) => [t.id, t]));
  const groupOf = new Map<string, TabGroup>();
  for (const g of groups) for (const id of g.tables) if (!groupOf.has(id)) groupOf.set(id, g);
  const placed = new Set<string>();
  const out: Run<T>[] = [];
  for (const t of shown) {
    if (placed.has(t.id)) continue;
    const g = groupOf.get(t.id);
    if (!g) {
      placed.add(t.id);
      out.push({ group: null, tables: [t] });
      continue;
    }
    const members: T[] = [];
    for (const id of g.tables) {
      const m = byId.get(id);
      if (m && !placed.has(id) && groupOf.get(id) === g) {
        placed.add(id);
        members.push(m);
      }
    }
    out.push({ group: g, tables: members });
  }
  return out;
}

/** The tab that takes over when a tab closes: the next one along the bar, else the one before, else none. */
export function neighbourOf<T extends { id: string }>(
  shown: readonly T[],
  groups: readonly TabGroup[],
  id: string,
): string | null {
  const order = tabRuns(shown, groups).flatMap((r) => r.tables.map((t) => t.id));
  const at = order.indexOf(id);
  if (at < 0) return null;
  return order[at + 1] ?? order[at - 1] ?? null;
}

/** "MSR" for "monthly sales report 2024", "Inv" for "Invoices", "?" for a blank name. */
export function abbreviation(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");
  if (words.length === 0) return "?";
  if (words.length === 1) return [...words[0]!].slice(0, 3).join("");
  return words
    .slice(0, 3)
    .map((w) => [...w][0]!.toUpperCase())
    .join("");
}

export interface GroupActions {
  move: (group: string | null, at?: number) => void;
  create: () => void;
}

/** The "Group" part of a tab's menu for table `id`. */
export function groupEntries(id: string, groups: readonly TabGroup[], act: GroupActions): MenuEntry[] {
  const mine = groups.find((g) => g.tables.includes(id)) ?? null;
  const out: MenuEntry[] = [{ kind: "divider" }, { kind: "heading", label: "Group" }];
  for (const g of groups) {
    if (g === mine) continue;
    const e: MenuEntry = { kind: "action", label: g.name, run: () => act.move(g.id) };
    if (mine) e.hint = `move it out of ${mine.name}`;
    out.push(e);
  }
  out.push({ kind: "action", label: "New group…", run: act.create });
  if (mine) {
    const at = mine.tables.indexOf(id);
    if (at > 0) out.push({ kind: "action", label: "Move earlier", run: () => act.move(mine.id, at - 1) });
    if (at < mine.tables.length - 1)
      out.push({ kind: "action", label: "Move later", run: () => act.move(mine.id, at + 1) });
    out.push({ kind: "action", label: `Take out of ${mine.name}`, run: () => act.move(null) });
  }
  return out;
}

/** The band's title: what a click does. */
export function bandTitle(g: TabGroup): string {
  return `${g.name} — click to ${g.collapsed ? "open" : "squeeze"}, right-click to rename`;
}
