// What the attachments panel shows of a file: its icon, and the text a "files" column holds.
export function fileIcon(kind: string): string {
  const k = kind.toLowerCase();
  if (k === "pdf") return "📄";
  if (["jpg", "jpeg", "png", "heic", "webp"].includes(k)) return "🖼";
  if (["csv", "xlsx", "xls"].includes(k)) return "🧾";
  if (["doc", "docx"].includes(k)) return "📝";
  return "📎";
}

/** A "files" cell: the names, each with ";" turned into ",", joined by "; ". */
export function filesText(names: readonly string[]): string {
  return names.map((n) => n.replaceAll(";", ",")).join("; ");
}

export function copiedText(n: number, row: string): string {
  return `${n} file${n === 1 ? "" : "s"} copied in against ${row}. Kelvra has its own copy now — the original is yours to move or delete.`;
}
