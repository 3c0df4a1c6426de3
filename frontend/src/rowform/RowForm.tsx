// "Row as a form": one row of a data table beside the grid, a field per line, with its notes and files.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { type FieldDef, isAutomatic, kindInfo, kindOf } from "../fields/kinds";
import type { DatasetInfo } from "../main/types";
import { AttachmentsPanel, type Attachment } from "./AttachmentsPanel";
import { filesText } from "./format";
import { FormInput } from "./FormInput";
import type { FormLink } from "../relations/LinkField";
import { NOTES_TABLE } from "./notes";
import { RowNotes } from "./RowNotes";
import "./rowform.css";

interface Props {
  table: DatasetInfo;
  rid: number;
  fields: Record<string, FieldDef> | undefined;
  reload: number;
  tables: DatasetInfo[];
  applyInfo: (info: DatasetInfo) => void;
  added: (infos: DatasetInfo[]) => void;
  say: (t: string) => void;
  close: () => void;
  /** The table's working links, by column: those columns get the link picker. */
  linkOf?: ((column: string) => FormLink | undefined) | undefined;
}

/** The column's title: its label, else its name with underscores as spaces. */
function titleOf(column: string, def: FieldDef | undefined): string {
  const label = def?.label?.trim();
  return label ? label : column.replaceAll("_", " ");
}

export function RowForm(p: Props): ReactElement {
  const { table, rid, fields, say, applyInfo } = p;
  const [values, setValues] = useState<string[] | null | "gone">(null);
  const columns = table.columns.map((c) => c.name);

  const read = useCallback(() => {
    api.copyRows(table.id, [rid]).then(
      (v: unknown) => {
        const rows = Array.isArray(v) ? (v as string[][]) : [];
        setValues(rows[0] ? rows[0] : "gone");
      },
      () => setValues("gone"),
    );
  }, [table.id, rid]);
  useEffect(() => read(), [read, p.reload]);

  const save = (col: number, value: string) => {
    if (!Array.isArray(values) || (values[col] ?? "") === value) return;
    api.updateCell({ id: table.id, rid, col, value }).then(
      (info: unknown) => {
        applyInfo(info as DatasetInfo);
        read();
      },
      (e: unknown) => {
        say(errorText(e));
        read();
      },
    );
  };

  const namer = columns.find((c) => fields?.[c]?.names_rows === true) ?? null;
  const nameCol = namer === null ? -1 : columns.indexOf(namer);
  const rowName = Array.isArray(values) && nameCol >= 0 ? (values[nameCol] ?? "").trim() : "";

  // The "files" columns follow the attachments kept against the row.
  const filesChanged = useCallback(
    (list: Attachment[]) => {
      if (!Array.isArray(values)) return;
      const text = filesText(list.map((a) => a.name));
      columns.forEach((c, i) => {
        if (kindOf(fields?.[c]) === "files" && (values[i] ?? "") !== text) save(i, text);
      });
    },
    [values, fields], // eslint-disable-line react-hooks/exhaustive-deps
  );

  return (
    <aside className="row-form" aria-label="Row as a form">
      <header>
        <b>{rowName || "This row"}</b>
        <button className="x" aria-label="Close the form" onClick={p.close}>
          ✕
        </button>
      </header>
      {values === "gone" ? (
        <p>This row isn't there any more.</p>
      ) : values === null ? null : (
        <>
          {columns.map((c, i) => {
            const def = fields?.[c];
            const kind = kindOf(def);
            const readOnly = isAutomatic(kind) || kind === "files";
            const note = isAutomatic(kind) ? " · filled in for you" : kind === "files" ? " · from the files below" : kind !== "text" ? ` · ${kindInfo(kind).label}` : "";
            const title = titleOf(c, def);
            return (
              <label key={c} className="form-line">
                <span className="form-title">
                  {title}
                  <span className="form-kind">{note}</span>
                </span>
                <FormInput def={def} value={values[i] ?? ""} readOnly={readOnly} label={title} save={(v) => save(i, v)} link={p.linkOf?.(c)} />
              </label>
            );
          })}
          {namer === null ? (
            <div className="form-note">
              Files and notes are kept against a column that names each row, and this table doesn't have one yet.{" "}
              <button className="link" onClick={() => say("The row key dialog isn't available yet.")}>
                Choose one…
              </button>
            </div>
          ) : rowName === "" ? (
            <p className="form-note">This row's “{titleOf(namer, fields?.[namer])}” is empty, so it can't hold files or notes until it has one.</p>
          ) : (
            <>
              {table.name !== NOTES_TABLE && <RowNotes table={table.name} row={rowName} tables={p.tables} say={say} joined={p.added} />}
              <AttachmentsPanel
                table={table.name}
                row={rowName}
                label="Files"
                empty="Nothing kept with this row yet. Photos, PDFs and documents are copied in and stay on this computer."
                say={say}
                changed={filesChanged}
              />
            </>
          )}
        </>
      )}
    </aside>
  );
}
