// The payment reminder mail, and when one can't go.
import { fullBusiness } from "../render";
import type { Business } from "../render";

/** How long ago, in the reminder's words. */
export function agoWords(days: number): string {
  if (days <= 1) return "yesterday";
  if (days < 14) return `${days} days ago`;
  if (days < 60) return `${Math.round(days / 7)} weeks ago`;
  if (days < 365) return `${Math.round(days / 30)} months ago`;
  return "over a year ago";
}

export function reminderRefusal(a: { outstandingCents: bigint; email: string }): string {
  if (a.outstandingCents <= 0n) return "Nothing is outstanding on this one.";
  if (!a.email.trim())
    return "This customer's record has no email address, so there's nowhere to send it. Add one and it'll be offered here.";
  return "";
}

export function reminderMail(a: {
  business: Partial<Business>;
  number: string;
  customer: string;
  total: string;
  outstanding: string;
  partPaid: boolean;
  due: string;
  daysLate: number;
}): { subject: string; body: string } {
  const b = fullBusiness(a.business);
  const name = b.name.trim();
  const subject = `${name ? `${name} — ` : ""}Invoice ${a.number}`;
  let owed = a.partPaid
    ? `Invoice ${a.number} came to ${a.total}, and ${a.outstanding} of it is still outstanding.`
    : `Invoice ${a.number} for ${a.total} is still outstanding.`;
  if (a.due.trim())
    owed +=
      a.daysLate > 0
        ? ` It was due on ${a.due.trim()}, which was ${agoWords(a.daysLate)}.`
        : ` It was due on ${a.due.trim()}.`;
  const parts = [
    a.customer.trim() ? `Hello ${a.customer.trim()},` : "Hello,",
    "",
    owed,
    "",
    a.due.trim()
      ? "If it's already on its way, please ignore this — and if there's a problem with it, tell me and I'll sort it out."
      : "If you've already sent it, please ignore this. Otherwise, let me know when to expect it.",
  ];
  if (b.pay_details.trim()) parts.push("", b.pay_details.trim());
  parts.push("", `${b.note.trim() || "Thank you."}\n${name}`);
  return { subject, body: parts.join("\n") };
}
