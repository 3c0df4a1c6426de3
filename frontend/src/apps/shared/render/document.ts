// The frame of every generated page: language, character set, the policy that loads nothing from outside, title and style.
import { esc } from "./escape";

/** Generated pages load nothing from outside: inline style, and pictures and fonts only as data URLs. */
export const DOCUMENT_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";

/** A whole page; `css` and `body` are page text already, the title is escaped here. */
export function htmlDocument(title: string, css: string, body: string): string {
  return [
    "<!doctype html>",
    '<html lang="en"><head><meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="${DOCUMENT_POLICY}">`,
    `<title>${esc(title)}</title>`,
    `<style>${css}</style>`,
    `</head><body>${body}</body></html>`,
  ].join("");
}
