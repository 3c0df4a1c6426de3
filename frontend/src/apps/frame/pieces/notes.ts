// Conversation notes on quotes and deals: adding one (and mailing it), recording and filing mail as notes.
import { readIdentity, signOff } from "../../../account/identity";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { DatasetInfo } from "../../../base/table";
import { bestEffort } from "../../../api/bestEffort";

/** The roles of a notes table: which column holds what. */
export interface NoteRoles {
  body: string;
  when: string;
  who: string;
  visible?: string;
  /** The visible column's value for a note the customer sees. */
  customer?: string;
  sent?: string;
  sentTo?: string;
  messageId?: string;
  inbound?: string;
  /** The inbound column's value for a note that came from them. */
  them?: string;
}

export interface NotesContext {
  info: DatasetInfo;
  /** The column holding the record's key. */
  via: string;
  keyColumn: string;
  said: NoteRoles;
  visibleOptions: string[];
  inboundOptions: string[];
}

export const STANDARD_NOTE_ROLES: NoteRoles = {
  body: "body",
  when: "written_on",
  who: "author",
  visible: "visibility",
  customer: "The customer",
  sent: "sent_at",
  sentTo: "sent_to",
  messageId: "message_id",
  inbound: "direction",
  them: "From them",
};
export const VISIBLE_OPTIONS = ["Just us", "The customer"];
export const INBOUND_OPTIONS = ["From them", "From us"];

/** The standard note columns, with the record's key column and its label given by the list that uses them. */
export function standardNoteColumns(recordColumn: string, recordLabel: string) {
  return [
    { column: "note_no", kind: "text", label: "Note no" },
    { column: recordColumn, kind: "link", label: recordLabel, required: true },
    { column: "written_on", kind: "date", label: "When" },
    { column: "author", kind: "text", label: "Who" },
    {
      column: "visibility",
      kind: "choice",
      label: "Who sees this",
      options: VISIBLE_OPTIONS,
      colors: { "Just us": "#6b7280", "The customer": "#2b6cb0" },
    },
    { column: "body", kind: "text", label: "What was said", required: true },
    {
      column: "direction",
      kind: "choice",
      label: "Which way",
      options: INBOUND_OPTIONS,
      colors: { "From them": "#1a7f4b", "From us": "#2b6cb0" },
      group: "Delivery",
    },
    { column: "sent_at", kind: "date", label: "Emailed on", group: "Delivery" },
    { column: "sent_to", kind: "text", label: "Emailed to", group: "Delivery" },
    { column: "message_id", kind: "text", label: "Message ID", group: "Delivery" },
  ];
}

/** The records that carry notes, and where they live. */
export const NOTE_RECORDS = [
  {
    record: "acct.estimate",
    notes: "acct.quote_note",
    key: "estimate_no",
    noun: "quote",
    app: "accounting",
    screen: "cycle/quotes",
    place: "Accounting’s Quotes",
  },
  {
    record: "sales.deal",
    notes: "sales.deal_note",
    key: "deal_no",
    noun: "deal",
    app: "sales",
    screen: "deals",
    place: "Sales’ Deals",
  },
] as const;

/** A plain notes table by name: the standard roles and options, when the open table has the record's column. */
export function plainNotesContext(tables: DatasetInfo[], name: string, recordColumn: string): NotesContext | null {
  const info = tables.find((t) => t.name === name);
  if (!info || !info.columns.some((c) => c.name === recordColumn)) return null;
  return {
    info,
    via: recordColumn,
    keyColumn: "note_no",
    said: STANDARD_NOTE_ROLES,
    visibleOptions: VISIBLE_OPTIONS,
    inboundOptions: INBOUND_OPTIONS,
  };
}

/** What a notes table's declaration holds that the notes need (the members the app shapes declare). */
export interface NotesDecl {
  name: string;
  key: string;
  said?: {
    body: string;
    when: string;
    who: string;
    visible?: { column: string; customer?: string };
    sent?: string;
    sentTo?: string;
    messageId?: string;
    inbound?: { column: string; them?: string };
  };
  links?: { column: string; to: string }[];
  fields?: { column: string; options?: string[] }[];
}

/** A declared notes table (renamed to the workspace): its open table, the link to the record table, its roles and options. */
export function declaredNotesContext(decl: NotesDecl, recordTable: string, tables: DatasetInfo[]): NotesContext | null {
  const said = decl.said;
  if (!said) return null;
  const info = tables.find((t) => t.name === decl.name);
  const via = (decl.links ?? []).find((l) => l.to === recordTable)?.column;
  if (!info || !via) return null;
  const options = (col: string | undefined) =>
    col ? ((decl.fields ?? []).find((f) => f.column === col)?.options ?? []) : [];
  return {
    info,
    via,
    keyColumn: decl.key,
    said: {
      body: said.body,
      when: said.when,
      who: said.who,
      visible: said.visible?.column,
      customer: said.visible?.customer,
      sent: said.sent,
      sentTo: said.sentTo,
      messageId: said.messageId,
      inbound: said.inbound?.column,
      them: said.inbound?.them,
    },
    visibleOptions: options(said.visible?.column),
    inboundOptions: options(said.inbound?.column),
  };
}

const has = (n: NotesContext, col: string | undefined): col is string =>
  !!col && n.info.columns.some((c) => c.name === col);

async function drawKey(n: NotesContext): Promise<string> {
  try {
    const k = await api.nextKey(n.info.name, n.keyColumn);
    return typeof k === "string" ? k : "";
  } catch {
    return "";
  }
}

/** One row in the table's column order from a map of values. */
async function append(n: NotesContext, values: Record<string, string>): Promise<void> {
  const row = n.info.columns.map((c) => values[c.name] ?? "");
  await api.appendRows({ id: n.info.id, rows: [row], start_col: 0 });
}

/** The columns every note row fills: its key, the record's key, when, who and what. */
function baseRow(
  n: NotesContext,
  key: string,
  recordKey: string,
  today: string,
  who: string,
  body: string,
): Record<string, string> {
  return { [n.keyColumn]: key, [n.via]: recordKey, [n.said.when]: today, [n.said.who]: who, [n.said.body]: body };
}

const firstOther = (options: string[], not: string | undefined) => options.find((o) => o !== not) ?? "";

export interface SentMail {
  id: string;
  filing_failed?: string;
}

export interface NoteMail {
  to: string;
  cc?: string[];
  subject: string;
  /** A file to attach, or none. */
  attach?: string | null;
}

export interface AddedNote {
  key: string;
  sent: SentMail | null;
  error: string;
}

/** Adds a note to a record; one for the customer with a recipient also goes out by mail, signed. */
export async function addNote(
  n: NotesContext,
  recordKey: string,
  author: string,
  text: string,
  toCustomer: boolean,
  today: string,
  mail?: NoteMail,
): Promise<AddedNote> {
  const key = await drawKey(n);
  const values = baseRow(n, key, recordKey, today, author, text);
  if (has(n, n.said.visible))
    values[n.said.visible] = toCustomer ? (n.said.customer ?? "") : firstOther(n.visibleOptions, n.said.customer);
  await append(n, values);
  let sent: SentMail | null = null;
  let error = "";
  const to = mail?.to.trim() ?? "";
  if (toCustomer && mail && to !== "") {
    try {
      const cc = (mail.cc ?? []).map((c) => c.trim()).filter((c) => c !== "");
      const who = await bestEffort("reading who is signed in for the signature", readIdentity());
      const business = ((await bestEffort("reading the business name for the signature", api.businessGet())) ?? {}) as {
        name?: string;
      };
      const body = signOff(text, who?.name ?? "", typeof business.name === "string" ? business.name : "");
      const answer = (await api.mailSend({
        to,
        subject: mail.subject,
        body,
        attach: mail.attach ?? null,
        cc,
      })) as SentMail | null;
      sent = { id: typeof answer?.id === "string" ? answer.id : "", filing_failed: answer?.filing_failed ?? "" };
      await markNoteSent(n, key, sent.id, today, [to, ...cc].join(", "));
    } catch (e) {
      // The note stays written; the caller says why the mail did not go.
      error = errorText(e);
    }
  }
  return { key, sent, error };
}

/** Writes the sent date, the Message-ID and the recipients onto a note, in one change. */
export async function markNoteSent(
  n: NotesContext,
  noteKey: string,
  messageId: string,
  date: string,
  recipients: string,
): Promise<void> {
  const view = (await api.recordGet(n.info.name, n.keyColumn, noteKey)) as { rid?: number } | null;
  if (typeof view?.rid !== "number") return;
  const edits: { rid: number; col: number; value: string }[] = [];
  const put = (col: string | undefined, value: string) => {
    const i = col ? n.info.columns.findIndex((c) => c.name === col) : -1;
    if (i >= 0) edits.push({ rid: view.rid!, col: i, value });
  };
  put(n.said.sent, date);
  put(n.said.messageId, messageId);
  put(n.said.sentTo, recipients);
  if (edits.length > 0) await api.setCells({ id: n.info.id, edits });
}

/** A mail sent from elsewhere, kept as a note from us to the customer. */
export async function recordSentMail(
  n: NotesContext,
  recordKey: string,
  author: string,
  text: string,
  sent: SentMail,
  today: string,
  to?: string,
): Promise<string> {
  const key = await drawKey(n);
  const values = baseRow(n, key, recordKey, today, author, text);
  if (n.said.visible) values[n.said.visible] = n.said.customer ?? "";
  if (n.said.sent) values[n.said.sent] = today;
  if (n.said.messageId) values[n.said.messageId] = sent.id;
  if (n.said.sentTo && to) values[n.said.sentTo] = to;
  if (n.said.inbound) values[n.said.inbound] = firstOther(n.inboundOptions, n.said.them);
  await append(n, values);
  return key;
}

/** A received message as the record's note. */
export interface IncomingMail {
  from_name?: string;
  from_email?: string;
  body?: string;
  full_body?: string;
  message_id?: string;
}

/** Files a received message onto a record as a note from them. */
export async function fileIncomingMail(
  n: NotesContext,
  recordKey: string,
  m: IncomingMail,
  today: string,
): Promise<string> {
  const key = await drawKey(n);
  const values = baseRow(
    n,
    key,
    recordKey,
    today,
    (m.from_name ?? "").trim() || (m.from_email ?? "").trim(),
    m.body || m.full_body || "",
  );
  if (n.said.visible) values[n.said.visible] = n.said.customer ?? "";
  if (n.said.inbound) values[n.said.inbound] = n.said.them ?? "";
  if (n.said.messageId) values[n.said.messageId] = m.message_id ?? "";
  await append(n, values);
  return key;
}

/** Which columns of a notes table hold what was said, by whom, when, and how it went out or came in. */
export interface Said {
  body?: string;
  when?: string;
  who?: string;
  visible?: { column: string; customer: string };
  sent?: string;
  sentTo?: string;
  messageId?: string;
  inbound?: { column: string; them: string };
}

/** Where what was said sits on a notes table of the standard columns. */
export const NOTE_SAID: Said = {
  body: "body",
  when: "written_on",
  who: "author",
  visible: { column: "visibility", customer: "The customer" },
  sent: "sent_at",
  sentTo: "sent_to",
  messageId: "message_id",
  inbound: { column: "direction", them: "From them" },
};

/** A declared table's conversation: its notes table (`stream`), or, on a notes table, its columns. */
export interface ConversationOptions {
  stream?: string;
  said?: Said;
}
