// The row key dialog: add a numbering column, or use one the table has, checked so rows never share files and notes.
import { useState, type ReactElement } from "react";
import { errorText } from "../api/bridge";
import type { FieldDef } from "../fields/kinds";
import { readableTitle } from "../fields/format";
import type { DatasetInfo } from "../base/table";
import { autoNumber, blankDef, rowKeyColumnName, rowKeyVerdict, type RowKeyCheck } from "./typeDialog";
import "./typedialog.css";

export interface RowKeyApi {
  addColumn(id: string, at: number, name: string): Promise<DatasetInfo>;
  fieldRetype(def: FieldDef): Promise<unknown>;
  rowKeyCheck(table: string, column: string): Promise<RowKeyCheck>;
  rowKeySet(table: string, column: string | null): Promise<unknown>;
}

interface Props {
  api: RowKeyApi;
  table: DatasetInfo;
  /** The column that names the rows now, or null. */
  current: string | null;
  defs: Record<string, FieldDef> | undefined;
  say: (t: string) => void;
  applyInfo: (info: DatasetInfo) => void;
  close: () => void;
  /** The key was set or stopped. */
  done: (column: string | null) => void;
}

export function RowKeyDialog(p: Props): ReactElement {
  const t = p.table.name;
  const columns = p.table.columns.map((c) => c.name);
  const [mode, setMode] = useState<"add" | "use">("add");
  const [prefix, setPrefix] = useState("");
  const [column, setColumn] = useState("");
  const [check, setCheck] = useState<{ column: string; c: RowKeyCheck } | null>(null);
  const [busy, setBusy] = useState(false);
  const title = (c: string) => p.defs?.[c]?.label?.trim() || readableTitle(c);
  const verdict = check && check.column === column ? rowKeyVerdict(check.c) : null;

  const run = async (f: () => Promise<void>) => {
    setBusy(true);
    try {
      await f();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const choose = (c: string) => {
    setColumn(c);
    setCheck(null);
    if (c)
      void p.api.rowKeyCheck(t, c).then(
        (r) => setCheck({ column: c, c: r }),
        (e: unknown) => p.say(errorText(e)),
      );
  };
  const addColumn = () =>
    run(async () => {
      const info = await p.api.addColumn(p.table.id, 0, rowKeyColumnName(columns));
      p.applyInfo(info);
      const made = info.columns[0]?.name ?? rowKeyColumnName(columns);
      // The new column stays even when a later step fails.
      await p.api.fieldRetype({
        ...(p.defs?.[made] ?? blankDef(t, made)),
        table: t,
        column: made,
        kind: "autonumber",
        prefix: prefix.trim(),
        pad: 3,
        mine: true,
      });
      await p.api.rowKeySet(t, made);
      p.say(`Added “${made}”: every row has its own number now, and files and notes are kept against it.`);
      p.done(made);
      p.close();
    });
  const takeColumn = () =>
    run(async () => {
      await p.api.rowKeySet(t, column);
      p.say(`Files and notes on “${t}” are kept against “${title(column)}”.`);
      p.done(column);
      p.close();
    });
  const stop = () =>
    run(async () => {
      await p.api.rowKeySet(t, null);
      p.say("No column names the rows now. Files already kept stay where they are.");
      p.done(null);
      p.close();
    });

  const canUse = !busy && column !== "" && verdict !== null && verdict.usable && column !== p.current;
  return (
    <div className="backdrop">
      <div className="dialog rowkey-dialog" role="dialog" aria-label={`Which column names each row of “${t}”?`}>
        <h3>Which column names each row of “{t}”?</h3>
        <p>
          Files and notes are kept against it, so every row needs its own, and it shouldn't change.
          {p.current ? ` It's “${title(p.current)}” at the moment.` : ""}
        </p>
        <label className="choice">
          <input type="radio" checked={mode === "add"} onChange={() => setMode("add")} />{" "}
          <b>Add a column that numbers itself</b>
          <br />
          {autoNumber(prefix.trim(), 3, 1)}, {autoNumber(prefix.trim(), 3, 2)}… Never reused, and filled in for the rows
          already here. Recommended.
        </label>
        {mode === "add" && (
          <label>
            Before the number (optional){" "}
            <input
              placeholder="JOB-"
              maxLength={12}
              value={prefix}
              onChange={(e) => setPrefix(e.target.value.slice(0, 12))}
            />
          </label>
        )}
        <label className="choice">
          <input type="radio" checked={mode === "use"} onChange={() => setMode("use")} />{" "}
          <b>Use a column I already have</b>
          <br />
          Pick one where every row is different.
        </label>
        {mode === "use" && (
          <>
            <select value={column} onChange={(e) => choose(e.target.value)}>
              <option value="">Choose a column…</option>
              {columns.map((c) => (
                <option key={c} value={c}>
                  {title(c)}
                </option>
              ))}
            </select>
            {verdict?.lines.map((l) => (
              <p key={l} className={verdict.usable ? "" : "type-misfit"}>
                {l}
              </p>
            ))}
          </>
        )}
        <div className="foot">
          {p.current && (
            <button disabled={busy} onClick={() => void stop()}>
              Stop using “{title(p.current)}”
            </button>
          )}
          <button onClick={p.close}>Not now</button>
          {mode === "add" ? (
            <button className="primary" disabled={busy} onClick={() => void addColumn()}>
              Add the column
            </button>
          ) : (
            <button className="primary" disabled={!canUse} onClick={() => void takeColumn()}>
              Use this column
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
