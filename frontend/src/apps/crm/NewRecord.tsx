// A new record in one of the CRM's tables: the shared new-record dialog with the CRM's starting values and fixed links.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import { asRelationships, type Link } from "../../relations/relations";
import { NewRecordDialog, type NewRecordItemize } from "../shared/newrecord";
import type { Values } from "../frame/records";
import { type Crm, type CrmTable, byName, keyColumn } from "./crm";
import { shiftDay } from "./conds";
import { singular } from "./texts";

export interface NewRequest {
  t: CrmTable;
  fixed?: Values;
  fixedLabels?: Record<string, string>;
  /** Values to start with beyond the declared ones (a stopped timer's hours). */
  extra?: Values;
  /** What shows under a field from the start (why a rate was suggested). */
  notes?: Record<string, string>;
  saved?: (key: string) => void;
  closed?: () => void;
}

/** The starting values of a new record: declared values, today's dates, me, and a due date from the payment days. */
export function startingValues(t: CrmTable, today: string, meFor: (column: string) => string, payDays: number): Values {
  const v: Values = { ...(t.t.startsAt ?? {}) };
  for (const c of t.t.startsToday ?? []) v[c] = today;
  for (const c of t.t.startsWithMe ?? []) {
    const me = meFor(c);
    if (me) v[c] = me;
  }
  if (t.t.dueDate) v[t.t.dueDate.column] = shiftDay(v[t.t.dueDate.from] || today, payDays > 0 ? payDays : 30);
  return v;
}

interface Props {
  crm: Crm;
  req: NewRequest;
  today: string;
  meFor: (table: string, column: string) => string;
  payDays: number;
  say: (t: string) => void;
  done: (key: string | null) => void;
}

export function NewRecord({ crm, req, today, meFor, payDays, say, done }: Props): ReactElement | null {
  const [ready, setReady] = useState<{ defs: FieldDef[]; links: Link[]; itemize?: NewRecordItemize } | null>(null);
  const info = req.t.info!;
  const savedKey = useRef<string | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const defs = ((await api.fieldsGet(info.name)) as FieldDef[] | null) ?? [];
        const links = asRelationships(await api.relationshipsGet()).links;
        let itemize: NewRecordItemize | undefined;
        const it = req.t.t.itemize;
        const lines = it ? byName(crm, it.table) : undefined;
        if (it && lines?.info) {
          const lineDefs = Object.fromEntries(
            (((await api.fieldsGet(lines.info.name)) as FieldDef[] | null) ?? []).map((d) => [d.column, d]),
          );
          itemize = {
            info: lines.info,
            defs: lineDefs,
            keyColumn: keyColumn(crm, lines.info),
            via: it.via,
            prefill: Object.fromEntries(
              lines.t.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!]),
            ),
            ...(it.each ? { each: it.each } : {}),
            label: it.label ?? "Items",
            add: it.add ?? "Add a line",
            ...(lines.t.startsAt ? { startsAt: lines.t.startsAt } : {}),
          };
        }
        if (live) setReady({ defs, links, ...(itemize ? { itemize } : {}) });
      } catch (e) {
        if (!live) return;
        say(errorText(e));
        done(null);
      }
    })();
    return () => {
      live = false;
    };
  }, [crm, req, info.name]); // eslint-disable-line react-hooks/exhaustive-deps -- the form is made once per request; say and done are the caller's
  if (!ready) return null;
  const defaults = { ...startingValues(req.t, today, (c) => meFor(info.name, c), payDays), ...(req.extra ?? {}) };
  return (
    <NewRecordDialog
      table={info}
      defs={ready.defs}
      links={ready.links}
      keyColumn={keyColumn(crm, info)}
      title={singular(req.t.declared).toLowerCase()}
      place={info.name}
      {...(req.t.t.keyFormat ? { keyFormat: req.t.t.keyFormat } : {})}
      {...(ready.itemize ? { itemize: ready.itemize } : {})}
      {...(req.fixed ? { fixed: req.fixed } : {})}
      {...(req.fixedLabels ? { fixedLabels: req.fixedLabels } : {})}
      groupNotes={{ Delivery: "written by the app when a note is emailed" }}
      defaults={defaults}
      {...(req.notes ? { notes: req.notes } : {})}
      saved={(key) => {
        say(req.t.declared === "Invoices" ? `${key} raised.` : `${key} added.`);
        savedKey.current = key;
        req.saved?.(key);
      }}
      close={() => {
        // The dialog closes itself after saving too.
        if (savedKey.current === null) req.closed?.();
        done(savedKey.current);
      }}
    />
  );
}
