// The user's appearance settings and how they reach the document.
export const THEME_KEY = "kelvra_theme_v1";

export type Mode = "light" | "dark" | "system" | "hacker";
export type Strength = "subtle" | "medium" | "bold";
export type Theme = "light" | "dark" | "hacker";

export interface Appearance {
  mode: Mode;
  accent: string;
  strength: Strength;
  rowHover?: string | null;
  stage?: string | null;
}

export const DEFAULT_APPEARANCE: Appearance = { mode: "system", accent: "#3b6ef5", strength: "medium" };

export const ACCENTS = [
  { name: "Ocean", color: "#3b6ef5" },
  { name: "Violet", color: "#7c5cff" },
  { name: "Teal", color: "#10b3a3" },
  { name: "Emerald", color: "#10b981" },
  { name: "Rose", color: "#f43f6e" },
  { name: "Amber", color: "#f59e0b" },
  { name: "Graphite", color: "#64748b" },
] as const;

export const HACKER_BRAND = "#39ff14";

// Selection and tint percentages per strength; anything unknown counts as medium.
const STRENGTHS: Record<Strength, [number, number]> = { subtle: [14, 18], medium: [26, 34], bold: [42, 54] };

export function strengthOf(s: unknown): [number, number] {
  return Object.prototype.hasOwnProperty.call(STRENGTHS, s as string) ? STRENGTHS[s as Strength] : STRENGTHS.medium;
}

export function readAppearance(): Appearance {
  try {
    const t = localStorage.getItem(THEME_KEY);
    if (t === null) return { ...DEFAULT_APPEARANCE };
    const v: unknown = JSON.parse(t);
    if (!v || typeof v !== "object" || Array.isArray(v)) return { ...DEFAULT_APPEARANCE };
    return { ...DEFAULT_APPEARANCE, ...(v as Partial<Appearance>) };
  } catch {
    return { ...DEFAULT_APPEARANCE };
  }
}

export function writeAppearance(a: Appearance): void {
  try {
    localStorage.setItem(THEME_KEY, JSON.stringify(a));
  } catch {
    /* ignored: the look still applies for this page */
  }
}

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  } catch {
    return null;
  }
}

export function systemPrefersDark(): boolean {
  return darkQuery()?.matches ?? false;
}

export function themeFor(mode: unknown, prefersDark: boolean): Theme {
  if (mode === "hacker") return "hacker";
  if (mode === "dark" || (mode === "system" && prefersDark)) return "dark";
  return "light";
}

/** Sets the theme attribute and the style values; answers the theme drawn. */
export function applyAppearance(a: Appearance, root: HTMLElement = document.documentElement): Theme {
  const theme = themeFor(a.mode, systemPrefersDark());
  root.setAttribute("data-theme", theme);
  const st = root.style;
  st.setProperty("--brand", theme === "hacker" ? HACKER_BRAND : a.accent);
  const [sel, tint] = strengthOf(a.strength);
  st.setProperty("--sel-strength", `${sel}%`);
  st.setProperty("--tint-strength", `${tint}%`);
  if (a.rowHover) st.setProperty("--row-hover", a.rowHover);
  else st.removeProperty("--row-hover");
  if (a.stage) st.setProperty("--stage", a.stage);
  else st.removeProperty("--stage");
  return theme;
}

let stopFollowing: (() => void) | null = null;

/** Apply, store, and follow the system's scheme while the mode is "system". */
export function setAppearance(a: Appearance, root: HTMLElement = document.documentElement): Theme {
  const theme = applyAppearance(a, root);
  writeAppearance(a);
  stopFollowing?.();
  stopFollowing = null;
  if (a.mode === "system") {
    const q = darkQuery();
    if (q) {
      const h = () => applyAppearance(a, root);
      q.addEventListener("change", h);
      stopFollowing = () => q.removeEventListener("change", h);
    }
  }
  return theme;
}
