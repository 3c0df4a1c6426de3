// The customer page's reads and writes: the record, what points at it, everything of theirs over every related row,
// and a cell written back.
import { useCallback, useEffect, useMemo, useState } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import { byName } from "../crm";
import { type Backref } from "../Related";
import type { TrailEntry } from "../types";
import { commitOn, useRecord } from "../useRecord";
import { type Theirs, readTheirs } from "../theirThings";
import { useCrm } from "../context";

export function useCustomer(entry: TrailEntry) {
  const p = { ...useCrm(), entry };
  const [refs, setRefs] = useState<Backref[] | null>(null);
  const [round, setRound] = useState(0);
  const { view, defs, error } = useRecord(p.entry, round);
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const ct = byName(p.crm, p.entry.table)!;
  const reload = useCallback(() => setRound((r) => r + 1), []);
  // What can need doing, over every related row: the backrefs carry only the first few hundred of each table.
  const [read, setRead] = useState<{ of: string; got: Theirs | null; error: string } | null>(null);
  // Kept while a change is read again; another record's never shows.
  const theirs = read && read.of === `${p.entry.table}/${p.entry.key}` ? read : null;
  useEffect(() => {
    let live = true;
    const of = `${p.entry.table}/${p.entry.key}`;
    api.linkBackrefs(p.entry.table, p.entry.key).then(
      (rs: unknown) => {
        const got = (rs as Backref[] | null) ?? [];
        if (!live) return;
        setRefs(got);
        readTheirs(got, p.tables, p.entry.key).then(
          (t) => live && setRead({ of, got: t, error: "" }),
          (e: unknown) => live && setRead({ of, got: null, error: errorText(e) }),
        );
      },
      () => {
        if (!live) return;
        setRefs([]);
        setRead({ of, got: { tickets: [], invoices: [], quotes: [] }, error: "" });
      },
    );
    return () => {
      live = false;
    };
  }, [p.entry.table, p.entry.key, round]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again only for another record or round
  const values = useMemo(
    () => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}),
    [view],
  );
  const { named } = p;
  const name = (values[ct.t.display ?? "account_name"] ?? "").trim() || p.entry.key;
  useEffect(() => {
    if (view) named(name);
  }, [view, name, named]);
  if (error || !view || !info) return { error, customer: null };
  const ready = { view, info };
  const commit = (column: string, value: string) =>
    commitOn({ info: ready.info, view: ready.view, column, value, changed: p.changed, say: p.say, reload });
  return { error, customer: { view, info, values, defs, refs, theirs, name, ct, reload, commit } };
}
