// A tab's "Team" menu: the teammates' copies of a table, and opening one beside the user's own as a comparison.
import { plainPlural } from "../base/words";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import type { OverlayState } from "../ui/useOverlays";
import { seconds } from "../team/people";
import type { MenuEntry } from "../ui/overlays";

export interface Copy {
  branch: string;
  who: string;
  when: number;
  mine: boolean;
  shared: boolean;
  hasTable: boolean;
}

export function readCopies(v: unknown): Copy[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((c): c is Record<string, unknown> => !!c && typeof c === "object")
    .map((c) => ({
      branch: typeof c.branch === "string" ? c.branch : "",
      who: typeof c.who === "string" ? c.who : "",
      when: seconds(c.when),
      mine: c.is_mine === true,
      shared: c.is_shared === true,
      hasTable: c.has_table === true,
    }));
}

const n = (v: number, word: string) => `${plainPlural(v, word)} ago`;

/** A copy's age in the menu's words. */
export function copyAge(at: number, now: number): string {
  const d = Math.max(0, now - at);
  if (d < 60) return "just now";
  if (d < 3600) return `${Math.round(d / 60)} min ago`;
  if (d < 86400) return n(Math.round(d / 3600), "hour");
  if (d < 30 * 86400) return n(Math.round(d / 86400), "day");
  return new Date(at * 1000).toLocaleDateString();
}

export const copyLabel = (c: Copy): string => (c.shared ? "The shared version" : `${c.who}'s copy`);

/** The key to compare on: the first column of the user's table the copy also has, else its first column. */
export function copyKey(mine: DatasetInfo, copy: DatasetInfo): string | null {
  const theirs = new Set(copy.columns.map((c) => c.name));
  return mine.columns.find((c) => theirs.has(c.name))?.name ?? mine.columns[0]?.name ?? null;
}

export interface CopiesDeps {
  ov: OverlayState;
  join: (infos: DatasetInfo[]) => void;
  openSync: () => void;
  now?: () => number;
}

const TAG = "team-copies";

/** Opens the copies menu at a point; its entries arrive once the copies are read. */
export function openCopies(t: DatasetInfo, at: { x: number; y: number }, d: CopiesDeps): void {
  const { ov } = d;
  const show = (entries: MenuEntry[]) => ov.setMenu({ ...at, from: TAG, entries });
  show([{ kind: "heading", label: "Loading your team's copies…" }]);
  // The answer replaces only this menu: one closed meanwhile stays closed.
  const replace = (entries: MenuEntry[]) =>
    ov.setMenu((m) => (m && m.from === TAG ? { ...at, from: TAG, entries } : m));
  api.ghTableVersions(t.name).then(
    (v: unknown) => {
      const now = d.now?.() ?? Math.floor(Date.now() / 1000);
      const copies = readCopies(v).filter((c) => !c.mine);
      const entries: MenuEntry[] = [{ kind: "heading", label: `Copies of “${t.name}”` }];
      if (copies.length === 0) entries.push({ kind: "heading", label: "No one else has a copy yet" });
      for (const c of copies)
        entries.push({
          kind: "action",
          label: copyLabel(c),
          hint: [...(c.hasTable ? [] : ["no such table"]), copyAge(c.when, now)].join(" · "),
          run: () => c.hasTable && void openCopy(t, c, d),
        });
      replace(entries);
    },
    (e: unknown) =>
      replace([
        { kind: "heading", label: "Team" },
        { kind: "heading", label: errorText(e).replace(/^Error: /, "") },
        { kind: "divider" },
        { kind: "action", label: "Open Sync — GitHub and your own server…", run: d.openSync },
      ]),
  );
}

export async function openCopy(mine: DatasetInfo, c: Copy, d: CopiesDeps): Promise<void> {
  const who = c.who;
  const whose = `${c.who}'s`;
  d.ov.say(`Fetching ${whose} copy…`);
  let copy: DatasetInfo;
  try {
    copy = (await api.ghOpenTableVersion(mine.name, c.branch)) as DatasetInfo;
  } catch (e) {
    d.ov.say(errorText(e));
    return;
  }
  const key = copyKey(mine, copy);
  if (key === null) {
    d.join([copy]);
    d.ov.say(`Opened ${whose} copy`);
    return;
  }
  try {
    const cmp = (await api.compare({
      mode: "reconcile",
      id_a: mine.id,
      id_b: copy.id,
      key_a: key,
      key_b: key,
    })) as DatasetInfo;
    d.join([copy, cmp]);
    d.ov.say(`Showing what ${who} changed`);
  } catch {
    d.join([copy]);
    d.ov.say(`Opened ${whose} copy — compare it from the Compare button`);
  }
}
