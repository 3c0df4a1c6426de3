// The record page's two dialogs: retiring or deleting a record, and adding a field to its table.
import { bestEffort } from "../../api/bestEffort";
import { useEffect, useState, type ReactElement, type ReactNode } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import type { TableDecl } from "../frame/shapes";
import { addFieldRefusal, impactWords } from "./related";

/** Escape closes the dialog, before anything behind it sees the key. */
export function useEscape(close: () => void) {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [close]);
}

function Dialog({
  label,
  children,
  outside,
}: {
  label: string;
  children: ReactNode;
  outside: () => void;
}): ReactElement {
  return (
    <div className="crm-overlay" onMouseDown={(e) => e.target === e.currentTarget && outside()}>
      <div className="crm-dialog" role="dialog" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

export interface RetireProps {
  info: DatasetInfo;
  t: TableDecl | undefined;
  /** The declared table name ("Customers"). */
  declared: string;
  rid: number;
  name: string;
  retired: boolean;
  retireField: FieldDef | undefined;
  commit: (column: string, value: string) => Promise<void>;
  deleted: () => void;
  say: (t: string) => void;
  close: () => void;
}

export function RetireDialog(p: RetireProps): ReactElement {
  const [impact, setImpact] = useState<{ table: string; total: number }[] | null>(null);
  const [busy, setBusy] = useState(false);
  useEscape(p.close);
  const r = p.t?.retire && p.info.columns.some((c) => c.name === p.t!.retire!.column) ? p.t.retire : undefined;
  useEffect(() => {
    let live = true;
    api.deleteImpact(p.info.id, [p.rid]).then(
      (v: unknown) => live && setImpact(Array.isArray(v) ? (v as { table: string; total: number }[]) : []),
      (e: unknown) => {
        if (!live) return;
        p.say(errorText(e));
        setImpact([]);
      },
    );
    return () => {
      live = false;
    };
  }, [p.info.id, p.rid]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again only for another table or row
  const run = (f: () => Promise<void>) => async () => {
    setBusy(true);
    try {
      await f();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  if (r && p.retired)
    return (
      <Dialog label={`${r.undo ?? "Bring back"}?`} outside={p.close}>
        <h3>{r.undo}?</h3>
        <p>
          {p.name} is {r.state}. Putting it back makes it available again everywhere it was before.
        </p>
        <footer>
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={run(async () => {
              await p.commit(r.column, r.back ?? "");
              p.say("Back in use.");
              p.close();
            })}
          >
            {r.undo}
          </button>
        </footer>
      </Dialog>
    );
  const noun = p.declared.toLowerCase().replace(/s$/, "");
  const total = (impact ?? []).reduce((s, x) => s + x.total, 0);
  const verb = r?.label ?? "Delete";
  return (
    <Dialog label={`${verb} ${p.name}?`} outside={p.close}>
      <h3>
        {verb} {p.name}?
      </h3>
      {impact === null ? (
        <p className="muted">Looking…</p>
      ) : (
        <p>{impactWords({ impact, table: p.declared, noun, retireLabel: r?.label })}</p>
      )}
      {p.t?.retire?.means && <p className="muted">{p.t.retire.means}</p>}
      <footer>
        <button type="button" onClick={p.close}>
          Cancel
        </button>
        <button
          type="button"
          className={total === 0 && !r ? "danger" : ""}
          disabled={busy || impact === null}
          onClick={run(async () => {
            await api.deleteRows(p.info.id, [p.rid]);
            p.close();
            p.deleted();
            p.say("Deleted.");
          })}
        >
          Delete for good
        </button>
        {r && (
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={run(async () => {
              const f = p.retireField;
              if (f && f.kind === "choice" && !(f.options ?? []).some((o) => o.toLowerCase() === r.value.toLowerCase()))
                await bestEffort(
                  "add the new choice to the field",
                  api.fieldSet({ ...f, options: [...(f.options ?? []), r.value] }),
                );
              await p.commit(r.column, r.value);
              p.say(`Now ${r.state}.`);
              p.close();
            })}
          >
            {r.label}
          </button>
        )}
      </footer>
    </Dialog>
  );
}

const KINDS: [string, string, string][] = [
  ["text", "Text", "anything — a note, a name, an address"],
  ["number", "Number", "quantities, counts"],
  ["money", "Money", "prices and amounts that add up"],
  ["date", "Date", "a day, from a calendar"],
  ["yesno", "Yes / No", "a tick box"],
  ["choice", "Choice", "pick one from a list you set"],
  ["link", "Link to another table", "pick a record from elsewhere"],
  [
    "sensitive",
    "Sensitive",
    "an SSN, a bank account — masked on screen, redacted in exports, kept out of the change log",
  ],
];

export function AddFieldDialog({
  table,
  tables,
  added,
  say,
  close,
}: {
  table: string;
  tables: readonly DatasetInfo[];
  added: () => void;
  say: (t: string) => void;
  close: () => void;
}): ReactElement {
  const [name, setName] = useState("");
  const [kind, setKind] = useState("text");
  const [choices, setChoices] = useState("");
  const [target, setTarget] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  useEscape(close);
  const others = tables.filter((t) => t.name !== table && t.kind === "data");
  const add = async () => {
    const why = addFieldRefusal(name, kind, choices, target);
    if (why) return setError(why);
    setBusy(true);
    try {
      const lines = choices
        .split("\n")
        .map((l) => l.trim())
        .filter(Boolean);
      await api.fieldAdd(table, name.trim(), kind, kind === "choice" ? lines : null);
      if (kind === "link") {
        const cols = ((await api.tableColumns(target)) as string[] | null) ?? [];
        await api.linkSet({
          from_table: table,
          from_column: name.trim(),
          to_table: target,
          to_column: cols[0] ?? "",
          display: cols[1] ?? cols[0] ?? "",
          broken: false,
        });
      }
      say(`Added “${name.trim()}”`);
      added();
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog label={`Add a field to ${table}`} outside={() => !name && !choices && close()}>
      <h3>Add a field to {table}</h3>
      <p className="muted">
        Something you want to keep track of that isn't here yet. It becomes a column on the table as well, so it's part
        of your data like everything else.
      </p>
      <label>
        Call it
        <input
          aria-label="Call it"
          placeholder="Gate code"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && kind !== "choice" && void add()}
        />
      </label>
      <fieldset>
        <legend>What kind of thing is it</legend>
        {KINDS.map(([k, l, hint]) => (
          <label key={k} className="crm-kind">
            <input type="radio" name="crm-kind" checked={kind === k} onChange={() => setKind(k)} /> {l}{" "}
            <small className="muted">{hint}</small>
          </label>
        ))}
      </fieldset>
      {kind === "choice" && (
        <label>
          Things to choose from — one per line
          <textarea
            aria-label="Things to choose from — one per line"
            value={choices}
            onChange={(e) => setChoices(e.target.value)}
          />
        </label>
      )}
      {kind === "link" &&
        (others.length ? (
          <label>
            Point at
            <select aria-label="Point at" value={target} onChange={(e) => setTarget(e.target.value)}>
              <option value="" />
              {others.map((t) => (
                <option key={t.id} value={t.name}>
                  {t.name}
                </option>
              ))}
            </select>
            <small className="muted">
              You'll pick a record from there instead of typing it, and it stays joined up.
            </small>
          </label>
        ) : (
          <p className="muted">There's nothing else open to point at. Open another table first.</p>
        ))}
      {error && <p className="crm-error">{error}</p>}
      <footer>
        <button type="button" onClick={close}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void add()}>
          Add it
        </button>
      </footer>
    </Dialog>
  );
}
