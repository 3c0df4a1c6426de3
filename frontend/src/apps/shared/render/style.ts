// A paper's look: the type style and its fonts, the accent and its tint, letterhead, look, paper size and the print style.

export const FONT_STACKS = {
  sans: 'system-ui, -apple-system, "Segoe UI", Roboto, Helvetica, Arial, sans-serif',
  serif: 'Georgia, "Times New Roman", Times, serif',
  classic: '"Palatino Linotype", Palatino, "Book Antiqua", Georgia, serif',
  mono: 'Consolas, "Courier New", monospace',
} as const;
export type FontKey = keyof typeof FONT_STACKS;

/** The page's margin, carried by its `@page` rule (the printer adds none). */
export const PAGE_MARGIN = "18mm";

export interface TypeSpec {
  font?: FontKey;
  size?: number;
  bold?: boolean;
  italic?: boolean;
}
export interface TypeStyle {
  base?: TypeSpec;
  name?: TypeSpec;
  title?: TypeSpec;
  labels?: TypeSpec;
  totals?: TypeSpec;
  logo?: { size?: number };
}
const PARTS = ["base", "name", "title", "labels", "totals"] as const;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function readSpec(v: Record<string, unknown>): TypeSpec {
  const out: TypeSpec = {};
  if (typeof v.font === "string" && Object.hasOwn(FONT_STACKS, v.font)) out.font = v.font as FontKey;
  if (typeof v.size === "number" && Number.isFinite(v.size) && v.size > 0)
    out.size = clamp(Math.round(v.size * 2) / 2, 7, 48);
  if (typeof v.bold === "boolean") out.bold = v.bold;
  if (typeof v.italic === "boolean") out.italic = v.italic;
  return out;
}

/** The stored type style text as a style; anything unreadable is left out. */
export function readTypeStyle(text: string): TypeStyle {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isObject(parsed)) return {};
  const out: TypeStyle = {};
  for (const part of PARTS) {
    const v = parsed[part];
    if (isObject(v)) out[part] = readSpec(v);
  }
  const logo = parsed.logo;
  if (isObject(logo)) {
    out.logo = {};
    if (typeof logo.size === "number" && Number.isFinite(logo.size) && logo.size > 0)
      out.logo.size = clamp(Math.round(logo.size), 16, 160);
  }
  return out;
}

/** The style as stored text: only what is set ("bold" and "italic" only when true); "" when nothing is. */
export function writeTypeStyle(style: TypeStyle): string {
  const out: Record<string, unknown> = {};
  for (const part of PARTS) {
    const s = style[part];
    if (!s) continue;
    const kept: Record<string, unknown> = {};
    if (s.font !== undefined) kept.font = s.font;
    if (s.size !== undefined) kept.size = s.size;
    if (s.bold) kept.bold = true;
    if (s.italic) kept.italic = true;
    if (Object.keys(kept).length > 0) out[part] = kept;
  }
  if (style.logo?.size !== undefined) out.logo = { size: style.logo.size };
  return Object.keys(out).length > 0 ? JSON.stringify(out) : "";
}

/** The profile's accent when it is "#" and 3 to 8 hexadecimal digits, else #333333. */
export function accentOf(accent: string | undefined): string {
  const a = (accent ?? "").trim();
  return /^#[0-9a-fA-F]{3,8}$/.test(a) ? a : "#333333";
}

/** The accent at 0.08 opacity; #f3f3f3 when its colour cannot be read. */
export function tintOf(accent: string): string {
  let hex = accent.replace(/^#/, "");
  if (!/^[0-9a-fA-F]+$/.test(hex)) return "#f3f3f3";
  if (hex.length === 3 || hex.length === 4) hex = [...hex].map((c) => c + c).join("");
  if (hex.length !== 6 && hex.length !== 8) return "#f3f3f3";
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, 0.08)`;
}

export type Letterhead = "classic" | "banner" | "centered" | "minimal" | "formal" | "sidebar";
const LETTERHEADS: readonly Letterhead[] = ["banner", "centered", "minimal", "formal", "sidebar"];

export function letterheadOf(value: string | undefined): Letterhead {
  const v = (value ?? "").trim().toLowerCase();
  return (LETTERHEADS as readonly string[]).includes(v) ? (v as Letterhead) : "classic";
}

export type Look = "modern" | "classic";
export function lookOf(letterhead: Letterhead): Look {
  return letterhead === "banner" || letterhead === "sidebar" ? "modern" : "classic";
}

export function pageSizeOf(value: string | undefined): "A4" | "Letter" {
  return (value ?? "").trim().toLowerCase() === "a4" ? "A4" : "Letter";
}

/** A type spec as declarations (no user text reaches a style: fonts come from the list, sizes are numbers). */
function specCss(s: TypeSpec | undefined): string {
  if (!s) return "";
  const out: string[] = [];
  if (s.font) out.push(`font-family: ${FONT_STACKS[s.font]};`);
  if (s.size !== undefined) out.push(`font-size: ${s.size}px;`);
  if (s.bold) out.push("font-weight: 700;");
  if (s.italic) out.push("font-style: italic;");
  return out.join(" ");
}

export interface StyleInput {
  size: "A4" | "Letter";
  letterhead: Letterhead;
  look: Look;
  accent: string;
  type: TypeStyle;
  aside: boolean;
  spacing: number;
}

/** The page's one style element text, the `@page` rule first and the person's typography last. */
export function pageCss(s: StyleInput): string {
  const baseFont = s.type.base?.font
    ? FONT_STACKS[s.type.base.font]
    : s.letterhead === "formal"
      ? FONT_STACKS.serif
      : s.look === "modern"
        ? FONT_STACKS.sans
        : FONT_STACKS.classic;
  const baseSize = s.type.base?.size ?? 13;
  const modern = s.look === "modern";
  const rule = modern ? s.accent : "#1a1a1a";
  const paper = modern ? "#ffffff" : "#fffdf9";
  const tint = modern ? tintOf(s.accent) : "transparent";
  const quiet = s.letterhead === "minimal";
  const air = (1.5 * s.spacing).toFixed(3);
  const css = [
    `@page { size: ${s.size}; margin: ${PAGE_MARGIN}; }`,
    `* { box-sizing: border-box; -webkit-print-color-adjust: exact; print-color-adjust: exact; }`,
    `html, body { margin: 0; background: ${paper}; color: #1a1a1a; }`,
    `body { font-family: ${baseFont}; font-size: ${baseSize}px; line-height: 1.5; }`,
    `.sheet { max-width: ${s.aside ? 800 : 760}px; margin: 0 auto; }`,
    `.sheet.with-aside .aside-grid { display: grid; grid-template-columns: 1fr 200px; gap: 24px; }`,
    `.aside { border-left: 1px solid ${rule}; padding-left: 14px; font-size: 0.9em; }`,
    `.blk + .blk { margin-top: ${air}em; }`,
    `.part + .part, .sheet > * + * { margin-top: ${air}em; }`,
    `.cap, th, .sec-h, .fact-l { font-size: 0.75em; letter-spacing: 0.08em; text-transform: uppercase; color: #555; font-weight: 600; }`,
    `.sec-h { margin: 0 0 6px; }`,
    `.head { display: flex; justify-content: space-between; align-items: flex-start; gap: 24px; padding-bottom: 10px; border-bottom: 1px solid ${rule}; margin-bottom: ${air}em; }`,
    `.head .who { flex: 1; }`,
    `.head .what { text-align: right; }`,
    `.biz-name { font-size: 1.35em; font-weight: 700; }`,
    `.doc-title { font-size: 1.6em; margin: 0; font-weight: 700; }`,
    `.doc-no { color: #555; }`,
    `.contact, .tax-line { color: #444; font-size: 0.9em; }`,
    `.logo { display: block; max-height: 56px; max-width: 224px; }`,
    `.v-banner .band { background: ${s.accent}; color: #fff; display: flex; justify-content: space-between; align-items: center; padding: 14px 18px; }`,
    `.v-banner .band .doc-title, .v-banner .band .doc-no { color: #fff; }`,
    `.masthead { text-align: center; padding-bottom: 8px; border-bottom: 2px solid ${s.letterhead === "formal" ? "#000" : s.accent}; margin-bottom: ${air}em; }`,
    `.v-formal .masthead { border-bottom: 4px double #000; }`,
    `.v-formal .masthead .biz-name { letter-spacing: 0.18em; text-transform: uppercase; }`,
    `.v-formal table td, .v-formal table th { border-color: #000; }`,
    `.v-minimal { font-size: 0.92em; color: #333; }`,
    `.v-minimal .head { border-bottom-color: #ddd; }`,
    `.v-sidebar .rail-grid { display: grid; grid-template-columns: 240px 1fr; gap: 20px; }`,
    `.v-sidebar .rail { background: ${s.accent}; color: #fff; padding: 16px; }`,
    `.v-sidebar .rail .contact, .v-sidebar .rail .tax-line { color: #fff; }`,
    `.meta { margin-top: 6px; }`,
    `.fact { display: flex; gap: 8px; justify-content: flex-end; }`,
    `.facts { display: grid; grid-template-columns: 1fr 1fr; gap: 4px 24px; }`,
    `.facts .fact { justify-content: flex-start; }`,
    `.stamp { display: inline-block; border: 2px solid #b42318; color: #b42318; padding: 2px 10px; font-weight: 700; letter-spacing: 0.12em; transform: rotate(-4deg); margin-top: 6px; }`,
    `.headline { font-size: 1.2em; margin: 0; }`,
    `table { width: 100%; border-collapse: collapse; }`,
    `th { text-align: left; border-bottom: 1px solid ${rule}; padding: 4px 6px; }`,
    `td { padding: 4px 6px; border-bottom: 1px solid #e5e5e5; vertical-align: top; }`,
    `.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }`,
    `thead { display: table-header-group; }`,
    `tr, .turn, .ask, .card { break-inside: avoid; page-break-inside: avoid; }`,
    `.empty td { color: #888; font-style: italic; text-align: center; }`,
    `.totals td { border-bottom: none; }`,
    `.grand td { font-weight: 700; border-top: 2px solid ${quiet ? s.accent : rule}; color: ${quiet ? s.accent : "inherit"}; }`,
    `.ww { display: flex; justify-content: space-between; gap: 24px; }`,
    `.ww .right { text-align: right; }`,
    `.amount-due { font-size: 1.8em; font-weight: 700; color: ${modern ? s.accent : "#1a1a1a"}; font-variant-numeric: tabular-nums; }`,
    `.foot { display: flex; justify-content: space-between; gap: 24px; }`,
    `.foot > div { flex: 1; }`,
    `.turn { margin-bottom: 8px; }`,
    `.t-payment, .t-outcome { border-left: 3px solid ${s.accent}; padding: 6px 10px; background: ${tint}; }`,
    `.t-footnote { font-size: 0.85em; color: #555; border-top: 1px solid #ddd; padding-top: 6px; }`,
    `.card { display: flex; gap: 10px; padding: 8px 0; border-bottom: 1px solid #e5e5e5; }`,
    `.card .body { flex: 1; }`,
    `.card.off { color: #999; }`,
    `.card .pics img { max-width: 90px; max-height: 70px; margin-right: 4px; }`,
    `.tick { width: 14px; height: 14px; border: 1.5px solid #555; display: inline-block; }`,
    `.tick.on { background: #555; }`,
    `.group-sum { text-align: right; font-weight: 600; }`,
    `.opt.off { color: #999; }`,
    `.panel { background: ${tint}; padding: 10px 14px; border: 1px solid ${modern ? s.accent : "#1a1a1a"}; }`,
    `.strip { display: flex; justify-content: space-between; gap: 24px; margin-bottom: ${air}em; }`,
    `.ask { border: 2px solid ${modern ? s.accent : "#1a1a1a"}; padding: 10px 14px; text-align: right; }`,
    `.figures { display: flex; gap: 12px; margin-bottom: ${air}em; }`,
    `.figure { flex: 1; border: 1px solid #ddd; padding: 8px 12px; }`,
    `.figure.hi { border: 2px solid ${modern ? s.accent : "#1a1a1a"}; background: ${tint}; }`,
    `.figure .v { font-size: 1.3em; font-weight: 700; font-variant-numeric: tabular-nums; }`,
    `.figure.hi .v { font-size: 1.8em; }`,
    `.credit { color: #1a7f4b; }`,
    `.cover { background: ${modern ? s.accent : "#1a1a1a"}; color: #fff; padding: 22px; display: flex; justify-content: space-between; gap: 24px; margin-bottom: ${air}em; }`,
    `.cover .contact, .cover .tax-line, .cover .doc-no { color: #fff; }`,
    `.sign { border: 1px solid #999; padding: 10px 14px; }`,
    `.sign .sl { border-bottom: 1px solid #999; height: 28px; margin-bottom: 4px; }`,
    `.accept { display: flex; gap: 24px; }`,
    `.accept > div { flex: 1; }`,
    `.foot-line { margin-top: ${air}em; border-top: 1px solid #ddd; padding-top: 6px; font-size: 0.8em; color: #666; display: flex; justify-content: space-between; }`,
    `.small-caps { font-variant: small-caps; letter-spacing: 0.06em; }`,
  ];
  // The person's typography last, so that it wins.
  const person: string[] = [];
  const add = (sel: string, spec: TypeSpec | undefined) => {
    const d = specCss(spec);
    if (d) person.push(`${sel} { ${d} }`);
  };
  add("body", s.type.base);
  add(".biz-name", s.type.name);
  add(".doc-title", s.type.title);
  add(".cap, th, .sec-h, .fact-l", s.type.labels);
  add(".grand td", s.type.totals);
  const logo = s.type.logo?.size;
  if (logo !== undefined) person.push(`.logo { max-height: ${logo}px; max-width: ${logo * 4}px; }`);
  return [...css, ...person].join("\n");
}
