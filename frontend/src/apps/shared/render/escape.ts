// The one escape for every text that reaches a generated page, element text and attributes alike.

const ENTITY: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
  ":": "&#58;",
};

/**
 * A value as page text. ":" is written as an entity too, so that no printed value can hold
 * "size: A4", which the printer takes as the paper choice wherever it appears.
 */
export function esc(text: string): string {
  return text.replace(/[&<>"':]/g, (c) => ENTITY[c]!);
}
