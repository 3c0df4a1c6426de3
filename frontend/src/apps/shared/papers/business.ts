// The business profile as the details form edits it: looks, fonts, the state's base rate, the logo's size.
import { findState, US_STATES } from "../../../templates/states";
import { fullBusiness } from "../render";
import { readTypeStyle, writeTypeStyle, type FontKey, type TypeStyle } from "../render";
import type { Business } from "../render";

export type { Business };
export const emptyBusiness = (b?: Partial<Business>): Business => fullBusiness(b);

export const LETTERHEADS: readonly [string, string][] = [
  ["classic", "Classic — details left, title right"],
  ["banner", "Banner — a band in your colour"],
  ["centered", "Centered — a masthead over a rule"],
  ["minimal", "Minimal — hairlines, no colour block"],
  ["formal", "Formal — engraved masthead, double rule"],
  ["sidebar", "Sidebar — your details in a colour rail"],
];

export const TYPE_PARTS: readonly {
  part: "base" | "name" | "title" | "labels" | "totals";
  label: string;
  shown: number;
}[] = [
  { part: "base", label: "Everything", shown: 13 },
  { part: "name", label: "Business name", shown: 17 },
  { part: "title", label: "Title & number", shown: 26 },
  { part: "labels", label: "Small labels", shown: 10.5 },
  { part: "totals", label: "The total", shown: 16 },
];

export const FORM_FONTS: readonly [FontKey | "", string][] = [
  ["", "Font — the template's"],
  ["sans", "Modern (sans-serif)"],
  ["serif", "Serif"],
  ["classic", "Classic (Palatino)"],
  ["mono", "Typewriter"],
];

export const LOGO_SHOWN = 68;

/** Which of the two looks the profile is in: banner letterheads are Modern, the rest Classic. */
export const lookOfProfile = (b: Business): "classic" | "modern" =>
  b.letterhead.trim().toLowerCase() === "banner" ? "modern" : "classic";

/** The profile in a look: its letterhead and base font, and the modern accent over a blank or default one. */
export function withLook(b: Business, look: "classic" | "modern"): Business {
  const t = readTypeStyle(b.type_style);
  const base = { ...(t.base ?? {}), font: (look === "modern" ? "sans" : "classic") as FontKey };
  const type_style = writeTypeStyle({ ...t, base });
  if (look === "classic") return { ...b, letterhead: "classic", type_style };
  const accent = b.accent.trim() === "" || b.accent.trim().toLowerCase() === "#333333" ? "#10b981" : b.accent;
  return { ...b, letterhead: "banner", type_style, accent };
}

/** The colour picker's start: the accent when it is six hex digits, else #333333. */
export const pickerColour = (accent: string): string =>
  /^#[0-9a-fA-F]{6}$/.test(accent.trim()) ? accent.trim() : "#333333";

/** A type style with one part changed; an empty part is dropped. */
export function withType(
  t: TypeStyle,
  part: keyof Omit<TypeStyle, "logo">,
  change: { font?: FontKey | ""; size?: number | null; bold?: boolean; italic?: boolean },
): TypeStyle {
  const spec = { ...(t[part] ?? {}) };
  if (change.font !== undefined) {
    if (change.font === "") delete spec.font;
    else spec.font = change.font;
  }
  if (change.size !== undefined) {
    if (change.size === null) delete spec.size;
    else spec.size = change.size;
  }
  if (change.bold !== undefined) spec.bold = change.bold;
  if (change.italic !== undefined) spec.italic = change.italic;
  return { ...t, [part]: spec };
}

/** The profile after picking a state's base rate, and what to say about it. */
export function withStateRate(b: Business, code: string): { business: Business; said: string } | null {
  const st = findState(code) ?? US_STATES.find((s) => s.code === code) ?? null;
  if (!st) return null;
  const rate = String(st.rate);
  const business = { ...b, tax_rate: rate, tax_name: b.tax_name.trim() === "" ? "Sales tax" : b.tax_name };
  const said = `Rate set to ${rate}% — ${st.name}'s statewide base.${st.rate === 0 ? ` That 0 is genuine: ${st.name} has no statewide sales tax.` : ""}`;
  return { business, said };
}

/** A picture's size once its longer side is at most 400 px. */
export function logoSize(w: number, h: number): { w: number; h: number } {
  const long = Math.max(w, h);
  if (long <= 400 || long <= 0) return { w, h };
  const k = 400 / long;
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

export const LOGO_LIMIT = 600_000;
export const LOGO_TOO_BIG = "That image is too detailed to embed. Try a simpler or smaller one.";

/** A picture file as a PNG data URL at most 400 px on its longer side; throws the sentence to show. */
export async function logoFromFile(file: File): Promise<string> {
  if (!file.type.startsWith("image/")) throw new Error("That isn't an image.");
  const url = await new Promise<string>((ok, bad) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === "string" ? ok(r.result) : bad(new Error("Couldn't read that file.")));
    r.onerror = () => bad(new Error("Couldn't read that file."));
    r.readAsDataURL(file);
  });
  const img = await new Promise<HTMLImageElement>((ok, bad) => {
    const i = new Image();
    i.onload = () => ok(i);
    i.onerror = () => bad(new Error("Couldn't read that image."));
    i.src = url;
  });
  const { w, h } = logoSize(img.naturalWidth, img.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const g = canvas.getContext("2d");
  if (!g) throw new Error("Couldn't read that image.");
  g.drawImage(img, 0, 0, w, h);
  const png = canvas.toDataURL("image/png");
  if (png.length > LOGO_LIMIT) throw new Error(LOGO_TOO_BIG);
  return png;
}
