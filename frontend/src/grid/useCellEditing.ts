// Editing cells (saving, with the old value put back on failure) and adding rows and columns.
import { type Dispatch, type SetStateAction, useState } from "react";
import type { Api } from "../api";
import { errorText } from "../api/bridge";
import { type FieldDef, isReadOnlyKind, kindOf } from "../fields/kinds";
import { howMany } from "./operations";
import { type PageWindow, entryAt } from "../base/page";
import type { DatasetInfo } from "../base/table";
import { fmtCount } from "./text";

export interface Editing {
  rid: number;
  pos: number;
  col: number;
  value: string;
}

/** Asks for a text; null when cancelled. */
export type Prompt = (title: string, ok: string, initial?: string) => Promise<string | null>;

export interface CellEditing {
  editing: Editing | null;
  setEditing: Dispatch<SetStateAction<Editing | null>>;
  canEdit(pos: number, shownCol: number): boolean;
  /** Starts the cell's edit, with typed text in place of the value; false when the cell can't be edited. */
  startEdit(pos: number, c: number, typed?: string): boolean;
  /** Shows the value at once and writes it; a refused write puts the old value back. */
  saveCell(pos: number, rid: number, c: number, v: string): void;
  /** The editor closed (null: cancelled); the cursor then moves by the grid action given. */
  finishEdit(pos: number, rid: number, c: number, v: string | null, then?: string): void;
  insertOne(): Promise<void>;
  askAddRows(): Promise<void>;
  addColumns(n: number): Promise<DatasetInfo | null>;
  askAddColumns(): Promise<void>;
}

export function useCellEditing(a: {
  api: Api;
  table: DatasetInfo;
  fields: Record<string, FieldDef>;
  comparison: boolean;
  shown: readonly number[];
  win: PageWindow;
  winRef: { current: PageWindow };
  setWin: Dispatch<SetStateAction<PageWindow>>;
  workedOut: readonly string[] | undefined;
  prompt: Prompt;
  toast: (text: string) => void;
  applyInfo: ((info: DatasetInfo) => void) | undefined;
  undoChanged?: ((id: string) => void) | undefined;
  /** A "files" cell was opened: the row's form shows its files. */
  openFiles?: ((rid: number) => void) | undefined;
  /** Runs a grid action after an edit was committed (Enter moves down, Tab right). */
  move?: (action: string) => void;
}): CellEditing {
  const { api, table, fields, comparison, shown, win, winRef, setWin, workedOut, prompt, toast, applyInfo } = a;
  const cols = table.columns;
  const [editing, setEditing] = useState<Editing | null>(null);

  const canEdit = (pos: number, shownCol: number): boolean => {
    if (comparison) return false;
    const e = entryAt(win, pos);
    if (!e?.real) return false;
    const name = cols[shown[shownCol] ?? -1]?.name ?? "";
    if ((workedOut ?? []).includes(name)) return false;
    const def = fields[name];
    return !(def && isReadOnlyKind(kindOf(def)));
  };

  const startEdit = (pos: number, c: number, typed?: string) => {
    const fe = entryAt(win, pos);
    const fname = cols[shown[c] ?? -1]?.name ?? "";
    // A "files" cell opens the row's form, where its files are.
    if (!comparison && fe?.real && fe.rid !== null && kindOf(fields[fname]) === "files" && fields[fname]) {
      if (typed !== undefined) return false;
      a.openFiles?.(fe.rid);
      return true;
    }
    if (!canEdit(pos, c)) return false;
    const e = entryAt(win, pos)!;
    setEditing({ rid: e.rid!, pos, col: c, value: typed ?? e.row[c] ?? "" });
    return true;
  };

  const finishEdit = (pos: number, rid: number, c: number, v: string | null, then?: string) => {
    setEditing(null);
    if (v !== null) saveCell(pos, rid, c, v);
    if (v !== null && then) a.move?.(then);
  };

  const saveCell = (pos: number, rid: number, c: number, v: string) => {
    const e = entryAt(winRef.current, pos);
    if (!e || e.rid !== rid) return;
    const old = e.row[c] ?? "";
    if (v === old) return;
    const put = (value: string) =>
      setWin((w) => {
        const i = pos - w.start;
        if (w.rids[i] !== rid) return w;
        const rows = [...w.rows];
        const row = [...(rows[i] ?? [])];
        row[c] = value;
        rows[i] = row;
        return { ...w, rows };
      });
    put(v);
    api.updateCell({ id: table.id, rid, col: shown[c] ?? c, value: v }).then(
      (info: DatasetInfo) => {
        a.undoChanged?.(table.id);
        // Stamped columns and templates change other cells: the grid must show those too.
        const stamps = Object.values(fields).some((d) => ["changed_on", "changed_by"].includes(kindOf(d)));
        if (info && (info.template || stamps)) applyInfo?.(info);
      },
      (err: unknown) => {
        put(old);
        toast(errorText(err));
      },
    );
  };

  const insertOne = async () => {
    applyInfo?.(await api.insertRow(table.id, null));
  };
  const appendEmpty = async (n: number) => {
    applyInfo?.(await api.appendRows({ id: table.id, rows: Array.from({ length: n }, () => []), start_col: 0 }));
    toast(`Added ${fmtCount(n)} row${n === 1 ? "" : "s"}`);
  };
  const askAddRows = async () => {
    const ans = await prompt("Add how many rows?", "Add rows", "10");
    if (ans === null) return;
    const n = Math.min(100_000, howMany(ans));
    if (n > 0) await appendEmpty(n);
  };
  // One call for the whole batch: one transaction and one undo step, the columns named "Column {k}".
  const addColumns = async (n: number) => {
    if (n <= 0) return null;
    const info = (await api.ensureColumns(table.id, table.columns.length + n)) as DatasetInfo;
    if (info) applyInfo?.(info);
    return info;
  };
  const askAddColumns = async () => {
    const ans = await prompt("Add how many columns?", "Add columns", "3");
    if (ans === null) return;
    const n = Math.min(1_000, howMany(ans));
    if (n > 0) {
      await addColumns(n);
      toast(`Added ${fmtCount(n)} column${n === 1 ? "" : "s"}`);
    }
  };

  return {
    editing,
    setEditing,
    canEdit,
    startEdit,
    saveCell,
    finishEdit,
    insertOne,
    askAddRows,
    addColumns,
    askAddColumns,
  };
}
