// The invoice page: an invoice typed into a likeness of its paper, drafted, issued or edited, and its paper redesigned.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../base/table";
import { centsGrouped } from "../../../money/cents";
import type { Link } from "../../../relations/relations";
import { FormInput } from "../../../rowform/FormInput";
import { todayIso } from "../../frame/dates";
import { invoiceEditMode, invoiceEditRefusal, type InvoiceFacts } from "../../frame/invoiceRules";
import { LinesEditor } from "../../frame/pieces/LinesEditor";
import type { Line, LineSpec } from "../../frame/pieces/lines";
import {
  checkNewRecord,
  linkFill,
  linesChanged as linesDiffer,
  makeProducts,
  nextKey,
  saveEdits,
  saveNewRecord,
  type ItemizeSpec,
  type Values,
} from "../../frame/records";
import { bindingsOf, tableByShape } from "../../frame/shapes";
import { emptyBusiness, type Business } from "./business";
import { DesignPanel } from "./DesignPanel";
import { STANDARD_INVOICE_LAYOUT } from "./invoice";
import { dueFrom, invoiceTotals, moneyChanged, termsDays } from "./invoiceFigures";
import { allRows } from "./read";
import { suggestRate, type Row } from "./taxRate";
import {
  applyTemplate,
  blockId,
  blockName,
  BUILT_INS,
  defaultTemplate,
  designBlocks,
  loadStore,
  type Store,
  type Template,
} from "./templates";
import { Trail } from "./Trail";
import "./papers.css";

export interface InvoiceRoles {
  customer: string;
  date: string;
  due: string;
  taxRate: string;
  stage: string;
}

export interface InvoiceEdit {
  values: Values;
  lines: Line[];
  rid: number;
  facts: InvoiceFacts;
  /** Re-posts a posted invoice whose money or date changed; its answer is said with the key. */
  repost?: (key: string) => Promise<string>;
}

export interface InvoicePageProps {
  table: DatasetInfo;
  defs: Record<string, FieldDef>;
  links: Link[];
  keyColumn: string;
  keyFormat?: { style: string; prefix: string };
  roles: InvoiceRoles;
  hints?: Record<string, string>;
  prefills?: Record<string, { from: string; into: string }[]>;
  /** More fill-in from a picked record, before the suggested tax rate. */
  extra?: (column: string, record: Values) => { set?: Values; notes?: Record<string, string> } | null;
  lineSpec?: LineSpec;
  business: Partial<Business>;
  tables: DatasetInfo[];
  leftOut?: string[];
  edit?: InvoiceEdit;
  say: (text: string) => void;
  saved: (key: string, message?: string) => void;
  close: () => void;
  /** Opens the business details, for the header's prompt. */
  openBusiness?: () => void;
  /** Opens straight into designing the paper. */
  designing?: boolean;
}

const KICKERS: Record<string, string> = {
  draft: "A draft",
  sent: "Sent to the customer",
  posted: "In the books",
  paid: "Paid in part",
  card: "Paid by card",
};

const itemizeOf = (s: LineSpec): ItemizeSpec => ({
  info: s.info,
  defs: Object.fromEntries(s.defs.map((d) => [d.column, d])),
  keyColumn: s.keyColumn,
  via: s.via,
  prefill: s.prefill,
  ...(s.each ? { each: s.each } : {}),
});

export function InvoicePage(p: InvoicePageProps): ReactElement {
  const business = emptyBusiness(p.business);
  const today = todayIso();
  const terms = termsDays(business.pay_days);
  const [values, setValues] = useState<Values>(() =>
    p.edit
      ? { ...p.edit.values }
      : { [p.roles.date]: today, [p.roles.due]: dueFrom(today, business.pay_days), [p.keyColumn]: "" },
  );
  const [lines, setLines] = useState<Line[]>(() =>
    p.edit ? p.edit.lines.map((l) => ({ ...l })) : [{ ...(p.lineSpec?.startsAt ?? {}) }],
  );
  const [dueByHand, setDueByHand] = useState(!!p.edit);
  const [drawn, setDrawn] = useState(false);
  const [notes, setNotes] = useState<Record<string, string>>({});
  const [rates, setRates] = useState<Row[]>([]);
  const [store, setStore] = useState<Store | null>(null);
  const [template, setTemplate] = useState<Template | null>(null);
  const [design, setDesign] = useState(!!p.designing);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const mode = p.edit ? invoiceEditMode(p.edit.facts) : null;

  useEffect(() => {
    if (p.edit) return;
    let live = true;
    nextKey(p.table.name, p.keyColumn, p.keyFormat).then(
      (k) => {
        if (!live) return;
        setValues((v) => (v[p.keyColumn]?.trim() ? v : { ...v, [p.keyColumn]: k }));
        setDrawn(true);
      },
      (e: unknown) => live && p.say(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [p.table.name, p.keyColumn]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p is read as it stands then

  useEffect(() => {
    let live = true;
    loadStore({ invoice: STANDARD_INVOICE_LAYOUT }).then(
      (s) => live && (setStore(s), setTemplate(defaultTemplate(s, "invoice"))),
      () => {
        const s = { templates: [...BUILT_INS], defaults: {} };
        if (live) (setStore(s), setTemplate(defaultTemplate(s, "invoice")));
      },
    );
    if (p.roles.taxRate && p.table.columns.some((c) => c.name === p.roles.taxRate))
      api.bindingsGet().then(
        async (b: unknown) => {
          const name = tableByShape(bindingsOf(b), "tax.rate");
          const info = name ? p.tables.find((t) => t.name === name) : undefined;
          if (info) {
            const rows = await allRows(info);
            if (live) setRates(rows.slice(0, 1000));
          }
        },
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: p.roles.taxRate, p.table.columns, p.tables are read as they stand then

  const each = p.lineSpec?.each;
  const totals = invoiceTotals(lines, each, values[p.roles.taxRate] ?? "");
  const key = values[p.keyColumn] ?? "";
  const set = (c: string, v: string) => setValues((x) => ({ ...x, [c]: v }));
  const setDate = (v: string) =>
    setValues((x) => {
      const next = { ...x, [p.roles.date]: v };
      if (!dueByHand) next[p.roles.due] = dueFrom(v, business.pay_days);
      return next;
    });

  const pickCustomer = async (v: string) => {
    const now = { ...values, [p.roles.customer]: v };
    setValues(now);
    const hasRate = !!p.roles.taxRate && p.table.columns.some((c) => c.name === p.roles.taxRate);
    const extra = (column: string, record: Values) => {
      const first = p.extra?.(column, record) ?? null;
      if (column !== p.roles.customer || !hasRate || !("state" in record)) return first;
      const s = suggestRate(record["state"] ?? "", rates, today);
      if (!s) return first;
      return {
        set: { [p.roles.taxRate]: s.rate, ...(first?.set ?? {}) },
        notes: { [p.roles.taxRate]: s.note, ...(first?.notes ?? {}) },
      };
    };
    // The suggestion replaces a rate set by an earlier pick.
    const base = hasRate && !p.edit ? { ...now, [p.roles.taxRate]: "" } : now;
    const got = await linkFill({
      table: p.table.name,
      links: p.links,
      column: p.roles.customer,
      key: v,
      values: base,
      prefill: p.prefills?.[p.roles.customer],
      extra,
    });
    setValues((x) => ({ ...x, ...got.set }));
    setNotes((n) => ({ ...n, ...got.note }));
  };

  const leftOut = new Set(p.leftOut ?? []);
  const shownCols = new Set([
    p.keyColumn,
    p.roles.customer,
    p.roles.date,
    p.roles.due,
    p.roles.taxRate,
    p.roles.stage,
    "note",
    "subtotal",
    "tax",
    "total",
  ]);
  const moreFields = Object.values(p.defs)
    .filter(
      (d) =>
        d.on_form !== false &&
        !shownCols.has(d.column) &&
        !leftOut.has(d.column) &&
        p.table.columns.some((c) => c.name === d.column),
    )
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  const labelOf = (c: string) => p.defs[c]?.label || c.replace(/_/g, " ");
  const customerLink = p.links.find((l) => l.from_table === p.table.name && l.from_column === p.roles.customer);
  const formLink = (c: string) => {
    const l = p.links.find((x) => x.from_table === p.table.name && x.from_column === c);
    return l ? { api, fromTable: l.from_table, fromColumn: l.from_column, toTable: l.to_table } : undefined;
  };

  const save = async (stage?: string) => {
    setError("");
    const itemize = p.lineSpec ? itemizeOf(p.lineSpec) : undefined;
    const v = stage ? { ...values, [p.roles.stage]: stage } : values;
    const hadLines = lines.some((l) => Object.entries(l).some(([k, x]) => !k.startsWith("__") && x.trim() !== ""));
    if (p.edit && mode) {
      const lineCols = p.lineSpec
        ? p.lineSpec.info.columns.map((c) => c.name).filter((c) => c !== p.lineSpec!.keyColumn && c !== p.lineSpec!.via)
        : [];
      const changedLines = p.lineSpec ? linesDiffer(p.edit.lines, lines, lineCols) : false;
      const money = moneyChanged({
        linesChanged: changedLines,
        before: p.edit.values,
        after: v,
        taxRate: p.roles.taxRate,
        customer: p.roles.customer,
      });
      const refusal = invoiceEditRefusal(p.edit.facts, mode, {
        moneyChanged: money,
        totalCents: totals?.due ?? 0n,
        date: v[p.roles.date] ?? "",
      });
      if (refusal) return setError(refusal);
      const problem = checkNewRecord({
        defs: p.defs,
        values: v,
        keyColumn: p.keyColumn,
        leftOut: p.leftOut,
        itemize,
        lines,
      });
      if (problem) return setError(problem);
      setBusy(true);
      try {
        const kept =
          p.lineSpec && itemize ? await makeProducts({ itemize, links: p.links, tables: p.tables, lines }) : lines;
        // The form's columns and those the sheet itself edits.
        const cols = [
          ...new Set([
            ...Object.values(p.defs).map((d) => d.column),
            p.roles.customer,
            p.roles.date,
            p.roles.taxRate,
            "note",
          ]),
        ].filter(
          (c) =>
            c &&
            c !== p.keyColumn &&
            c !== p.roles.stage &&
            !leftOut.has(c) &&
            p.table.columns.some((x) => x.name === c),
        );
        if ((v[p.roles.due] ?? "") !== (p.edit.values[p.roles.due] ?? "") && !cols.includes(p.roles.due))
          cols.push(p.roles.due);
        await saveEdits({
          table: p.table,
          rid: p.edit.rid,
          columns: cols,
          values: v,
          before: p.edit.values,
          key,
          itemize,
          linesBefore: p.edit.lines,
          lines: kept,
        });
        const dateChanged = (v[p.roles.date] ?? "") !== (p.edit.values[p.roles.date] ?? "");
        const said =
          p.edit.facts.posted && (money || dateChanged) && p.edit.repost ? await p.edit.repost(key) : undefined;
        p.saved(key, said);
      } catch (e) {
        setError(errorText(e));
      }
      setBusy(false);
      return;
    }
    const problem = checkNewRecord({
      defs: p.defs,
      values: v,
      keyColumn: p.keyColumn,
      leftOut: p.leftOut,
      itemize,
      lines,
    });
    if (problem) return setError(problem);
    setBusy(true);
    try {
      const kept =
        p.lineSpec && itemize ? await makeProducts({ itemize, links: p.links, tables: p.tables, lines }) : lines;
      await saveNewRecord({ table: p.table, keyColumn: p.keyColumn, values: v, itemize, lines: kept });
      p.saved(key);
    } catch (e) {
      setError(hadLines ? `${errorText(e)} — check the invoice before raising it again.` : errorText(e));
    }
    setBusy(false);
  };

  const look = useMemo(
    () => (template ? applyTemplate(template, STANDARD_INVOICE_LAYOUT, business) : null),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the letterhead and accent of business shape the look
    [template, business.letterhead, business.accent],
  );
  const order = (look?.layout.body ?? STANDARD_INVOICE_LAYOUT.body).map(blockId);
  const designOrder = template ? designBlocks(template, STANDARD_INVOICE_LAYOUT) : [];
  const [drag, setDrag] = useState<string | null>(null);
  const moveBefore = (id: string, before: string | null) => {
    if (!template) return;
    const ids = designOrder.filter((b) => b.id !== id);
    const at = before === null ? ids.length : ids.findIndex((b) => b.id === before);
    ids.splice(
      at < 0 ? ids.length : at,
      0,
      designOrder.find((b) => b.id === id)!,
    );
    setTemplate({ ...template, blocks: ids });
    setChanged(true);
  };
  const [changed, setChanged] = useState(false);
  const spacing = look?.paper.spacing ?? 1;

  const blockView = (id: string): ReactElement | null => {
    switch (id) {
      case "whowhen":
        return (
          <div className="inv-whowhen">
            <div className="inv-billto">
              <div className="cap">Bill to</div>
              {customerLink ? (
                <FormInput
                  def={p.defs[p.roles.customer]}
                  value={values[p.roles.customer] ?? ""}
                  readOnly={!!mode?.lockMoney}
                  label={labelOf(p.roles.customer)}
                  link={formLink(p.roles.customer)}
                  save={(v) => void pickCustomer(v)}
                />
              ) : (
                <input
                  aria-label={labelOf(p.roles.customer)}
                  value={values[p.roles.customer] ?? ""}
                  onChange={(e) => set(p.roles.customer, e.target.value)}
                  onBlur={(e) => void pickCustomer(e.target.value)}
                />
              )}
            </div>
            <label className="inv-date">
              <span className="cap">Issued</span>
              <input
                type="date"
                aria-label="Issued"
                value={values[p.roles.date] ?? ""}
                onChange={(e) => setDate(e.target.value)}
              />
            </label>
            <label className="inv-date">
              <span className="cap">Due</span>
              <input
                type="date"
                aria-label="Due"
                value={values[p.roles.due] ?? ""}
                onChange={(e) => {
                  setDueByHand(true);
                  set(p.roles.due, e.target.value);
                }}
              />
              {!dueByHand && <small className="muted">{terms} days, from your terms</small>}
            </label>
          </div>
        );
      case "lines":
        return (
          <div className="inv-lines">
            {p.lineSpec ? (
              <LinesEditor
                spec={p.lineSpec}
                links={p.links}
                lines={lines}
                setLines={setLines}
                oneOff="invoice"
                readOnly={!!mode?.lockMoney}
              />
            ) : (
              <p className="muted">This workspace has no invoice-lines table, so the amount is typed on the record.</p>
            )}
            <table className="inv-totals">
              <tbody>
                <tr>
                  <td>Subtotal</td>
                  <td className="num" aria-label="Subtotal">
                    {totals ? centsGrouped(totals.subtotal) : "—"}
                  </td>
                </tr>
                <tr>
                  <td>
                    Tax{" "}
                    {p.roles.taxRate && (
                      <input
                        className="inv-rate"
                        aria-label="Tax rate %"
                        value={values[p.roles.taxRate] ?? ""}
                        readOnly={!!mode?.lockMoney}
                        onChange={(e) => set(p.roles.taxRate, e.target.value)}
                      />
                    )}
                    %{notes[p.roles.taxRate] && <small className="inv-note muted">{notes[p.roles.taxRate]}</small>}
                  </td>
                  <td className="num" aria-label="Tax">
                    {totals ? centsGrouped(totals.tax) : "—"}
                  </td>
                </tr>
                <tr className="grand">
                  <td>Amount due</td>
                  <td className="num" aria-label="Amount due">
                    {totals ? centsGrouped(totals.due) : "—"}
                  </td>
                </tr>
              </tbody>
            </table>
          </div>
        );
      case "note":
        return p.table.columns.some((c) => c.name === "note") ? (
          <label className="inv-notefield">
            <span className="cap">{labelOf("note")}</span>
            <textarea
              aria-label={labelOf("note")}
              value={values["note"] ?? ""}
              onChange={(e) => set("note", e.target.value)}
            />
          </label>
        ) : null;
      case "foot":
        return (
          <div className="inv-foot">
            <div>
              <div className="cap">How to pay</div>
              <div>
                {business.pay_details.trim() || (
                  <span className="muted">
                    Your bank details, once, in Business details — they appear on every invoice.
                  </span>
                )}
              </div>
            </div>
            <div>
              <div className="cap">Terms</div>
              <div>{business.note}</div>
            </div>
          </div>
        );
      default:
        return null;
    }
  };

  const shownBlocks = design ? designOrder : order.map((id) => ({ id, hidden: false }));
  const sheetStyle = {
    ["--accent" as string]: look?.business.accent || business.accent || "#333333",
    ["--air" as string]: String(spacing),
  };
  const kicker = design
    ? `Template · ${template?.name ?? ""}${changed ? " · unsaved" : ""}`
    : mode
      ? KICKERS[mode.mode]
      : "It stays a draft until you issue it";
  const title = design
    ? "Move a block, hide one, restyle the type"
    : mode
      ? "Change what needs changing"
      : "Type into the invoice itself";
  const trail = design
    ? ["Invoices", "Designing the paper"]
    : mode
      ? ["Invoices", `Editing ${key}`]
      : ["Invoices", "New invoice"];

  return (
    <div className={`inv-page${design ? " is-design" : ""}`}>
      <Trail parts={trail} />
      <div className="papers-kicker">{kicker}</div>
      <div className="inv-head">
        <h2>{title}</h2>
        {!mode && !design && (
          <button
            type="button"
            className="btn"
            title="Rearrange and restyle the invoice, and keep it as a template"
            disabled={!template}
            onClick={() => setDesign(true)}
          >
            Design the paper
          </button>
        )}
      </div>
      {mode?.say && <p className={`inv-notice tone-${mode.tone}`}>{mode.say}</p>}
      <div className="inv-body">
        <article
          className={`inv-sheet lh-${look?.business.letterhead || "classic"}`}
          style={sheetStyle}
          aria-label="The invoice"
        >
          <header className="inv-biz">
            <div>
              {business.name.trim() ? (
                <>
                  <b className="inv-biz-name">{business.name}</b>
                  <div className="inv-biz-addr">{business.address}</div>
                </>
              ) : (
                <button type="button" className="link" onClick={p.openBusiness}>
                  Your business name and address go here — set them once in Business details, and every invoice carries
                  them.
                </button>
              )}
            </div>
            <div className="inv-title">
              <div className="inv-title-word">Invoice</div>
              <input
                aria-label="Invoice number"
                value={key}
                readOnly={!!p.edit}
                onChange={(e) => (set(p.keyColumn, e.target.value), setDrawn(false))}
              />
              {drawn && !p.edit && <small className="muted">filled in for you</small>}
            </div>
          </header>
          {shownBlocks.map(({ id, hidden }) => {
            const view = blockView(id);
            if (!design)
              return view ? (
                <section key={id} className="inv-block">
                  {view}
                </section>
              ) : null;
            return (
              <section
                key={id}
                className={`inv-block${hidden ? " is-hidden" : ""}`}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  if (!drag || drag === id) return;
                  const r = e.currentTarget.getBoundingClientRect();
                  const below = e.clientY < r.top + r.height / 2;
                  const at = designOrder.findIndex((b) => b.id === id);
                  moveBefore(drag, below ? id : (designOrder[at + 1]?.id ?? null));
                  setDrag(null);
                }}
              >
                <div className="inv-handle" draggable onDragStart={() => setDrag(id)} title="Drag to move this block">
                  ⠿ {blockName(id)}
                  {hidden && <span className="muted"> · hidden on the paper</span>}
                  <button
                    type="button"
                    onClick={() => {
                      if (!template) return;
                      setTemplate({
                        ...template,
                        blocks: designOrder.map((b) => (b.id === id ? { id, ...(hidden ? {} : { hidden: true }) } : b)),
                      });
                      setChanged(true);
                    }}
                  >
                    {hidden ? "Show" : "Hide"}
                  </button>
                </div>
                {view}
              </section>
            );
          })}
        </article>
        {design && store && template && (
          <DesignPanel
            store={store}
            template={template}
            changed={changed}
            setStore={setStore}
            setTemplate={(t, isChanged) => (setTemplate(t), setChanged(isChanged))}
            done={() => setDesign(false)}
            say={p.say}
          />
        )}
      </div>
      {!design && moreFields.length > 0 && (
        <details className="inv-more">
          <summary>More details · {moreFields.map((d) => labelOf(d.column)).join(", ")}</summary>
          {moreFields.map((d) => (
            <label key={d.column} className="papers-field">
              <span>{labelOf(d.column)}</span>
              <FormInput
                def={d}
                value={values[d.column] ?? ""}
                readOnly={false}
                label={labelOf(d.column)}
                link={formLink(d.column)}
                save={(v) => set(d.column, v)}
              />
              {p.hints?.[d.column] && <small className="muted">{p.hints[d.column]}</small>}
            </label>
          ))}
        </details>
      )}
      {error && (
        <p className="papers-error" role="alert">
          {error}
        </p>
      )}
      {!design && (
        <div className="papers-bar">
          {mode ? (
            <>
              <button type="button" className="btn" title="Leave it as it was" onClick={p.close}>
                {mode.refuse ? "Back" : "Discard changes"}
              </button>
              {!mode.refuse && (
                <button type="button" className="btn primary" disabled={busy} onClick={() => void save()}>
                  {mode.save}
                </button>
              )}
            </>
          ) : (
            <>
              <button
                type="button"
                className="btn"
                title="Keep it as a draft — nothing is issued"
                disabled={busy}
                onClick={() => void save("Draft")}
              >
                Keep as a draft
              </button>
              <button
                type="button"
                className="btn primary"
                title="Issue it — it joins the posting queue on the Ledger"
                disabled={busy}
                onClick={() => void save("Open")}
              >
                Issue it →
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
