// What the gallery shows: the cards a category and a search leave, the count line, and a card's side.
import { type Category, type GalleryEntry, type StarterColumn, isStarter } from "./galleryEntries";

/** Everything a search looks through, lower-cased: names, blurb, category, tables with columns and views, previews.
 * The id is in too, so the search box's own hint "hiring" finds the applicant tracker. */
export function searchText(e: GalleryEntry): string {
  const parts = [e.id, e.name, e.blurb, e.cat];
  if (isStarter(e))
    for (const t of e.tables)
      parts.push(t.name, ...t.columns.map((c) => c.name), ...(t.views ?? []).map((v) => v.name));
  else parts.push(e.preview.table, ...e.preview.columns);
  return parts.join("\n").toLowerCase();
}

export function filterEntries(entries: readonly GalleryEntry[], cat: Category | null, search: string): GalleryEntry[] {
  const q = search.trim().toLowerCase();
  return entries.filter((e) => (cat === null || e.cat === cat) && (q === "" || searchText(e).includes(q)));
}

/** "{n} template{|s}", " in " and the category when one is chosen; nothing left names the search. */
export function countLine(n: number, cat: Category | null, search: string): string {
  if (n === 0) return `Nothing matches “${search.trim()}”.`;
  return `${n.toLocaleString()} template${n === 1 ? "" : "s"}${cat ? ` in ${cat}` : ""}`;
}

export const tablesLine = (e: GalleryEntry): string => {
  const n = isStarter(e) ? e.tables.length : 1;
  return n === 1 ? "1 table" : `${n} tables`;
};

const KIND_NAMES: Record<string, string> = {
  longtext: "long text",
  money: "money",
  number: "number",
  date: "date",
  datetime: "date & time",
  yesno: "yes/no",
  choice: "choice",
  files: "files",
  email: "email",
  phone: "phone",
  url: "web address",
};

function columnText(c: StarterColumn): string {
  if (c.linkTo) return `${c.name} (→ ${c.linkTo})`;
  return c.kind ? `${c.name} (${KIND_NAMES[c.kind] ?? c.kind})` : c.name;
}

export interface SideTable {
  name: string;
  columns: string;
  views: string;
}

/** A chosen card's side: each table's columns and views, and the links between them. */
export function sideOf(e: GalleryEntry): { tables: SideTable[]; totals: string; links: string } {
  if (!isStarter(e))
    return {
      tables: [{ name: e.preview.table, columns: e.preview.columns.join(" · "), views: "" }],
      totals: e.preview.totals,
      links: "",
    };
  const links: string[] = [];
  for (const t of e.tables)
    for (const c of t.columns) {
      const l = c.linkTo ? `${t.name} → ${c.linkTo}` : "";
      if (l && !links.includes(l)) links.push(l);
    }
  return {
    tables: e.tables.map((t) => ({
      name: t.name,
      columns: t.columns.map(columnText).join(" · "),
      views: (t.views ?? []).map((v) => v.name).join(", "),
    })),
    totals: "",
    links: links.join(", "),
  };
}
