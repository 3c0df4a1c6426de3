// An app's New → {record}: the new-record dialog on a declared table, its fields and links read first, another table as its lines.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../main/types";
import { asRelationships, type Link } from "../../../relations/relations";
import { todayIso } from "../dates";
import type { TableDecl } from "../shapes";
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
}

export function NewRecordOn({ rec: inv, items, title, say, saved, close }: Props): ReactElement | null {
  const [ready, setReady] = useState<{ defs: FieldDef[]; links: Link[]; itemize?: NewRecordItemize } | null>(null);
  useEffect(() => {
    let live = true;
    (async () => {
      const [defs, rel, itemDefs] = await Promise.all([
        api.fieldsGet(inv.info.name) as Promise<FieldDef[] | null>,
        api.relationshipsGet(),
        items && inv.t.itemize ? (api.fieldsGet(items.info.name) as Promise<FieldDef[] | null>) : Promise.resolve(null),
      ]);
      const links = asRelationships(rel).links;
      let itemize: NewRecordItemize | undefined;
      if (items && inv.t.itemize) {
        const lineDefs: Record<string, FieldDef> = {};
        for (const d of itemDefs ?? []) lineDefs[d.column] = d;
        const prefill = Object.fromEntries(items.t.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!]));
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
      if (live) setReady({ defs: defs ?? [], links, ...(itemize ? { itemize } : {}) });
    })().catch((e: unknown) => {
      if (!live) return;
      say(errorText(e));
      close();
    });
    return () => {
      live = false;
    };
  }, [inv, items, say, close]);
  if (!ready) return null;
  return (
    <NewRecordDialog
      table={inv.info}
      defs={ready.defs}
      links={ready.links}
      keyColumn={inv.t.key ?? ""}
      title={title}
      place={inv.info.name}
      {...(inv.t.keyFormat ? { keyFormat: inv.t.keyFormat } : {})}
      {...(ready.itemize ? { itemize: ready.itemize } : {})}
      defaults={{ ...(inv.t.startsAt ?? {}), ...Object.fromEntries((inv.t.startsToday ?? []).map((c) => [c, todayIso()])) }}
      saved={(key) => {
        say(`${key} added.`);
        saved(key);
      }}
      close={close}
    />
  );
}
