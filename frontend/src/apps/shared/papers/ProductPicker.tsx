// A quote line's product choice: its own search over the products table, listing name, key, unit and price.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { Page } from "../../../base/page";
import type { DatasetInfo } from "../../../base/table";
import { centsGrouped, centsOrNull } from "../../../money/cents";

/** The most products the list shows: a search narrows it. */
export const PICKER_MAX = 200;
const PAUSE_MS = 150;
const NAMES = ["product_name", "name", "display", "title", "description"];

export interface ProductEntry {
  key: string;
  name: string;
  unit: string;
  price: string;
}

/** The product table's columns the list shows: its name (else the key), unit and price, when it has them. */
export function productColumns(
  t: DatasetInfo,
  keyColumn: string,
): { key: number; name: number; unit: number; price: number } {
  const at = (c: string) => t.columns.findIndex((x) => x.name === c);
  const name = NAMES.map(at).find((i) => i >= 0) ?? at(keyColumn);
  return {
    key: at(keyColumn),
    name,
    unit: at("unit"),
    price: [at("unit_price"), at("price")].find((i) => i >= 0) ?? -1,
  };
}

/** The entries of one page of the products table (section bands and blank keys left out). */
export function productEntries(t: DatasetInfo, keyColumn: string, page: Page): ProductEntry[] {
  const c = productColumns(t, keyColumn);
  const cell = (r: string[], i: number) => (i >= 0 ? (r[i] ?? "").trim() : "");
  const out: ProductEntry[] = [];
  page.rids.forEach((rid, i) => {
    const r = page.rows[i];
    if (rid == null || page.segs?.[i] || !r || !cell(r, c.key)) return;
    out.push({
      key: cell(r, c.key),
      name: cell(r, c.name) || cell(r, c.key),
      unit: cell(r, c.unit),
      price: cell(r, c.price),
    });
  });
  return out.slice(0, PICKER_MAX);
}

interface Props {
  products: DatasetInfo;
  keyColumn: string;
  value: string;
  /** The chosen product's name, once known. */
  title: string;
  pick: (key: string, name: string) => void;
}

export function ProductPicker(p: Props): ReactElement {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [list, setList] = useState<ProductEntry[] | null>(null);
  const [error, setError] = useState("");
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    let live = true;
    setList(null);
    setError("");
    const q = text.trim();
    const read = () =>
      (
        api.queryPage({ id: p.products.id, offset: 0, limit: PICKER_MAX, ...(q ? { filter: q } : {}) }) as Promise<Page>
      ).then(
        (page) => live && setList(productEntries(p.products, p.keyColumn, page)),
        (e: unknown) => live && (setList([]), setError(errorText(e))),
      );
    // The first read goes at once; typing waits for a pause.
    const t = q ? setTimeout(() => void read(), PAUSE_MS) : (void read(), undefined);
    return () => {
      live = false;
      if (t) clearTimeout(t);
    };
  }, [open, text, p.products, p.keyColumn]);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && setOpen(false);
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const button = useRef<HTMLButtonElement>(null);
  // Closing from the list puts the cursor back on the choice, never on the page.
  const shut = () => {
    setOpen(false);
    requestAnimationFrame(() => button.current?.focus());
  };
  const choose = (x: ProductEntry) => {
    shut();
    setText("");
    p.pick(x.key, x.name);
  };
  const price = (t: string) => {
    const c = centsOrNull(t);
    return c === null ? t : centsGrouped(c);
  };

  return (
    <div className="q-pick" ref={box}>
      <button
        ref={button}
        type="button"
        className="q-pick-btn"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {p.value ? p.title || p.value : "Choose a product…"}
      </button>
      {open && (
        <div className="q-pick-list" onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), shut())}>
          <input
            autoFocus
            aria-label="Search products"
            placeholder="Search products…"
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {error ? (
            <p className="papers-error">{error}</p>
          ) : list === null ? (
            <p className="muted">Looking…</p>
          ) : list.length === 0 ? (
            <p className="muted">
              {text.trim() ? "Nothing matches." : "No products yet — add some to the Products table."}
            </p>
          ) : (
            <ul role="listbox" aria-label="Products">
              {list.map((x) => (
                <li key={x.key} role="option" aria-selected={x.key === p.value} onClick={() => choose(x)}>
                  <b>{x.name}</b>
                  <small className="muted">
                    {x.key}
                    {x.unit ? ` · ${x.unit}` : ""}
                  </small>
                  <span className="num">{x.price ? price(x.price) : ""}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
