// An app's New → {record}: the new-record dialog on a declared table, its fields and links read first, another table as its lines.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../base/table";
import { asRelationships, type Link, type Relationships } from "../../../relations/relations";
import type { Values } from "../../frame/records";
import { todayIso } from "../../frame/dates";
import type { TableDecl } from "../../frame/shapes";
import { NewRecordDialog, type NewRecordItemize } from "./NewRecordDialog";

/** A declared table and the workspace's table it is. */
export interface DeclaredTable {
  t: TableDecl;
  info: DatasetInfo;
}

interface Props {
  rec: DeclaredTable;
  /** The table of its lines, when the declaration itemizes it. */
  items?: DeclaredTable | undefined;
  /** The record's noun: "invoice". */
  title: string;
  say: (t: string) => void;
  saved: (key: string) => void;
  close: () => void;
  /** Its reads, when they were asked as the dialog was picked (`askNewRecord`). */
  early?: NewRecordReads | undefined;
}

interface Ready {
  defs: FieldDef[];
  rel: Relationships;
  itemize?: NewRecordItemize;
  key?: string;
}

const defaultsOf = (t: TableDecl): Values => ({
  ...(t.startsAt ?? {}),
  ...Object.fromEntries((t.startsToday ?? []).map((c) => [c, todayIso()])),
});
const readsKey = (rec: DeclaredTable, items: DeclaredTable | undefined) =>
  JSON.stringify([rec.info.id, rec.info.name, items?.info.id ?? "", items?.info.name ?? ""]);

/** `new_record_reads`: each part as its own command answers it; the key null when it couldn't be drawn. */
interface NewRecordAnswer {
  fields: FieldDef[] | null;
  items_fields: FieldDef[] | null;
  relationships: unknown;
  key: string | null;
}

/** Everything the form needs, in one native call, so it is drawn once, whole, with its key. */
async function readReady(inv: DeclaredTable, items: DeclaredTable | undefined): Promise<Ready> {
  const keyColumn = inv.t.key ?? "";
  const defaults = defaultsOf(inv.t);
  const lines = items && inv.t.itemize ? items : undefined;
  // A key that can't be drawn here comes back null; the dialog draws it then and shows why it failed.
  const drawn = keyColumn && !(defaults[keyColumn] ?? "").trim();
  const format = drawn ? inv.t.keyFormat : undefined;
  const got = (await api.newRecordReads(
    inv.info.name,
    lines?.info.name ?? null,
    drawn ? keyColumn : null,
    format?.style ?? null,
    format?.prefix ?? null,
  )) as NewRecordAnswer;
  const { fields: defs, items_fields: itemDefs, key } = got;
  const relationships = asRelationships(got.relationships);
  let itemize: NewRecordItemize | undefined;
  if (items && inv.t.itemize) {
    const lineDefs: Record<string, FieldDef> = {};
    for (const d of itemDefs ?? []) lineDefs[d.column] = d;
    const prefill = Object.fromEntries(
      items.t.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!]),
    );
    itemize = {
      info: items.info,
      defs: lineDefs,
      keyColumn: items.t.key ?? "",
      via: inv.t.itemize.via,
      prefill,
      ...(inv.t.itemize.each ? { each: inv.t.itemize.each } : {}),
      ...(items.t.keyFormat ? { keyFormat: items.t.keyFormat } : {}),
      label: inv.t.itemize.label ?? "Items",
      add: inv.t.itemize.add ?? "Add a line",
      ...(items.t.startsAt ? { startsAt: items.t.startsAt } : {}),
    };
  }
  return {
    defs: defs ?? [],
    rel: relationships,
    ...(itemize ? { itemize } : {}),
    ...(key !== null && key !== undefined ? { key: String(key) } : {}),
  };
}

/** The dialog's reads, asked as its menu item is picked: the native side answers them while the menu closes. */
export interface NewRecordReads {
  key: string;
  ready: Promise<Ready>;
}

export function askNewRecord(rec: DeclaredTable, items?: DeclaredTable): NewRecordReads {
  const ready = readReady(rec, items);
  // The dialog meets a failure itself; one it never takes stays quiet.
  ready.catch(() => undefined);
  return { key: readsKey(rec, items), ready };
}

export function NewRecordOn(p: Props): ReactElement | null {
  const { rec: inv, items, title } = p;
  const [ready, setReady] = useState<Ready | null>(null);
  const [defaults] = useState(() => defaultsOf(inv.t));
  // The caller's objects are new on each of its drawings: the reads follow the tables, the latest props are read then.
  const latest = useRef(p);
  latest.current = p;
  const tookEarly = useRef(false);
  useEffect(() => {
    let live = true;
    const { rec: inv, items, early } = latest.current;
    // Reads asked at the pick serve the first drawing on those tables; later tables are read afresh.
    const ready =
      early && early.key === readsKey(inv, items) && !tookEarly.current ? early.ready : readReady(inv, items);
    tookEarly.current = true;
    (async () => {
      const r = await ready;
      if (live) setReady(r);
    })().catch((e: unknown) => {
      if (!live) return;
      latest.current.say(errorText(e));
      latest.current.close();
    });
    return () => {
      live = false;
    };
  }, [inv.info.id, inv.info.name, items?.info.id, items?.info.name]);
  if (!ready) return null;
  return (
    <NewRecordDialog
      table={inv.info}
      defs={ready.defs}
      links={ready.rel.links}
      relationships={ready.rel}
      {...(ready.key !== undefined ? { drawnKey: ready.key } : {})}
      keyColumn={inv.t.key ?? ""}
      title={title}
      place={inv.info.name}
      {...(inv.t.keyFormat ? { keyFormat: inv.t.keyFormat } : {})}
      {...(ready.itemize ? { itemize: ready.itemize } : {})}
      defaults={defaults}
      saved={(key) => {
        p.say(`${key} added.`);
        p.saved(key);
      }}
      close={p.close}
    />
  );
}

/** Whether an app's new-record dialog is open, held outside the app's screen: opening it redraws the dialog
 *  alone, not the screen under it. */
export class NewRecordSlot {
  private reads: NewRecordReads | null = null;
  private readonly subs = new Set<() => void>();
  readonly open = (reads: NewRecordReads) => this.set(reads);
  /** Opens it, answering when its reads are back (a menu can wait for that to close as the dialog comes). */
  readonly start = (reads: NewRecordReads): Promise<unknown> => (this.set(reads), reads.ready.catch(() => undefined));
  readonly close = () => this.set(null);
  readonly subscribe = (f: () => void) => (this.subs.add(f), () => void this.subs.delete(f));
  readonly current = () => this.reads;
  private set(r: NewRecordReads | null) {
    this.reads = r;
    for (const f of [...this.subs]) f();
  }
}

/** The dialog while its slot is open. */
export function NewRecordIn(p: Omit<Props, "early" | "close"> & { slot: NewRecordSlot }): ReactElement | null {
  const { slot, ...rest } = p;
  const early = useSyncExternalStore(slot.subscribe, slot.current);
  return early ? <NewRecordOn {...rest} early={early} close={slot.close} /> : null;
}
