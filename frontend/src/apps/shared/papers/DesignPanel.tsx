// The design panel beside the invoice page: choose, restyle, reorder and keep templates.
import { useState, type ReactElement } from "react";
import { errorText } from "../../../api/bridge";
import { readTypeStyle, writeTypeStyle, type FontKey } from "../render";
import { LETTERHEADS, withType } from "./business";
import { STANDARD_INVOICE_LAYOUT } from "./invoice";
import {
  blockName,
  BUILT_INS,
  designBlocks,
  changeStore,
  defaultTemplate,
  dropTemplate,
  makeDefault,
  newTemplateId,
  putTemplate,
  type Spacing,
  type Store,
  type Template,
} from "./templates";
import "./papers.css";

const FONTS: [FontKey | "", string][] = [
  ["", "Auto"],
  ["sans", "Sans (system)"],
  ["serif", "Serif (Georgia)"],
  ["classic", "Classic serif (Palatino)"],
  ["mono", "Mono (Consolas)"],
];
const PARTS = [
  ["base", "Body"],
  ["name", "Your name"],
  ["title", "Title"],
  ["labels", "Labels"],
  ["totals", "Amount due"],
] as const;

interface Props {
  store: Store;
  template: Template;
  changed: boolean;
  setStore: (s: Store) => void;
  setTemplate: (t: Template, changed: boolean) => void;
  done: () => void;
  say: (text: string) => void;
}

const LAYOUTS = { invoice: STANDARD_INVOICE_LAYOUT };

export function DesignPanel({ store, template, changed, setStore, setTemplate, done, say }: Props): ReactElement {
  const [naming, setNaming] = useState<string | null>(null);
  const t = template;
  const edit = (next: Template) => setTemplate(next, true);
  const style = (k: keyof Template["style"], v: string) => {
    const s = { ...t.style } as Record<string, string>;
    if (v === "") delete s[k];
    else s[k] = v;
    edit({ ...t, style: s as Template["style"] });
  };
  const write = async (change: (s: Store) => Store, after?: (s: Store) => void) => {
    try {
      const s = await changeStore(LAYOUTS, change);
      setStore(s);
      after?.(s);
    } catch (e) {
      say(errorText(e));
    }
  };
  const blocks = designBlocks(t, STANDARD_INVOICE_LAYOUT);
  const setBlocks = (b: { id: string; hidden: boolean }[]) =>
    edit({ ...t, blocks: b.map((x) => (x.hidden ? { id: x.id, hidden: true } : { id: x.id })) });
  const move = (i: number, by: number) => {
    const b = [...blocks];
    const j = i + by;
    if (j < 0 || j >= b.length) return;
    [b[i], b[j]] = [b[j]!, b[i]!];
    setBlocks(b);
  };
  const type = readTypeStyle(t.style.type_style ?? "");
  const isDefault = defaultTemplate(store, "invoice").id === t.id;
  const keepAs = (name: string) => {
    const n = name.trim();
    if (!n) return;
    void write(
      (s) => putTemplate({ ...t, id: newTemplateId(n, s), name: n.slice(0, 60), builtIn: false, of: "invoice" })(s),
      (s) => {
        const made = s.templates.filter((x) => !x.builtIn && x.name === n.slice(0, 60)).at(-1);
        if (made) setTemplate(made, false);
        setNaming(null);
      },
    );
  };
  return (
    <aside className="inv-design" aria-label="Design">
      <div className="inv-design-head">
        <h3>Design</h3>
        <button type="button" className="btn" onClick={done}>
          Done
        </button>
      </div>
      <ul className="inv-templates">
        {store.templates
          .filter((x) => x.of === "invoice")
          .map((x) => (
            <li key={x.id}>
              <button type="button" className="link" aria-current={x.id === t.id} onClick={() => setTemplate(x, false)}>
                {x.name}
                {x.builtIn ? " (built in)" : ""}
                {defaultTemplate(store, "invoice").id === x.id ? " · default" : ""}
              </button>
            </li>
          ))}
      </ul>
      <div className="inv-design-row">
        {!t.builtIn && changed && (
          <button type="button" className="btn" onClick={() => void write(putTemplate(t), () => setTemplate(t, false))}>
            Save
          </button>
        )}
        <button type="button" className="btn" onClick={() => setNaming(t.builtIn ? "" : `${t.name} copy`)}>
          Save as…
        </button>
        <button
          type="button"
          className="btn"
          title="New invoices, and Print / send, start from this one"
          disabled={isDefault || changed}
          onClick={() => void write(makeDefault("invoice", t.id))}
        >
          Use by default
        </button>
        {!t.builtIn && (
          <button
            type="button"
            className="btn danger"
            onClick={() => void write(dropTemplate(t.id), (s) => setTemplate(defaultTemplate(s, "invoice"), false))}
          >
            Delete
          </button>
        )}
      </div>
      {naming !== null && (
        <div className="inv-design-row">
          <input
            aria-label="Template name"
            autoFocus
            value={naming}
            onChange={(e) => setNaming(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && keepAs(naming)}
          />
          <button type="button" className="btn primary" disabled={!naming.trim()} onClick={() => keepAs(naming)}>
            Keep
          </button>
          <button type="button" className="btn" onClick={() => setNaming(null)}>
            Cancel
          </button>
        </div>
      )}
      {t.builtIn && (
        <p className="muted">A built-in template stays as it is. Change it and Save as… keeps your version.</p>
      )}
      <h4>Start from</h4>
      <div className="inv-design-row">
        {BUILT_INS.filter((b) => b.id === "classic" || b.id === "modern").map((b) => (
          <button
            key={b.id}
            type="button"
            className="btn"
            onClick={() => edit({ ...t, style: { ...t.style, ...b.style } })}
          >
            {b.name}
          </button>
        ))}
      </div>
      <h4>Paper</h4>
      <label className="papers-field">
        <span>Letterhead</span>
        <select
          aria-label="Letterhead"
          value={t.style.letterhead ?? ""}
          onChange={(e) => style("letterhead", e.target.value)}
        >
          <option value="">As set in Business details</option>
          {LETTERHEADS.map(([id, name]) => (
            <option key={id} value={id}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <label className="papers-field">
        <span>Accent</span>
        <input
          type="color"
          aria-label="Accent"
          value={/^#[0-9a-fA-F]{6}$/.test(t.style.accent ?? "") ? t.style.accent : "#333333"}
          onChange={(e) => style("accent", e.target.value)}
        />
      </label>
      <label className="papers-field">
        <span>Size</span>
        <select aria-label="Size" value={t.style.page_size ?? ""} onChange={(e) => style("page_size", e.target.value)}>
          <option value="">As set</option>
          <option value="Letter">Letter (US)</option>
          <option value="A4">A4</option>
        </select>
      </label>
      <label className="papers-field">
        <span>Air between blocks</span>
        <select
          aria-label="Air between blocks"
          value={t.style.spacing ?? "normal"}
          onChange={(e) => style("spacing", e.target.value as Spacing)}
        >
          <option value="tight">Tight</option>
          <option value="normal">Normal</option>
          <option value="airy">Airy</option>
        </select>
      </label>
      <h4>Type</h4>
      {PARTS.map(([part, label]) => {
        const s = type[part] ?? {};
        const put = (c: Parameters<typeof withType>[2]) => style("type_style", writeTypeStyle(withType(type, part, c)));
        return (
          <div key={part} className="papers-type-row" role="group" aria-label={label}>
            <span>{label}</span>
            <select
              aria-label={`${label} font`}
              value={s.font ?? ""}
              onChange={(e) => put({ font: e.target.value as FontKey | "" })}
            >
              {FONTS.map(([id, name]) => (
                <option key={id} value={id}>
                  {name}
                </option>
              ))}
            </select>
            <input
              aria-label={`${label} size`}
              title="Size in points; blank is the template's own"
              size={4}
              value={s.size ?? ""}
              onChange={(e) => {
                const n = Number(e.target.value);
                put({ size: e.target.value.trim() === "" || !Number.isFinite(n) || n <= 0 ? null : n });
              }}
            />
            <button
              type="button"
              aria-pressed={!!s.bold}
              aria-label={`${label} bold`}
              onClick={() => put({ bold: !s.bold })}
            >
              <b>B</b>
            </button>
            <button
              type="button"
              aria-pressed={!!s.italic}
              aria-label={`${label} italic`}
              onClick={() => put({ italic: !s.italic })}
            >
              <i>I</i>
            </button>
          </div>
        );
      })}
      <h4>Blocks</h4>
      <p className="muted">
        In the order they print. Drag them on the page, or move them here; a hidden block is kept, not deleted.
      </p>
      <ol className="inv-design-blocks">
        {blocks.map((b, i) => (
          <li key={b.id}>
            <span>{blockName(b.id)}</span>
            <button
              type="button"
              aria-label={`Move ${blockName(b.id)} up`}
              disabled={i === 0}
              onClick={() => move(i, -1)}
            >
              ↑
            </button>
            <button
              type="button"
              aria-label={`Move ${blockName(b.id)} down`}
              disabled={i === blocks.length - 1}
              onClick={() => move(i, 1)}
            >
              ↓
            </button>
            <button
              type="button"
              onClick={() => setBlocks(blocks.map((x) => (x.id === b.id ? { ...x, hidden: !x.hidden } : x)))}
            >
              {b.hidden ? "Show" : "Hide"}
            </button>
          </li>
        ))}
      </ol>
    </aside>
  );
}
