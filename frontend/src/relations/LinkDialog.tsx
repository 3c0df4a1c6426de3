// The link dialog: which table a column points at, what it matches on and what it shows.
import { type ReactElement, useState } from "react";
import { errorText } from "../api/bridge";
import { type DatasetInfo, isComparison } from "../base/table";
import { type Link, guessMatch, guessTarget } from "./relations";
import "./relations.css";

export interface LinkDialogApi {
  linkSet(link: Link): Promise<unknown>;
  linkRemove(fromTable: string, fromColumn: string): Promise<unknown>;
}

export interface LinkDialogProps {
  api: LinkDialogApi;
  table: DatasetInfo;
  column: string;
  /** The window's open tables; their columns come from here, not from another workspace. */
  tables: readonly DatasetInfo[];
  existing: Link | null;
  say: (text: string) => void;
  /** After a change: the relationships are read again. */
  changed: () => void;
  close: () => void;
}

export function LinkDialog(p: LinkDialogProps): ReactElement {
  const c = p.column;
  const candidates = p.tables.filter((t) => t.id !== p.table.id && !isComparison(t));
  const colsOf = (name: string) => candidates.find((t) => t.name === name)?.columns ?? [];
  const pick = (name: string | null) => {
    if (name === null) return { match: "", show: "" };
    if (p.existing && name === p.existing.to_table) return { match: p.existing.to_column, show: p.existing.display };
    return guessMatch(c, colsOf(name));
  };
  const [to, setTo] = useState<string | null>(() => guessTarget(c, candidates, p.existing?.to_table));
  const [{ match, show }, setCols] = useState(() => pick(to));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const title = `Link “${c}” to another table`;

  const choose = (name: string) => {
    setTo(name);
    setCols(pick(name));
  };

  const create = async () => {
    if (!to || !match) return setError("Pick a table and the column to match on.");
    setBusy(true);
    try {
      await p.api.linkSet({
        from_table: p.table.name,
        from_column: c,
        to_table: to,
        to_column: match,
        display: show,
        broken: false,
      });
      p.say(`“${c}” now links to ${to}`);
      p.changed();
      p.close();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  const remove = async () => {
    setBusy(true);
    try {
      await p.api.linkRemove(p.table.name, c);
      p.say(`“${c}” is no longer linked`);
      p.changed();
      p.close();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  const cols = to ? colsOf(to) : [];
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div
        className="dialog link-dialog"
        role="dialog"
        aria-label={title}
        onKeyDown={(e) => e.key === "Escape" && p.close()}
      >
        <h3>{title}</h3>
        <p className="sub">
          Values in this column point at rows in another table — so an invoice can name its customer, and you can see
          who that is without retyping it.
        </p>
        {candidates.length === 0 ? (
          <p>You need another table open to link to. Open or import one first.</p>
        ) : (
          <>
            <label>
              Points at{" "}
              <select aria-label="Points at" value={to ?? ""} onChange={(e) => choose(e.target.value)}>
                {candidates.map((t) => (
                  <option key={t.id} value={t.name}>
                    {t.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Matching on{" "}
              <select aria-label="Matching on" value={match} onChange={(e) => setCols({ match: e.target.value, show })}>
                {cols.map((k) => (
                  <option key={k.name} value={k.name}>
                    {k.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Show{" "}
              <select aria-label="Show" value={show} onChange={(e) => setCols({ match, show: e.target.value })}>
                <option value="">(the matched value itself)</option>
                {cols.map((k) => (
                  <option key={k.name} value={k.name}>
                    {k.name}
                  </option>
                ))}
              </select>
            </label>
            <p className="hint">
              Values that don't match anything over there are kept and flagged, never rejected — real data is messy.
            </p>
          </>
        )}
        {error && (
          <p className="rel-error" role="alert">
            {error}
          </p>
        )}
        <div className="foot">
          {p.existing && (
            <button type="button" className="danger" disabled={busy} onClick={() => void remove()}>
              Remove link
            </button>
          )}
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          {candidates.length > 0 && (
            <button type="button" className="primary" disabled={busy || !to || !match} onClick={() => void create()}>
              {p.existing ? "Update link" : "Create link"}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
