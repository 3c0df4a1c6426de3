// The command box's parser: a typed sentence → ranked suggestions, worked out on this computer without native calls.
export type ToolSeed =
  | { tool: "find"; mode: "replace"; find: string; replace: string; column: string | null }
  | { tool: "find"; mode: "case"; op: "upper" | "lower" | "title" | "sentence"; column: string | null }
  | { tool: "find"; mode: "remove"; op: "keepDigits"; column: string | null }
  | { tool: "tidy"; only?: string[]; column: string | null }
  | {
      tool: "reshape";
      column: string | null;
      outputs: {
        name: string;
        rule: "before" | "after" | "beforeFirst" | "afterLast" | "afterFirst";
        sep: string;
        trim: boolean;
      }[];
    }
  | { tool: "compare"; b: string | null }
  | { tool: "lookup"; values: string }
  | { tool: "steps"; recipe?: string };

export type Icon = "search" | "clean" | "split" | "compare" | "bulk" | "history" | "table";

export interface CommandSuggestion {
  icon: Icon;
  title: string;
  detail: string;
  seed?: ToolSeed;
  openTable?: string;
}

export interface CommandContext {
  columns: string[];
  tables: { id: string; name: string }[];
  recipes: string[];
  here: string | null;
}

export const MAX_SHOWN = 7;

export function squash(s: string): string {
  return s.toLowerCase().replace(/[\s_.-]+/g, "");
}

const QUOTES = `"'“”‘’`;
export function unquote(s: string): string {
  const t = s.trim();
  if (t.length >= 2 && QUOTES.includes(t[0]!) && QUOTES.includes(t[t.length - 1]!)) return t.slice(1, -1);
  return t;
}

/** Squashed names are worked out once per context. */
const squashed = new WeakMap<readonly string[], string[]>();
function squashAll(names: readonly string[]): string[] {
  let s = squashed.get(names);
  if (!s) squashed.set(names, (s = readOnce(names.map(squash))));
  return s;
}

/** The engine makes a new string flat on its first prefix or substring test, a cost far above the
 *  test's own: paid here, before the typing, not on the first keystroke that reaches the names. */
function readOnce(names: string[]): string[] {
  for (const n of names) n.startsWith("\0");
  return names;
}

/** The first column whose name holds a word in any case, worked out once per context and word. */
const firstWith = new WeakMap<readonly string[], Map<string, string | null>>();
function firstColumnWith(columns: readonly string[], word: string): string | null {
  let m = firstWith.get(columns);
  if (!m) firstWith.set(columns, (m = new Map()));
  let c = m.get(word);
  if (c === undefined) m.set(word, (c = columns.find((x) => x.toLowerCase().includes(word)) ?? null));
  return c;
}

/** Squashes the context's names ahead of the typing, so that no keystroke pays for it. */
export function warmContext(ctx: CommandContext): void {
  squashAll(ctx.columns);
  squashedTables(ctx.tables);
  squashAll(ctx.recipes);
  firstColumnWith(ctx.columns, "name");
  firstColumnWith(ctx.columns, "mail");
}

export function columnByWords(words: string, ctx: CommandContext): string | null {
  const w = squash(
    unquote(words)
      .replace(/^(the|column)\s+/i, "")
      .replace(/\s+column$/i, ""),
  );
  if (w === "") return null;
  const sq = squashAll(ctx.columns);
  const exact = sq.indexOf(w);
  if (exact >= 0) return ctx.columns[exact]!;
  if (w.length < 3) return null;
  const i = sq.findIndex((c) => c.startsWith(w));
  return i >= 0 ? ctx.columns[i]! : null;
}

const FILE_END = /\.(csv|xlsx|tsv)$/i;
const squashedTableNames = new WeakMap<readonly { name: string }[], string[]>();
function squashedTables(tables: readonly { name: string }[]): string[] {
  let s = squashedTableNames.get(tables);
  if (!s) squashedTableNames.set(tables, (s = readOnce(tables.map((t) => squash(t.name.replace(FILE_END, ""))))));
  return s;
}
export function tableByWords(words: string, ctx: CommandContext): { id: string; name: string } | null {
  const w = squash(unquote(words).replace(FILE_END, ""));
  if (w === "") return null;
  const names = squashedTables(ctx.tables);
  const exact = names.indexOf(w);
  if (exact >= 0) return ctx.tables[exact]!;
  if (w.length < 3) return null;
  const i = names.findIndex((n) => n.includes(w));
  return i >= 0 ? ctx.tables[i]! : null;
}

const WHOLE = /^(all|every|the whole table|everywhere|all columns|every column|the table)$/i;
type Place = { column: string | null } | null;

/** No words: the whole table or the cursor's column; null when the words name no place. */
function place(words: string | undefined, ctx: CommandContext): Place {
  if (words === undefined || words.trim() === "") return { column: ctx.here };
  if (WHOLE.test(words.trim())) return { column: null };
  const c = columnByWords(words, ctx);
  return c ? { column: c } : null;
}
const placeName = (p: { column: string | null }) => p.column ?? "the whole table";

const SEPARATORS: [RegExp, string][] = [
  [/^spaces?$/i, " "],
  [/^commas?$/i, ","],
  [/^(@|at)$/i, "@"],
  [/^(dash|hyphen)$/i, "-"],
  [/^slash$/i, "/"],
  [/^(dot|full stop|period)$/i, "."],
  [/^underscore$/i, "_"],
  [/^semicolon$/i, ";"],
  [/^colon$/i, ":"],
  [/^(bar|pipe)$/i, "|"],
];

const CASES: [RegExp, "upper" | "lower" | "title" | "sentence", string][] = [
  [/^(upper case|uppercase|capitals|caps|all caps)$/i, "upper", "UPPERCASE"],
  [/^(lower case|lowercase|small letters|lower)$/i, "lower", "lowercase"],
  [/^(title case|titlecase|capitali[sz]ed?|proper case)$/i, "title", "Title Case"],
  [/^sentence case$/i, "sentence", "Sentence case"],
];
function caseOf(words: string) {
  const t = words.trim();
  const c = CASES.find(([re]) => re.test(t));
  return c ? { op: c[1], shown: c[2] } : null;
}

function namedTail(text: string, ctx: CommandContext): string | null {
  const m = /\s(?:in|from|on)\s+(.+)$/i.exec(text);
  return m ? columnByWords(m[1]!, ctx) : null;
}

export function parseCommand(raw: string, ctx: CommandContext): CommandSuggestion[] {
  const text = raw.trim();
  const out: CommandSuggestion[] = [];
  if (text === "") return out;
  const add = (x: CommandSuggestion) => void out.push(x);
  const has = (re: RegExp) => re.test(text);

  // 1. Replace
  const rep = /^(?:replace|change|swap|turn)\s+(.+?)\s+(?:with|to|into|→|->)\s+(.+)$/i.exec(text);
  if (rep) {
    let y = rep[2]!;
    let where: Place = { column: ctx.here };
    const inZ = /^(.*)\s+in\s+(.+)$/i.exec(y);
    if (inZ) {
      const p = place(inZ[2], ctx);
      if (p) {
        y = inZ[1]!;
        where = p;
      } else where = { column: null };
    }
    const find = unquote(rep[1]!);
    const replace = unquote(y);
    add({
      icon: "search",
      title: `Replace “${find}” with “${replace}” in ${placeName(where)}`,
      detail: "opens Find with the change shown in the grid — nothing changes until you press Replace",
      seed: { tool: "find", mode: "replace", find, replace, column: where.column },
    });
  }

  // 2. Change case
  {
    let target: string | null = null;
    let kase: ReturnType<typeof caseOf> = null;
    const a =
      /^(?:(?:make|change|put|turn)\s+)?(.+?)\s+(?:(?:into|in|to)\s+)?(upper case|uppercase|capitals|caps|all caps|lower case|lowercase|small letters|lower|title case|titlecase|capitali[sz]ed?|proper case|sentence case)$/i.exec(
        text,
      );
    const b = /^(upper case|uppercase|lower case|title case|sentence case|capitali[sz]e)\s+(.+)$/i.exec(text);
    if (a) {
      target = a[1]!;
      kase = caseOf(a[2]!);
      if (/case|capitali/i.test(target) && !columnByWords(target, ctx)) {
        const swapped = caseOf(target);
        if (swapped) {
          kase = swapped;
          target = a[2]!;
        }
      }
    } else if (b) {
      kase = caseOf(b[1]!.replace(/^capitali[sz]e$/i, "title case"));
      target = b[2]!;
    }
    if (kase && target !== null) {
      const everything = /^(it|everything|all|this)$/i.test(target.trim());
      const col = everything ? null : columnByWords(target, ctx);
      if (everything || col)
        add({
          icon: "search",
          title: `Make ${col ?? "everything"} ${kase.shown}`,
          detail: "opens Find › Change case, previewed in the grid",
          seed: { tool: "find", mode: "case", op: kase.op, column: col },
        });
    }
  }

  // 3. Duplicates
  if (has(/\b(dups?|duplicates?|dedupe|repeat(ed)? rows?|copies)\b/i))
    add({
      icon: "clean",
      title: "Remove duplicate rows",
      detail: "opens Tidy with only the repeated rows ticked — they're struck through in the grid",
      seed: { tool: "tidy", only: ["dupes"], column: null },
    });
  // 4. Empty rows
  if (has(/\b(empty|blank) rows?\b/i))
    add({
      icon: "clean",
      title: "Delete empty rows",
      detail: "opens Tidy with only the empty rows ticked",
      seed: { tool: "tidy", only: ["empty"], column: null },
    });
  // 5. Spaces
  if (has(/\b(trim|extra spaces?|double spaces?|stray spaces?|whitespace)\b/i) || has(/^spaces?\b/i)) {
    const col =
      namedTail(text, ctx) ??
      columnByWords(text.replace(/^(trim|tidy)\s+(the\s+)?(spaces?\s+(in|from)\s+)?/i, ""), ctx);
    add({
      icon: "clean",
      title: `Tidy the spaces in ${col ?? "every column"}`,
      detail: "spaces at the ends, and runs of spaces inside — shown as dots first",
      seed: { tool: "tidy", only: ["trim", "squeeze"], column: col },
    });
  }
  // 6. Capitals
  if (has(/\b(capitals|case)\b/i) && has(/\b(match|consistent|same|mixed)\b/i)) {
    const col = namedTail(text, ctx);
    add({
      icon: "clean",
      title: `Make capitals consistent in ${col ?? "every column"}`,
      detail: "“hampton” beside “Hampton” becomes the spelling used most",
      seed: { tool: "tidy", only: ["case"], column: col },
    });
  }
  // 7. Tidy
  const tidy = /^(?:tidy|clean)(?:\s+up)?(?:\s+(.+))?$/i.exec(text);
  if (tidy) {
    const col = tidy[1] ? columnByWords(tidy[1], ctx) : null;
    add({
      icon: "clean",
      title: `Tidy ${col ?? "every column"}`,
      detail: "everything untidy, ticked, shown in the grid first",
      seed: { tool: "tidy", column: col },
    });
  }
  // 8. Split
  const split = /^(?:split|separate|break up)(?:\s+(.+?))?(?:\s+(?:at|on|by)\s+(?:(?:the|a|each)\s+)?(.+))?$/i.exec(
    text,
  );
  if (split) {
    const col = split[1] ? columnByWords(split[1], ctx) : ctx.here;
    if (col) {
      const sw = split[2];
      const sep = sw === undefined ? " " : (SEPARATORS.find(([re]) => re.test(sw.trim()))?.[1] ?? unquote(sw));
      const trim = sep !== " ";
      add({
        icon: "split",
        title: `Split ${col} at the ${sep === " " ? "space" : `“${sep}”`}, into two new columns`,
        detail: `${col} stays as it is — the new columns are drawn in the grid first`,
        seed: {
          tool: "reshape",
          column: col,
          outputs: [
            { name: `${col} (before)`, rule: "before", sep, trim },
            { name: `${col} (after)`, rule: "after", sep, trim },
          ],
        },
      });
    }
  }
  // 9. Names
  if (has(/\b(first (and|&) last|first name|last name|surname)\b/i)) {
    const col = namedTail(text, ctx) ?? firstColumnWith(ctx.columns, "name") ?? ctx.here;
    if (col)
      add({
        icon: "split",
        title: `First and last name from ${col}`,
        detail: "two new columns, drawn in the grid first",
        seed: {
          tool: "reshape",
          column: col,
          outputs: [
            { name: "first name", rule: "beforeFirst", sep: " ", trim: false },
            { name: "last name", rule: "afterLast", sep: " ", trim: false },
          ],
        },
      });
  }
  // 10. Domain
  if (has(/\bdomain\b/i)) {
    const col = namedTail(text, ctx) ?? firstColumnWith(ctx.columns, "mail") ?? ctx.here;
    if (col)
      add({
        icon: "split",
        title: `The domain from ${col}`,
        detail: "everything after the @, as a new column",
        seed: {
          tool: "reshape",
          column: col,
          outputs: [{ name: "domain", rule: "afterFirst", sep: "@", trim: false }],
        },
      });
  }
  // 11. Numbers
  const nums = /^(?:keep\s+)?(?:just|only)\s+the\s+numbers(?:\s+(?:in|from|of)\s+(.+))?$/i.exec(text);
  if (nums) {
    const col = nums[1] ? columnByWords(nums[1], ctx) : ctx.here;
    add({
      icon: "search",
      title: `Keep only the numbers in ${col ?? "the whole table"}`,
      detail: "“$1,250.00” becomes “1250.00” — previewed in the grid",
      seed: { tool: "find", mode: "remove", op: "keepDigits", column: col },
    });
  }
  // 12. Compare
  const cmp = /^compare(?:\s+(?:it|this))?(?:\s+(?:with|against|to|and)\s+(.+))?$/i.exec(text);
  if (cmp) {
    const t = cmp[1] ? tableByWords(cmp[1], ctx) : null;
    add({
      icon: "compare",
      title: t ? `Compare with ${t.name}` : "Compare two tables",
      detail: "the counts come up as you choose — nothing opens until you press it",
      seed: { tool: "compare", b: t?.id ?? null },
    });
  }
  // 13. Look up
  const look = /^(?:look up|lookup|where is|where are|which tables? (?:have|has))\b\s*(.*)$/is.exec(text);
  if (look) {
    const values = look[1]!
      .split(/[,;\n]|\s+and\s+/i)
      .map(unquote)
      .filter((v) => v !== "");
    add({
      icon: "bulk",
      title:
        values.length === 0
          ? "Look up a list"
          : `Look up ${values.length === 1 ? `“${values[0]}”` : `${values.length} values`} in every table`,
      detail: values.length ? values.slice(0, 4).join(" · ") : "paste values — each one turns green or red",
      seed: { tool: "lookup", values: values.join("\n") },
    });
  }
  // 14. Find
  const find = /^(?:find|search)(?:\s+for)?\s+(.+)$/i.exec(text);
  if (find) {
    let x = find[1]!;
    let col: string | null = null;
    const inZ = /^(.*)\s+in\s+(.+)$/i.exec(x);
    if (inZ) {
      const p = place(inZ[2], ctx);
      if (p) {
        x = inZ[1]!;
        col = p.column;
      }
    }
    const t = unquote(x);
    add({
      icon: "search",
      title: `Find “${t}”${col ? ` in ${col}` : ""}`,
      detail: "every match marked in the grid, with ‹ › to step through them",
      seed: { tool: "find", mode: "replace", find: t, replace: "", column: col },
    });
  }
  // 15. Recipe
  const sqText = squash(text);
  const sqRecipes = squashAll(ctx.recipes);
  const ri = sqRecipes.findIndex((r) => r.length >= 3 && sqText.includes(r));
  const recipe = ri >= 0 ? ctx.recipes[ri] : undefined;
  if (recipe)
    add({
      icon: "history",
      title: `Recipe “${recipe}”`,
      detail: "opens Steps, where it runs here or on another table",
      seed: { tool: "steps", recipe },
    });
  else if (/^(steps|recipes?|history|what have i done|undo list)$/i.test(text))
    add({
      icon: "history",
      title: "Steps and recipes",
      detail: "everything done to this table, to save or do again",
      seed: { tool: "steps" },
    });
  // 16. Bare words
  const bare = (title: string, icon: Icon, seed: ToolSeed) => {
    if (!out.some((o) => o.title === title)) add({ icon, title, detail: "", seed });
  };
  if (/^(find|replace|find and replace)$/i.test(text))
    bare("Find & change text", "search", { tool: "find", mode: "replace", find: "", replace: "", column: null });
  if (/^(tidy|clean|clean up)$/i.test(text)) bare("Tidy up", "clean", { tool: "tidy", column: null });
  if (/^(reshape|split|new columns?)$/i.test(text))
    bare("Make new columns by example", "split", { tool: "reshape", column: null, outputs: [] });
  if (/^(look up|lookup|bulk lookup)$/i.test(text)) bare("Look up a list", "bulk", { tool: "lookup", values: "" });
  // 17. Open a table
  const opener = /^(open|go to|show|switch to)\s+/i.exec(text);
  const rest = opener ? text.slice(opener[0].length) : text;
  const t = tableByWords(rest, ctx);
  if (t && (opener || squash(t.name).startsWith(sqText)))
    add({ icon: "table", title: `Open ${t.name}`, detail: "switch to that table", openTable: t.id });
  // 18. Fall-back
  if (out.length === 0) {
    const u = unquote(text);
    add({
      icon: "search",
      title: `Find “${u}” in this table`,
      detail: "every match marked in the grid",
      seed: { tool: "find", mode: "replace", find: u, replace: "", column: null },
    });
    add({
      icon: "bulk",
      title: `Look up “${u}” in every table`,
      detail: "which tables have it, and where",
      seed: { tool: "lookup", values: u },
    });
  }
  return out.slice(0, MAX_SHOWN);
}

export const EXAMPLES = [
  "replace @oldmail.com with @newmail.com in email",
  "remove duplicates",
  "split full_name at the space",
  "make city Title Case",
  "compare with Tidy_Test_B",
  "look up T-003, T-999",
];
