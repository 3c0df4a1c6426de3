// The quote page: options for one job, lines in sections, optional lines, a discount and a deposit, saved one row per option.
import { useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../base/table";
import { centsGrouped } from "../../../money/cents";
import { productCents } from "../../../money/exact";
import type { Link } from "../../../relations/relations";
import { FormInput } from "../../../rowform/FormInput";
import { addDays } from "../../../base/dates";
import { todayIso } from "../../frame/dates";
import { AttachedFiles } from "../../frame/pieces/AttachedFiles";
import type { LineSpec } from "../../frame/pieces/lines";
import { initials, personColor } from "../../frame/pieces/marks";
import { MoreMenu } from "../../frame/pieces/MoreMenu";
import { linkFill, nextKey, recordValues, type ItemizeSpec, type Values } from "../../frame/records";
import { emptyBusiness, type Business } from "./business";
import {
  businessRate,
  optionFigures,
  optionLabel,
  outNotice,
  withoutOption,
  type Discount,
  type QLine,
  type QOption,
} from "./quoteFigures";
import { checkQuote, saveFailure, writeQuote, type Progress, type QuoteRoles } from "./quoteSave";
import {
  changeQuoteTemplates,
  forgetQuoteTemplate,
  keepQuoteTemplate,
  readQuoteTemplates,
  templateOf,
  type QuoteTemplate,
} from "./quoteTemplates";
import { ProductPicker } from "./ProductPicker";
import { rowsWhere } from "./read";
import { tierColor } from "./tiers";
import { Trail } from "./Trail";
import "./papers.css";

export interface QuotePageProps {
  table: DatasetInfo;
  defs: Record<string, FieldDef>;
  links: Link[];
  keyColumn: string;
  keyFormat?: { style: string; prefix: string };
  roles: QuoteRoles;
  hints?: Record<string, string>;
  prefills?: Record<string, { from: string; into: string }[]>;
  extra?: (column: string, record: Values) => { set?: Values; notes?: Record<string, string> } | null;
  lineSpec?: LineSpec;
  business: Partial<Business>;
  leftOut?: string[];
  say: (text: string) => void;
  saved: (key: string, send: boolean) => void;
  close: () => void;
  saveBusiness: (b: Business) => Promise<unknown>;
  openQuote?: (key: string) => void;
  initial?: { vals?: Values; options?: QOption[]; revising?: string; rate?: string };
  tables: DatasetInfo[];
}

const SHORT = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
const shortDate = (iso: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  return m ? SHORT.format(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : iso;
};
const money = (c: bigint) => centsGrouped(c);
const DEPOSITS = ["", "25%", "40%", "50%"];

export function QuotePage(p: QuotePageProps): ReactElement {
  const business = emptyBusiness(p.business);
  const cols = useMemo(() => new Set(p.table.columns.map((c) => c.name)), [p.table]);
  const lineCols = useMemo(() => new Set(p.lineSpec?.info.columns.map((c) => c.name) ?? []), [p.lineSpec]);
  const starts = p.lineSpec?.startsAt ?? {};
  const blankLine = (section = ""): QLine => ({ ...starts, ...(section ? { section } : {}) });
  const today = todayIso();
  const [values, setValues] = useState<Values>(() => {
    const v: Values = { [p.roles.date]: today, [p.roles.validUntil]: addDays(today, 30) };
    for (const [k, x] of Object.entries(p.initial?.vals ?? {})) if (x.trim()) v[k] = x;
    if (cols.has("terms") && !(v["terms"] ?? "").trim() && business.terms.trim()) v["terms"] = business.terms;
    return v;
  });
  const [options, setOptions] = useState<QOption[]>(() =>
    p.initial?.options?.length
      ? p.initial.options.map((o, i) => ({
          ...o,
          label: o.label || optionLabel(i),
          lines: o.lines.length ? o.lines.map((l) => ({ ...starts, ...l })) : [blankLine()],
        }))
      : [{ label: "Option A", lines: [blankLine()] }],
  );
  const [at, setAt] = useState(0);
  const [titles, setTitles] = useState<Record<string, string>>({});
  const [customer, setCustomer] = useState<{ name: string; address: string[]; email: string; tier: string } | null>(
    null,
  );
  const [notice, setNotice] = useState<{ text: string; keys: string[] } | null>(null);
  const [templates, setTemplates] = useState<QuoteTemplate[]>([]);
  const [asTemplate, setAsTemplate] = useState(false);
  const [templateName, setTemplateName] = useState("");
  const [send, setSend] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [said, setSaid] = useState("");
  const [search, setSearch] = useState("");
  const [found, setFound] = useState<{ key: string; label: string }[]>([]);
  const progress = useRef<Progress>({ keys: [], written: [], rows: [] });
  const key = values[p.keyColumn] ?? "";

  useEffect(() => {
    let live = true;
    nextKey(p.table.name, p.keyColumn, p.keyFormat).then(
      (k) => live && setValues((v) => (v[p.keyColumn]?.trim() ? v : { ...v, [p.keyColumn]: k })),
      (e: unknown) => live && p.say(errorText(e)),
    );
    api.quoteTemplatesGet().then(
      (t: unknown) => live && setTemplates(readQuoteTemplates(typeof t === "string" ? t : "")),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: p is read as it stands then

  const productLink = p.links.find(
    (l) => p.lineSpec && l.from_table === p.lineSpec.info.name && l.from_column === "sku",
  );
  const products = productLink && p.tables.find((t) => t.name === productLink.to_table);
  const skus = options.flatMap((o) => o.lines.map((l) => (l["sku"] ?? "").trim())).filter((s) => s);
  const skuKey = [...new Set(skus)].sort().join("|");
  useEffect(() => {
    if (!productLink || !skuKey) return;
    let live = true;
    api.linkResolve(productLink.from_table, "sku", skuKey.split("|")).then(
      (got: unknown) => live && setTitles((t) => ({ ...t, ...((got ?? {}) as Record<string, string>) })),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [skuKey, productLink?.from_table]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: productLink is read as it stands then

  useEffect(() => {
    if (!productLink || !search.trim()) return setFound([]);
    let live = true;
    api.linkChoices(productLink.from_table, "sku", search.trim(), 6, null).then(
      (got: unknown) =>
        live && setFound(Array.isArray(got) ? (got as { key: string; label: string }[]).slice(0, 6) : []),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [search]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: productLink is read as it stands then

  // A revision keeps the rate it was written at; a new quote takes the business's.
  const ownRate = p.initial?.rate;
  const taxRate = ownRate ?? business.tax_rate;
  const rate = businessRate(taxRate);
  const option = options[at] ?? options[0]!;
  const figs = optionFigures(option, taxRate, values["deposit"] ?? "");
  const setOption = (o: QOption) => setOptions(options.map((x, i) => (i === at ? o : x)));
  const setLine = (i: number, l: QLine) =>
    setOption({ ...option, lines: option.lines.map((x, j) => (j === i ? l : x)) });
  const set = (c: string, v: string) => setValues((x) => ({ ...x, [c]: v }));
  const setDate = (v: string) => setValues((x) => ({ ...x, [p.roles.date]: v, [p.roles.validUntil]: addDays(v, 30) }));

  const customerLink = p.links.find((l) => l.from_table === p.table.name && l.from_column === p.roles.customer);
  const pickCustomer = async (v: string) => {
    setValues((x) => ({ ...x, [p.roles.customer]: v }));
    setCustomer(null);
    setNotice(null);
    if (!v.trim() || !customerLink) return;
    const got = await linkFill({
      table: p.table.name,
      links: p.links,
      column: p.roles.customer,
      key: v,
      values: { ...values, [p.roles.customer]: v },
      prefill: p.prefills?.[p.roles.customer],
      extra: p.extra,
    });
    setValues((x) => ({ ...x, ...got.set }));
    try {
      const r = recordValues(await api.recordGet(customerLink.to_table, customerLink.to_column, v));
      const name = (r[customerLink.display] ?? "").trim() || (r["account_name"] ?? r["name"] ?? "").trim() || v;
      const address = [
        (r["street"] ?? "").trim(),
        ["city", "state", "zip"]
          .map((k) => (r[k] ?? "").trim())
          .filter((x) => x)
          .join(" "),
      ].filter((x) => x);
      setCustomer({ name, address, email: (r["email"] ?? "").trim(), tier: (r["tier"] ?? "").trim() });
      const theirs = await rowsWhere(p.table, p.roles.customer, v);
      const out = theirs
        .filter(
          (q) =>
            (q[p.roles.state] ?? "").trim().toLowerCase() === "sent" &&
            !(q["became"] ?? "").trim() &&
            q[p.keyColumn] !== p.initial?.revising,
        )
        .slice(0, 200)
        .map((q) => ({
          key: q[p.keyColumn] ?? "",
          title: q[p.roles.title] ?? "",
          sent: q["sent_on"] ?? q[p.roles.date] ?? "",
        }));
      const text = outNotice(name, out, shortDate);
      if (text) setNotice({ text, keys: out.map((q) => q.key) });
    } catch {
      // The customer's record is extra detail: the quote is written without it.
    }
  };

  const sections: string[] = [];
  for (const l of option.lines) {
    const s = (l["section"] ?? "").trim();
    if (!sections.includes(s)) sections.push(s);
  }
  const named = sections.some((s) => s !== "");
  const lastSection = [...option.lines].reverse().find(() => true)?.["section"] ?? "";
  const amountOf = (l: QLine) => productCents(l["quantity"] ?? "", l["unit_price"] ?? "");
  const sectionSum = (s: string) =>
    option.lines.filter((l) => (l["section"] ?? "").trim() === s).reduce((t, l) => t + amountOf(l), 0n);

  const putProduct = async (i: number | null, sku: string) => {
    const idx =
      i ??
      option.lines.findIndex(
        (l) => !(l["sku"] ?? "").trim() && !(l["unit_price"] ?? "").trim() && !(l["details"] ?? "").trim(),
      );
    const base = idx >= 0 ? option.lines[idx]! : blankLine(lastSection);
    let line: QLine = { ...base, sku };
    if (productLink && p.lineSpec?.prefill?.["sku"]?.length) {
      try {
        const r = recordValues(await api.recordGet(productLink.to_table, productLink.to_column, sku));
        for (const pair of p.lineSpec.prefill["sku"])
          if (!(line[pair.into] ?? "").trim() && r[pair.from] !== undefined)
            line = { ...line, [pair.into]: String(r[pair.from]) };
      } catch {
        // Without the product's record the line keeps what was typed.
      }
    }
    if (idx >= 0) setLine(idx, line);
    else setOption({ ...option, lines: [...option.lines, line] });
  };

  const save = async (sending: boolean) => {
    setError("");
    setSaid("");
    const itemize: ItemizeSpec | undefined = p.lineSpec
      ? {
          info: p.lineSpec.info,
          defs: Object.fromEntries(p.lineSpec.defs.map((d) => [d.column, d])),
          keyColumn: p.lineSpec.keyColumn,
          via: p.lineSpec.via,
        }
      : undefined;
    const s = {
      table: p.table,
      defs: p.defs,
      keyColumn: p.keyColumn,
      keyFormat: p.keyFormat,
      roles: p.roles,
      values,
      options,
      rate: taxRate,
      itemize,
      leftOut: p.leftOut,
    };
    const bad = checkQuote(s);
    if (bad) {
      setAt(bad.at);
      return setError(bad.problem);
    }
    if (asTemplate && !templateName.trim()) return setError("Name the template, or switch that off.");
    setBusy(true);
    try {
      if (asTemplate) {
        const drop = [p.lineSpec?.via ?? "", p.lineSpec?.keyColumn ?? ""].filter((x) => x);
        const t = templateOf({
          name: templateName,
          title: values[p.roles.title] ?? "",
          note: values["notes"] ?? "",
          deposit: values["deposit"] ?? "",
          terms: values["terms"] ?? "",
          options,
          drop,
        });
        setTemplates(await changeQuoteTemplates(keepQuoteTemplate(t)));
        setSaid(`Saved as “${t.name}” — the next quote can start from it.`);
        setAsTemplate(false);
      }
      const first = await writeQuote(s, progress.current);
      p.saved(first, sending);
    } catch (e) {
      setError(
        saveFailure(
          errorText(e),
          progress.current,
          options.some((o) => o.lines.some((l) => (l["sku"] ?? "").trim() || (l["unit_price"] ?? "").trim())),
        ),
      );
    }
    setBusy(false);
  };

  const startFrom = (t: QuoteTemplate) => {
    const v: Values = { ...values };
    if (t.title && cols.has(p.roles.title)) v[p.roles.title] = t.title;
    if (t.note && cols.has("notes")) v["notes"] = t.note;
    if (t.deposit && cols.has("deposit")) v["deposit"] = t.deposit;
    if (t.terms && cols.has("terms")) v["terms"] = t.terms;
    setValues(v);
    setOptions(
      t.options.map((o, i) => ({
        ...o,
        label: optionLabel(i),
        lines: o.lines.length ? o.lines.map((l) => ({ ...starts, ...l })) : [blankLine()],
      })),
    );
    setAt(0);
    setSaid(`Started from “${t.name}”.`);
  };

  const hasOptions =
    !!p.roles.optionGroup && !!p.roles.optionLabel && cols.has(p.roles.optionGroup) && cols.has(p.roles.optionLabel);
  const leftOut = new Set(p.leftOut ?? []);
  const onPage = new Set([
    p.keyColumn,
    p.roles.customer,
    p.roles.date,
    p.roles.validUntil,
    p.roles.title,
    p.roles.state,
    p.roles.subtotal,
    p.roles.tax,
    p.roles.total,
    p.roles.optionGroup ?? "",
    p.roles.optionLabel ?? "",
    "notes",
    "deposit",
    "terms",
    "remind",
  ]);
  const more = Object.values(p.defs).filter(
    (d) => d.on_form !== false && !onPage.has(d.column) && !leftOut.has(d.column) && cols.has(d.column),
  );
  const labelOf = (c: string) => p.defs[c]?.label || c.replace(/_/g, " ");
  const validDays = (() => {
    const a = Date.parse(values[p.roles.date] ?? "");
    const b = Date.parse(values[p.roles.validUntil] ?? "");
    return Number.isFinite(a) && Number.isFinite(b) ? Math.round((b - a) / 86_400_000) : null;
  })();
  const offered = options.reduce((n, o) => n + optionFigures(o, taxRate, "").offered, 0);

  const lineRow = (l: QLine, i: number) => {
    const kind = (l["offer"] ?? "").trim() || "Included";
    const sku = (l["sku"] ?? "").trim();
    const amount = amountOf(l);
    return (
      <div key={i} className="q-line">
        <div className="q-line-main">
          {productLink && lineCols.has("sku") && products && (
            <ProductPicker
              products={products}
              keyColumn={productLink.to_column}
              value={sku}
              title={titles[sku] ?? ""}
              pick={(k, name) => (setTitles((t) => ({ ...t, [k]: name })), void putProduct(i, k))}
            />
          )}
          {productLink && lineCols.has("sku") && !products && (
            <FormInput
              def={p.lineSpec?.defs.find((d) => d.column === "sku")}
              value={sku}
              readOnly={false}
              label="Choose a product…"
              link={{ api, fromTable: productLink.from_table, fromColumn: "sku", toTable: productLink.to_table }}
              save={(v) => void putProduct(i, v)}
            />
          )}
          {sku && titles[sku] && !products && <b className="q-title">{titles[sku]}</b>}
          {lineCols.has("offer") && (
            <span
              className="q-kind"
              role="group"
              aria-label="Kind of line"
              title="Included is on the quote whatever they say. Optional is theirs to take or leave. Choose quantity lets them say how many."
            >
              {(
                [
                  ["Included", "Included"],
                  ["Optional", "Optional"],
                  ["Choose quantity", "Choose qty"],
                ] as const
              ).map(([v, shown]) => (
                <button key={v} type="button" aria-pressed={kind === v} onClick={() => setLine(i, { ...l, offer: v })}>
                  {shown}
                </button>
              ))}
            </span>
          )}
          <input
            aria-label="Quantity"
            placeholder={kind === "Choose quantity" ? "suggested" : "qty"}
            value={l["quantity"] ?? ""}
            onChange={(e) => setLine(i, { ...l, quantity: e.target.value })}
          />
          {lineCols.has("unit") && (
            <input
              aria-label="Unit"
              placeholder="each"
              title="hours, each, m² — prints beside the quantity"
              value={l["unit"] ?? ""}
              onChange={(e) => setLine(i, { ...l, unit: e.target.value })}
            />
          )}
          <input
            aria-label="Price each"
            placeholder="0.00"
            value={l["unit_price"] ?? ""}
            onChange={(e) => setLine(i, { ...l, unit_price: e.target.value })}
          />
          <span className="q-amount num">{amount === 0n ? "—" : money(amount)}</span>
          <button
            type="button"
            aria-label="Remove this line"
            onClick={() =>
              setOption({
                ...option,
                lines: option.lines.length > 1 ? option.lines.filter((_, j) => j !== i) : [blankLine()],
              })
            }
          >
            ×
          </button>
        </div>
        {productLink && sku && (
          <AttachedFiles
            table={productLink.to_table}
            row={sku}
            say={p.say}
            picturesOnly
            caption="Add a picture"
            more="Add"
            hint="Kept on the product, so it prints on every quote that offers it"
            chooser="Pictures of this product"
            removed={(file) => `${file} taken off the product — it comes off every quote that offers it.`}
          />
        )}
        {lineCols.has("details") && (
          <textarea
            aria-label="Details"
            placeholder="What this includes, in a sentence or three. It prints under the line."
            value={l["details"] ?? ""}
            onChange={(e) => setLine(i, { ...l, details: e.target.value })}
          />
        )}
      </div>
    );
  };

  const d = option.discount;
  const many = options.length > 1;
  return (
    <div className="q-page">
      <div className="q-head">
        <Trail parts={["Quotes", p.initial?.revising ? `Revising ${p.initial.revising}` : "New quote"]} />
        <div className="q-head-actions">
          {templates.length > 0 && (
            <details className="q-templates">
              <summary>Start from a template</summary>
              <p className="muted">Replaces the lines on this page. The customer and dates stay as they are.</p>
              <ul>
                {templates.map((t) => {
                  const n = t.options.reduce((s, o) => s + o.lines.length, 0);
                  return (
                    <li key={t.id}>
                      <button type="button" className="link" onClick={() => startFrom(t)}>
                        {t.name}{" "}
                        <small className="muted">
                          {t.options.length > 1 ? `${t.options.length} options · ` : ""}
                          {n === 1 ? "1 line" : `${n} lines`}
                        </small>
                      </button>
                      <button
                        type="button"
                        aria-label={`Forget “${t.name}”`}
                        onClick={() =>
                          void changeQuoteTemplates(forgetQuoteTemplate(t.id)).then(setTemplates, (e: unknown) =>
                            p.say(errorText(e)),
                          )
                        }
                      >
                        ×
                      </button>
                    </li>
                  );
                })}
              </ul>
            </details>
          )}
          <button
            type="button"
            className="btn"
            title="Save it as a draft — nothing goes out"
            disabled={busy}
            onClick={() => void save(false)}
          >
            Keep as a draft
          </button>
          <MoreMenu
            items={[
              {
                label: "Save as a template…",
                hint: "The lines, sections, discount, deposit and terms — not the customer or the dates",
                onPick: () => setAsTemplate(true),
              },
            ]}
          />
        </div>
      </div>
      <div className="q-party">
        {!cols.has(p.roles.customer) ? (
          <p className="muted">This quotes table has no customer column.</p>
        ) : customer ? (
          <span className="q-chip">
            <i style={{ background: personColor(customer.name) }}>{initials(customer.name)}</i>
            <b>{customer.name}</b>
            {customer.tier && (
              <span className="q-tier" style={{ color: tierColor(customer.tier, p.defs["tier"]?.colors) }}>
                {customer.tier}
              </span>
            )}
            <button type="button" className="link" onClick={() => (setCustomer(null), set(p.roles.customer, ""))}>
              Another customer
            </button>
          </span>
        ) : (
          <FormInput
            def={p.defs[p.roles.customer]}
            value={values[p.roles.customer] ?? ""}
            readOnly={false}
            label={labelOf(p.roles.customer)}
            link={
              customerLink
                ? {
                    api,
                    fromTable: customerLink.from_table,
                    fromColumn: customerLink.from_column,
                    toTable: customerLink.to_table,
                  }
                : undefined
            }
            save={(v) => void pickCustomer(v)}
          />
        )}
        {customer && (
          <span
            className="q-chip"
            title={customer.address.join(", ") || "No address on their record — the quote carries their name alone."}
          >
            {customer.email || customer.address.join(" · ") || "no email on their record"}
          </span>
        )}
        <label className="q-chip">
          Dated{" "}
          <input
            type="date"
            aria-label="Dated"
            value={values[p.roles.date] ?? ""}
            onChange={(e) => setDate(e.target.value)}
          />
        </label>
        <label className="q-chip">
          Valid until{" "}
          <input
            type="date"
            aria-label="Valid until"
            value={values[p.roles.validUntil] ?? ""}
            onChange={(e) => set(p.roles.validUntil, e.target.value)}
          />
          {validDays !== null && <small className="muted"> {validDays} days</small>}
        </label>
      </div>
      {notice && (
        <p className="q-notice">
          {notice.text}{" "}
          {p.openQuote &&
            notice.keys.map((k) => (
              <button key={k} type="button" className="link" onClick={() => p.openQuote!(k)}>
                {k}
              </button>
            ))}
        </p>
      )}
      <div className="papers-kicker">
        Quote {key || "…"}
        {many ? " · the others take the next numbers when saved" : ""}
        {cols.has(p.roles.title) ? " · what it's for" : ""}
      </div>
      {cols.has(p.roles.title) ? (
        <input
          className="q-title-input"
          aria-label="What it's for"
          placeholder="What it's for — “Catering for the spring dinner”"
          value={values[p.roles.title] ?? ""}
          onChange={(e) => set(p.roles.title, e.target.value)}
        />
      ) : (
        <h2>Quote</h2>
      )}
      <div className="q-body">
        <div className="q-main">
          {hasOptions && (
            <div className="q-tabs" role="tablist">
              {options.map((o, i) => (
                <span key={i} className="q-tab">
                  <button type="button" role="tab" aria-selected={i === at} onClick={() => setAt(i)}>
                    {o.label} · {money(optionFigures(o, taxRate, "").total)}
                  </button>
                  {many && (
                    <button
                      type="button"
                      aria-label={`Remove ${o.label}`}
                      onClick={() => (
                        setOptions(withoutOption(options, i)),
                        setAt(Math.max(0, Math.min(at, options.length - 2)))
                      )}
                    >
                      ×
                    </button>
                  )}
                </span>
              ))}
              <button
                type="button"
                className="link"
                title="A second quote for the same job — different lines, and the customer picks one"
                onClick={() => (
                  setOptions([...options, { label: optionLabel(options.length), lines: [blankLine()] }]),
                  setAt(options.length)
                )}
              >
                + {many ? "another option" : "Offer a second option"}
              </button>
              {many && <span className="muted">They pick one. The one they choose becomes the invoice.</span>}
            </div>
          )}
          {named ? (
            sections.map((s) => (
              <section key={s} className="q-section">
                <div className="q-section-head">
                  <input
                    aria-label="Section"
                    placeholder="Lines with no section"
                    title="The heading these lines print under"
                    value={s}
                    onChange={(e) =>
                      setOption({
                        ...option,
                        lines: option.lines.map((l) =>
                          (l["section"] ?? "").trim() === s ? { ...l, section: e.target.value } : l,
                        ),
                      })
                    }
                  />
                  <small className="muted">prints together, with a subtotal</small>
                  <span className="num">{money(sectionSum(s))}</span>
                </div>
                {option.lines.map((l, i) => ((l["section"] ?? "").trim() === s ? lineRow(l, i) : null))}
                <button
                  type="button"
                  className="link"
                  onClick={() => setOption({ ...option, lines: [...option.lines, blankLine(s)] })}
                >
                  + Line{s ? ` in ${s}` : ""}
                </button>
              </section>
            ))
          ) : (
            <>
              <div className="q-cols muted">
                <span>Item</span>
                <span>Qty</span>
                <span>Unit</span>
                <span>Each</span>
                <span>Total</span>
              </div>
              {option.lines.map(lineRow)}
              <button
                type="button"
                className="link"
                onClick={() => setOption({ ...option, lines: [...option.lines, blankLine()] })}
              >
                + Line
              </button>
            </>
          )}
          <div className="q-adds">
            {lineCols.has("section") && (
              <button
                type="button"
                className="link"
                title="A heading — Labour, Materials — the lines under it print together, with a subtotal"
                onClick={() =>
                  setOption({
                    ...option,
                    lines: [...option.lines, blankLine(`Section ${sections.filter((x) => x).length + 1}`)],
                  })
                }
              >
                + Section
              </button>
            )}
            {lineCols.has("offer") && (
              <button
                type="button"
                className="link"
                title="Theirs to take or leave — prints with a tick box, and is not in the total until they do"
                onClick={() =>
                  setOption({ ...option, lines: [...option.lines, { ...blankLine(lastSection), offer: "Optional" }] })
                }
              >
                + Optional line
              </button>
            )}
            {figs.optionalCount > 0 && (
              <span className="muted">
                {figs.optionalCount} optional · + {money(figs.optionalSum)} if all taken
              </span>
            )}
          </div>
          {productLink && (
            <div className="q-from">
              <input
                aria-label="From your products"
                placeholder="From your products"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
              {found.map((f) => (
                <button
                  key={f.key}
                  type="button"
                  className="link"
                  onClick={() => (void putProduct(null, f.key), setSearch(""))}
                >
                  {f.label} <small className="muted">{f.key}</small>
                </button>
              ))}
            </div>
          )}
          {cols.has("notes") && (
            <label className="papers-field">
              <span>A word to the customer · prints under the lines</span>
              <textarea
                aria-label="A word to the customer"
                placeholder="Anything they should know — how the work runs, what's not included."
                value={values["notes"] ?? ""}
                onChange={(e) => set("notes", e.target.value)}
              />
            </label>
          )}
          {cols.has("terms") && (
            <label className="papers-field">
              <span>Terms · what saying yes commits them to · from Business details, edited here</span>
              <textarea
                aria-label="Terms"
                placeholder="Deposit, how long prices hold, what's not included. Set a default once in Business details and every quote starts with it."
                value={values["terms"] ?? ""}
                onChange={(e) => set("terms", e.target.value)}
              />
              {(values["terms"] ?? "").trim() !== business.terms.trim() && (
                <button
                  type="button"
                  className="link"
                  title="Every new quote starts with these"
                  onClick={() =>
                    void p.saveBusiness({ ...business, terms: values["terms"] ?? "" }).then(
                      () => setSaid("These are the terms every new quote starts with now."),
                      (e: unknown) => p.say(errorText(e)),
                    )
                  }
                >
                  Make these the default
                </button>
              )}
            </label>
          )}
          {more.length > 0 && (
            <details className="inv-more">
              <summary>More details · {more.map((f) => labelOf(f.column)).join(", ")}</summary>
              {more.map((f) => (
                <label key={f.column} className="papers-field">
                  <span>{labelOf(f.column)}</span>
                  <FormInput
                    def={f}
                    value={values[f.column] ?? ""}
                    readOnly={false}
                    label={labelOf(f.column)}
                    save={(v) => set(f.column, v)}
                  />
                  {p.hints?.[f.column] && <small className="muted">{p.hints[f.column]}</small>}
                </label>
              ))}
            </details>
          )}
        </div>
        <aside className="q-side">
          <section className="papers-card" aria-label="It adds up to">
            <h3>{many ? `${option.label} adds up to` : "It adds up to"}</h3>
            <table className="q-sum">
              <tbody>
                {named &&
                  sections
                    .filter((s) => s)
                    .map((s) => (
                      <tr key={s}>
                        <td>{s}</td>
                        <td className="num">{money(sectionSum(s))}</td>
                      </tr>
                    ))}
                <tr>
                  <td>{figs.optionalCount > 0 ? "Everything offered" : named ? "Subtotal" : "Lines"}</td>
                  <td className="num">{money(figs.subtotal)}</td>
                </tr>
                {figs.less > 0n && (
                  <tr>
                    <td>
                      Less{d?.reason.trim() ? ` — ${d.reason.trim()}` : ""} <span className="q-tag">{d?.value}</span>
                    </td>
                    <td className="num">− {money(figs.less)}</td>
                  </tr>
                )}
                {Number(rate) > 0 && (
                  <tr>
                    <td>Tax · {rate}%</td>
                    <td className="num">{money(figs.tax)}</td>
                  </tr>
                )}
                <tr className="grand">
                  <td>Total</td>
                  <td className="num" aria-label="Total">
                    {figs.offered ? money(figs.total) : "—"}
                  </td>
                </tr>
                {figs.deposit > 0n && (
                  <tr>
                    <td>
                      Deposit {(values["deposit"] ?? "").trim().endsWith("%") ? values["deposit"]!.trim() : ""}
                      <small className="muted"> payable before work begins · the balance is invoiced after</small>
                    </td>
                    <td className="num" aria-label="Deposit">
                      {money(figs.deposit)}
                    </td>
                  </tr>
                )}
              </tbody>
            </table>
            <p className="muted">
              {ownRate !== undefined
                ? Number(rate) > 0
                  ? `Tax at the ${rate}% this quote was written with; the invoice works out the customer's own rate.`
                  : "This quote was written without tax, so none is added here."
                : Number(rate) > 0
                  ? "Tax at your business rate from Business details; the invoice works out the customer's own rate."
                  : "No tax rate is set in Business details, so none is added here."}
            </p>
          </section>
          {cols.has("deposit") && (
            <section className="papers-card" aria-label="Deposit">
              <h3>
                Deposit <small className="muted">what they pay on saying yes</small>
              </h3>
              <div className="q-kind">
                {DEPOSITS.map((x) => (
                  <button
                    key={x}
                    type="button"
                    aria-pressed={(values["deposit"] ?? "").trim() === x}
                    onClick={() => set("deposit", x)}
                  >
                    {x || "none"}
                  </button>
                ))}
              </div>
              <input
                aria-label="Deposit amount"
                placeholder="amount…"
                title="What they pay on saying yes. A percentage is of the total. Prints under the total."
                value={DEPOSITS.includes((values["deposit"] ?? "").trim()) ? "" : (values["deposit"] ?? "")}
                onChange={(e) => set("deposit", e.target.value)}
              />
            </section>
          )}
          <section className="papers-card" aria-label="Discount">
            <h3>
              Discount <small className="muted">a percentage or an amount off · carries to the invoice</small>
            </h3>
            {d ? (
              <>
                <input
                  aria-label="Discount"
                  placeholder="10% or 25.00"
                  value={d.value}
                  onChange={(e) => setOption({ ...option, discount: { ...d, value: e.target.value } })}
                />
                <input
                  aria-label="Why"
                  placeholder="Why — “Repeat customer”"
                  value={d.reason}
                  onChange={(e) => setOption({ ...option, discount: { ...d, reason: e.target.value } })}
                />
                <button
                  type="button"
                  className="link"
                  onClick={() => setOption({ label: option.label, lines: option.lines })}
                >
                  No discount
                </button>
              </>
            ) : (
              <button
                type="button"
                className="link"
                onClick={() => setOption({ ...option, discount: { value: "", reason: "" } as Discount })}
              >
                + Discount
              </button>
            )}
          </section>
          {key && (
            <section className="papers-card" aria-label="Files that go with it">
              <h3>
                Files that go with it <small className="muted">attached to the email, kept on the quote</small>
              </h3>
              <AttachedFiles table={p.table.name} row={key} say={p.say} />
            </section>
          )}
          <section className="papers-card" aria-label="When it's saved">
            <h3>When it's saved</h3>
            <label>
              <input type="checkbox" checked={send} onChange={(e) => setSend(e.target.checked)} /> Open the page to send
              it{customer ? ` to ${customer.name}` : ""}
              <small className="muted">
                {" "}
                {customer?.email
                  ? `the PDF and the files, from your mail account, to ${customer.email}; their reply lands on the quote`
                  : "the PDF, with the files, from your mail account"}
              </small>
            </label>
            {cols.has("remind") && (
              <label>
                <input
                  type="checkbox"
                  checked={/^yes$/i.test(values["remind"] ?? "")}
                  onChange={(e) => set("remind", e.target.checked ? "Yes" : "")}
                />{" "}
                Nudge me if nothing's heard in 7 days
                <small className="muted"> one email, to you — never to them</small>
              </label>
            )}
            <label>
              <input
                type="checkbox"
                aria-label="Save these lines as a template"
                checked={asTemplate}
                onChange={(e) => setAsTemplate(e.target.checked)}
              />{" "}
              Save these lines as a template
              <small className="muted">
                {" "}
                the lines, sections, discount, deposit and terms — every new quote can start from it
              </small>
            </label>
            {asTemplate && (
              <input
                aria-label="Template name"
                placeholder="Name it — “Standard site survey”"
                value={templateName}
                onChange={(e) => setTemplateName(e.target.value)}
              />
            )}
          </section>
        </aside>
      </div>
      {said && <p className="papers-said">{said}</p>}
      <div className="papers-bar">
        <span className={error ? "papers-error" : "muted"} role={error ? "alert" : undefined}>
          {error ||
            (figs.offered
              ? `${figs.offered === 1 ? "1 line" : `${figs.offered} lines`} · ${money(figs.total)}`
              : "Nothing offered yet.")}
        </span>
        <button type="button" className="btn" disabled={busy} onClick={() => void save(false)}>
          Keep as a draft
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={busy || offered === 0}
          title={send ? "Save it, then open the page to send" : undefined}
          onClick={() => void save(send)}
        >
          {busy ? "Saving…" : send ? "Save, then send" : "Save"}
        </button>
      </div>
    </div>
  );
}
