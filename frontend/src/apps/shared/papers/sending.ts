// What goes out with a paper: the subject, the standard body, and whether an address can take it.
import { fullBusiness } from "../render";
import { centsMoney } from "../render";
import { longDate } from "../render";
import { sheetCents } from "../../../money/forgiving";
import type { Business } from "../render";

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export const mailSubject = (b: Partial<Business>, noun: string, number: string): string => {
  const name = fullBusiness(b).name.trim();
  return `${name ? `${name} — ` : ""}${cap(noun)} ${number}`;
};

/** The money as the paper prints it, with the business's currency. */
export const moneyOf = (b: Partial<Business>, text: string): string =>
  centsMoney(sheetCents(text), fullBusiness(b).currency);

/** The line the user typed, a blank line, then the message or the standard body. */
export function mailBody(a: {
  business: Partial<Business>;
  noun: string;
  number: string;
  total: string;
  due: string;
  line: string;
  message?: string;
}): string {
  const b = fullBusiness(a.business);
  const due = a.due.trim() ? `, due ${longDate(a.due.trim())}` : "";
  const standard = [
    "Hello,",
    "",
    `Please find ${a.noun} ${a.number} for ${moneyOf(b, a.total)}${due}.`,
    "",
    b.note.trim() || "Thank you.",
    "",
    b.name.trim(),
  ].join("\n");
  const body = a.message?.trim() ? a.message : standard;
  return a.line.trim() ? `${a.line.trim()}\n\n${body}` : body;
}

/** Text, "@", text. */
export const canSendTo = (to: string): boolean =>
  /\S@\S/.test(to.trim()) && !to.trim().startsWith("@") && !to.trim().endsWith("@");

/** The name the save dialog offers: the number made safe as a file name, with ".pdf". */
export const pdfFileName = (number: string): string =>
  `${number.replace(/[\\/:*?"<>|\x00-\x1f]+/g, "-").trim() || "document"}.pdf`;

/** What the sent page says about the copy: filed in the Sent folder only when one is chosen and the filing worked. */
export function sentCopyText(a: { noun: string; names: string; folder: string; filing: string }): string {
  const attached = `With the PDF attached${a.names ? `, and ${a.names}` : ""}.`;
  const copy = a.filing
    ? ""
    : a.folder
      ? ` A copy is in ${a.folder}.`
      : " No Sent folder is chosen, so no copy was filed.";
  return `${attached}${copy} The ${a.noun} now says when it went.`;
}
