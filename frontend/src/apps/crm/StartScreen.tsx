// The CRM's start screen: the set-up gate, or a customer list the user already has used instead.
import { useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { todayIso } from "../frame/dates";
import { SetUpGate } from "../frame/SetUpGate";
import type { SetUpResult } from "../frame/setup";
import { NO_KEY, matchedNote, propose, bindAsTable } from "./bind";
import { CRM_DECL } from "./declaration";
import { readable } from "./texts";

/** What set-up says when it is done. */
export function setUpSaid(r: SetUpResult, withExamples: boolean): string {
  const said = [r.made.length ? `Added ${r.made.map((t) => t.name).join(", ")}.` : "", ...r.skipped]
    .filter(Boolean)
    .join(" ");
  return said || (withExamples ? "Set up, with a few examples to look at" : "Set up — add your first customer");
}

interface Props {
  tables: readonly DatasetInfo[];
  current: string;
  setUp: (withExamples: boolean, today: string) => Promise<SetUpResult>;
  done: (message: string) => void;
  bound: (table: string, message: string) => void;
  back: () => void;
  say: (t: string) => void;
}

/** The gate, and beside it a customer list the workspace already has, to use instead. */
export function StartScreen(p: Props): ReactElement {
  const [using, setUsing] = useState<DatasetInfo | null>(null);
  const data = p.tables.filter((t) => t.kind === "data");
  return (
    <SetUpGate
      title={data.length ? "No customers here yet" : "Nothing here yet"}
      intro={
        <>
          {data.length ? "Nothing open here looks like a list of customers. " : ""}Set one up and you'll get a place to
          keep them, a place for their invoices, and the two already joined together.
        </>
      }
      labels={["Set up a CRM here", "Set up with a few examples"]}
      run={async (withExamples) => p.done(setUpSaid(await p.setUp(withExamples, todayIso()), withExamples))}
      say={p.say}
      look={{ box: "crm-start", buttons: "crm-start-actions" }}
      notes={
        <p className="muted">
          The examples are three customers and three invoices you can delete once you've had a look. Either way it's
          ordinary tables — open them from the tabs whenever you like.
        </p>
      }
      after={
        <>
          {data.length > 0 && (
            <div className="crm-start-have">
              <h3>Already have them?</h3>
              <p className="muted">
                If your customers are one of these — imported from another system, or a spreadsheet someone sent you —
                use it instead of starting again. You'll say which of your columns is which; nothing gets renamed or
                moved.
              </p>
              {data.map((t) => (
                <button type="button" key={t.id} onClick={() => setUsing(t)}>
                  Use “{t.name}”
                </button>
              ))}
            </div>
          )}
          {p.current && (
            <button type="button" onClick={p.back}>
              Go back to {p.current}
            </button>
          )}
          {using && <BindDialog table={using} tables={p.tables} bound={p.bound} close={() => setUsing(null)} />}
        </>
      }
    />
  );
}

function BindDialog({
  table,
  tables,
  bound,
  close,
}: {
  table: DatasetInfo;
  tables: readonly DatasetInfo[];
  bound: (table: string, message: string) => void;
  close: () => void;
}): ReactElement {
  const cols = table.columns.map((c) => c.name);
  const [which, setWhich] = useState(0);
  const t = CRM_DECL.tables[which]!;
  const [map, setMap] = useState<Record<string, string>>(() => propose(CRM_DECL.tables[0]!, cols));
  const [touched, setTouched] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const matched = Object.keys(propose(t, cols)).length;
  const choose = (i: number) => {
    setWhich(i);
    setMap(propose(CRM_DECL.tables[i]!, cols));
    setTouched(true);
  };
  const use = async () => {
    if (!t.key || !map[t.key]) return setError(NO_KEY);
    setBusy(true);
    try {
      bound(table.name, await bindAsTable({ table, declared: t, map, open: tables }));
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="crm-overlay" onMouseDown={(e) => e.target === e.currentTarget && !touched && close()}>
      <div className="crm-dialog" role="dialog" aria-label={`Use “${table.name}” as your records`}>
        <h3>Use “{table.name}” as your records</h3>
        <label>
          These records are
          <select aria-label="These records are" value={which} onChange={(e) => choose(Number(e.target.value))}>
            {CRM_DECL.tables.map((x, i) => (
              <option key={x.name} value={i}>
                {x.name}
              </option>
            ))}
          </select>
        </label>
        <p className="muted">{matchedNote(matched, t.fields.length)}</p>
        <div className="crm-bind-fields">
          {t.fields.map((f) => (
            <label key={f.column}>
              {f.label ?? readable(f.column)}
              {f.column === t.key ? " ·  identifies each record" : f.required ? " ·  needed" : ""}
              <select
                aria-label={f.label ?? readable(f.column)}
                value={map[f.column] ?? ""}
                onChange={(e) => {
                  setTouched(true);
                  const next = { ...map };
                  if (e.target.value) next[f.column] = e.target.value;
                  else delete next[f.column];
                  setMap(next);
                }}
              >
                <option value="">— not in my data —</option>
                {cols.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
            </label>
          ))}
        </div>
        {error && <p className="crm-error">{error}</p>}
        <footer>
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void use()}>
            Use this table
          </button>
        </footer>
      </div>
    </div>
  );
}
