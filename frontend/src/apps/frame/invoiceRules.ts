// How far an invoice may still be edited: its edit mode, and the refusal of an edit that goes too far.
import { centsGrouped } from "../../money/cents";

export interface InvoiceFacts {
  stage: string;
  /** The entry it is posted as, or "". */
  posted: string;
  canRepost: boolean;
  /** The date the books are closed through, or "". */
  closedThrough: string;
  date: string;
  cardTaken: boolean;
  paidCents: bigint;
  sent: string;
}

export interface EditMode {
  mode: "draft" | "posted" | "card" | "paid" | "sent";
  lockMoney: boolean;
  refuse: string;
  say: string;
  tone: "lock" | "warn" | "info";
  save: string;
}

const mode = (m: EditMode["mode"], more: Partial<EditMode> = {}): EditMode => ({
  mode: m,
  lockMoney: false,
  refuse: "",
  say: "",
  tone: "info",
  save: "Save changes",
  ...more,
});

const onOrBefore = (date: string, closed: string) => !!closed && !!date && date.slice(0, 10) <= closed.slice(0, 10);

const paidSentence = (paid: bigint) =>
  `${centsGrouped(paid)} has already been paid on it, so the total can't go below that.`;

export function invoiceEditMode(f: InvoiceFacts): EditMode {
  if (f.stage.trim().toLowerCase() === "void")
    return mode("draft", { refuse: "A void invoice stays as it was. Raise a new one instead.", tone: "lock" });
  if (f.posted && !f.canRepost)
    return mode("posted", {
      refuse: `This invoice is in the books as ${f.posted}. Edit it in Accounting, where saving re-posts it.`,
      tone: "lock",
    });
  if (f.posted && onOrBefore(f.date, f.closedThrough))
    return mode("posted", {
      refuse: `The books are closed through ${f.closedThrough}, and this invoice is dated ${f.date}. Raise a credit note instead.`,
      tone: "lock",
    });
  if (f.cardTaken)
    return mode("card", {
      lockMoney: true,
      say: "This matches money already taken by card, so its lines and amounts can't change. The note and the dates can. To give money back, refund it in Hourloom; the credit note is raised here on its own.",
      tone: "lock",
      save: "Save note and dates",
    });
  if (f.posted)
    return mode("posted", {
      say: `This invoice is in the books as ${f.posted}. Saving reverses that entry and posts the new figures. Both stay on the record.${f.paidCents > 0n ? ` ${paidSentence(f.paidCents)}` : ""}`,
      tone: "warn",
      save: "Save and re-post",
    });
  if (f.paidCents > 0n)
    return mode("paid", { say: `${paidSentence(f.paidCents)} To give money back, raise a credit note.`, tone: "warn" });
  if (f.sent.trim())
    return mode("sent", {
      say: "The customer already has this invoice. After saving, send the new copy so they aren't paying from the old one.",
      tone: "warn",
    });
  return mode("draft");
}

/** Why this edit can't be saved, or "". */
export function invoiceEditRefusal(
  f: InvoiceFacts,
  m: EditMode,
  e: { moneyChanged: boolean; totalCents: bigint; date: string },
): string {
  if (m.refuse) return m.refuse;
  if (m.lockMoney && e.moneyChanged)
    return "Its lines and amounts match money already taken by card, so they can't change. Put them back, or refund it in Hourloom.";
  if (e.totalCents < f.paidCents)
    return `${centsGrouped(f.paidCents)} has already been paid on this, so the total can't go below it. To give money back, raise a credit note.`;
  if (f.posted && onOrBefore(e.date, f.closedThrough))
    return `The books are closed through ${f.closedThrough}, so it can't be re-dated to ${e.date}.`;
  return "";
}
