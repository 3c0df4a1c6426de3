// Reading a generated page in tests: parsed, and its text with a space between the texts of separate elements.

export const parsePage = (html: string) => new DOMParser().parseFromString(html, "text/html");

export function textOf(el: Node | null): string {
  const out: string[] = [];
  const walk = document.createTreeWalker(el!, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) if (n.textContent!.trim()) out.push(n.textContent!.trim());
  return out.join(" ").replace(/\s+/g, " ");
}
