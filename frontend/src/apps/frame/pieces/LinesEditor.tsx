// The editor of a document's lines: each line's fields, products picked or typed as one-off lines, amounts and subtotal.
import { useEffect, useState } from "react";
import { api } from "../../../api";
import { centsGrouped } from "../../../money/forgiving";
import type { Link } from "../../../relations/relations";
import { LinkPicker, type PickerExtra } from "../../../relations/LinkPicker";
import { FormInput } from "../../../rowform/FormInput";
import {
  type Line,
  type LineSpec,
  asOneOff,
  editableFields,
  lineAmounts,
  linkOf,
  pickInstead,
  prefillFrom,
  productColumn,
  productRefusal,
} from "./lines";
import "./pieces.css";

interface Props {
  spec: LineSpec;
  links: Link[];
  lines: Line[];
  setLines: (lines: Line[]) => void;
  /** Which records of a linked table to hide (its retired ones), by that table's name. */
  hide?: (table: string) => string[] | null;
  /** The document's noun ("invoice") when lines may name no product. */
  oneOff?: string;
  readOnly?: boolean;
  /** Adds a product and answers its key; the record page makes it from the product link's table. */
  addProduct?: (name: string, price: string, unit: string) => Promise<string>;
}

/** A link field of a line: the linked record's label, opening the picker. */
function LineLink(p: {
  link: Link;
  value: string;
  label: string;
  hide: string[] | null;
  extras: PickerExtra[];
  save: (v: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const v = p.value.trim();
  useEffect(() => {
    setShown(null);
    if (v === "") return;
    let live = true;
    api.linkResolve(p.link.from_table, p.link.from_column, [v]).then(
      (ans: unknown) => {
        const got = (ans && typeof ans === "object" ? ans : {}) as Record<string, unknown>;
        if (live && typeof got[v] === "string" && got[v] !== "") setShown(got[v] as string);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [p.link.from_table, p.link.from_column, v]);
  if (open)
    return (
      <LinkPicker
        api={api}
        fromTable={p.link.from_table}
        fromColumn={p.link.from_column}
        toTable={p.link.to_table}
        value={p.value}
        hide={p.hide}
        extras={p.extras}
        done={(got) => {
          setOpen(false);
          if (got !== null && got !== p.value) p.save(got);
        }}
      />
    );
  return (
    <button type="button" className="link-field" aria-label={p.label} onClick={() => setOpen(true)}>
      {shown ?? (v !== "" ? p.value : p.extras.length ? "Type or choose…" : `Choose from ${p.link.to_table}…`)}
    </button>
  );
}

export function LinesEditor({ spec, links, lines, setLines, hide, oneOff, readOnly, addProduct }: Props) {
  const fields = editableFields(spec);
  const product = oneOff ? productColumn(spec, links) : null;
  const { amounts, subtotal } = lineAmounts(lines, spec.each);
  const put = (i: number, line: Line) => setLines(lines.map((l, j) => (j === i ? line : l)));

  // Committing a link also copies the picked record's fill-in values into blank fields.
  const commitLink = async (i: number, link: Link, column: string, value: string) => {
    const line = { ...lines[i]!, [column]: value };
    put(i, line);
    const pairs = spec.prefill?.[column] ?? [];
    if (value.trim() === "" || pairs.length === 0) return;
    try {
      const view = (await api.recordGet(link.to_table, link.to_column, value)) as {
        columns?: string[];
        values?: string[];
      } | null;
      const rec: Record<string, string> = {};
      (view?.columns ?? []).forEach((c, k) => (rec[c] = view?.values?.[k] ?? ""));
      put(i, prefillFrom(line, pairs, rec));
    } catch {
      /* a record that cannot be read fills nothing in */
    }
  };

  const extrasFor = (i: number): PickerExtra[] => {
    if (!product || !oneOff) return [];
    const out: PickerExtra[] = [
      {
        label: "Use it just here",
        labelFor: (t) => `Use “${t}” just on this ${oneOff}`,
        hint: "A one-off line. Type its quantity and price next.",
        run: (t) => t.trim() !== "" && put(i, asOneOff(lines[i]!, product, t.trim())),
      },
    ];
    if (addProduct)
      out.push({
        label: "+ New product…",
        labelFor: (t) => (t === "" ? "+ New product…" : `+ Add “${t}” to Products…`),
        hint: "Give it a price and it's on this line, and in the list from now on.",
        form: {
          title: "New product",
          fields: [
            { name: "name", label: "Name" },
            { name: "price", label: "Price each", placeholder: "0.00", numeric: true },
            { name: "unit", label: "Unit", placeholder: "job, hour, yard…" },
          ],
          button: "Add product",
          check: (v) => productRefusal({ name: v.name ?? "", price: v.price ?? "", unit: v.unit ?? "" }),
          submit: async (v) =>
            (await addProduct((v.name ?? "").trim(), (v.price ?? "").trim(), (v.unit ?? "").trim())) || null,
        },
      });
    return out;
  };

  const addLabel = `${spec.add}${product ? " — a product, or type anything" : ""}`;
  return (
    <section className="lines-ed" aria-label={spec.label}>
      <div className="lines-ed-head">
        <span>{spec.label}</span>
        <span>{lines.length}</span>
      </div>
      {lines.length === 0 && (
        <p className="lines-ed-empty">
          Nothing on it yet. An invoice with no lines is a number with nothing behind it.
        </p>
      )}
      {lines.map((line, i) => {
        const oneOffLine = line.__oneoff === "1";
        return (
          <div key={line.__rid ?? `n${i}`} className="lines-ed-row">
            {product && oneOffLine && (
              <span className="lines-ed-one">
                <span className="lines-ed-tag">{line.__keep === "1" ? "New product" : "One-off"}</span>
                {!readOnly && (
                  <>
                    <button
                      type="button"
                      className="link"
                      title="Pick a product for this line instead"
                      onClick={() => put(i, pickInstead(line))}
                    >
                      Pick a product instead
                    </button>
                    <label className="keep">
                      <input
                        type="checkbox"
                        checked={line.__keep === "1"}
                        onChange={(e) => {
                          const next = { ...line };
                          if (e.target.checked) next.__keep = "1";
                          else delete next.__keep;
                          put(i, next);
                        }}
                      />
                      Keep as a product
                    </label>
                  </>
                )}
              </span>
            )}
            {fields.map(({ def, label }) => {
              const value = line[def.column] ?? "";
              const link = linkOf(links, spec, def.column);
              return (
                <label key={def.column}>
                  {label}
                  {readOnly ? (
                    <span className="form-ro">{value.trim() === "" ? "—" : value}</span>
                  ) : link ? (
                    <LineLink
                      link={link}
                      value={value}
                      label={label}
                      hide={hide?.(link.to_table) ?? null}
                      extras={def.column === product ? extrasFor(i) : []}
                      save={(v) => void commitLink(i, link, def.column, v)}
                    />
                  ) : (
                    <FormInput
                      def={def}
                      value={value}
                      readOnly={false}
                      label={label}
                      save={(v) => put(i, { ...line, [def.column]: v })}
                    />
                  )}
                </label>
              );
            })}
            {spec.each && <span className="lines-ed-amt">{amounts[i] === null ? "" : centsGrouped(amounts[i]!)}</span>}
            {!readOnly && (
              <button
                type="button"
                className="att-x"
                aria-label="Remove this line"
                title="Remove this line"
                onClick={() => setLines(lines.filter((_, j) => j !== i))}
              >
                ✕
              </button>
            )}
          </div>
        );
      })}
      {spec.each && subtotal !== null && (
        <div className="lines-ed-foot">
          <span>Subtotal</span>
          <span>{centsGrouped(subtotal)}</span>
        </div>
      )}
      {!readOnly && (
        <button type="button" className="btn" onClick={() => setLines([...lines, { ...(spec.startsAt ?? {}) }])}>
          {addLabel}
        </button>
      )}
    </section>
  );
}
