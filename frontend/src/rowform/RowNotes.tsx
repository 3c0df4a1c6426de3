// The notes of one row: rows of the "Row notes" table, newest first, and the box that adds one.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { Page } from "../base/page";
import type { DatasetInfo } from "../base/table";
import { NOTE_COLUMNS, NOTE_FIELDS, NOTES_TABLE, noteDef, notesTable } from "./notes";

interface Props {
  table: string;
  row: string;
  tables: DatasetInfo[];
  say: (t: string) => void;
  /** A table was made or changed: the main screen's list follows. */
  joined: (infos: DatasetInfo[]) => void;
}

interface Note {
  by: string;
  when: string;
  text: string;
}

function whenText(v: string): string {
  if (!v.includes("T")) return v;
  const d = new Date(v);
  return Number.isNaN(d.getTime())
    ? v
    : d.toLocaleString(undefined, {
        month: "short",
        day: "numeric",
        year: "numeric",
        hour: "numeric",
        minute: "2-digit",
      });
}

export function RowNotes(p: Props): ReactElement {
  const { table, row, tables, say, joined } = p;
  const nt = notesTable(tables, () => false);
  const ntId = typeof nt === "object" ? nt.id : null;
  const [notes, setNotes] = useState<Note[]>([]);
  const [text, setText] = useState("");

  const read = useCallback(async () => {
    if (!ntId || typeof nt !== "object") return setNotes([]);
    try {
      const page = (await api.queryPage({
        id: ntId,
        offset: 0,
        limit: 500,
        conds: [
          { column: "table", op: "is", value: table },
          { column: "row", op: "is", value: row },
        ],
      })) as Page;
      const at = (c: string) => nt.columns.findIndex((x) => x.name === c);
      const [ti, ri, ni, bi, wi] = NOTE_COLUMNS.map(at) as [number, number, number, number, number];
      const out: Note[] = [];
      page.rows.forEach((r, i) => {
        if (page.rids[i] === null || page.rids[i] === undefined) return;
        if (r[ti] !== table || (r[ri] ?? "").trim() !== row) return;
        out.push({ by: r[bi] ?? "", when: r[wi] ?? "", text: r[ni] ?? "" });
      });
      setNotes(out.reverse());
    } catch {
      /* keep what is shown */
    }
  }, [ntId, table, row]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: nt is read as it stands then
  useEffect(() => void read(), [read]);

  if (nt === "unfit")
    return (
      <p className="form-note">
        There's already a table called “Row notes” that isn't laid out for notes. Rename it, and notes can be kept.
      </p>
    );

  const add = async () => {
    const note = text.trim();
    if (!note) return;
    try {
      let target = typeof nt === "object" ? nt : null;
      if (!target) {
        target = (await api.createTable(NOTES_TABLE, NOTE_COLUMNS, null)) as DatasetInfo;
        for (const f of NOTE_FIELDS) await api.fieldRetype(noteDef(f));
        joined([target]);
        say("Added a “Row notes” table — every note is a row in it, so notes sync and export with everything else.");
      }
      const cols = target.columns.map((c) => c.name);
      const line = cols.map((c) => (c === "table" ? table : c === "row" ? row : c === "note" ? note : ""));
      const info = (await api.appendRows({ id: target.id, rows: [line], start_col: 0 })) as DatasetInfo;
      setText("");
      joined([info]);
      void read();
    } catch (e) {
      say(errorText(e));
    }
  };

  return (
    <section className="row-notes" aria-label="Notes">
      <b>Notes{notes.length > 0 ? ` · ${notes.length}` : ""}</b>
      {notes.map((n, i) => (
        <div key={i} className="note">
          <div className="note-meta">
            {n.by || "—"} · {whenText(n.when)}
          </div>
          <div className="note-text">{n.text}</div>
        </div>
      ))}
      <textarea
        rows={2}
        placeholder="Add a note…"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && e.ctrlKey) void add();
        }}
      />
      <button onClick={() => void add()}>Add</button>
    </section>
  );
}
