// The reports' page: its head, its style, the statement table and the document around them.
import { centsGrouped } from "../../../money/forgiving";
import { esc } from "../render";
import { htmlDocument } from "../render";
import type { Amendment } from "./ledger";
import type { StatementLine } from "./statements";

const PRODUCED = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

/** The title, the books, the period and when, and the caveat when posted entries were changed outside the ledger. */
export function reportHead(
  title: string,
  books: string,
  period: string,
  amended: Amendment[],
  now: Date = new Date(),
): string {
  const out = [
    `<h1>${esc(title)}</h1>`,
    `<p class="rep-meta">${esc(`${books} · ${period} · produced ${PRODUCED.format(now)}`)}</p>`,
  ];
  if (amended.length > 0) {
    const one = amended.length === 1;
    const entries = amended.map((a) => a.entry).join(", ");
    out.push(
      `<div class="caveat"><b>${amended.length} posted ${one ? "entry has" : "entries have"} been amended outside the ledger</b> and ${one ? "is" : "are"} included in these figures: ${esc(entries)}.</div>`,
    );
  }
  return out.join("");
}

/** Light on white whatever the viewer's theme, so the figures stay readable. */
export const REPORT_STYLE = [
  ":root { color-scheme: light; }",
  "html, body { background: #ffffff; color: #1a1a1a; }",
  'body { font: 12px system-ui, -apple-system, "Segoe UI", Roboto, Helvetica, Arial, sans-serif; margin: 28px; }',
  "h1 { font-size: 19px; margin: 0 0 4px; }",
  ".rep-meta { color: #555; margin: 0 0 14px; }",
  "table { width: 100%; border-collapse: collapse; }",
  "td, th { padding: 3px 6px; text-align: left; }",
  ".num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }",
  "tr.heading td { font-weight: 700; padding-top: 10px; }",
  "tr.total td { font-weight: 700; border-top: 1.5px solid #1a1a1a; }",
  "tr.subtotal td { font-weight: 600; border-top: 1px solid #cccccc; }",
  "tr.note td { font-size: 11px; color: #b42318; }",
  ".caveat { border: 1px solid #b42318; padding: 8px 10px; margin: 0 0 14px; }",
].join("\n");

/** A statement's lines as a table; sub-accounts indented by their depth. */
export function statementTable(lines: StatementLine[], twoFigures = false): string {
  const fig = (v: bigint | undefined) => (v === undefined ? "" : esc(centsGrouped(v)));
  const rows = lines.map((l) => {
    const cls = l.note ? "note" : l.heading ? "heading" : l.total ? "total" : l.subtotal ? "subtotal" : "";
    const pad = l.depth ? ` style="padding-left: ${6 + 16 * Math.min(l.depth, 12)}px"` : "";
    const figures = `<td class="num">${fig(l.value)}</td>${twoFigures ? `<td class="num">${fig(l.value2)}</td>` : ""}`;
    return `<tr${cls ? ` class="${cls}"` : ""}><td${pad}>${esc(l.label)}</td>${figures}</tr>`;
  });
  return `<table><tbody>${rows.join("")}</tbody></table>`;
}

/** A whole report page: the same policy as every generated document, the report style, the head and the body. */
export function reportDocument(title: string, head: string, body: string): string {
  return htmlDocument(title, REPORT_STYLE, head + body);
}
