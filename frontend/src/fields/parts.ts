// Several-choice values and file lists are one text of parts separated by ";".

/** Splits on ";", trims each part and drops empty ones (repeats are kept). */
export function readParts(value: string): string[] {
  return value
    .split(";")
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

/** Keeps the first of equal trimmed parts, drops empty ones, joins with "; ". */
export function writeParts(parts: readonly string[]): string {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of parts) {
    const p = raw.trim();
    if (p === "" || seen.has(p)) continue;
    seen.add(p);
    out.push(p);
  }
  return out.join("; ");
}
