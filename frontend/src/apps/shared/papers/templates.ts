// The papers a workspace keeps: built-in and stored templates, the default of a kind, and a template applied to a layout.
import { api } from "../../../api";
import { readTypeStyle, writeTypeStyle } from "../render";
import type { Block, Business, Layout, Paper } from "../render";

export type Kind = "invoice" | "quote";
export type Spacing = "tight" | "normal" | "airy";
export type PaperName = "letterhead" | "cover" | "billhead" | "statement";

export interface TemplateStyle {
  letterhead?: string;
  accent?: string;
  page_size?: string;
  type_style?: string;
  spacing?: Spacing;
  layout?: PaperName;
}

export interface Template {
  id: string;
  name: string;
  of: Kind;
  builtIn: boolean;
  blocks: { id: string; hidden?: boolean }[];
  style: TemplateStyle;
  description?: string;
}

export interface Store {
  templates: Template[];
  defaults: Partial<Record<Kind, string>>;
}

const built = (id: string, name: string, of: Kind, style: TemplateStyle, description: string): Template => ({
  id,
  name,
  of,
  builtIn: true,
  blocks: [],
  style,
  description,
});

export const BUILT_INS: readonly Template[] = [
  built(
    "business",
    "As set in Business details",
    "invoice",
    {},
    "whatever the letterhead and colours in Business details say",
  ),
  built(
    "classic",
    "Classic",
    "invoice",
    { letterhead: "classic", type_style: '{"base":{"font":"classic"}}', spacing: "normal" },
    "a plain sheet, the business as a name across the top",
  ),
  built(
    "modern",
    "Modern",
    "invoice",
    { letterhead: "banner", accent: "#10b981", type_style: '{"base":{"font":"sans"}}', spacing: "normal" },
    "a coloured band, the figures in a strip",
  ),
  built(
    "invoice-billhead",
    "Billhead",
    "invoice",
    { layout: "billhead" },
    "your letterhead, then the amount due in a box under the addresses",
  ),
  built(
    "invoice-statement",
    "Statement",
    "invoice",
    { layout: "statement" },
    "invoiced, settled and due across the top, with a running account at the foot",
  ),
  built(
    "quote-letterhead",
    "Letterhead",
    "quote",
    { layout: "letterhead" },
    "your letterhead across the top, the facts in a strip, a box to accept at the foot",
  ),
  built(
    "quote-cover",
    "Cover",
    "quote",
    { layout: "cover" },
    "a cover block with the title and both parties, then the options side by side",
  ),
];

/** A block's id within its layout. */
export function blockId(b: Block): string {
  const own = (b as { id?: unknown }).id;
  if (typeof own === "string" && own) return own;
  if (b.block === "table") return b.from;
  if (b.block === "text") return b.of === "business" ? `business.${b.field}` : b.field;
  return b.block;
}

const BLOCK_NAMES: Record<string, string> = {
  whowhen: "Bill to, due date and amount",
  lines: "The lines and totals",
  note: "A note on this invoice",
  foot: "How to pay, and terms",
  billTo: "Bill to",
};
export const blockName = (id: string): string => BLOCK_NAMES[id] ?? id;

const LETTERHEADS = new Set(["classic", "banner", "centered", "minimal", "formal", "sidebar"]);
const SPACINGS = new Set(["tight", "normal", "airy"]);
const PAPERS = new Set(["letterhead", "cover", "billhead", "statement"]);
const ID = /^[a-z0-9][a-z0-9-]{0,39}$/;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");

function readStyle(v: unknown): TemplateStyle {
  const s = isObject(v) ? v : {};
  const out: TemplateStyle = {};
  const lh = str(s.letterhead).trim().toLowerCase();
  if (LETTERHEADS.has(lh)) out.letterhead = lh;
  const accent = str(s.accent).trim();
  if (/^#[0-9a-fA-F]{3,8}$/.test(accent)) out.accent = accent;
  const size = str(s.page_size).trim().toLowerCase();
  if (size === "letter") out.page_size = "Letter";
  else if (size === "a4") out.page_size = "A4";
  const type = writeTypeStyle(readTypeStyle(str(s.type_style)));
  if (type) out.type_style = type;
  const sp = str(s.spacing).trim().toLowerCase();
  if (SPACINGS.has(sp)) out.spacing = sp as Spacing;
  const layout = str(s.layout).trim().toLowerCase();
  if (PAPERS.has(layout)) out.layout = layout as PaperName;
  return out;
}

/** The store from its stored text: built-ins first, then the user's templates that read cleanly. */
export function readStore(text: string, layouts: Partial<Record<Kind, Layout>>): Store {
  const store: Store = { templates: [...BUILT_INS], defaults: {} };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return store;
  }
  if (!isObject(parsed)) return store;
  const taken = new Set(BUILT_INS.map((t) => t.id));
  for (const v of Array.isArray(parsed.templates) ? parsed.templates : []) {
    if (!isObject(v)) continue;
    const id = str(v.id);
    const name = str(v.name).trim().slice(0, 60);
    if (!ID.test(id) || !name || taken.has(id)) continue;
    const of: Kind = v.of === "quote" ? "quote" : "invoice";
    const layout = layouts[of];
    const known = layout ? new Set(layout.body.map(blockId)) : null;
    const seen = new Set<string>();
    const blocks: Template["blocks"] = [];
    for (const b of Array.isArray(v.blocks) ? v.blocks : []) {
      const bid = isObject(b) ? str(b.id) : "";
      if (!bid || seen.has(bid) || (known && !known.has(bid))) continue;
      seen.add(bid);
      blocks.push(isObject(b) && b.hidden === true ? { id: bid, hidden: true } : { id: bid });
    }
    taken.add(id);
    store.templates.push({ id, name, of, builtIn: false, blocks, style: readStyle(v.style) });
  }
  if (isObject(parsed.defaults))
    for (const [kind, id] of Object.entries(parsed.defaults))
      if (
        (kind === "invoice" || kind === "quote") &&
        typeof id === "string" &&
        store.templates.some((t) => t.id === id)
      )
        store.defaults[kind] = id;
  return store;
}

/** The stored text: the user's templates and the defaults only. */
export function writeStore(s: Store): string {
  const templates = s.templates
    .filter((t) => !t.builtIn)
    .map(({ id, name, of, blocks, style }) => ({ id, name, of, blocks, style }));
  return JSON.stringify({ templates, defaults: s.defaults });
}

export function defaultTemplate(s: Store, kind: Kind): Template {
  const named = s.templates.find((t) => t.id === s.defaults[kind]);
  if (named && named.of === kind) return named;
  return s.templates.find((t) => t.of === kind) ?? s.templates[0]!;
}

/** A free id made from a name. */
export function newTemplateId(name: string, s: Store): string {
  const base =
    name
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "")
      .slice(0, 32)
      .replace(/-+$/, "") || "template";
  const taken = new Set(s.templates.map((t) => t.id));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

export const SPACING: Record<Spacing, number> = { tight: 0.75, normal: 1, airy: 1.3 };

/** The layout in the template's order (hidden blocks out, unlisted ones after), the profile in its look, and the paper. */
export function applyTemplate(
  t: Template,
  layout: Layout,
  business: Business,
): { layout: Layout; business: Business; paper: Paper } {
  const listed = new Map(t.blocks.map((b, i) => [b.id, { i, hidden: !!b.hidden }]));
  const ordered = layout.body
    .map((b, i) => ({ b, i, at: listed.get(blockId(b)) }))
    .filter((x) => !x.at?.hidden)
    .sort((x, y) => (x.at && y.at ? x.at.i - y.at.i : x.at ? -1 : y.at ? 1 : x.i - y.i))
    .map((x) => x.b);
  const st = t.style;
  const b: Business = { ...business };
  if (st.letterhead) b.letterhead = st.letterhead;
  if (st.accent) b.accent = st.accent;
  if (st.page_size) b.page_size = st.page_size;
  if (st.type_style) b.type_style = st.type_style;
  const paper: Paper = { spacing: SPACING[st.spacing ?? "normal"] };
  if (st.layout) paper.layout = st.layout;
  return { layout: { ...layout, body: ordered }, business: b, paper };
}

/** Reads the store; a failed read throws, so nothing is written over what it couldn't see. */
export async function loadStore(layouts: Partial<Record<Kind, Layout>>): Promise<Store> {
  const text = await api.docTemplatesGet();
  return readStore(typeof text === "string" ? text : "", layouts);
}

/** Reads the store afresh, applies the one change and writes it: two windows never lose each other's changes. */
export async function changeStore(layouts: Partial<Record<Kind, Layout>>, change: (s: Store) => Store): Promise<Store> {
  const fresh = await loadStore(layouts);
  const next = change(fresh);
  await api.docTemplatesSet(writeStore(next));
  return next;
}

/** Template changes as functions of a fresh store. */
export const putTemplate =
  (t: Template) =>
  (s: Store): Store => ({
    ...s,
    templates: s.templates.some((x) => x.id === t.id)
      ? s.templates.map((x) => (x.id === t.id && !x.builtIn ? t : x))
      : [...s.templates, t],
  });
export const dropTemplate =
  (id: string) =>
  (s: Store): Store => {
    const defaults = { ...s.defaults };
    for (const k of ["invoice", "quote"] as const) if (defaults[k] === id) delete defaults[k];
    return { templates: s.templates.filter((t) => t.builtIn || t.id !== id), defaults };
  };
export const makeDefault =
  (kind: Kind, id: string) =>
  (s: Store): Store => ({ ...s, defaults: { ...s.defaults, [kind]: id } });

/** A layout's blocks in the template's order, hidden ones kept, for designing. */
export function designBlocks(t: Template, layout: Layout): { id: string; hidden: boolean }[] {
  const all = layout.body.map(blockId);
  const listed = t.blocks.filter((b) => all.includes(b.id)).map((b) => ({ id: b.id, hidden: !!b.hidden }));
  return [...listed, ...all.filter((id) => !listed.some((b) => b.id === id)).map((id) => ({ id, hidden: false }))];
}
