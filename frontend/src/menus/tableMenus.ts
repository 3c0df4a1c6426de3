// The entries of the row, section and column menus, and the sentences their commands answer with.
import { errorText } from "../api/bridge";
import type { Segment } from "../base/page";
import { readImpact, rowsQuestion } from "../grid/staging";
import type { DatasetInfo } from "../base/table";
import type { MenuEntry } from "../ui/overlays";

export const SECTION_COLOURS = [
  "#ffd6a5",
  "#fdffb6",
  "#caffbf",
  "#9bf6ff",
  "#a0c4ff",
  "#bdb2ff",
  "#ffc6ff",
  "#ffadad",
] as const;

/** A new section takes the colour at the table's section count, round the eight. */
export function nextSectionColour(segments: readonly Segment[]): string {
  return SECTION_COLOURS[segments.length % SECTION_COLOURS.length]!;
}

/** The commands the menus call; the page's api object has them all. */
export interface MenuApi {
  insertRow(id: string, afterRid: number | null): Promise<DatasetInfo>;
  duplicateRows(id: string, rids: number[]): Promise<DatasetInfo>;
  lockRows(id: string, rids: number[], on: boolean): Promise<unknown>;
  insertDivider(id: string, afterRid: number, above: boolean, label: string, color: string): Promise<DatasetInfo>;
  renameDivider(id: string, segId: string, label: string): Promise<DatasetInfo>;
  recolorDivider(id: string, segId: string, color: string): Promise<DatasetInfo>;
  removeDivider(id: string, segId: string): Promise<DatasetInfo>;
  deleteImpact(id: string, rids: number[]): Promise<unknown>;
  deleteRows(id: string, rids: number[]): Promise<DatasetInfo>;
  renameColumn(id: string, col: number, name: string): Promise<DatasetInfo>;
  addColumn(id: string, at: number, name: string): Promise<DatasetInfo>;
  deleteColumn(id: string, col: number): Promise<DatasetInfo>;
  lockColumn(table: string, column: string, on: boolean): Promise<unknown>;
  lockValues(table: string, column: string, on: boolean): Promise<unknown>;
  guardedSet(table: string, column: string, on: boolean): Promise<unknown>;
}

export interface MenuCtx {
  api: MenuApi;
  table: DatasetInfo;
  say(text: string): void;
  applyInfo(info: DatasetInfo): void;
  askText(title: string, ok: string, initial?: string): Promise<string | null>;
  confirm(a: { title: string; body: string; ok: string; danger: true }): Promise<boolean>;
}

/** Runs a command; its failure is the toast. */
async function attempt<T>(ctx: MenuCtx, f: () => Promise<T>): Promise<T | undefined> {
  try {
    return await f();
  } catch (e) {
    ctx.say(errorText(e));
    return undefined;
  }
}

const rowWord = (n: number) => (n === 1 ? "row" : "rows");

/** "Locked 3 rows", or how many had no key to lock them by. */
export function lockedSentence(ans: unknown, n: number): string {
  const a = (ans ?? {}) as { changed?: unknown; skipped_blank?: unknown; key_column?: unknown };
  const skipped = typeof a.skipped_blank === "number" ? a.skipped_blank : 0;
  if (skipped > 0)
    return `Locked ${Number(a.changed ?? 0)}. ${skipped} had no ${String(a.key_column ?? "key")} to remember them by.`;
  return `Locked ${n} ${rowWord(n)}`;
}

export interface RowMenuCtx extends MenuCtx {
  rid: number;
  rids: number[];
  /** The rows' locks changed: read them again for the rows on screen. */
  locksChanged(): void;
  /** Sections are placed in the table's own order: sort and search go first. */
  clearSortAndSearch(): void;
  clearSelection(): void;
}

export function rowMenuEntries(c: RowMenuCtx): MenuEntry[] {
  const { table, rids, rid } = c;
  const n = rids.length;
  const id = table.id;
  const apply = (p: Promise<DatasetInfo | undefined>) => void p.then((i) => i && c.applyInfo(i));
  const lock = (on: boolean) =>
    void attempt(c, () => c.api.lockRows(id, rids, on)).then((ans) => {
      if (ans === undefined) return;
      c.locksChanged();
      c.say(on ? lockedSentence(ans, n) : `Unlocked ${n} ${rowWord(n)}`);
    });
  const section = (above: boolean) => {
    c.clearSortAndSearch();
    apply(attempt(c, () => c.api.insertDivider(id, rid, above, "Section", nextSectionColour(table.segments ?? []))));
  };
  const these = n === 1 ? "this row" : `these ${n} rows`;
  return [
    { kind: "action", label: "Insert row below", run: () => apply(attempt(c, () => c.api.insertRow(id, rid))) },
    {
      kind: "action",
      label: n === 1 ? "Duplicate row" : `Duplicate ${n} rows`,
      run: () => apply(attempt(c, () => c.api.duplicateRows(id, rids))),
    },
    { kind: "action", label: `Lock ${these}`, hint: "stop them being changed or deleted", run: () => lock(true) },
    { kind: "action", label: `Unlock ${these}`, run: () => lock(false) },
    { kind: "divider" },
    { kind: "action", label: "Insert section above", run: () => section(true) },
    { kind: "action", label: "Insert section below", run: () => section(false) },
    { kind: "divider" },
    { kind: "action", label: n === 1 ? "Delete row" : `Delete ${n} rows`, danger: true, run: () => void deleteRows(c) },
  ];
}

/** The row menu asks only when other rows point at these; a plain confirmation is not asked here. */
async function deleteRows(c: RowMenuCtx): Promise<void> {
  const impact = readImpact(await c.api.deleteImpact(c.table.id, c.rids).catch(() => []));
  const q = rowsQuestion(c.rids.length, impact, false);
  if (q && !(await c.confirm(q))) return;
  const info = await attempt(c, () => c.api.deleteRows(c.table.id, c.rids));
  if (!info) return;
  c.applyInfo(info);
  c.clearSelection();
}

export interface SectionMenuCtx extends MenuCtx {
  segId: string;
}

export function sectionMenuEntries(c: SectionMenuCtx): MenuEntry[] {
  const id = c.table.id;
  const seg = (c.table.segments ?? []).find((s) => s.id === c.segId);
  const apply = (p: Promise<DatasetInfo | undefined>) => void p.then((i) => i && c.applyInfo(i));
  return [
    {
      kind: "action",
      label: "Rename section…",
      run: () =>
        void c.askText("Rename section", "Rename", seg?.label ?? "").then((label) => {
          if (label !== null && label.trim() !== "")
            apply(attempt(c, () => c.api.renameDivider(id, c.segId, label.trim())));
        }),
    },
    {
      kind: "colours",
      label: "Section color",
      colours: SECTION_COLOURS.map((css) => ({ id: css, css, label: css })),
      current: seg?.color ?? "",
      pick: (color) => apply(attempt(c, () => c.api.recolorDivider(id, c.segId, color))),
    },
    { kind: "divider" },
    {
      kind: "action",
      label: "Remove section",
      danger: true,
      run: () => apply(attempt(c, () => c.api.removeDivider(id, c.segId))),
    },
  ];
}

export interface ColumnMenuCtx extends MenuCtx {
  col: number;
  locked: boolean;
  readOnly: boolean;
  guarded: boolean;
  /** Layout entries of this grid (hide, freeze, total); none on apps' read-only views. */
  layout: MenuEntry[];
  /** Entries other screens add (links, worked-out columns, the type dialog), placed before the locks. */
  extra: MenuEntry[];
  /** The grid settings follow a new name, once the rename succeeded. */
  renamed(from: string, to: string): void;
  /** The lock lists changed. */
  locksChanged(): void;
  /** Opens the column type dialog; its hint names the current kind. */
  openType?: (() => void) | undefined;
  typeHint?: string | undefined;
}

export function columnMenuEntries(c: ColumnMenuCtx): MenuEntry[] {
  const { table, col } = c;
  const id = table.id;
  const name = table.columns[col]?.name ?? "";
  const apply = (p: Promise<DatasetInfo | undefined>) => void p.then((i) => i && c.applyInfo(i));
  const rename = async () => {
    const to = await c.askText(`Rename “${name}”`, "Rename", name);
    if (to === null || to.trim() === "" || to.trim() === name) return;
    const info = await attempt(c, () => c.api.renameColumn(id, col, to.trim()));
    if (!info) return;
    c.renamed(name, info.columns[col]?.name ?? to.trim());
    c.applyInfo(info);
  };
  const toggle = (f: () => Promise<unknown>, said: string) =>
    void attempt(c, f).then((ans) => {
      if (ans === undefined) return;
      c.locksChanged();
      c.say(said);
    });
  return [
    { kind: "action", label: "Rename column…", run: () => void rename() },
    {
      kind: "action",
      label: "Insert column left",
      run: () => apply(attempt(c, () => c.api.addColumn(id, col, "New column"))),
    },
    {
      kind: "action",
      label: "Insert column right",
      run: () => apply(attempt(c, () => c.api.addColumn(id, col + 1, "New column"))),
    },
    ...(c.layout.length ? [{ kind: "divider" } as MenuEntry, ...c.layout] : []),
    ...(c.openType
      ? [
          {
            kind: "action",
            label: "Column type…",
            ...(c.typeHint ? { hint: c.typeHint } : {}),
            run: c.openType,
          } as MenuEntry,
        ]
      : []),
    ...(c.extra.length ? [{ kind: "divider" } as MenuEntry, ...c.extra] : []),
    { kind: "divider" },
    c.locked
      ? {
          kind: "action",
          label: "Unlock this column",
          hint: "renaming and deleting are blocked; values stay editable",
          run: () => toggle(() => c.api.lockColumn(table.name, name, false), `“${name}” is unlocked`),
        }
      : {
          kind: "action",
          label: "Lock this column",
          hint: "stop it being renamed or deleted — values stay editable",
          run: () => toggle(() => c.api.lockColumn(table.name, name, true), `“${name}” is locked`),
        },
    c.readOnly
      ? {
          kind: "action",
          label: "Let its values be edited",
          hint: "currently nobody can change what's in it",
          run: () => toggle(() => c.api.lockValues(table.name, name, false), `“${name}” can be edited again`),
        }
      : {
          kind: "action",
          label: "Make its values read-only",
          hint: "nobody can change what's in it, here or in an app",
          run: () => toggle(() => c.api.lockValues(table.name, name, true), `“${name}” is now read-only`),
        },
    c.guarded
      ? {
          kind: "action",
          label: "Stop needing a second pair of eyes",
          hint: "changes to this column wait for a teammate",
          run: () =>
            toggle(() => c.api.guardedSet(table.name, name, false), `“${name}” no longer needs a second pair of eyes`),
        }
      : {
          kind: "action",
          label: "Needs a second pair of eyes",
          hint: "make changes to this column wait for a teammate",
          run: () =>
            toggle(() => c.api.guardedSet(table.name, name, true), `Changes to “${name}” will wait for a teammate`),
        },
    { kind: "divider" },
    {
      kind: "action",
      label: "Delete column",
      danger: true,
      run: () => apply(attempt(c, () => c.api.deleteColumn(id, col))),
    },
  ];
}
