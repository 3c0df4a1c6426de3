// The catalogue of field kinds. A column's text never changes because of its kind;
// the kind only decides how the page reads, shows and lets people enter it.

export type FieldKind =
  | "text"
  | "longtext"
  | "number"
  | "money"
  | "rating"
  | "date"
  | "datetime"
  | "yesno"
  | "choice"
  | "choices"
  | "email"
  | "phone"
  | "url"
  | "autonumber"
  | "created_on"
  | "changed_on"
  | "created_by"
  | "changed_by"
  | "files"
  | "link"
  | "sensitive";

export type Family = "Words" | "Numbers" | "Dates" | "Choices" | "Getting in touch" | "Filled in for you" | "Other";

export const FAMILIES: readonly Family[] = [
  "Words",
  "Numbers",
  "Dates",
  "Choices",
  "Getting in touch",
  "Filled in for you",
  "Other",
];

export interface KindInfo {
  kind: FieldKind;
  label: string;
  family: Family;
  description: string;
  isNew: boolean;
  automatic: boolean;
}

const k = (
  kind: FieldKind,
  label: string,
  family: Family,
  description: string,
  isNew: boolean,
  automatic = false,
): KindInfo => ({
  kind,
  label,
  family,
  description,
  isNew,
  automatic,
});

export const KINDS: readonly KindInfo[] = [
  k("text", "Text", "Words", "A line of anything. What every column is to begin with.", false),
  k("longtext", "Long text", "Words", "Notes and paragraphs; opens larger to type into.", true),
  k("number", "Number", "Numbers", "Lines up on the right; letters are marked.", false),
  k("money", "Money", "Numbers", "Shown to the cent.", false),
  k("rating", "Rating", "Numbers", "One to five stars, clicked rather than typed.", true),
  k("date", "Date", "Dates", "A calendar to pick from; sorts as dates.", false),
  k("datetime", "Date and time", "Dates", "For “tomorrow at 2pm” rather than just tomorrow.", false),
  k("yesno", "Yes / No", "Choices", "A tick box.", false),
  k("choice", "One choice", "Choices", "A list to pick one from, each with a colour.", false),
  k("choices", "Several choices", "Choices", "Tags — pick as many as apply.", true),
  k("email", "Email", "Getting in touch", "Checked as an address; opens your mail.", true),
  k("phone", "Phone", "Getting in touch", "One click to dial.", true),
  k("url", "Web link", "Getting in touch", "Opens in your browser.", true),
  k("autonumber", "Auto-number", "Filled in for you", "1, 2, 3… for each new row, never reused.", true, true),
  k("created_on", "Created on", "Filled in for you", "When the row was added.", true, true),
  k("changed_on", "Last changed on", "Filled in for you", "When anything on the row last changed.", true, true),
  k("created_by", "Created by", "Filled in for you", "Your name, from the account menu.", true, true),
  k("changed_by", "Last changed by", "Filled in for you", "Whoever last edited the row.", true, true),
  k("files", "Files", "Other", "Photos, PDFs and documents, kept with the row.", true),
  k("link", "Link to a table", "Other", "Points at a row in another table.", false),
  k("sensitive", "Hidden", "Other", "Masked on screen and left out of every export.", false),
];

const BY_KIND: ReadonlyMap<string, KindInfo> = new Map(KINDS.map((i) => [i.kind, i]));

/** A field definition as the page uses it; every key but table and column may be absent. */
export interface FieldDef {
  table: string;
  column: string;
  label?: string;
  kind?: string;
  options?: string[];
  colors?: Record<string, string>;
  depends_on?: string;
  options_by?: Record<string, string[]>;
  group?: string;
  order?: number;
  on_form?: boolean;
  required?: boolean;
  by?: string;
  mine?: boolean;
  core?: string;
  prefix?: string;
  pad?: number;
  names_rows?: boolean;
}

/** The kind of a definition: trimmed; unknown or empty counts as text. */
export function kindOf(def: Pick<FieldDef, "kind"> | null | undefined): FieldKind {
  const raw = (def?.kind ?? "").trim();
  return BY_KIND.has(raw) ? (raw as FieldKind) : "text";
}

export function kindInfo(kind: FieldKind): KindInfo {
  return BY_KIND.get(kind)!;
}

export function isAutomatic(kind: FieldKind): boolean {
  return kindInfo(kind).automatic;
}

/** Kinds whose cells the grid never edits. */
export function isReadOnlyKind(kind: FieldKind): boolean {
  return isAutomatic(kind) || kind === "files";
}

/**
 * Whether the grid shows a definition with its own kind: not the plain kinds, and the
 * user's own or owned by no app on a table no app is bound to.
 */
export function shownTyped(def: FieldDef, tableBoundToApp: boolean): boolean {
  const kind = kindOf(def);
  if (kind === "text" || kind === "number" || kind === "link" || kind === "sensitive") return false;
  if (def.mine) return true;
  return !(def.by ?? "").trim() && !(def.core ?? "").trim() && !tableBoundToApp;
}
