// What judging reads for the listed messages: the sent notes they name, and the senders' contacts and customers, from the whole tables.
import type { DatasetInfo } from "../../base/table";
import { NOTE_RECORDS } from "../frame/pieces/notes";
import { oneOfBatches, readRows } from "../shared/schedule";
import { tableByShape, type Bindings } from "../frame/shapes";
import { workspaceOf } from "../frame/workspace";
import { type Crm, byDeclared, keyColumn } from "./crm";
import {
  type ContactRec,
  type Incoming,
  type JudgeContext,
  type PartyRec,
  type SentRef,
  PERSONAL_PROVIDERS,
  domainOf,
  domainsOf,
  idsIn,
  normId,
} from "./mailJudge";

const UNIT_SEP = "\u001f";

/**
 * Rows whose column matches one of the texts (ignoring case), a batch of texts at a time. The batches
 * (like the other reads of a look) are asked together: the native side answers them in turn, without
 * waiting on the page between them.
 */
async function rowsMatching(info: DatasetInfo, column: string, values: readonly string[]) {
  if (!info.columns.some((c) => c.name === column)) return [];
  const list = [...new Set(values.filter((v) => v !== "" && !v.includes(UNIT_SEP) && v.length < 1000))];
  return (
    await Promise.all(oneOfBatches(list).map((value) => readRows(info, [{ column, op: "one_of", value }])))
  ).flat();
}

/** A notes stream that mail can be filed onto. */
export interface Stream {
  notes: DatasetInfo;
  /** The notes' column holding the record's key. */
  via: string;
  messageId: string;
  /** The record table; empty for the CRM's tickets. */
  onto: string;
  noun: string;
  app: string;
  screen: string;
  place: string;
}

/** The ticket notes, and the other apps' note streams whose tables are bound. */
export function streams(crm: Crm, bindings: Bindings, tables: readonly DatasetInfo[]): Stream[] {
  const out: Stream[] = [];
  const notes = byDeclared(crm, "Ticket notes");
  const tickets = byDeclared(crm, "Tickets");
  if (notes?.info && tickets) {
    const via = (notes.t.links ?? []).find((l) => l.to === tickets.t.name)?.column ?? "ticket_no";
    out.push({
      notes: notes.info,
      via,
      messageId: notes.t.said?.messageId ?? "message_id",
      onto: "",
      noun: "ticket",
      app: "crm",
      screen: "crm:Tickets",
      place: "",
    });
  }
  const ws = workspaceOf(bindings, tables);
  for (const r of NOTE_RECORDS) {
    const rec = tableByShape(bindings, r.record);
    const info = ws.byShape(r.notes)?.info;
    if (rec === null || !info || !info.columns.some((c) => c.name === r.key)) continue;
    out.push({
      notes: info,
      via: r.key,
      messageId: "message_id",
      onto: rec,
      noun: r.noun,
      app: r.app,
      screen: r.screen,
      place: r.place,
    });
  }
  return out;
}

/**
 * The sent notes any listed message names (its own Message-ID and its threading headers), looked up across
 * every note with that identifier, however many notes there are.
 */
export async function readSent(ss: readonly Stream[], messages: readonly Incoming[]): Promise<Map<string, SentRef>> {
  const ids = new Set<string>();
  for (const m of messages)
    for (const id of [normId(m.message_id), ...idsIn(m.in_reply_to), ...idsIn(m.references)]) if (id) ids.add(id);
  const out = new Map<string, SentRef>();
  if (!ids.size) return out;
  // Stored with or without their angle brackets; the native match ignores case.
  const forms = [...ids].flatMap((id) => [id, `<${id}>`]);
  const found = await Promise.all(ss.map((s) => rowsMatching(s.notes, s.messageId, forms)));
  for (const [i, s] of ss.entries())
    for (const r of found[i]!) {
      const id = normId(r.cells[s.messageId] ?? "");
      const thread = r.cells[s.via] ?? "";
      if (id && thread && ids.has(id) && !out.has(id)) out.set(id, { thread, onto: s.onto });
    }
  return out;
}

/** The column of a table that the Tickets reach a person at, through the link to it. */
function reachColumn(crm: Crm, declared: "Customers" | "Contacts"): string {
  const tickets = byDeclared(crm, "Tickets");
  const via = declared === "Customers" ? "customer_id" : "contact_id";
  const link = (tickets?.t.links ?? []).find((l) => l.to === byDeclared(crm, declared)?.t.name)?.column ?? via;
  return tickets?.t.reachAt?.find((r) => r.via === link)?.email ?? "email";
}

/** The senders' contacts and customers, and the customers who list their domains. */
export async function readPeople(
  crm: Crm,
  own: string,
  messages: readonly Incoming[],
): Promise<Omit<JudgeContext, "sent" | "own">> {
  const senders = [
    ...new Set(
      [...messages.map((m) => m.from_email.trim().toLowerCase()), own.trim().toLowerCase()].filter((e) =>
        e.includes("@"),
      ),
    ),
  ];
  const out: Omit<JudgeContext, "sent" | "own"> = {
    contactsByEmail: new Map(),
    customersByEmail: new Map(),
    customersById: new Map(),
    customersByDomain: new Map(),
  };
  const party = byDeclared(crm, "Customers");
  const people = byDeclared(crm, "Contacts");
  const pc = party?.info;
  const policy = CRM_POLICY(crm);
  const asParty = (cells: Record<string, string>, key: string, email: string): PartyRec => ({
    id: cells[key] ?? "",
    name: cells[party?.t.display ?? "account_name"] ?? "",
    email: cells[email] ?? "",
    policy: cells[policy.policy] ?? "",
    domains: cells[policy.domains] ?? "",
  });
  const key = pc ? keyColumn(crm, pc) : "";
  const email = reachColumn(crm, "Customers");
  const domains = pc?.columns.some((c) => c.name === policy.domains)
    ? [...new Set(senders.map(domainOf))].filter((d) => d.includes(".") && !PERSONAL_PROVIDERS.has(d))
    : [];
  // Asked together; only the contacts' own customers wait for the contacts.
  const [contactRows, customerRows, claims] = await Promise.all([
    people?.info ? rowsMatching(people.info, reachColumn(crm, "Contacts"), senders) : [],
    pc ? rowsMatching(pc, email, senders) : [],
    Promise.all(domains.map((d) => readRows(pc!, [{ column: policy.domains, op: "contains", value: d }]))),
  ]);
  if (people?.info) {
    const key = keyColumn(crm, people.info);
    const email = reachColumn(crm, "Contacts");
    const toParty = (people.t.links ?? []).find((l) => l.to === party?.t.name)?.column ?? "customer_id";
    for (const r of contactRows) {
      const c: ContactRec = {
        id: r.cells[key] ?? "",
        name: r.cells[people.t.display ?? "full_name"] ?? "",
        email: (r.cells[email] ?? "").toLowerCase(),
        customerId: r.cells[toParty] ?? "",
      };
      if (!out.contactsByEmail.has(c.email)) out.contactsByEmail.set(c.email, c);
    }
  }
  if (!pc) return out;
  const keep = (p: PartyRec) => p.id && out.customersById.set(p.id, p);
  for (const r of customerRows) {
    const p = asParty(r.cells, key, email);
    keep(p);
    if (!out.customersByEmail.has(p.email.toLowerCase())) out.customersByEmail.set(p.email.toLowerCase(), p);
  }
  for (const [i, d] of domains.entries()) {
    const claim = claims[i]!.map((r) => asParty(r.cells, key, email)).filter((p) => domainsOf(p.domains).includes(d));
    if (claim.length) out.customersByDomain.set(d, claim);
  }
  const wanted = [...out.contactsByEmail.values()]
    .map((c) => c.customerId)
    .filter((k) => k && !out.customersById.has(k));
  for (const r of await rowsMatching(pc, key, wanted)) keep(asParty(r.cells, key, email));
  return out;
}

/** The customers table's mail policy and domain columns, as the declaration names them. */
function CRM_POLICY(crm: Crm): { policy: string; domains: string } {
  const p = crm.decl.mail?.party;
  return { policy: p?.policy ?? "mail_policy", domains: p?.domains ?? "mail_domains" };
}

/** The whole judging context for the listed messages. */
export async function readContext(
  crm: Crm,
  ss: readonly Stream[],
  own: string,
  messages: readonly Incoming[],
): Promise<JudgeContext> {
  const [sent, people] = await Promise.all([readSent(ss, messages), readPeople(crm, own, messages)]);
  return { own, sent, ...people };
}
