// What the column type and row key dialogs decide: guards, misfit warnings, choice lists, number formats, key names.
import { countMisfits } from "../fields/check";
import { type FieldDef, type FieldKind, isAutomatic, kindInfo, kindOf } from "../fields/kinds";
import { readParts } from "../fields/parts";
import type { RowKeyCheck } from "../api/answers";

export const CHOICE_PALETTE = [
  "#3b6ef5",
  "#10b981",
  "#f59e0b",
  "#ef4444",
  "#8b5cf6",
  "#0ea5e9",
  "#ec4899",
  "#64748b",
] as const;
export const SAMPLE_LIMIT = 5000;

export const KIND_ICONS: Record<FieldKind, string> = {
  text: "Aa",
  longtext: "¶",
  number: "12",
  money: "$",
  rating: "★",
  date: "31",
  datetime: "⏲",
  yesno: "✓",
  choice: "◉",
  choices: "◎",
  email: "@",
  phone: "☎",
  url: "↗",
  autonumber: "#",
  created_on: "+",
  changed_on: "✎",
  created_by: "☺",
  changed_by: "☺",
  files: "▤",
  link: "⇄",
  sensitive: "••",
};

export function blankDef(table: string, column: string): FieldDef {
  return {
    table,
    column,
    label: "",
    kind: "text",
    options: [],
    colors: {},
    depends_on: "",
    options_by: {},
    group: "",
    order: 0,
    on_form: true,
    required: false,
    by: "",
    mine: false,
    core: "",
    prefix: "",
    pad: 0,
  };
}

/** Why this column can't be retyped here, or null. `appName` turns an app id into its name. */
export function guardSentence(def: FieldDef, owner: string | null, appName: (id: string) => string): string | null {
  if (def.mine) return null;
  const label = kindInfo(kindOf(def)).label;
  const by = (def.by ?? "").trim();
  if (by) {
    const app = appName(by);
    return `Set by ${app} · ${label}. ${app}'s screens rely on this column, so it's changed from ${app}, if at all.`;
  }
  if ((def.core ?? "").trim()) return `A shared column the plugins rely on · ${label}. It can't be changed from here.`;
  if (owner) {
    const app = appName(owner);
    return `This table is ${app}'s. Only columns you added yourself can be changed here, so ${app}'s screens keep reading what they expect.`;
  }
  return null;
}

/** "2 of 2 filled cells aren't yes / no", or null when every value fits. */
export function misfitSentence(
  kind: FieldKind,
  options: readonly string[],
  values: readonly string[],
  capped: boolean,
): string | null {
  const filled = values.filter((v) => v.trim() !== "");
  const n = countMisfits({ table: "", column: "", kind, options: [...options] }, filled);
  if (n === 0) return null;
  return `${capped ? "at least " : ""}${n} of ${filled.length} filled cells ${n === 1 ? "isn't" : "aren't"} ${kindInfo(kind).label.toLowerCase()}`;
}

/** The number the auto-number format gives: the prefix, then the number padded to the digit count. */
export function autoNumber(prefix: string, pad: number, n: number): string {
  const digits = String(n);
  return prefix + (pad > digits.length ? "0".repeat(pad - digits.length) + digits : digits);
}

export function autoNumberExample(prefix: string, pad: number): string {
  return `Rows get ${autoNumber(prefix, pad, 1)}, ${autoNumber(prefix, pad, 2)}, ${autoNumber(prefix, pad, 3)}… A number is never handed out twice, even after its row is deleted.`;
}

export interface Choices {
  options: string[];
  colors: Record<string, string>;
}

/** Adds a trimmed option once, in the next palette colour; ";" never reaches an option. */
export function addChoice(c: Choices, text: string): Choices {
  const o = text.replace(/;/g, "").trim();
  if (o === "" || c.options.includes(o)) return c;
  const colour = CHOICE_PALETTE[Object.keys(c.colors).length % CHOICE_PALETTE.length]!;
  return { options: [...c.options, o], colors: { ...c.colors, [o]: colour } };
}

/** Values already in the column that aren't options: collected in column order until more than 60, offered 40 at most. */
export function valuesToPickUp(values: readonly string[], options: readonly string[], several: boolean): string[] {
  const seen: string[] = [];
  for (const v of values) {
    for (const part of several ? readParts(v) : [v]) {
      const t = part.trim();
      if (t !== "" && !seen.includes(t)) seen.push(t);
    }
    if (seen.length > 60) break;
  }
  return seen.filter((v) => !options.includes(v)).slice(0, 40);
}

/** The note under the tiles for a new kind, or null. */
export function kindNote(kind: FieldKind, current: FieldKind, values: readonly string[]): string | null {
  if (kind === current) return null;
  const filled = values.some((v) => v.trim() !== "");
  const kept = " Cells with something in them are left as they are.";
  switch (kind) {
    case "autonumber":
      return "Blank cells already in the column get the next numbers; anything typed in them stays.";
    case "created_on":
    case "changed_on":
      return (
        "Kelvra can't know when rows already here were made, so blank ones say “before” today — never a made-up time." +
        (filled ? kept : "")
      );
    case "created_by":
    case "changed_by":
      return (
        "Kelvra can't know who made rows already here, so blank ones show a dash — never a guessed name." +
        (filled ? kept : "")
      );
    case "link":
      return "Links are set up in their own window — which table, and what to match on.";
    case "files":
      return "Files are added from the row's form (double-click the cell), copied in, and kept on this computer. The cell lists their names, so those travel with the table even though the files don't. Files are kept against a column that names each row; if this table doesn't have one yet, you'll be asked the first time.";
    case "sensitive":
      return "Masked on screen and left out of every export. Double-clicking a cell still shows it to you.";
    default:
      return null;
  }
}

export interface Choice {
  kind: FieldKind;
  choices: Choices;
  prefix: string;
  pad: number;
}

const sameColours = (a: Choices, b: FieldDef) =>
  a.options.every((o) => (a.colors[o] ?? CHOICE_PALETTE[0]) === (b.colors?.[o] ?? CHOICE_PALETTE[0]));

/** Nothing would change: the same kind, and for choice kinds the same list and colours, for auto-number the same format. */
export function unchanged(def: FieldDef, current: FieldKind, c: Choice): boolean {
  if (c.kind !== current) return false;
  if (c.kind === "choice" || c.kind === "choices")
    return JSON.stringify(c.choices.options) === JSON.stringify(def.options ?? []) && sameColours(c.choices, def);
  if (c.kind === "autonumber") return c.prefix === (def.prefix ?? "") && c.pad === (def.pad ?? 0);
  return true;
}

/** The definition `field_retype` is sent. */
export function retyped(def: FieldDef, table: string, column: string, c: Choice): FieldDef {
  const choice = c.kind === "choice" || c.kind === "choices";
  return {
    ...def,
    table,
    column,
    kind: c.kind,
    options: choice ? [...c.choices.options] : (def.options ?? []),
    colors: choice
      ? Object.fromEntries(c.choices.options.map((o) => [o, c.choices.colors[o] ?? CHOICE_PALETTE[0]]))
      : (def.colors ?? {}),
    prefix: c.kind === "autonumber" ? c.prefix.slice(0, 12) : (def.prefix ?? ""),
    pad: c.kind === "autonumber" ? Math.max(0, Math.min(9, Math.floor(c.pad))) : (def.pad ?? 0),
  };
}

export function retypedSentence(column: string, kind: FieldKind): string {
  const label = kindInfo(kind).label.toLowerCase();
  return isAutomatic(kind) ? `“${column}” is now ${label} — Kelvra fills it in` : `“${column}” now holds ${label}`;
}

// ---- the row key dialog ----

/** "No", or "Row no" when the table has a "no", or "Row number" when it has "row no" too (case ignored). */
export function rowKeyColumnName(columns: readonly string[]): string {
  const has = (n: string) => columns.some((c) => c.toLowerCase() === n);
  if (!has("no")) return "No";
  return has("row no") ? "Row number" : "Row no";
}

export type { RowKeyCheck } from "../api/answers";

/** What a chosen column's check says, and whether the column may be used. */
export function rowKeyVerdict(c: RowKeyCheck): { lines: string[]; usable: boolean } {
  if (c.shared > 0)
    return {
      lines: [
        `${c.shared} rows share a value (${c.examples.map((e) => `“${e}”`).join(", ")}), so they would share files and notes.`,
        "Pick a column where every row is different, or add a numbering column instead.",
      ],
      usable: false,
    };
  if (c.blank > 0) {
    const one = c.blank === 1;
    return {
      lines: [
        `Every filled-in row is different. ${c.blank} ${one ? "row is" : "rows are"} blank and can't hold files until ${one ? "it has" : "they have"} a value.`,
      ],
      usable: true,
    };
  }
  return {
    lines: [
      `Every one of the ${c.rows} rows is different. ✓ Changing a value later would leave that row's files behind, so pick something that stays put.`,
    ],
    usable: true,
  };
}
