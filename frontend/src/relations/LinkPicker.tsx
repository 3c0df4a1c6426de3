// The link picker: a text box with the linked table's matching rows under it; used by the grid's link cells and the row form.
import { type ReactElement, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { errorText } from "../api/bridge";
import { type LinkChoice, pickerPlace } from "./relations";
import "./relations.css";

const PAUSE_MS = 120;

export interface PickerFormField {
  name: string;
  label: string;
  placeholder?: string;
  numeric?: boolean;
  wide?: boolean;
}

/** An entry a caller adds under the choices: run at once, or a small form that makes a new record. */
export interface PickerExtra {
  label: string;
  /** The label for what is typed, when it names the text. */
  labelFor?: (text: string) => string;
  hint?: string;
  run?: (text: string) => void;
  form?: {
    title: string;
    fields: PickerFormField[];
    button: string;
    /** A refusal sentence, or null to go on. */
    check?: (values: Record<string, string>) => string | null;
    /** The new record's key; null when nothing was added. */
    submit: (values: Record<string, string>) => Promise<string | null>;
  };
}

export interface LinkPickerProps {
  api: {
    linkChoices(fromTable: string, fromColumn: string, query: string, limit?: number, hide?: unknown): Promise<unknown>;
  };
  fromTable: string;
  fromColumn: string;
  toTable: string;
  value: string;
  hide?: string[] | null;
  extras?: PickerExtra[];
  /** The chosen key, or null when cancelled. */
  done: (v: string | null) => void;
}

function asChoices(v: unknown): LinkChoice[] {
  return Array.isArray(v)
    ? v
        .filter((c): c is LinkChoice => !!c && typeof c === "object" && typeof (c as LinkChoice).key === "string")
        .map((c) => ({ key: c.key, label: typeof c.label === "string" ? c.label : "" }))
    : [];
}

export function LinkPicker(p: LinkPickerProps): ReactElement {
  const { toTable, value } = p;
  const [text, setText] = useState(value);
  const [typed, setTyped] = useState(false);
  const [choices, setChoices] = useState<LinkChoice[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [hi, setHi] = useState(-1);
  const [form, setForm] = useState<{
    extra: PickerExtra;
    values: Record<string, string>;
    busy: boolean;
    note: string | null;
  } | null>(null);
  const [place, setPlace] = useState<{ left: number; top?: number; bottom?: number; width: number } | null>(null);
  const box = useRef<HTMLInputElement>(null);
  const seq = useRef(0);
  const finished = useRef(false);
  const finish = (v: string | null) => {
    if (finished.current) return;
    finished.current = true;
    p.done(v);
  };

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.select();
    const r = el.getBoundingClientRect();
    const at = pickerPlace(r, { w: window.innerWidth, h: window.innerHeight });
    setPlace(
      at.below
        ? { left: at.left, top: r.bottom + 2, width: at.width }
        : { left: at.left, bottom: window.innerHeight - r.top + 2, width: at.width },
    );
  }, []);

  // The choices for the text, read after each pause; only the newest answer counts.
  useEffect(() => {
    const mine = ++seq.current;
    const t = setTimeout(() => {
      p.api.linkChoices(p.fromTable, p.fromColumn, text, 50, p.hide ?? null).then(
        (v: unknown) => {
          if (mine !== seq.current) return;
          const list = asChoices(v);
          setError(null);
          setChoices(list);
          setHi(typed ? (list.length ? 0 : -1) : list.findIndex((c) => c.key === value));
        },
        (e: unknown) => {
          if (mine === seq.current) setError(errorText(e));
        },
      );
    }, PAUSE_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p.api, p.fromColumn, p.fromTable, p.hide, typed, value read as they stand then
  }, [text]);

  const list = choices ?? [];
  const extras = (p.extras ?? []).filter((x) => x.form || typed);
  const total = list.length + extras.length;

  const runExtra = (x: PickerExtra) => {
    if (x.form) {
      const values: Record<string, string> = {};
      x.form.fields.forEach((f, i) => (values[f.name] = i === 0 ? text.trim() : ""));
      setForm({ extra: x, values, busy: false, note: null });
      return;
    }
    finished.current = true;
    x.run?.(text);
    p.done(null);
  };

  const enter = () => {
    if (hi >= list.length && extras[hi - list.length]) return runExtra(extras[hi - list.length]!);
    if ((hi < 0 || hi >= list.length) && extras.length) return runExtra(extras[0]!);
    const c = hi >= 0 ? list[hi] : undefined;
    finish(c ? c.key : text);
  };

  const submit = async () => {
    if (!form?.extra.form || form.busy) return;
    const f = form.extra.form;
    const refused = f.check?.(form.values) ?? null;
    if (refused) return setForm({ ...form, note: refused });
    setForm({ ...form, busy: true, note: null });
    try {
      const key = await f.submit(form.values);
      if (key === null || key === "")
        setForm((o) => o && { ...o, busy: false, note: "It couldn't be added — is the table still there?" });
      else {
        finished.current = false;
        finish(key);
      }
    } catch (e) {
      setForm((o) => o && { ...o, busy: false, note: errorText(e) });
    }
  };

  const empty =
    choices !== null && list.length === 0
      ? text.trim() === ""
        ? `${toTable} has no rows to link to yet.`
        : (p.extras ?? []).length
          ? `No ${toTable.toLowerCase()} match “${text}”.`
          : `Nothing in ${toTable} matches. Press Enter to keep “${text}” anyway.`
      : null;

  const keep = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
  };

  const pop = (
    <div
      className="link-picker"
      role="listbox"
      aria-label={`Pick from ${toTable}`}
      style={
        place
          ? { position: "fixed", left: place.left, top: place.top, bottom: place.bottom, minWidth: place.width }
          : { display: "none" }
      }
      onMouseDown={form ? (e) => e.stopPropagation() : keep}
    >
      {form?.extra.form ? (
        <div
          className="lp-form"
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Escape") setForm(null);
            if (e.key === "Enter") void submit();
          }}
        >
          <b>{form.extra.form.title}</b>
          {form.extra.form.fields.map((f) => (
            <label key={f.name} className={f.wide ? "wide" : undefined}>
              {f.label}
              <input
                value={form.values[f.name] ?? ""}
                placeholder={f.placeholder}
                inputMode={f.numeric ? "decimal" : undefined}
                onChange={(e) => setForm({ ...form, values: { ...form.values, [f.name]: e.target.value } })}
              />
            </label>
          ))}
          {form.note && <p className="lp-note">{form.note}</p>}
          <div className="lp-form-foot">
            <button type="button" className="link" onClick={() => setForm(null)}>
              Back to the list
            </button>
            <button type="button" className="primary" disabled={form.busy} onClick={() => void submit()}>
              {form.busy ? "Adding…" : form.extra.form.button}
            </button>
          </div>
        </div>
      ) : (
        <>
          <div className={error ? "lp-head error" : "lp-head"}>{error ?? `Pick from ${toTable}`}</div>
          <div className="lp-list">
            {list.map((c, i) => (
              <div
                key={c.key}
                role="option"
                aria-selected={i === hi}
                className={`lp-item${i === hi ? " hi" : ""}${c.key === value ? " current" : ""}`}
                onMouseDown={keep}
                onClick={() => finish(c.key)}
              >
                <span className="lp-label">{c.label || c.key}</span>
                {c.label !== "" && c.label !== c.key && <span className="lp-key">{c.key}</span>}
                {c.key === value && <span className="lp-mark">✓</span>}
              </div>
            ))}
            {empty && <div className="lp-empty">{empty}</div>}
            {extras.length > 0 && <hr />}
            {extras.map((x, j) => (
              <div
                key={x.label}
                role="option"
                aria-selected={list.length + j === hi}
                className={`lp-item extra${list.length + j === hi ? " hi" : ""}`}
                onMouseDown={keep}
                onClick={() => runExtra(x)}
              >
                <span className="lp-label">{x.labelFor ? x.labelFor(text.trim()) : x.label}</span>
                {x.hint && <span className="lp-key">{x.hint}</span>}
                {x.form && <span className="new-mark">new</span>}
              </div>
            ))}
          </div>
          <div className="lp-foot">↑↓ to move · Enter to choose · Esc to cancel</div>
        </>
      )}
    </div>
  );

  return (
    <>
      <input
        ref={box}
        className="g-editor link-picker-box"
        autoFocus
        value={text}
        aria-label={`Link to ${toTable}`}
        onMouseDown={(e) => e.stopPropagation()}
        onChange={(e) => {
          setText(e.target.value);
          setTyped(true);
        }}
        onBlur={() => {
          if (!form) finish(text);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") {
            e.preventDefault();
            setHi((h) => Math.min(h + 1, total - 1));
          } else if (e.key === "ArrowUp") {
            e.preventDefault();
            setHi((h) => Math.max(h - 1, 0));
          } else if (e.key === "Enter") {
            e.preventDefault();
            enter();
          } else if (e.key === "Escape") {
            e.preventDefault();
            finish(null);
          } else return;
          e.stopPropagation();
        }}
      />
      {createPortal(pop, document.body)}
    </>
  );
}
