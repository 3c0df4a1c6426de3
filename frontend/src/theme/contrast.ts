// Contrast between two colours as the accessibility guidelines reckon it, and readable text for a coloured band.

/** "#rgb" or "#rrggbb" as 0–255 channels; null for anything else. */
export function rgbOf(hex: string): [number, number, number] | null {
  const h = hex.trim().replace(/^#/, "");
  const full = h.length === 3 ? [...h].map((c) => c + c).join("") : h;
  if (!/^[0-9a-f]{6}$/i.test(full)) return null;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}

const channel = (c: number) => {
  const s = c / 255;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};

export function luminance(rgb: readonly [number, number, number]): number {
  return 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2]);
}

/** The contrast ratio of two colours, from 1 to 21; NaN when either isn't a colour. */
export function contrast(a: string, b: string): number {
  const x = rgbOf(a);
  const y = rgbOf(b);
  if (!x || !y) return NaN;
  const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

const hex = (rgb: readonly number[]) => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, "0")).join("")}`;

/** The least a text and its ground may differ. */
export const READABLE = 4.5;
export const DARK_INK = "#111827";

/** A band in a chosen colour with text that can be read on it: white, else dark ink, else the colour deepened
 *  until white reads on it. */
export function bandLook(colour: string): { background: string; color: string } {
  const rgb = rgbOf(colour);
  if (!rgb) return { background: colour, color: "#ffffff" };
  if (contrast(colour, "#ffffff") >= READABLE) return { background: colour, color: "#ffffff" };
  if (contrast(colour, DARK_INK) >= READABLE) return { background: colour, color: DARK_INK };
  for (let k = 0.95; k > 0; k -= 0.05) {
    const deep = hex(rgb.map((c) => c * k));
    if (contrast(deep, "#ffffff") >= READABLE) return { background: deep, color: "#ffffff" };
  }
  return { background: "#000000", color: "#ffffff" };
}
