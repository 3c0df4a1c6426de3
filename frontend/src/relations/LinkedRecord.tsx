// The linked-record card a link chip opens: the row the value names in the other table.
import { type ReactElement, useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import { readableTitle } from "../fields/format";
import type { LinkPeek } from "./relations";
import "./relations.css";

export interface LinkedRecordProps {
  api: { linkPeek(fromTable: string, fromColumn: string, key: string): Promise<unknown> };
  fromTable: string;
  fromColumn: string;
  toTable: string;
  value: string;
  /** Shows the other table filtered to the value; false when it isn't open here. */
  openIn: (toTable: string, value: string) => boolean;
  say: (text: string) => void;
  close: () => void;
}

export function LinkedRecord(p: LinkedRecordProps): ReactElement {
  const [peek, setPeek] = useState<LinkPeek | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setPeek(null);
    setError(null);
    p.api.linkPeek(p.fromTable, p.fromColumn, p.value).then(
      (v) => live && setPeek(v as LinkPeek),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p.api read as they stand then
  }, [p.fromTable, p.fromColumn, p.value]);
  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && p.close();
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  });
  const to = peek?.table || p.toTable;
  return (
    <div className="link-record" role="dialog" aria-label={`Linked record in ${to}`}>
      <div className="lr-head">
        <b>{peek?.label || p.value}</b>
        <button type="button" aria-label="Close" onClick={p.close}>
          ✕
        </button>
      </div>
      <div className="lr-in">in {to}</div>
      {error ? (
        <p className="rel-error">{error}</p>
      ) : !peek ? (
        <p>Loading…</p>
      ) : (
        <>
          {peek.matches > 1 && (
            <p className="hint">
              {peek.matches} rows in {to} share this value. Showing the first.
            </p>
          )}
          <dl>
            {(peek.fields ?? []).map((f) => (
              <div key={f.name} style={{ display: "contents" }}>
                <dt>{readableTitle(f.name)}</dt>
                <dd>{f.value.trim() === "" ? "—" : f.value}</dd>
              </div>
            ))}
          </dl>
        </>
      )}
      <button
        type="button"
        className="primary"
        onClick={() => {
          if (p.openIn(to, p.value)) {
            p.say(`Showing ${p.value} in ${to}`);
            p.close();
          } else p.say(`“${to}” isn't open in this workspace.`);
        }}
      >
        Open in {to}
      </button>
    </div>
  );
}
