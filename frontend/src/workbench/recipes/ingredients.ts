// The ingredients of a recipe, finding a column "called like" a word, and fitting steps to a table's columns.
import { rule } from "../reshape/rules";
import type { Step } from "./steps";

export type ColRule = "any" | "none" | "must";
export type Ask = "find" | "replace" | "chars" | "text" | "side" | "width" | "padChar" | "newName";

export interface Ingredient {
  id: string;
  group: string;
  name: string;
  what: string;
  col: ColRule;
  /** Starts on every column. */
  every?: boolean;
  cell?: boolean;
  row?: boolean;
  removes?: boolean;
  isNew?: boolean;
  guess?: string;
  asks?: Ask[];
  example: [string, string];
  words: string;
  step: (col: string | null, p: Record<string, string>) => Step;
}

export const GROUPS: [string, string][] = [
  ["Spaces", "the commonest mess in any export"],
  ["Capitals", ""],
  ["Rows", "cell fixes should come first, so rows that only differ by a space are caught"],
  ["Text", ""],
  ["Numbers", ""],
  ["Columns", "these add, rename or remove whole columns"],
];

const tf =
  (mode: string, extra: Partial<Record<"n" | "count" | "text" | "side", unknown>> = {}) =>
  (col: string | null): Step => ({ op: "transform", col, mode, n: 0, count: 0, text: "", side: "", ...extra });

export const INGREDIENTS: Ingredient[] = [
  {
    id: "trim",
    group: "Spaces",
    name: "Trim the ends",
    what: "Spaces before and after a value come off. Nothing else in the cell changes.",
    col: "any",
    every: true,
    cell: true,
    example: ["  Ann  ", "Ann"],
    words: "space whitespace strip",
    step: tf("trim"),
  },
  {
    id: "squeeze",
    group: "Spaces",
    name: "Close up double spaces",
    what: "Two or more spaces between words become one.",
    col: "any",
    every: true,
    cell: true,
    example: ["Ann  Lee", "Ann Lee"],
    words: "space double",
    step: tf("squeeze"),
  },
  {
    id: "nospace",
    group: "Spaces",
    name: "Remove every space",
    what: "For codes and phone numbers. Best on one column.",
    col: "any",
    cell: true,
    guess: "phone",
    example: ["555 01 42", "5550142"],
    words: "space phone code",
    step: tf("removeSpaces"),
  },
  {
    id: "casematch",
    group: "Capitals",
    name: "Make capitals match",
    what: "The same value spelled two ways takes the spelling the column uses most.",
    col: "any",
    every: true,
    cell: true,
    example: ["hampton", "Hampton"],
    words: "case capitals consistent",
    step: tf("caseMatch"),
  },
  {
    id: "title",
    group: "Capitals",
    name: "Title Case",
    what: "Every word capitalised — names, cities.",
    col: "any",
    cell: true,
    guess: "name",
    example: ["ann lee", "Ann Lee"],
    words: "case capitals proper names",
    step: tf("title"),
  },
  {
    id: "lower",
    group: "Capitals",
    name: "lowercase",
    what: "Everything small — emails, codes you compare.",
    col: "any",
    cell: true,
    guess: "email",
    example: ["Ann@Example.COM", "ann@example.com"],
    words: "case small email",
    step: tf("lower"),
  },
  {
    id: "upper",
    group: "Capitals",
    name: "UPPERCASE",
    what: "Everything in capitals — state codes, SKUs.",
    col: "any",
    cell: true,
    guess: "state",
    example: ["ca", "CA"],
    words: "case capitals caps",
    step: tf("upper"),
  },
  {
    id: "dedupe",
    group: "Rows",
    name: "Remove repeated rows",
    what: "A row that's the same as one above goes. The first one stays.",
    col: "none",
    row: true,
    removes: true,
    example: ["T-003 ×2", "×1"],
    words: "duplicate dedupe copies repeat",
    step: () => ({ op: "dedupe" }),
  },
  {
    id: "blanks",
    group: "Rows",
    name: "Delete empty rows",
    what: "Rows with nothing in any column.",
    col: "none",
    row: true,
    removes: true,
    example: ["(empty row)", ""],
    words: "empty blank",
    step: () => ({ op: "clearBlanks" }),
  },
  {
    id: "missing",
    group: "Rows",
    name: "Drop rows missing a value",
    what: "Rows where one column is empty — no email, no amount.",
    col: "must",
    row: true,
    removes: true,
    isNew: true,
    guess: "email",
    example: ["Bo Chen, (no email)", ""],
    words: "empty blank missing required",
    step: (col) => ({ op: "dropMissing", col }),
  },
  {
    id: "replace",
    group: "Text",
    name: "Replace text…",
    what: "Find something and put something else in its place.",
    col: "any",
    every: true,
    cell: true,
    asks: ["find", "replace"],
    example: ["N/A", "unknown"],
    words: "find replace change swap",
    step: (col, p) => ({
      op: "findReplace",
      col,
      find: p.find ?? "",
      replace: p.replace ?? "",
      matchCase: false,
      wholeCell: false,
      regex: false,
    }),
  },
  {
    id: "chars",
    group: "Text",
    name: "Remove characters…",
    what: "Take out the ones you name, wherever they are.",
    col: "any",
    cell: true,
    asks: ["chars"],
    example: ["#INV-1001#", "INV-1001"],
    words: "strip remove symbols",
    step: (col, p) => tf("removeChars", { text: p.chars ?? "" })(col),
  },
  {
    id: "affix",
    group: "Text",
    name: "Add before or after…",
    what: "A prefix or a suffix on every value.",
    col: "any",
    cell: true,
    asks: ["text", "side"],
    example: ["1001", "INV-1001"],
    words: "prefix suffix add",
    step: (col, p) => tf(p.side === "suffix" ? "suffix" : "prefix", { text: p.text ?? "" })(col),
  },
  {
    id: "pad",
    group: "Text",
    name: "Pad to a width",
    what: "Short values filled out — zip codes, IDs.",
    col: "any",
    cell: true,
    guess: "zip",
    asks: ["width", "padChar"],
    example: ["42", "00042"],
    words: "zero pad zip leading",
    step: (col, p) => {
      const w = Number.parseInt(p.width ?? "", 10);
      return tf("pad", { n: Number.isFinite(w) ? w : 5, text: [...(p.padChar ?? "")][0] ?? "0", side: "left" })(col);
    },
  },
  {
    id: "digits",
    group: "Numbers",
    name: "Keep only the numbers",
    what: "Everything but digits, the point and the minus comes out.",
    col: "any",
    cell: true,
    guess: "phone",
    example: ["(555) 010-42", "55501042"],
    words: "digits phone numbers",
    step: tf("keepDigits"),
  },
  {
    id: "money",
    group: "Numbers",
    name: "Strip $ and ,",
    what: "Money written as text becomes numbers you can total.",
    col: "any",
    cell: true,
    guess: "amount",
    example: ["$1,250.00", "1250.00"],
    words: "money currency dollar comma total",
    step: tf("removeChars", { text: "$," }),
  },
  {
    id: "names",
    group: "Columns",
    name: "First & last name",
    what: "Two new columns from a name. The name column stays.",
    col: "must",
    guess: "name",
    example: ["Ann Lee", "Ann | Lee"],
    words: "split first last surname",
    step: (col) => ({
      op: "addByRule",
      col,
      cols: [
        { name: "first name", rule: rule("before", { sep: " " }) },
        { name: "last name", rule: rule("afterLast", { sep: " " }) },
      ],
    }),
  },
  {
    id: "domain",
    group: "Columns",
    name: "Domain from email",
    what: "A new column with everything after the @.",
    col: "must",
    guess: "email",
    example: ["ann@example.com", "example.com"],
    words: "email domain split",
    step: (col) => ({ op: "addByRule", col, cols: [{ name: "domain", rule: rule("after", { sep: "@" }) }] }),
  },
  {
    id: "year",
    group: "Columns",
    name: "Year from a date",
    what: "A new column with the year.",
    col: "must",
    guess: "date",
    example: ["2024-06-17", "2024"],
    words: "date year",
    step: (col) => ({ op: "addByRule", col, cols: [{ name: "year", rule: rule("year") }] }),
  },
  {
    id: "rename",
    group: "Columns",
    name: "Rename a column…",
    what: "Next month's “E-mail” becomes your “email”.",
    col: "must",
    asks: ["newName"],
    example: ["E-mail", "email"],
    words: "rename heading name",
    step: (col, p) => ({ op: "renameColumn", col, name: (p.newName ?? "").trim() }),
  },
  {
    id: "delete",
    group: "Columns",
    name: "Delete a column…",
    what: "The whole column goes. Undo brings it back.",
    col: "must",
    removes: true,
    example: ["Notes", ""],
    words: "delete remove drop column",
    step: (col) => ({ op: "deleteColumn", col }),
  },
];

export const ingredient = (id: string) => INGREDIENTS.find((i) => i.id === id);

export function matchesSearch(i: Ingredient, search: string): boolean {
  const s = search.trim().toLowerCase();
  return s === "" || [i.name, i.what, i.words, i.group].join(" ").toLowerCase().includes(s);
}

/** One ingredient in a recipe being built. */
export interface Item {
  ing: string;
  col: string | null;
  like: boolean;
  p: Record<string, string>;
  raw?: Step;
}

export interface ReadyMade {
  id: string;
  name: string;
  who: string;
  items: Item[];
}

const it = (ing: string, word?: string, p: Record<string, string> = {}): Item => ({
  ing,
  col: word ?? null,
  like: word !== undefined,
  p,
});
export const READY_MADE: ReadyMade[] = [
  {
    id: "export",
    name: "Clean up an export",
    who: "any table",
    items: [it("trim"), it("squeeze"), it("casematch"), it("blanks"), it("dedupe")],
  },
  {
    id: "contacts",
    name: "Tidy a contact list",
    who: "finds the name, email and phone columns",
    items: [it("trim"), it("title", "name"), it("lower", "email"), it("digits", "phone"), it("dedupe")],
  },
  {
    id: "emails",
    name: "Email list",
    who: "finds the email column",
    items: [it("trim", "email"), it("lower", "email"), it("missing", "email"), it("dedupe")],
  },
  {
    id: "numbers",
    name: "Numbers you can add up",
    who: "finds the amount column",
    items: [it("trim"), it("money", "amount")],
  },
  { id: "names", name: "Split names", who: "finds the name column", items: [it("names", "name")] },
  {
    id: "move",
    name: "Move to another system",
    who: "renames “E-mail” to “email” first",
    items: [it("rename", "e-mail", { newName: "email" }), it("trim"), it("blanks")],
  },
];

export const normalise = (s: string) => s.toLowerCase().replace(/[^a-z0-9]/g, "");

const SYNONYMS = [
  ["email", "emailaddress", "mail", "e-mail"],
  ["phone", "phonenumber", "telephone", "tel", "mobile", "cell", "cellphone"],
  ["name", "fullname", "customername", "contactname", "clientname"],
  ["firstname", "first", "givenname", "forename"],
  ["lastname", "last", "surname", "familyname"],
  ["amount", "total", "price", "cost", "value", "balance"],
  ["date", "when", "day", "created", "createdon"],
  ["city", "town"],
  ["state", "province", "region"],
  ["zip", "zipcode", "postcode", "postalcode"],
].map((g) => g.map(normalise));

/** The column a word stands for: exact, then a synonym, then a long synonym or the word inside a name. */
export function calledLike(word: string, columns: readonly string[]): string | null {
  const w = normalise(word);
  if (w === "") return null;
  const norm = columns.map(normalise);
  const exact = norm.indexOf(w);
  if (exact >= 0) return columns[exact]!;
  const group = SYNONYMS.find((g) => g.includes(w));
  if (group) {
    const inGroup = norm.findIndex((n) => group.includes(n));
    if (inGroup >= 0) return columns[inGroup]!;
    const long = group.filter((m) => m.length >= 4);
    const holds = norm.findIndex((n) => long.some((m) => n.includes(m)));
    return holds >= 0 ? columns[holds]! : null;
  }
  if (w.length >= 3) {
    const holds = norm.findIndex((n) => n.includes(w));
    if (holds >= 0) return columns[holds]!;
  }
  return null;
}

/** A new item for an ingredient added off the shelf. */
export function newItem(ing: Ingredient, columns: readonly string[], cursorName: string | null): Item {
  const p: Record<string, string> = {};
  if (ing.asks?.includes("side")) p.side = "prefix";
  if (ing.asks?.includes("width")) p.width = "5";
  if (ing.asks?.includes("padChar")) p.padChar = "0";
  if (ing.col === "none" || ing.every) return { ing: ing.id, col: null, like: false, p };
  if (ing.guess && calledLike(ing.guess, columns)) return { ing: ing.id, col: ing.guess, like: true, p };
  if (cursorName) return { ing: ing.id, col: cursorName, like: false, p };
  if (ing.guess) return { ing: ing.id, col: ing.guess, like: true, p };
  return { ing: ing.id, col: columns[0] ?? null, like: false, p };
}

export function complete(item: Item): boolean {
  if (item.raw) return true;
  const ing = ingredient(item.ing);
  if (!ing) return false;
  if (ing.col === "must" && !item.col) return false;
  for (const a of ing.asks ?? []) {
    if ((a === "find" || a === "chars" || a === "text") && (item.p[a] ?? "") === "") return false;
    if (a === "newName" && (item.p.newName ?? "").trim() === "") return false;
    if (a === "width" && !(Number(item.p.width) > 0)) return false;
  }
  return true;
}

export function itemStep(item: Item): Step {
  if (item.raw) return item.raw;
  const ing = ingredient(item.ing)!;
  const s = ing.step(ing.col === "none" ? null : item.col, item.p);
  if (item.like && item.col) s.like = true;
  return { ...s, enabled: true };
}

/** A logged or saved step as an item to change; what no ingredient says exactly is kept as it is. */
export function stepItem(s: Step): Item {
  const col = typeof s.col === "string" ? s.col : null;
  const like = s.like === true && col !== null;
  const base = (ing: string, p: Record<string, string> = {}): Item => ({ ing, col, like, p });
  const raw: Item = { ing: "", col, like, p: {}, raw: s };
  switch (s.op) {
    case "trim":
      return base("trim");
    case "dedupe":
      return base("dedupe");
    case "clearBlanks":
      return base("blanks");
    case "dropMissing":
      return base("missing");
    case "renameColumn":
      return base("rename", { newName: String(s.name ?? "") });
    case "deleteColumn":
      return base("delete");
    case "findReplace":
      return s.matchCase || s.wholeCell || s.regex
        ? raw
        : base("replace", { find: String(s.find ?? ""), replace: String(s.replace ?? "") });
    case "transform": {
      const m = String(s.mode ?? "");
      const same: Record<string, string> = {
        trim: "trim",
        squeeze: "squeeze",
        removeSpaces: "nospace",
        caseMatch: "casematch",
        title: "title",
        lower: "lower",
        upper: "upper",
        keepDigits: "digits",
      };
      if (same[m]) return base(same[m]);
      if (m === "removeChars") return s.text === "$," ? base("money") : base("chars", { chars: String(s.text ?? "") });
      if (m === "prefix" || m === "suffix") return base("affix", { text: String(s.text ?? ""), side: m });
      if (m === "pad" && s.side === "left")
        return base("pad", { width: String(s.n ?? 5), padChar: String(s.text ?? "0") });
      return raw;
    }
    case "addByRule": {
      const cols = Array.isArray(s.cols) ? (s.cols as { rule?: { kind?: string; sep?: string } }[]) : [];
      const kinds = cols.map((c) => c.rule?.kind);
      if (kinds.length === 2 && kinds[0] === "before" && kinds[1] === "afterLast") return base("names");
      if (kinds.length === 1 && kinds[0] === "after" && cols[0]!.rule?.sep === "@") return base("domain");
      if (kinds.length === 1 && kinds[0] === "year") return base("year");
      return raw;
    }
    default:
      return raw;
  }
}

export interface Adapted {
  steps: Step[];
  /** Positions in the input of the steps kept. */
  kept: number[];
  skipped: { at: number; reason: string }[];
}

/** Fits steps to a table: columns found by name or "called like", names followed through adds, renames and deletes. */
export function adaptSteps(steps: readonly Step[], columns: readonly string[]): Adapted {
  let cols = [...columns];
  const out: Adapted = { steps: [], kept: [], skipped: [] };
  steps.forEach((s, at) => {
    if (s.enabled === false) return;
    let step: Step = { ...s };
    delete step.enabled;
    if (typeof s.col === "string" && s.col !== "") {
      const found = s.like ? calledLike(s.col, cols) : cols.includes(s.col) ? s.col : null;
      if (found === null) {
        out.skipped.push({ at, reason: s.like ? `no column called like “${s.col}”` : `no column “${s.col}”` });
        return;
      }
      step = { ...step, col: found };
      delete step.like;
    }
    if (step.op === "addByRule" && Array.isArray(step.cols))
      cols = [...cols, ...(step.cols as { name: string }[]).map((c) => c.name)];
    if (step.op === "renameColumn") cols = cols.map((c) => (c === step.col ? String(step.name ?? "") : c));
    if (step.op === "deleteColumn") cols = cols.filter((c) => c !== step.col);
    out.steps.push(step);
    out.kept.push(at);
  });
  return out;
}

const isRowItem = (i: Item) =>
  i.raw ? ["dedupe", "clearBlanks", "dropMissing"].includes(i.raw.op) : ingredient(i.ing)?.row === true;
const isCellItem = (i: Item) =>
  i.raw ? ["trim", "findReplace", "transform"].includes(i.raw.op) : ingredient(i.ing)?.cell === true;

/** The first row step that comes before a cell step, with its warning; null when the order is fine. */
export function orderWarning(items: readonly Item[]): { at: number; text: string } | null {
  let lastCell = -1;
  items.forEach((i, k) => {
    if (isCellItem(i)) lastCell = k;
  });
  const at = items.findIndex((i, k) => k < lastCell && isRowItem(i));
  if (at < 0) return null;
  const name = ingredient(items[at]!.ing)?.name ?? "A step from a saved recipe";
  return {
    at,
    text: `${name} comes before a cleaning step. Rows that only differ by a space or a capital won't count as repeats until they're cleaned.`,
  };
}

/** "Fix the order": every row step behind the rest, in their own order. */
export const fixOrder = (items: readonly Item[]): Item[] => [
  ...items.filter((i) => !isRowItem(i)),
  ...items.filter(isRowItem),
];
