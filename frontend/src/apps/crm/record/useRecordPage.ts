// The record page's reads and writes: the record, its field definitions, the names its links show, what points at
// it, the paper it makes (an invoice, a credit note); a cell written back, the send dialog opened.
import { bestEffort } from "../../../api/bestEffort";
import { useCallback, useEffect, useMemo, useState } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import { invoiceDocument, type InvoiceDocument } from "../../shared/papers";
import { type CrmTable, byName, commitCell, readDefs } from "../crm";
import { type Backref } from "../Related";
import { creditPaper, invoicePaper } from "../paper";
import { recordName } from "../texts";
import type { RecordView, TrailEntry } from "../types";
import { useCrm } from "../context";

export type SendOpen = { doc: InvoiceDocument; business: Record<string, unknown>; print: boolean };

export function useRecordPage(entry: TrailEntry) {
  const p = { ...useCrm(), entry };
  const [view, setView] = useState<RecordView | null>(null);
  const [error, setError] = useState("");
  const [defs, setDefs] = useState<Record<string, FieldDef>>({});
  const [names, setNames] = useState<Record<string, string>>({});
  const [refs, setRefs] = useState<Backref[] | null>(null);
  const [round, setRound] = useState(0);
  const [html, setHtml] = useState<string | null>(null);
  const [send, setSend] = useState<SendOpen | null>(null);
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const ct: CrmTable | undefined = byName(p.crm, p.entry.table);
  const t = ct?.t;
  const reload = useCallback(() => setRound((r) => r + 1), []);

  useEffect(() => {
    let live = true;
    setError("");
    void (async () => {
      try {
        const v = (await api.recordGet(p.entry.table, p.entry.keyColumn, p.entry.key)) as RecordView;
        if (!live) return;
        setView(v);
        const d = await readDefs(p.entry.table);
        const n: Record<string, string> = {};
        for (const l of p.crm.links.filter((x) => x.from_table === p.entry.table)) {
          const at = v.columns.indexOf(l.from_column);
          const value = (v.values[at] ?? "").trim();
          if (at < 0 || !value) continue;
          const got = ((await bestEffort(
            "name the linked record",
            api.linkResolve(p.entry.table, l.from_column, [value]),
          )) ?? {}) as Record<string, string>;
          if (got?.[value] && got[value] !== value) n[l.from_column] = got[value]!;
        }
        if (!live) return;
        setDefs(d);
        setNames(n);
        const rs = ((await bestEffort(
          "read what points at the record",
          api.linkBackrefs(p.entry.table, p.entry.key),
        )) ?? []) as Backref[];
        if (live) setRefs(rs);
      } catch (e) {
        if (live) setError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [p.entry.table, p.entry.keyColumn, p.entry.key, p.crm, round]);

  const values = useMemo(
    () => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}),
    [view],
  );
  const linkCols = useMemo(
    () => new Set(p.crm.links.filter((l) => l.from_table === p.entry.table).map((l) => l.from_column)),
    [p.crm, p.entry.table],
  );
  const kinds = useMemo(() => Object.fromEntries(Object.values(defs).map((d) => [d.column, d.kind ?? "text"])), [defs]);
  const name = view
    ? recordName({
        values,
        columns: view.columns,
        display: t?.display,
        keyColumn: view.key_column,
        linkColumns: linkCols,
        kinds,
      })
    : p.entry.label;
  const { named } = p;
  useEffect(() => {
    if (view) named(name);
  }, [view, name, named]);

  const creditShape = p.crm.bindings[p.entry.table]?.shape === "acct.credit_note";
  const [credit, setCredit] = useState<{ html: string; to: string } | null>(null);
  useEffect(() => {
    if (!creditShape || !view) return setCredit(null);
    let live = true;
    creditPaper({
      crm: p.crm,
      table: p.entry.table,
      values,
      key: view.key,
      core: p.crm.bindings[p.entry.table]?.core ?? {},
    }).then(
      (c) => live && setCredit(c),
      () => live && setCredit(null),
    );
    return () => {
      live = false;
    };
  }, [creditShape, view, values, p.crm, p.entry.table]);
  const isInvoice = ct?.id === "core.invoice";
  useEffect(() => {
    if (!isInvoice || !view) return setHtml(null);
    let live = true;
    void (async () => {
      try {
        const html = await invoicePaper(p.crm, p.tables, view.key, p.today);
        if (live) setHtml(html);
      } catch {
        if (live) setHtml(null);
      }
    })();
    return () => {
      live = false;
    };
  }, [isInvoice, view, p.crm, p.tables, p.today]);

  if (error || !view || !info) return { error, page: null };
  const ready = { view, info };
  const commit = async (column: string, value: string) => {
    try {
      if (await commitCell(ready.info, ready.view.rid, column, value, values[column] ?? "")) {
        setView({
          ...ready.view,
          values: ready.view.columns.map((c, i) => (c === column ? value : (ready.view.values[i] ?? ""))),
        });
        p.changed();
        reload();
      }
    } catch (e) {
      p.say(errorText(e));
      reload();
    }
  };
  const openSend = async (print: boolean) => {
    try {
      const business = ((await bestEffort("read the business", api.businessGet())) ?? {}) as Record<string, unknown>;
      setSend({
        doc: await invoiceDocument({
          decl: p.crm.decl,
          tables: p.tables,
          key: ready.view.key,
          business,
          today: p.today,
        }),
        business,
        print,
      });
    } catch (e) {
      p.say(errorText(e));
    }
  };
  return {
    error,
    page: {
      view,
      info,
      values,
      defs,
      names,
      refs,
      name,
      ct,
      t,
      credit,
      creditShape,
      html,
      isInvoice,
      send,
      setSend,
      reload,
      commit,
      openSend,
    },
  };
}
