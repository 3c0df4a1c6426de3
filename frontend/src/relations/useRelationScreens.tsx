// The active table's link, lookup and worked-out screens: what the grid draws, the column-menu entries, the dialogs and the linked-record card.
import { type ReactElement, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { FieldDef } from "../fields/kinds";
import { type DatasetInfo, type GridLink, isComparison } from "../base/table";
import type { MenuEntry, MenuSpec } from "../ui/overlays";
import { LinkDialog } from "./LinkDialog";
import { LinkedRecord } from "./LinkedRecord";
import type { FormLink } from "./LinkField";
import { type Link, type Relationships, linksInto, pullName } from "./relations";
import { WorkedDialog } from "./WorkedDialog";

export interface RelationScreensDeps {
  table: DatasetInfo;
  tables: readonly DatasetInfo[];
  fields: Record<string, FieldDef> | undefined;
  rel: Relationships;
  /** Reads the relationships again. */
  loadRel: () => void;
  say: (text: string) => void;
  applyInfo: (info: DatasetInfo) => void;
  setMenu: (m: MenuSpec) => void;
  /** Shows an open table filtered to a value; false when no open table has that name. */
  openIn: (table: string, value: string) => boolean;
}

type Dialog =
  | { kind: "link"; column: string }
  | { kind: "worked"; mode: "derived" | "rollup"; after: number }
  | { kind: "record"; column: string; value: string; to: string };

/** Whether a business app keeps this table (its worked-out entries are then not offered). */
function useOwned(name: string): boolean {
  const [owned, setOwned] = useState(false);
  useEffect(() => {
    let live = true;
    api.bindingsGet().then(
      (v: unknown) => {
        const t = (v as { tables?: Record<string, { app?: string }> } | null)?.tables;
        if (live) setOwned(!!t && Object.prototype.hasOwnProperty.call(t, name) && !!t[name]?.app);
      },
      () => live && setOwned(false),
    );
    return () => {
      live = false;
    };
  }, [name]);
  return owned;
}

export function useRelationScreens(d: RelationScreensDeps) {
  const { table: t, rel, say } = d;
  const [dialog, setDialog] = useState<Dialog | null>(null);
  // Where the column menu opened, so that the pull-in menu opens in its place.
  const menuAt = useRef({ x: 0, y: 0 });
  const owned = useOwned(t.name);
  const data = !isComparison(t);
  useEffect(() => setDialog(null), [t.id]);

  // Renames and deletes change the records natively: read them again when the columns change.
  const colKey = `${t.name}\u0000${t.columns.map((c) => c.name).join("\u0000")}`;
  const { loadRel } = d;
  useEffect(() => loadRel(), [colKey, loadRel]);

  const links: GridLink[] = rel.links.filter((l) => l.from_table === t.name);
  const linkOf = (column: string): Link | null =>
    rel.links.find((l) => l.from_table === t.name && l.from_column === column) ?? null;
  const workedOut =
    data && !owned
      ? [
          ...rel.derived.filter((x) => x.table === t.name).map((x) => x.column),
          ...rel.rollups.filter((x) => x.table === t.name).map((x) => x.column),
        ]
      : [];

  const run = (p: Promise<unknown>, done: string) =>
    p.then(
      () => {
        say(done);
        d.loadRel();
      },
      (e: unknown) => say(errorText(e)),
    );

  const pullMenu = (l: Link) => {
    const { x, y } = menuAt.current;
    const other = d.tables.find((o) => o.name === l.to_table && !isComparison(o));
    if (!other) return say(`“${l.to_table}” isn't open in this workspace.`);
    const mine = t.columns.map((c) => c.name);
    const offer = other.columns.map((c) => c.name).filter((c) => c !== l.to_column);
    const entries: MenuEntry[] = [{ kind: "heading", label: `Pull in from ${l.to_table}` }];
    if (offer.length === 0) entries.push({ kind: "heading", label: "Nothing else to pull in" });
    for (const field of offer) {
      const name = pullName(field, l.to_table, mine);
      entries.push({
        kind: "action",
        label: field,
        ...(name !== field ? { hint: `as “${name}”` } : {}),
        run: () =>
          void api.lookupSet({ table: t.name, column: name, via: l.from_column, field, frozen: false }).then(
            (info: DatasetInfo) => {
              if (info) d.applyInfo(info);
              d.loadRel();
              say(`Pulled “${name}” in from ${l.to_table}`);
            },
            (e: unknown) => say(errorText(e)),
          ),
      });
    }
    d.setMenu({ x, y, entries });
  };

  const columnExtras = (col: number): MenuEntry[] => {
    const column = t.columns[col]?.name;
    if (!data || column === undefined) return [];
    const l = linkOf(column);
    const out: MenuEntry[] = [{ kind: "divider" }];
    out.push({
      kind: "action",
      label: l ? "Edit link…" : "Link to another table…",
      ...(l ? { hint: l.to_table } : {}),
      run: () => setDialog({ kind: "link", column }),
    });
    if (l) out.push({ kind: "action", label: `Pull in a column from ${l.to_table}…`, run: () => pullMenu(l) });
    if (!owned) {
      out.push({
        kind: "action",
        label: "Work out from two columns…",
        hint: "add, subtract, multiply, divide, percent",
        run: () => setDialog({ kind: "worked", mode: "derived", after: col }),
      });
      out.push({
        kind: "action",
        label: "Total from linked rows…",
        hint: linksInto(rel, t.name).length
          ? "total, average, count, smallest, largest"
          : "needs a table that links here",
        run: () => setDialog({ kind: "worked", mode: "rollup", after: col }),
      });
    }
    const worked =
      rel.derived.some((x) => x.table === t.name && x.column === column) ||
      rel.rollups.some((x) => x.table === t.name && x.column === column);
    if (worked)
      out.push({
        kind: "action",
        label: "Stop working it out",
        hint: "keeps the figures it has now",
        run: () =>
          void run(api.workedRemove(t.name, column), `“${column}” is an ordinary column now; its figures stay.`),
      });
    const k = rel.lookups.find((x) => x.table === t.name && x.column === column);
    if (k) {
      out.push({
        kind: "action",
        label: k.frozen ? "Keep this up to date automatically" : "Freeze this value",
        hint: k.frozen ? "currently frozen" : "stop it changing later",
        run: () =>
          void api.lookupSet({ table: k.table, column: k.column, via: k.via, field: k.field, frozen: !k.frozen }).then(
            (info: DatasetInfo) => {
              if (info) d.applyInfo(info);
              d.loadRel();
              say(k.frozen ? `“${column}” will follow ${k.field} again` : `“${column}” is frozen at today's value`);
            },
            (e: unknown) => say(errorText(e)),
          ),
      });
      out.push({
        kind: "action",
        label: "Stop pulling this in",
        hint: "keeps the values",
        run: () => void run(api.lookupRemove(t.name, column), `“${column}” is now an ordinary column`),
      });
    }
    return out;
  };

  const formLink = (column: string): FormLink | undefined => {
    const l = linkOf(column);
    return l && !l.broken ? { api, fromTable: t.name, fromColumn: column, toTable: l.to_table } : undefined;
  };

  const onLinkOpen = (column: string, value: string) => {
    const l = linkOf(column);
    if (l) setDialog({ kind: "record", column, value, to: l.to_table });
  };

  const close = () => setDialog(null);
  let element: ReactElement | null = null;
  if (dialog?.kind === "link")
    element = (
      <LinkDialog
        api={api}
        table={t}
        column={dialog.column}
        tables={d.tables}
        existing={linkOf(dialog.column)}
        say={say}
        changed={d.loadRel}
        close={close}
      />
    );
  else if (dialog?.kind === "worked")
    element = (
      <WorkedDialog
        api={api}
        mode={dialog.mode}
        table={t}
        after={dialog.after}
        tables={d.tables}
        rel={rel}
        fields={d.fields}
        say={say}
        applyInfo={d.applyInfo}
        changed={d.loadRel}
        close={close}
      />
    );
  else if (dialog?.kind === "record")
    element = (
      <LinkedRecord
        api={api}
        fromTable={t.name}
        fromColumn={dialog.column}
        toTable={dialog.to}
        value={dialog.value}
        openIn={d.openIn}
        say={say}
        close={close}
      />
    );

  return {
    grid: { links, workedOut, onLinkOpen },
    columnExtras,
    menuAt,
    linkOf,
    formLink,
    openLinkDialog: (column: string) => setDialog({ kind: "link", column }),
    element,
  };
}
