// The Automations screen of a table: its automations as cards with ready-made ones, what waits, and the log.
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { useModalKeys } from "../ui/modalKeys";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { columnTitle } from "../views/operations";
import type { FieldDef } from "../fields/kinds";
import type { DatasetInfo } from "../base/table";
import { Editor } from "./Editor";
import {
  callItHint,
  footText,
  localToday,
  readyMade,
  sampleRows,
  sentence,
  timeText,
  type Row,
  type Sample,
} from "./rules";
import { newAutomation, type AutoLog, type Automation, type Waiting } from "./types";
import "./automations.css";

export interface ScreenProps {
  table: DatasetInfo;
  tables: DatasetInfo[];
  cursorRid: number | null;
  close: () => void;
  /** Reads the status, which reloads the tables when automations changed data. */
  readStatus: () => void;
  say: (t: string) => void;
}

type Tab = "list" | "waiting" | "log";
const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function AutomationsScreen(p: ScreenProps): ReactElement {
  const t = p.table.name;
  const [tab, setTab] = useState<Tab>("list");
  const [all, setAll] = useState<Automation[]>([]);
  const [waiting, setWaiting] = useState<Waiting[]>([]);
  const [log, setLog] = useState<AutoLog[]>([]);
  const [defs, setDefs] = useState<Record<string, FieldDef>>({});
  const [plugin, setPlugin] = useState<Set<string>>(new Set());
  const [draft, setDraft] = useState<Automation | null>(null);
  const [samples, setSamples] = useState<Sample[] | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [message, setMessage] = useState("");
  const columns = p.table.columns.map((c) => c.name);
  const title = (c: string) => columnTitle(defs[c], c);
  const naming = Object.values(defs).find((d) => d.names_rows)?.column ?? null;

  const readAll = useCallback(() => {
    api.automationsGet().then(
      (v: unknown) => setAll(list(v)),
      () => setAll([]),
    );
    api.automationWaiting().then(
      (v: unknown) => setWaiting(list(v)),
      () => setWaiting([]),
    );
    api.automationLog().then(
      (v: unknown) => setLog(list(v)),
      () => setLog([]),
    );
  }, []);
  const readDefs = useCallback(() => {
    api.fieldsGet(t).then(
      (v: unknown) => {
        const out: Record<string, FieldDef> = {};
        for (const d of list<FieldDef>(v)) if (d && typeof d.column === "string") out[d.column] = d;
        setDefs(out);
      },
      () => setDefs({}),
    );
  }, [t]);
  useEffect(() => {
    readAll();
    readDefs();
    api.bindingsGet().then(
      (v: unknown) => setPlugin(new Set(Object.keys((v as { tables?: Record<string, unknown> } | null)?.tables ?? {}))),
      () => setPlugin(new Set()),
    );
  }, [readAll, readDefs]);
  // Escape steps back out of what is open inside first: the question, then the editor, then the screen.
  const box = useRef<HTMLDivElement>(null);
  const back = useRef(() => undefined as void);
  back.current = () => (deleting !== null ? setDeleting(null) : draft !== null ? setDraft(null) : p.close());
  useModalKeys(box, () => back.current());
  const choose = (x: Tab) => {
    setTab(x);
    setDraft(null);
    readAll();
  };

  // The sample rows of "What this would do", read when the editor opens.
  const editing = draft !== null;
  useEffect(() => {
    if (!editing) return;
    let live = true;
    setSamples(null);
    api.queryPage({ id: p.table.id, offset: 0, limit: 25 }).then(
      (v: { rows?: string[][]; rids?: (number | null)[] } | null) => {
        if (!live) return;
        const rows: { rid: number; row: Row }[] = [];
        (v?.rows ?? []).forEach((cells, i) => {
          const rid = v?.rids?.[i];
          if (rid == null) return; // a section band
          const row: Row = {};
          columns.forEach((c, k) => (row[c] = cells[k] ?? ""));
          rows.push({ rid, row });
        });
        setSamples(sampleRows(rows, p.cursorRid, naming));
      },
      () => live && setSamples([]),
    );
    return () => {
      live = false;
    };
    // The rows are read once per opening of the editor and naming column.
  }, [editing, p.table.id, naming]); // eslint-disable-line react-hooks/exhaustive-deps -- once per opening, as said above

  const saveOne = async (a: Automation, after?: string) => {
    try {
      setAll(list(await api.automationSave({ ...a, name: a.name.trim() || callItHint(a, title) })));
      if (after) setMessage(after);
      return true;
    } catch (e) {
      setMessage(errorText(e));
      return false;
    }
  };
  const save = async () => {
    if (!draft) return;
    const name = draft.name.trim() || callItHint(draft, title);
    if (await saveOne({ ...draft, name }, `Saved \u201c${name}\u201d.`)) setDraft(null);
  };
  const tryOn = async (a: Automation) => {
    if (p.cursorRid === null) return;
    try {
      setMessage(list<string>(await api.automationTry(a.id, p.cursorRid)).join(" \u00b7 "));
    } catch (e) {
      setMessage(errorText(e));
    }
    p.readStatus();
    readAll();
  };
  const remove = async (a: Automation) => {
    if (deleting !== a.id) return setDeleting(a.id);
    setDeleting(null);
    try {
      setAll(list(await api.automationDelete(a.id)));
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  const done = async (w: Waiting, sent: boolean) => {
    try {
      if (sent) await api.openMailDraft(w.to, w.subject, w.text);
      setWaiting(list(await api.automationWaitingDone(w.id)));
      if (sent) setMessage("Opened in your mail program \u2014 send it from there.");
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  const nameRows = async () => {
    const first = columns[0];
    if (!first) return;
    try {
      await api.rowKeySet(t, first);
      setMessage(`\u201c${title(first)}\u201d now names each row \u2014 notes will land on it.`);
      readDefs();
    } catch (e) {
      setMessage(errorText(e));
    }
  };

  const mine = all.filter((a) => a.table === t);
  const ready = readyMade(t, columns, Object.values(defs), title);
  const targets = p.tables
    .filter((x) => (x.kind ?? "data") === "data" && !plugin.has(x.name))
    .map((x) => ({ name: x.name, columns: x.columns.map((c) => c.name) }));

  const listTab = plugin.has(t) ? (
    <p>{`\u201c${t}\u201d is a table a plugin uses, so automations don't run on it. Open one of your own tables to add one.`}</p>
  ) : draft ? (
    <Editor
      draft={draft}
      setDraft={setDraft}
      columns={columns}
      defs={defs}
      targets={targets}
      title={title}
      naming={naming}
      samples={samples}
      today={localToday()}
      nameRows={() => void nameRows()}
      save={() => void save()}
      cancel={() => setDraft(null)}
    />
  ) : (
    <>
      {mine.length === 0 ? (
        <p className="auto-empty">
          None yet. An automation does something for you when a row is added, a column changes, or a date comes round.
        </p>
      ) : (
        mine.map((a) => (
          <div className="auto-card" key={a.id}>
            <div className="auto-card-head">
              <b>{a.name}</b>
              <button
                type="button"
                className={`auto-switch ${a.on ? "on" : "off"}`}
                onClick={() => void saveOne({ ...a, on: !a.on })}
              >
                {a.on ? "On" : "Off"}
              </button>
            </div>
            <p>{sentence(a, title)}</p>
            {a.last_trouble && <p className="auto-trouble">Last time it couldn’t: {a.last_trouble}.</p>}
            <div className="auto-foot">
              <span>{footText(a)}</span>
              <button
                type="button"
                disabled={p.cursorRid === null}
                title={
                  p.cursorRid === null
                    ? "Put the cursor on a row in the grid first"
                    : "Run it on the row under the cursor, now"
                }
                onClick={() => void tryOn(a)}
              >
                Try on the selected row
              </button>
              <button type="button" onClick={() => setDraft(structuredClone(a))}>
                Edit
              </button>
              <button type="button" onClick={() => void remove(a)}>
                {deleting === a.id ? "Click again to delete" : "Delete"}
              </button>
            </div>
          </div>
        ))
      )}
      {ready.length > 0 && (
        <div className="auto-ready">
          <p>{mine.length ? "Another one, ready made:" : "Ready made, from this table's own columns:"}</p>
          {ready.map((r) => (
            <button
              type="button"
              key={r.title}
              className="auto-ready-one"
              onClick={() => setDraft(structuredClone(r.automation))}
            >
              <b>{r.title}</b>
              <small>{r.why}</small>
            </button>
          ))}
        </div>
      )}
      <button type="button" className="primary" onClick={() => setDraft(newAutomation(t))}>
        {ready.length ? "Or build one yourself" : "New automation"}
      </button>
    </>
  );

  const waitingTab =
    waiting.length === 0 ? (
      <p className="auto-empty">Nothing waiting. Reminders and drafted emails from automations appear here.</p>
    ) : (
      [...waiting].reverse().map((w) => (
        <div className="auto-card" key={w.id}>
          <b>{w.kind === "email" ? `Email to ${w.to.trim() || "(nobody yet)"}` : "Reminder"}</b>
          <small>{`${w.automation} \u00b7 ${w.row} \u00b7 ${timeText(w.at)}`}</small>
          {w.kind === "email" && (
            <p>
              <b>{w.subject}</b>
            </p>
          )}
          <p className="auto-text">{w.text}</p>
          <div className="auto-foot">
            {w.kind === "email" ? (
              <>
                <button type="button" disabled={!w.to.trim()} onClick={() => void done(w, true)}>
                  Review and send
                </button>
                <button type="button" onClick={() => void done(w, false)}>
                  Discard
                </button>
              </>
            ) : (
              <button type="button" onClick={() => void done(w, false)}>
                Done
              </button>
            )}
          </div>
        </div>
      ))
    );

  const logTab =
    log.length === 0 ? (
      <p className="auto-empty">
        Nothing yet. Every change an automation makes is also in History, and undoes like one of yours.
      </p>
    ) : (
      <ul className="auto-log">
        {log
          .slice(-150)
          .reverse()
          .map((e, i) => (
            <li key={i} className={e.ok ? "" : "failed"}>
              {timeText(e.at)} {`${e.automation} on ${e.table}`}
              {e.row ? ` \u00b7 ${e.row}` : ""}: {e.text}
            </li>
          ))}
      </ul>
    );

  return (
    <div className="backdrop">
      <div
        ref={box}
        tabIndex={-1}
        className="dialog base auto-screen"
        role="dialog"
        aria-modal="true"
        aria-label="Automations"
      >
        <div className="auto-top">
          <div>
            <h3>Automations</h3>
            <small>Run on this computer while Kelvra is open · only on your own tables</small>
          </div>
          <button type="button" onClick={p.close}>
            Close
          </button>
        </div>
        <div className="auto-tabs" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={tab === "list"}
            onClick={() => choose("list")}
          >{`On \u201c${t}\u201d`}</button>
          <button type="button" role="tab" aria-selected={tab === "waiting"} onClick={() => choose("waiting")}>
            {`Waiting for you${waiting.length ? ` \u00b7 ${waiting.length}` : ""}`}
          </button>
          <button type="button" role="tab" aria-selected={tab === "log"} onClick={() => choose("log")}>
            What they did
          </button>
        </div>
        {message && (
          <p className="auto-message" role="status">
            {message}
          </p>
        )}
        <div className="auto-body">{tab === "list" ? listTab : tab === "waiting" ? waitingTab : logTab}</div>
      </div>
    </div>
  );
}
