// "Row as a form": one row of a data table beside the grid, a field per line, with its notes and files.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { type FieldDef, kindOf } from "../fields/kinds";
import type { DatasetInfo } from "../base/table";
import { RowKeyDialog } from "../typedialog/RowKeyDialog";
import { AttachmentsPanel, type Attachment } from "./AttachmentsPanel";
import { filesText } from "./format";
import { FormInput } from "./FormInput";
import type { FormLink } from "../relations/LinkField";
import { fieldLine, placeText, workedOutColumns } from "./lines";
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
  /** The row's place in the grid's view, or null (then there is no stepping). */
  place?: { index: number; total: number } | null;
  /** Opens the form on the neighbouring row of the view. */
  step?: (dir: "before" | "after") => void;
  /** The business app the table is bound to, or null. */
  app?: string | null;
  /** Opens that app on this row's record. */
  openApp?: (row: Record<string, string>) => void;
}

/** The column's title: its label, else its name with underscores as spaces. */
function titleOf(column: string, def: FieldDef | undefined): string {
  const label = def?.label?.trim();
  return label ? label : column.replaceAll("_", " ");
}

export function RowForm(p: Props): ReactElement {
  const { table, rid, fields, say, applyInfo } = p;
  const [values, setValues] = useState<string[] | null | "gone">(null);
  const [worked, setWorked] = useState<Set<string>>(new Set());
  const [keying, setKeying] = useState(false);
  const columns = table.columns.map((c) => c.name);
  const app = p.app ?? null;
  const place = placeText(p.place ?? null);

  const read = useCallback(() => {
    api.copyRows(table.id, [rid]).then(
      (v: unknown) => {
        const rows = Array.isArray(v) ? (v as string[][]) : [];
        setValues(rows[0] ? rows[0] : "gone");
      },
      () => setValues("gone"),
    );
    // Worked-out columns are read with the row; a failed read keeps what there was.
    api.relationshipsGet().then(
      (r: unknown) => setWorked(workedOutColumns(r, table.name)),
      () => undefined,
    );
  }, [table.id, table.name, rid]);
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
    [values, fields], // eslint-disable-line react-hooks/exhaustive-deps -- runs again only when its list changes; columns, save read as they stand then
  );

  return (
    <aside className="row-form" aria-label="Row as a form">
      <header>
        <b>{rowName || (p.place ? `Row ${p.place.index + 1}` : "This row")}</b>
        <span className="form-step">
          <button aria-label="Previous row" disabled={!place.prev || !p.step} onClick={() => p.step?.("before")}>
            ‹
          </button>
          {place.text && <span className="form-place">{place.text}</span>}
          <button aria-label="Next row" disabled={!place.next || !p.step} onClick={() => p.step?.("after")}>
            ›
          </button>
          <button className="x" aria-label="Close the form" onClick={p.close}>
            ✕
          </button>
        </span>
      </header>
      {app !== null && (
        <p className="form-note">
          This is {app}'s table, so it's shown here to read.
          {p.openApp && Array.isArray(values) && (
            <>
              {" "}
              <button
                className="link"
                onClick={() => p.openApp!(Object.fromEntries(columns.map((c, i) => [c, values[i] ?? ""])))}
              >
                Open {app}
              </button>{" "}
              to change it.
            </>
          )}
        </p>
      )}
      {values === "gone" ? (
        <p>This row isn't there any more.</p>
      ) : values === null ? null : (
        <>
          {columns.map((c, i) => {
            const def = fields?.[c];
            const { readOnly, note } = fieldLine(kindOf(def), worked.has(c), app);
            const title = titleOf(c, def);
            return (
              <label key={c} className="form-line">
                <span className="form-title">
                  {title}
                  <span className="form-kind">{note}</span>
                </span>
                <FormInput
                  def={def}
                  value={values[i] ?? ""}
                  readOnly={readOnly}
                  label={title}
                  save={(v) => save(i, v)}
                  link={p.linkOf?.(c)}
                />
              </label>
            );
          })}
          {app !== null ? null : namer === null ? (
            <div className="form-note">
              Files and notes are kept against a column that names each row, and this table doesn't have one yet.{" "}
              <button className="link" onClick={() => setKeying(true)}>
                Choose one…
              </button>
            </div>
          ) : rowName === "" ? (
            <p className="form-note">
              This row's “{titleOf(namer, fields?.[namer])}” is empty, so it can't hold files or notes until it has one.
            </p>
          ) : (
            <>
              {table.name !== NOTES_TABLE && (
                <RowNotes table={table.name} row={rowName} tables={p.tables} say={say} joined={p.added} />
              )}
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
      {keying &&
        createPortal(
          <RowKeyDialog
            api={api}
            table={table}
            current={namer}
            defs={fields}
            say={say}
            applyInfo={applyInfo}
            close={() => setKeying(false)}
            // The table's fields are read again, so the form finds its new key.
            done={() => applyInfo(table)}
          />,
          document.body,
        )}
    </aside>
  );
}
