// The automation as one sentence of pickers, its details, and what it would do on sample rows.
import { useRef, useState, type ReactElement } from "react";
import type { FieldDef } from "../fields/kinds";
import { kindOf } from "../fields/kinds";
import { gridOps, valueBox } from "../views/operations";
import { Picker } from "./Picker";
import {
  ACTION_KINDS,
  OFFSETS,
  callItHint,
  daysFromBox,
  offsetWords,
  preview,
  previewHeading,
  type Sample,
  type Title,
} from "./rules";
import { blankAction, type AutoAction, type Automation } from "./types";

export interface EditorProps {
  draft: Automation;
  setDraft: (a: Automation) => void;
  columns: string[];
  defs: Record<string, FieldDef>;
  /** The user's own data tables with their columns. */
  targets: { name: string; columns: string[] }[];
  title: Title;
  naming: string | null;
  samples: Sample[] | null;
  today: string;
  nameRows: () => void;
  save: () => void;
  cancel: () => void;
}

const DATEISH = new Set(["date", "datetime", "created_on", "changed_on"]);

export function Editor(p: EditorProps): ReactElement {
  const { draft: a, setDraft, columns, defs, title } = p;
  const [sample, setSample] = useState(0);
  const [side, setSide] = useState<"before" | "after">(a.when.days > 0 ? "after" : "before");
  const boxes = useRef<Record<number, HTMLTextAreaElement | HTMLInputElement | null>>({});
  const dateCols = columns.filter((c) => defs[c] && DATEISH.has(kindOf(defs[c])));
  const when = (w: Partial<Automation["when"]>) => setDraft({ ...a, when: { ...a.when, ...w } });
  const action = (i: number, x: Partial<AutoAction>) =>
    setDraft({ ...a, then: a.then.map((y, j) => (j === i ? { ...y, ...x } : y)) });

  const insertAt = (i: number, key: "value" | "to" | "body", text: string) => {
    const el = boxes.current[i * 10 + (key === "value" ? 0 : key === "to" ? 1 : 2)];
    const cur = a.then[i]![key];
    const at = el?.selectionStart ?? cur.length;
    action(i, { [key]: cur.slice(0, at) + text + cur.slice(el?.selectionEnd ?? at) });
  };
  const inserts = (i: number, key: "value" | "to" | "body", cols: string[]) => (
    <span className="auto-inserts">
      Add from the row:
      <button type="button" onClick={() => insertAt(i, key, "{today}")}>
        today’s date
      </button>
      {cols.slice(0, 8).map((c) => (
        <button type="button" key={c} onClick={() => insertAt(i, key, `{${c}}`)}>
          {title(c)}
        </button>
      ))}
    </span>
  );

  const trigger = (
    <Picker
      text={a.when.kind === "added" ? "a row" : a.when.kind === "date" ? "a date" : "a column"}
      choices={[
        { label: "a row is added", pick: () => when({ kind: "added", column: "", to: "", days: 0 }) },
        { label: "a column changes", pick: () => when({ kind: "changed", column: "", to: "", days: 0 }) },
        {
          label: "a date comes round",
          pick: () => when({ kind: "date", column: dateCols[0] ?? "", to: "", days: -1 }),
        },
      ]}
    />
  );
  const def = defs[a.when.column];
  const valueOptions =
    def && kindOf(def) === "yesno" ? ["Yes", "No"] : def && kindOf(def) === "choice" ? (def.options ?? []) : null;

  return (
    <div className="auto-editor">
      <p className="auto-sentence">
        When {trigger} {a.when.kind === "added" && <span>is added</span>}
        {a.when.kind === "date" && (
          <>
            <Picker
              text={offsetWords(a.when.days)}
              choices={OFFSETS.map(([n, w]) => ({
                label: w,
                pick: () => (when({ days: n }), setSide(n > 0 ? "after" : "before")),
              }))}
              foot={
                <span className="auto-days">
                  or{" "}
                  <input
                    aria-label="days"
                    inputMode="numeric"
                    size={4}
                    onChange={(e) => {
                      const n = daysFromBox(e.target.value, side);
                      if (n !== null) when({ days: n });
                    }}
                  />{" "}
                  days {side}
                </span>
              }
            />{" "}
            <Picker
              text={a.when.column ? title(a.when.column) : "which date?"}
              choices={dateCols.map((c) => ({ label: title(c), pick: () => when({ column: c }) }))}
            />{" "}
            comes round
          </>
        )}
        {a.when.kind === "changed" && (
          <>
            <Picker
              text={a.when.column ? title(a.when.column) : "which column?"}
              choices={columns.map((c) => ({
                label: title(c),
                hint: defs[c] ? kindOf(defs[c]) : "text",
                pick: () => when({ column: c, to: "" }),
              }))}
            />{" "}
            changes to{" "}
            {valueOptions ? (
              <Picker
                text={a.when.to || "anything"}
                choices={[
                  { label: "anything", pick: () => when({ to: "" }) },
                  ...valueOptions.map((o) => ({ label: o, pick: () => when({ to: o }) })),
                ]}
              />
            ) : (
              <input
                className="auto-to"
                placeholder="anything"
                value={a.when.to}
                onChange={(e) => when({ to: e.target.value })}
              />
            )}
          </>
        )}
        ,{" "}
        {a.then.map((x, i) => (
          <span key={i}>
            {i > 0 && " and "}
            <Picker
              text={ACTION_KINDS.find((k) => k.kind === x.kind)?.word ?? x.kind}
              choices={ACTION_KINDS.map((k) => ({
                label: k.offered,
                pick: () => action(i, { kind: k.kind, column: "", value: "", table: "", map: [] }),
              }))}
            />
            {x.kind === "set" && (
              <>
                {" "}
                <Picker
                  text={x.column ? title(x.column) : "which column?"}
                  choices={columns.map((c) => ({ label: title(c), pick: () => action(i, { column: c }) }))}
                />
              </>
            )}
            {x.kind === "add_row" && (
              <>
                {" "}
                <Picker
                  text={x.table || "which table?"}
                  choices={p.targets.map((t) => ({ label: t.name, pick: () => action(i, { table: t.name, map: [] }) }))}
                />
              </>
            )}
            {a.then.length > 1 && (
              <button
                type="button"
                className="icon"
                title="Take this out"
                onClick={() => setDraft({ ...a, then: a.then.filter((_, j) => j !== i) })}
              >
                ×
              </button>
            )}
          </span>
        ))}
        .
      </p>
      <p className="auto-links">
        <button
          type="button"
          className="link"
          onClick={() => setDraft({ ...a, only_if: [...a.only_if, { column: columns[0] ?? "", op: "is", value: "" }] })}
        >
          Only on some rows…
        </button>{" "}
        <button
          type="button"
          className="link"
          onClick={() => setDraft({ ...a, then: [...a.then, blankAction("remind")] })}
        >
          Something else to do…
        </button>
      </p>

      {a.only_if.length > 0 && (
        <div className="auto-conds">
          Only on rows where
          {a.only_if.map((c, i) => {
            const set = (x: Partial<typeof c>) =>
              setDraft({ ...a, only_if: a.only_if.map((y, j) => (j === i ? { ...y, ...x } : y)) });
            const box = valueBox(defs[c.column], c.op);
            return (
              <div key={i} className="auto-cond">
                <select aria-label="column" value={c.column} onChange={(e) => set({ column: e.target.value })}>
                  {columns.map((col) => (
                    <option key={col} value={col}>
                      {title(col)}
                    </option>
                  ))}
                </select>
                <select aria-label="operation" value={c.op} onChange={(e) => set({ op: e.target.value })}>
                  {gridOps(defs[c.column]).map((o) => (
                    <option key={o.op} value={o.op}>
                      {o.label}
                    </option>
                  ))}
                </select>
                {box.t === "pick" ? (
                  <select aria-label="value" value={c.value} onChange={(e) => set({ value: e.target.value })}>
                    <option value="" />
                    {box.options.map((o) => (
                      <option key={o}>{o}</option>
                    ))}
                  </select>
                ) : (
                  <input
                    aria-label="value"
                    size={box.t === "days" ? 4 : 16}
                    value={c.value}
                    onChange={(e) =>
                      set({ value: box.t === "days" ? e.target.value.replace(/[^0-9]/g, "") : e.target.value })
                    }
                  />
                )}
                <button type="button" onClick={() => setDraft({ ...a, only_if: a.only_if.filter((_, j) => j !== i) })}>
                  Remove
                </button>
              </div>
            );
          })}
        </div>
      )}

      {a.then.map((x, i) => (
        <div key={i} className="auto-detail">
          {(x.kind === "note" || x.kind === "remind" || x.kind === "set") && (
            <label>
              {x.kind === "note"
                ? "The note"
                : x.kind === "remind"
                  ? "The reminder"
                  : `What goes into ${x.column ? title(x.column) : "it"}`}
              <textarea
                ref={(el) => void (boxes.current[i * 10] = el)}
                rows={x.kind === "set" ? 1 : 2}
                placeholder={
                  x.kind === "note"
                    ? "Visit booked for…"
                    : x.kind === "remind"
                      ? "Ask… for a review"
                      : "A value, or one of the row’s own"
                }
                value={x.value}
                onChange={(e) => action(i, { value: e.target.value })}
              />
              {inserts(i, "value", columns)}
              {x.kind === "set" && (
                <label className="auto-tick">
                  <input
                    type="checkbox"
                    checked={x.only_blank}
                    onChange={(e) => action(i, { only_blank: e.target.checked })}
                  />{" "}
                  only if it’s blank
                </label>
              )}
            </label>
          )}
          {x.kind === "note" && !p.naming && (
            <p className="auto-warn">
              This table has no column that names each row, so there is nothing to file a note against.{" "}
              {columns[0] && (
                <button type="button" onClick={p.nameRows}>
                  Use “{title(columns[0])}” to name rows
                </button>
              )}
            </p>
          )}
          {x.kind === "draft_email" && (
            <>
              <label>
                To — an address, or the row's email column
                <input
                  ref={(el) => void (boxes.current[i * 10 + 1] = el)}
                  value={x.to}
                  onChange={(e) => action(i, { to: e.target.value })}
                />
                {inserts(
                  i,
                  "to",
                  columns.filter((c) => defs[c] && kindOf(defs[c]) === "email"),
                )}
              </label>
              <label>
                Subject
                <input value={x.subject} onChange={(e) => action(i, { subject: e.target.value })} />
              </label>
              <textarea
                ref={(el) => void (boxes.current[i * 10 + 2] = el)}
                rows={3}
                placeholder="Hi…"
                value={x.body}
                onChange={(e) => action(i, { body: e.target.value })}
              />
              {inserts(i, "body", columns)}
              <p className="auto-note">
                Drafted, never sent: it waits under “Waiting for you” until you open it in your mail program.
              </p>
            </>
          )}
          {x.kind === "add_row" && x.table && (
            <div className="auto-map">
              {(p.targets.find((t) => t.name === x.table)?.columns ?? []).map((col) => (
                <label key={col}>
                  {col}
                  <input
                    placeholder="A value, or leave blank"
                    value={x.map.find((m) => m.column === col)?.value ?? ""}
                    onChange={(e) => {
                      const rest = x.map.filter((m) => m.column !== col);
                      action(i, {
                        map: e.target.value === "" ? rest : [...rest, { column: col, value: e.target.value }],
                      });
                    }}
                  />
                </label>
              ))}
            </div>
          )}
        </div>
      ))}

      <Preview {...p} sample={sample} setSample={setSample} />

      <label className="auto-name">
        Call it
        <input
          placeholder={callItHint(a, title)}
          value={a.name}
          onChange={(e) => setDraft({ ...a, name: e.target.value })}
        />
      </label>
      <div className="buttons">
        <button type="button" onClick={p.cancel}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={p.save}>
          Save
        </button>
      </div>
    </div>
  );
}

function Preview(p: EditorProps & { sample: number; setSample: (n: number) => void }): ReactElement | null {
  if (p.samples === null) return null;
  if (p.samples.length === 0)
    return <p className="auto-preview">This table has no rows yet, so there is nothing to show it against.</p>;
  const s = p.samples[Math.min(p.sample, p.samples.length - 1)]!;
  const said = p.draft.then.map((x) => preview(x, s, p.naming, p.today, p.title));
  return (
    <div className="auto-preview">
      <h4>{previewHeading(said.map((x) => x.verdict))}</h4>
      {p.samples.length > 1 && (
        <span className="auto-samples">
          {p.samples.map((x, i) => (
            <button type="button" key={i} className={i === p.sample ? "on" : ""} onClick={() => p.setSample(i)}>
              {x.cursor ? "the row you’re on" : x.name}
            </button>
          ))}
        </span>
      )}
      <ul>
        {said.map((x, i) => (
          <li key={i} className={x.verdict}>
            {x.text}
          </li>
        ))}
      </ul>
    </div>
  );
}
