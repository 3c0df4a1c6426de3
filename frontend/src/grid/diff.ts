// The before → after difference that previews draw: whole words where possible, so a
// change reads as words taken out and put in rather than scattered letters.

export type Piece = { kind: "same" | "removed" | "inserted"; text: string };

const WORD = /[\p{L}\p{N}]/u;
const isWord = (c: string | undefined) => c !== undefined && WORD.test(c);

function pieces(list: Piece[]): Piece[] {
  return list.filter((p) => p.text !== "");
}

export function diffPieces(before: string, after: string): Piece[] {
  if (before === after) return pieces([{ kind: "same", text: before }]);
  if (after !== "" && before.includes(after)) {
    const i = before.indexOf(after);
    return pieces([
      { kind: "removed", text: before.slice(0, i) },
      { kind: "same", text: after },
      { kind: "removed", text: before.slice(i + after.length) },
    ]);
  }
  if (before !== "" && after.includes(before)) {
    const i = after.indexOf(before);
    return pieces([
      { kind: "inserted", text: after.slice(0, i) },
      { kind: "same", text: before },
      { kind: "inserted", text: after.slice(i + before.length) },
    ]);
  }
  const b = [...before];
  const a = [...after];
  let p = 0;
  while (p < b.length && p < a.length && b[p] === a[p]) p++;
  let s = 0;
  const room = Math.min(b.length, a.length) - p;
  while (s < room && b[b.length - 1 - s] === a[a.length - 1 - s]) s++;
  // Never cut a word: move both cuts back to a word's edge.
  while (p > 0 && isWord(b[p - 1]) && (isWord(b[p]) || isWord(a[p]))) p--;
  while (s > 0 && isWord(b[b.length - s]) && (isWord(b[b.length - s - 1]) || isWord(a[a.length - s - 1]))) s--;
  return pieces([
    { kind: "same", text: b.slice(0, p).join("") },
    { kind: "removed", text: b.slice(p, b.length - s).join("") },
    { kind: "inserted", text: a.slice(p, a.length - s).join("") },
    { kind: "same", text: b.slice(b.length - s).join("") },
  ]);
}

/** Removed text shows its spaces, tabs and line breaks. */
export function visibleBlanks(text: string): string {
  return text
    .replace(/ /g, "·")
    .replace(/\t/g, "→")
    .replace(/\r\n|\r|\n/g, "↵");
}

export function diffTitle(before: string, after: string): string {
  return `${before === "" ? "(empty)" : before} → ${after === "" ? "(empty)" : after}`;
}
