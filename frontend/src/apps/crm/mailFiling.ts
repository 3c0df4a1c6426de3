// Putting a received message somewhere: onto its thread as a note, onto a new ticket, or onto a new customer's ticket.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import {
  fileIncomingMail,
  STANDARD_NOTE_ROLES,
  VISIBLE_OPTIONS,
  INBOUND_OPTIONS,
  type NotesContext,
} from "../frame/pieces/notes";
import { nextKey } from "../frame/records";
import { type Crm, byDeclared, keyColumn } from "./crm";
import type { Stream } from "./mailContext";
import { PERSONAL_PROVIDERS, domainOf, type Incoming } from "./mailJudge";

const PREFIX = /^\s*(re|fwd|fw|aw|sv)\s*:\s*/i;

/** The subject without its reply and forward prefixes, else "(no subject)". */
export function cleanSubject(s: string): string {
  let t = s.trim();
  for (let before = ""; before !== t;) {
    before = t;
    t = t.replace(PREFIX, "").trim();
  }
  return t || "(no subject)";
}

/** A message date as the list shows it: its first sixteen characters, the "T" a blank. */
export const dateText = (d: string): string => d.slice(0, 16).replace("T", " ");

/** The name a new customer gets: the sender for a personal provider, else the domain's first label, capitalised. */
export function customerName(m: Pick<Incoming, "from_name" | "from_email">): string {
  const domain = domainOf(m.from_email);
  if (!domain || PERSONAL_PROVIDERS.has(domain)) return m.from_name.trim() || m.from_email.trim();
  const first = domain.split(".")[0] ?? domain;
  return first.charAt(0).toUpperCase() + first.slice(1);
}

function notesFor(s: Stream): NotesContext {
  return {
    info: s.notes,
    via: s.via,
    keyColumn: "note_no",
    said: { ...STANDARD_NOTE_ROLES, messageId: s.messageId },
    visibleOptions: VISIBLE_OPTIONS,
    inboundOptions: INBOUND_OPTIONS,
  };
}

/** Appends the message as a note from them on the thread; answers the note's key. */
export async function fileOnto(
  crm: Crm,
  ss: readonly Stream[],
  thread: string,
  onto: string,
  m: Incoming,
  today: string,
): Promise<string> {
  const s = ss.find((x) => x.onto === onto);
  if (!s) throw new Error(`There's nowhere to put notes on ${onto || "a ticket"}.`);
  const n = notesFor(s);
  if (!onto) {
    // The ticket notes keep their own declared roles and key.
    const notes = byDeclared(crm, "Ticket notes");
    if (notes?.info && notes.t.said) {
      const said = notes.t.said;
      n.keyColumn = keyColumn(crm, notes.info);
      n.said = {
        ...n.said,
        body: said.body ?? "body",
        when: said.when ?? "written_on",
        who: said.who ?? "author",
        visible: said.visible?.column,
        customer: said.visible?.customer,
        inbound: said.inbound?.column,
        them: said.inbound?.them,
      };
    }
  }
  return fileIncomingMail(n, thread, m, today);
}

const rowOf = (info: DatasetInfo, values: Record<string, string>) => info.columns.map((c) => values[c.name] ?? "");

/** A new ticket for the customer, about the message; answers its key. */
export async function startTicket(
  crm: Crm,
  customerId: string,
  m: Incoming,
  today: string,
  contactId = "",
): Promise<string> {
  const t = byDeclared(crm, "Tickets");
  if (!t?.info) throw new Error(`There's no ${t?.t.name ?? "conversation"} table to put this on.`);
  const key = keyColumn(crm, t.info);
  const no = await nextKey(t.info.name, key, t.t.keyFormat ?? { style: "dated", prefix: "T" });
  const toCustomer =
    (t.t.links ?? []).find((l) => l.to === byDeclared(crm, "Customers")?.t.name)?.column ?? "customer_id";
  const toContact = (t.t.links ?? []).find((l) => l.to === byDeclared(crm, "Contacts")?.t.name)?.column ?? "contact_id";
  const values: Record<string, string> = {
    [key]: no,
    [toCustomer]: customerId,
    [t.t.display ?? "subject"]: cleanSubject(m.subject),
    status: "New",
    [t.t.opened ?? "opened_on"]: today,
    source: "Email",
  };
  if (contactId) values[toContact] = contactId;
  await api.appendRows({ id: t.info.id, rows: [rowOf(t.info, values)], start_col: 0 });
  return no;
}

/** A new prospect named for the sender; answers its key. */
export async function addCustomer(crm: Crm, m: Incoming, today: string): Promise<string> {
  const c = byDeclared(crm, "Customers");
  if (!c?.info) throw new Error("There's nowhere to add a customer.");
  const key = keyColumn(crm, c.info);
  const no = await nextKey(c.info.name, key, c.t.keyFormat);
  const words = m.from_name
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");
  const values: Record<string, string> = {
    [key]: no,
    [c.t.display ?? "account_name"]: customerName(m),
    first_name: words[0] ?? "",
    last_name: words.slice(1).join(" "),
    email: m.from_email.trim(),
    status: "Prospect",
    customer_since: today,
    [crm.decl.mail?.party?.policy ?? "mail_policy"]: "Known contacts only",
  };
  await api.appendRows({ id: c.info.id, rows: [rowOf(c.info, values)], start_col: 0 });
  return no;
}
