// The record the open one links to, in the table whose list is shown beside it.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../base/table";
import { type Crm, byName, readDefs } from "../crm";
import { readable } from "../texts";
import type { RecordView } from "../types";

/** The record the open one links to in the table whose list is shown. */
export function ContextCard(a: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  table: string;
  values: Record<string, string>;
  listTable: string;
  open: (table: string, key: string, label: string) => void;
}): ReactElement | null {
  const link =
    a.listTable !== a.table
      ? a.crm.links.find(
          (l) => l.from_table === a.table && l.to_table === a.listTable && (a.values[l.from_column] ?? "").trim(),
        )
      : undefined;
  const key = link ? (a.values[link.from_column] ?? "").trim() : "";
  const [got, setGot] = useState<{ values: Record<string, string>; defs: Record<string, FieldDef> } | string | null>(
    null,
  );
  useEffect(() => {
    if (!link || !key) return;
    let live = true;
    setGot(null);
    void (async () => {
      try {
        const v = (await api.recordGet(link.to_table, link.to_column, key)) as RecordView;
        const defs = await readDefs(link.to_table);
        if (live) setGot({ values: Object.fromEntries(v.columns.map((c, i) => [c, v.values[i] ?? ""])), defs });
      } catch (e) {
        if (live) setGot(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [link?.to_table, link?.to_column, key]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again only for another link or key
  if (!link || !key) return null;
  const summary = (byName(a.crm, link.to_table)?.t.summary ?? []).filter(
    (c) => typeof got === "object" && got && c in got.values,
  );
  return (
    <section className="crm-card crm-context" aria-label={link.to_table}>
      <h4>{link.to_table}</h4>
      {got === null ? (
        <p className="muted">Looking…</p>
      ) : typeof got === "string" ? (
        <p className="crm-error">{got}</p>
      ) : (
        <>
          <button
            type="button"
            className="crm-context-name"
            onClick={() => a.open(link.to_table, key, (summary[0] && got.values[summary[0]]) || key)}
          >
            {(summary[0] && got.values[summary[0]]) || key}
          </button>
          <small className="muted"> {key}</small>
          <dl>
            {summary.slice(1).flatMap((c) =>
              (got.values[c] ?? "").trim()
                ? [
                    <div key={c}>
                      <dt>{got.defs[c]?.label || readable(c)}</dt>
                      <dd>{got.values[c]}</dd>
                    </div>,
                  ]
                : [],
            )}
          </dl>
        </>
      )}
    </section>
  );
}
