// Column rules made from typed examples: evaluating one as the native side does, guessing, and saying it in words.

export type RuleKind =
  "before" | "after" | "beforeLast" | "afterLast" | "token" | "left" | "right" | "digits" | "letters" | "year";

export interface ReshapeRule {
  kind: RuleKind;
  sep: string;
  n: number;
  case: "" | "upper" | "lower" | "title";
  trim: boolean;
}

export const rule = (kind: RuleKind, extra: Partial<ReshapeRule> = {}): ReshapeRule => ({
  kind,
  sep: "",
  n: 0,
  case: "",
  trim: false,
  ...extra,
});

/** Every field filled, as `add_by_rule` wants it. */
export function fullRule(r: Partial<ReshapeRule> & { kind: RuleKind }): ReshapeRule {
  return { kind: r.kind, sep: r.sep ?? "", n: r.n ?? 0, case: r.case ?? "", trim: r.trim ?? false };
}

// The database's trim takes the Unicode space separators (U+00A0, U+2003, U+3000 …) but not tab,
// newline, U+200B or U+FEFF; the page must strip the same set or its preview lies.
const EDGE = /^\p{Zs}+|\p{Zs}+$/gu;
export const dbTrim = (s: string) => s.replace(EDGE, "");

// The database changes case one code point at a time and never grows a string; where the page's
// mapping expands a code point ("ß" → "SS", "ﬁ" → "FI", "İ" → "i̇") take what the database gives.
const UPPER_ONE: Record<string, string> = { ß: "ẞ" };
function oneCase(c: string, up: boolean): string {
  const m = up ? c.toUpperCase() : c.toLowerCase();
  if ([...m].length === 1) return m;
  if (up) return UPPER_ONE[c] ?? c;
  return [...m][0] ?? c;
}
export const dbUpper = (s: string) => Array.from(s, (c) => oneCase(c, true)).join("");
export const dbLower = (s: string) => Array.from(s, (c) => oneCase(c, false)).join("");
export const dbTitle = (s: string) =>
  s
    .split(" ")
    .map((w) => {
      const cs = [...w];
      return cs.length === 0 ? "" : dbUpper(cs[0]!) + dbLower(cs.slice(1).join(""));
    })
    .join(" ");

function lastIndex(s: string, sep: string): number {
  return s.lastIndexOf(sep);
}

/** The text a rule gives for one value; the same as the native evaluation. */
export function applyRule(r: ReshapeRule, value: string | null | undefined): string {
  const s = dbTrim(value ?? "");
  const sep = r.sep ?? "";
  let x: string;
  switch (r.kind) {
    case "before": {
      const i = sep === "" ? -1 : s.indexOf(sep);
      x = i < 0 ? s : s.slice(0, i);
      break;
    }
    case "after": {
      const i = sep === "" ? -1 : s.indexOf(sep);
      x = i < 0 ? "" : s.slice(i + sep.length);
      break;
    }
    case "beforeLast": {
      const i = sep === "" ? -1 : lastIndex(s, sep);
      x = i < 0 ? s : s.slice(0, i);
      break;
    }
    case "afterLast": {
      const i = sep === "" ? -1 : lastIndex(s, sep);
      x = i < 0 ? "" : s.slice(i + sep.length);
      break;
    }
    case "token": {
      const parts = sep === "" ? [...s] : s.split(sep);
      const n = r.n === 0 ? 1 : r.n;
      const at = n > 0 ? n - 1 : parts.length + n;
      x = at >= 0 && at < parts.length ? parts[at]! : "";
      break;
    }
    case "left":
      x = [...s].slice(0, Math.max(0, r.n)).join("");
      break;
    case "right": {
      const cs = [...s];
      x = r.n > 0 ? cs.slice(Math.max(0, cs.length - r.n)).join("") : "";
      break;
    }
    case "digits":
      x = s.replace(/[^0-9]/g, "");
      break;
    case "letters":
      x = s.replace(/[^\p{L}]/gu, "");
      break;
    case "year":
      x = /[0-9]{4}/.exec(s)?.[0] ?? "";
      break;
    default:
      x = "";
  }
  if (r.trim) x = dbTrim(x);
  if (r.case === "upper") x = dbUpper(x);
  else if (r.case === "lower") x = dbLower(x);
  else if (r.case === "title") x = dbTitle(x);
  return x;
}

export const SEPARATORS = [" ", ", ", ",", "@", " - ", "-", "/", ".", "_", ";", "|", ":", "\t"];

/** Every rule tried, in the order that decides which fits first. */
export function candidates(sources: string[], wanted: string[]): ReshapeRule[] {
  const text = sources.join("\u0000");
  const seps = SEPARATORS.filter((s) => text.includes(s));
  const plain: ReshapeRule[] = [];
  for (const sep of seps) {
    for (const kind of ["before", "after", "afterLast", "beforeLast"] as const) plain.push(rule(kind, { sep }));
    for (const n of [2, 3, -2]) plain.push(rule("token", { sep, n }));
  }
  plain.push(rule("digits"), rule("year"), rule("letters"));
  const lengths: number[] = [];
  for (const w of wanted) {
    const n = [...w].length;
    if (n > 0 && !lengths.includes(n)) lengths.push(n);
  }
  for (const n of lengths) plain.push(rule("left", { n }), rule("right", { n }));
  const out = [...plain];
  for (const c of ["upper", "lower", "title"] as const) for (const r of plain) out.push({ ...r, case: c });
  return out;
}

export interface Example {
  source: string;
  want: string;
}

export interface Guess {
  rule: ReshapeRule | null;
  alternatives: ReshapeRule[];
}

export const sameRule = (a: ReshapeRule, b: ReshapeRule) =>
  a.kind === b.kind && a.sep === b.sep && a.n === b.n && a.case === b.case && a.trim === b.trim;

/** The first rule that gives every typed example, and up to three that read the samples differently. */
export function guessRule(examples: Example[], samples: string[]): Guess {
  const counted = examples.filter((e) => e.want !== "");
  if (counted.length === 0) return { rule: null, alternatives: [] };
  const all = candidates(
    [...counted.map((e) => e.source), ...samples],
    counted.map((e) => e.want),
  );
  const fits = all.filter((r) => counted.every((e) => applyRule(r, e.source) === e.want));
  const chosen = fits[0];
  if (!chosen) return { rule: null, alternatives: [] };
  const outputs = (r: ReshapeRule) => samples.map((s) => applyRule(r, s)).join("\u0000");
  const seen = new Set([outputs(chosen)]);
  const alternatives: ReshapeRule[] = [];
  for (const r of fits.slice(1)) {
    if (alternatives.length >= 3) break;
    const o = outputs(r);
    if (seen.has(o)) continue;
    seen.add(o);
    alternatives.push(r);
  }
  return { rule: chosen, alternatives };
}

/** A planned column's rule: its own one while it still fits what was typed, else the guess. */
export function planRule(own: ReshapeRule | null, examples: Example[], samples: string[]): Guess {
  const counted = examples.filter((e) => e.want !== "");
  if (counted.length === 0) return { rule: own, alternatives: [] };
  const g = guessRule(examples, samples);
  if (own && counted.every((e) => applyRule(own, e.source) === e.want)) {
    return { rule: own, alternatives: g.alternatives.filter((a) => !sameRule(a, own)) };
  }
  return g;
}

const SEP_NAMES: Record<string, string> = {
  " ": "space",
  ", ": "comma",
  ",": "comma",
  "@": "@",
  " - ": "dash",
  "-": "dash",
  "/": "slash",
  ".": "full stop",
  _: "underscore",
  ";": "semicolon",
  "|": "bar",
  ":": "colon",
  "\t": "tab",
};
export const sepName = (sep: string) => SEP_NAMES[sep] ?? `“${sep}”`;

const ORDINALS: Record<number, string> = {
  1: "first",
  2: "second",
  3: "third",
  4: "fourth",
  5: "fifth",
  [-1]: "last",
  [-2]: "second-to-last",
};
export const ordinal = (n: number) => ORDINALS[n] ?? `${n}th`;

const CASE_ENDING = {
  "": "",
  upper: ", in capitals",
  lower: ", in small letters",
  title: ", Capitalised Like This",
} as const;

/** The rule in words, without the column. */
export function describeShort(r: ReshapeRule): string {
  const n = r.n;
  if (r.kind === "left") return n === 1 ? "the first character" : `the first ${n} characters`;
  if (r.kind === "right") return n === 1 ? "the last character" : `the last ${n} characters`;
  if (r.kind === "digits") return "just the numbers";
  if (r.kind === "letters") return "just the letters";
  if (r.kind === "year") return "the year (four digits together)";
  if (r.sep === " ") {
    if (r.kind === "before") return "the first word";
    if (r.kind === "after") return "everything after the first word";
    if (r.kind === "beforeLast") return "everything but the last word";
    if (r.kind === "afterLast") return "the last word";
    return `the ${ordinal(n === 0 ? 1 : n)} word`;
  }
  const name = sepName(r.sep);
  if (r.kind === "before") return `everything before the first ${name}`;
  if (r.kind === "after") return `everything after the first ${name}`;
  if (r.kind === "beforeLast") return `everything before the last ${name}`;
  if (r.kind === "afterLast") return `everything after the last ${name}`;
  return `the ${ordinal(n === 0 ? 1 : n)} part between ${name}s`;
}

/** The rule in words: what it takes of the column, and how its capitals come out. */
export function describe(r: ReshapeRule, column: string): string {
  return `${describeShort(r)} of ${column}${CASE_ENDING[r.case]}`;
}

/** Describing an alternative: no column, just the case ending. */
export function describeAlt(r: ReshapeRule): string {
  return `${describeShort(r)}${CASE_ENDING[r.case]}`;
}

export const NOTHING_FITS = "Nothing simple turns those into that. Try a different example, or one fewer.";

export interface Preset {
  label: string;
  cols: (col: string) => { name: string; rule: ReshapeRule }[];
}

export const PRESETS: Preset[] = [
  {
    label: "First · last name",
    cols: () => [
      { name: "first name", rule: rule("before", { sep: " " }) },
      { name: "last name", rule: rule("afterLast", { sep: " " }) },
    ],
  },
  { label: "Domain from email", cols: () => [{ name: "domain", rule: rule("after", { sep: "@" }) }] },
  { label: "Just the numbers", cols: (c) => [{ name: `${c} (numbers)`, rule: rule("digits") }] },
  { label: "Year from a date", cols: () => [{ name: "year", rule: rule("year") }] },
  {
    label: "Split at a comma",
    cols: (c) => [
      { name: `${c} (before comma)`, rule: rule("before", { sep: ",", trim: true }) },
      { name: `${c} (after comma)`, rule: rule("after", { sep: ",", trim: true }) },
    ],
  },
];

/** The first six distinct non-blank values of a page of rows, with their row ids. */
export function pickSamples(rids: (number | null)[], values: (string | undefined)[]): { rid: number; v: string }[] {
  const out: { rid: number; v: string }[] = [];
  const seen = new Set<string>();
  for (let i = 0; i < rids.length && out.length < 6; i++) {
    const rid = rids[i];
    const v = values[i];
    if (rid === null || rid === undefined || v === undefined || v === null) continue;
    if (dbTrim(v) === "" || seen.has(v)) continue;
    seen.add(v);
    out.push({ rid, v });
  }
  return out;
}
