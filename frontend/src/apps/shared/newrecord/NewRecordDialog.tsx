// The one dialog by which the apps add a record to a bound table: key drawn, links filling fields, groups, lines.
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactElement,
} from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../base/table";
import { asRelationships, type Link, type Relationships } from "../../../relations/relations";
import { FormInput } from "../../../rowform/FormInput";
import { LinesEditor } from "../../frame/pieces/LinesEditor";
import type { LineSpec } from "../../frame/pieces/lines";
import {
  checkNewRecord,
  hasContent,
  linkFill,
  nextKey,
  saveNewRecord,
  type ItemizeSpec,
  type Line,
  type Values,
} from "../../frame/records";
import { fieldBlocks, fieldLabel, formFields, keyToSave, productOf, untouched, workedOut, type Product } from "./form";
import "../schedule/schedule.css";

export interface NewRecordItemize extends ItemizeSpec {
  label?: string;
  add?: string;
  startsAt?: Values;
}

export interface NewRecordDialogProps {
  table: DatasetInfo;
  defs: readonly FieldDef[];
  links: readonly Link[];
  keyColumn: string;
  /** The record's noun: "invoice". */
  title: string;
  place?: string;
  /** Per field group, what the folded group says; "not usually filled in by hand" when not given. */
  groupNotes?: Record<string, string>;
  /** Values set by where the dialog was opened from, shown read-only. */
  fixed?: Values;
  fixedLabels?: Record<string, string>;
  prefill?: Record<string, { from: string; into: string }[]>;
  extraFill?: (column: string, record: Values) => { set?: Values; notes?: Record<string, string> } | null;
  hints?: Record<string, string>;
  /** Keys of a linked table's records to leave out of its picker. */
  hide?: (table: string) => string[] | null;
  product?: Product;
  leaveOut?: readonly string[];
  keyFormat?: { style: string; prefix: string };
  itemize?: NewRecordItemize;
  defaults?: Values;
  /** Notes under fields from the start, as a link's fill would leave them. */
  notes?: Record<string, string>;
  /** The workspace's relationships when the caller has just read them: the dialog does not ask again. */
  relationships?: Relationships;
  /** A key the caller drew for this table with the same format; it counts as drawn here. */
  drawnKey?: string;
  /** One more way out of the form, beside Cancel ("Someone new — a prospect"). */
  extra?: { label: string; onPick: () => void };
  saved: (key: string, values: Values) => void;
  close: () => void;
}

const DEFAULT_GROUP_NOTE = "not usually filled in by hand";

export function NewRecordDialog(p: NewRecordDialogProps): ReactElement {
  const start = useMemo<Values>(() => ({ ...(p.defaults ?? {}), ...(p.fixed ?? {}) }), []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: p.defaults, p.fixed are read as they stand then
  const needsKey = !!p.keyColumn && !(start[p.keyColumn] ?? "").trim();
  // With the relationships and the key handed in, the first drawing is the whole form.
  const given = needsKey && p.drawnKey ? p.drawnKey : "";
  const [values, setValues] = useState<Values>(() => (given ? { ...start, [p.keyColumn]: given } : start));
  const [lines, setLines] = useState<Line[]>([]);
  const [notes, setNotes] = useState<Record<string, string>>(() => p.notes ?? {});
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const [worked, setWorked] = useState<Set<string> | null>(() =>
    p.relationships ? workedOut(p.relationships, p.table.name) : null,
  );
  const [keyDrawn, setKeyDrawn] = useState(!needsKey || !!given);
  const drawn = useRef(given);
  const mainRef = useRef<HTMLDivElement>(null);
  const fixed = p.fixed ?? {};
  const name = p.table.name;

  useEffect(() => {
    let live = true;
    if (!p.relationships)
      api.relationshipsGet().then(
        (r: unknown) => live && setWorked(workedOut(asRelationships(r), name)),
        () => live && setWorked(new Set()),
      );
    if (needsKey && !given)
      nextKey(name, p.keyColumn, p.keyFormat).then(
        (k) => {
          if (!live) return;
          drawn.current = k;
          setValues((v) => ((v[p.keyColumn] ?? "").trim() ? v : { ...v, [p.keyColumn]: k }));
          setKeyDrawn(true);
        },
        (e: unknown) => {
          if (!live) return;
          setError(errorText(e));
          setKeyDrawn(true);
        },
      );
    return () => {
      live = false;
    };
  }, [name]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: given, needsKey, p.keyColumn, p.keyFormat, p.relationships are read as they stand then

  // Escape closes from anywhere in the window; the frame's own keys must not see it first. An open picker keeps it.
  // Listening from the commit on: the cursor is in the form before the first paint, and so may a key be.
  const closeRef = useRef(p.close);
  closeRef.current = p.close;
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || (e.target instanceof Element && e.target.closest(".link-picker"))) return;
      e.stopPropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const left = useMemo(() => new Set([...(p.leaveOut ?? []), ...(worked ?? [])]), [p.leaveOut, worked]);
  const fields = useMemo(() => formFields(p.defs, left), [p.defs, left]);
  const keyShown = !!p.keyColumn && (values[p.keyColumn] ?? "").trim() !== "" && !(p.keyColumn in fixed);
  const blocks = useMemo(
    () => fieldBlocks(fields.filter((f) => !(keyShown && f.column === p.keyColumn && !f.group))),
    [fields, keyShown, p.keyColumn],
  );

  // The first field a person would fill in gets the cursor once the form is drawn and its key is in (the key's
  // row leaves the form then, and a cursor in it would be lost). Before the paint, so no frame lacks it.
  const focused = useRef(false);
  useLayoutEffect(() => {
    if (focused.current || worked === null || !keyDrawn) return;
    const el = mainRef.current?.querySelector<HTMLElement>(
      ".nr-field:not(.is-fixed) input, .nr-field:not(.is-fixed) select, .nr-field:not(.is-fixed) textarea, .nr-field:not(.is-fixed) button",
    );
    if (el) {
      el.focus();
      focused.current = true;
    }
  }, [worked, keyDrawn, blocks]);

  const set = async (column: string, v: string) => {
    const next = { ...values, [column]: v };
    setValues(next);
    const link = p.links.find((l) => l.from_table === name && l.from_column === column);
    if (!link || !v.trim() || (!p.prefill?.[column]?.length && !p.extraFill)) return;
    const got = await linkFill({
      table: name,
      links: p.links,
      column,
      key: v,
      values: next,
      prefill: p.prefill?.[column],
      extra: p.extraFill,
    });
    if (Object.keys(got.set).length)
      setValues((cur) => ({
        ...cur,
        ...Object.fromEntries(Object.entries(got.set).filter(([c]) => !(cur[c] ?? "").trim())),
      }));
    if (Object.keys(got.note).length) setNotes((n) => ({ ...n, ...got.note }));
  };

  const lineSpec: LineSpec | null = p.itemize
    ? {
        info: p.itemize.info,
        defs: Object.values(p.itemize.defs),
        keyColumn: p.itemize.keyColumn,
        via: p.itemize.via,
        label: p.itemize.label ?? "Lines",
        add: p.itemize.add ?? "Add a line",
        ...(p.itemize.each ? { each: p.itemize.each } : {}),
        ...(p.itemize.prefill ? { prefill: p.itemize.prefill } : {}),
        ...(p.itemize.startsAt ? { startsAt: p.itemize.startsAt } : {}),
      }
    : null;

  const add = async () => {
    const defs = Object.fromEntries(p.defs.map((d) => [d.column, d]));
    const hidden = [...left, ...p.defs.filter((d) => d.core === "posted").map((d) => d.column)];
    const refusal = checkNewRecord({
      defs,
      values,
      fixed,
      keyColumn: p.keyColumn,
      leftOut: hidden,
      itemize: p.itemize,
      lines,
    });
    if (refusal) return setError(refusal);
    setSaving(true);
    setError("");
    try {
      const key = p.keyColumn
        ? await keyToSave({
            table: name,
            keyColumn: p.keyColumn,
            key: values[p.keyColumn] ?? "",
            drawn: drawn.current,
            format: p.keyFormat,
          })
        : "";
      const toSave = p.keyColumn ? { ...values, [p.keyColumn]: key } : values;
      await saveNewRecord({ table: p.table, keyColumn: p.keyColumn, values: toSave, itemize: p.itemize, lines });
      p.saved(key, toSave);
      p.close();
    } catch (e) {
      setError(`${errorText(e)}${lines.some(hasContent) ? " — check the record before adding it again." : ""}`);
      setSaving(false);
    }
  };

  // Enter adds the record from any one-line field. The field in hand is blurred and refocused first, so its typing is
  // saved into the values; adding waits for the drawing that holds them.
  const [submitting, setSubmitting] = useState(false);
  useEffect(() => {
    if (!submitting) return;
    setSubmitting(false);
    if (!saving) void add();
  }, [submitting]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: add, saving are read as they stand then
  const enterAdds = (e: ReactKeyboardEvent) => {
    const t = e.target as HTMLElement;
    if (
      e.key !== "Enter" ||
      e.shiftKey ||
      e.nativeEvent.isComposing ||
      t.closest(".link-picker, .link-field-open, textarea, button, select")
    )
      return;
    if (!(t instanceof HTMLInputElement)) return;
    e.preventDefault();
    t.blur();
    t.focus();
    setSubmitting(true);
  };

  const row = (d: FieldDef): ReactElement => {
    const c = d.column;
    const isFixed = c in fixed;
    const label = fieldLabel(d);
    const link = p.links.find((l) => l.from_table === name && l.from_column === c && !l.broken);
    return (
      <div key={c} className={`nr-field${isFixed ? " is-fixed" : ""}`} data-column={c}>
        <span className="nr-label">
          {label}
          {d.required && !isFixed && <small className="nr-needed"> needed</small>}
          {c === p.keyColumn && <small className="muted"> filled in for you</small>}
          {isFixed && <small className="muted"> set by where you started</small>}
        </span>
        {isFixed ? (
          <div className="form-ro" aria-label={label}>
            {p.fixedLabels?.[c] ?? fixed[c]}
          </div>
        ) : (
          <FormInput
            def={d}
            value={values[c] ?? ""}
            readOnly={false}
            label={label}
            save={(v) => void set(c, v)}
            link={
              link
                ? { api, fromTable: name, fromColumn: c, toTable: link.to_table, hide: p.hide?.(link.to_table) ?? null }
                : undefined
            }
          />
        )}
        {notes[c] && <small className="nr-note">{notes[c]}</small>}
        {!isFixed && p.hints?.[c] && <small className="muted nr-hint">{p.hints[c]}</small>}
      </div>
    );
  };

  const product = productOf(values, p.product);
  const titleText = `New ${p.title}`;
  return (
    <div
      className="sched-backdrop"
      onMouseDown={(e) =>
        e.target === e.currentTarget && untouched({ values, start, keyColumn: p.keyColumn, fixed, lines }) && p.close()
      }
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={titleText}
        className="sched-dialog nr-dialog"
        onKeyDown={enterAdds}
      >
        <header>
          <p className="sched-kicker">
            New · in {p.place || name}
            {keyShown && (
              <>
                {" · "}
                <span className="nr-key">{values[p.keyColumn]}</span>
                {drawn.current === values[p.keyColumn] && <small> filled in for you</small>}
              </>
            )}
          </p>
          <h3>{titleText}</h3>
          <p className="muted">Fill in what you know. Anything you leave blank can be added later.</p>
        </header>
        {worked === null ? (
          <p className="muted">Getting the form ready…</p>
        ) : (
          <div ref={mainRef} className="nr-fields">
            {blocks.main.map(row)}
            {product && (
              <div className="nr-product">
                <span className="nr-label">{product.label}</span> {product.text} <b>{product.result}</b>
              </div>
            )}
            {blocks.groups.map((g) => {
              const isOpen = open.has(g.name);
              return (
                <section key={g.name} className="nr-group">
                  <button
                    type="button"
                    className="link"
                    aria-expanded={isOpen}
                    onClick={() =>
                      setOpen((s) =>
                        s.has(g.name) ? new Set([...s].filter((x) => x !== g.name)) : new Set([...s, g.name]),
                      )
                    }
                  >
                    {g.name} ({g.fields.length})
                  </button>{" "}
                  <small className="muted">{p.groupNotes?.[g.name] ?? DEFAULT_GROUP_NOTE}</small>
                  {isOpen && g.fields.map(row)}
                </section>
              );
            })}
            {lineSpec && (
              <LinesEditor spec={lineSpec} links={[...p.links]} lines={lines} setLines={setLines} hide={p.hide} />
            )}
          </div>
        )}
        {error && (
          <p className="nr-error" role="alert">
            {error}
          </p>
        )}
        <footer>
          <button type="button" disabled={saving} onClick={p.close}>
            Cancel
          </button>
          {p.extra && (
            <button type="button" disabled={saving} onClick={p.extra.onPick}>
              {p.extra.label}
            </button>
          )}
          <button type="button" className="primary" disabled={saving} onClick={() => void add()}>
            Add {p.title}
          </button>
        </footer>
      </div>
    </div>
  );
}
