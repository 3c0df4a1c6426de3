// What the ticket page reads beside the ticket: its notes, time, helpers, the customer's standing and the reply candidates.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import { sheetCents } from "../../money/forgiving";
import { recordValues } from "../frame/records";
import { rowsWithKeys } from "../shared/schedule";
import { daysBetween } from "../../base/dates";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { closedStatus } from "./ticketRules";

export interface Note {
  key: string;
  when: string;
  who: string;
  body: string;
  visible: boolean;
  inbound: boolean;
  sent: string;
  sentTo: string;
}

export async function ticketNotes(crm: Crm, ticket: string): Promise<Note[]> {
  const nt = byDeclared(crm, "Ticket notes");
  if (!nt?.info) return [];
  const s = nt.t.said;
  const k = keyColumn(crm, nt.info);
  const rows = await rowsWithKeys(nt.info, "ticket_no", [ticket]);
  return rows
    .map(({ cells: c }) => ({
      key: c[k] ?? "",
      when: c[s?.when ?? "written_on"] ?? "",
      who: c[s?.who ?? "author"] ?? "",
      body: c[s?.body ?? "body"] ?? "",
      visible: (c[s?.visible?.column ?? "visibility"] ?? "") === (s?.visible?.customer ?? "The customer"),
      inbound: (c[s?.inbound?.column ?? "direction"] ?? "") === (s?.inbound?.them ?? "From them"),
      sent: c[s?.sent ?? "sent_at"] ?? "",
      sentTo: c[s?.sentTo ?? "sent_to"] ?? "",
    }))
    .reverse();
}

export interface TimeEntry {
  when: string;
  who: string;
  what: string;
  hours: string;
}

export async function ticketTime(crm: Crm, ticket: string): Promise<TimeEntry[]> {
  const te = byDeclared(crm, "Time entries");
  if (!te?.info) return [];
  return (await rowsWithKeys(te.info, "ticket_no", [ticket]))
    .map(({ cells: c }) => ({
      when: c["worked_on"] ?? "",
      who: c["who"] ?? "",
      what: c["what"] ?? "",
      hours: c["hours"] ?? "",
    }))
    .sort((a, b) => (a.when < b.when ? 1 : a.when > b.when ? -1 : 0));
}

export interface Standing {
  tier: string;
  name: string;
  thisYear: number;
  open: { key: string; subject: string; due: string }[];
  owed: bigint;
  late: bigint;
  mostLate: number;
  nextDue: string;
}

/** The customer's standing: every one of their tickets and invoices, read to the end. */
export async function standingOf(crm: Crm, customer: string, today: string): Promise<Standing | null> {
  const cu = byDeclared(crm, "Customers");
  if (!cu?.info || !customer.trim()) return null;
  const r = recordValues(
    (await bestEffort("read the customer", api.recordGet(cu.t.name, keyColumn(crm, cu.info), customer))) ?? null,
  );
  const out: Standing = {
    tier: (r["tier"] ?? "").trim(),
    name: (r["account_name"] ?? "").trim() || customer,
    thisYear: 0,
    open: [],
    owed: 0n,
    late: 0n,
    mostLate: 0,
    nextDue: "",
  };
  const tk = byDeclared(crm, "Tickets");
  if (tk?.info) {
    const k = keyColumn(crm, tk.info);
    for (const { cells: c } of await rowsWithKeys(tk.info, "customer_id", [customer])) {
      if ((c[tk.t.opened ?? "opened_on"] ?? "").startsWith(today.slice(0, 4))) out.thisYear += 1;
      if (!closedStatus(c["status"] ?? ""))
        out.open.push({ key: c[k] ?? "", subject: c["subject"] ?? "", due: c["due"] ?? "" });
    }
  }
  const inv = byDeclared(crm, "Invoices");
  if (inv?.info) {
    const cust = inv.t.fields.find((f) => f.core === "customer")?.column ?? "customer_id";
    const due = inv.t.dueDate?.column ?? "due_date";
    const hasOut = inv.info.columns.some((c) => c.name === "outstanding");
    for (const { cells: c } of await rowsWithKeys(inv.info, cust, [customer])) {
      if (/void|draft|paid|settled/i.test(c["status"] ?? "")) continue;
      const amount = sheetCents(hasOut ? (c["outstanding"] ?? "") : (c["total"] ?? ""));
      if (amount <= 0n) continue;
      out.owed += amount;
      const d = (c[due] ?? "").slice(0, 10);
      if (d && d < today) {
        out.late += amount;
        out.mostLate = Math.max(out.mostLate, daysBetween(d, today) ?? 0);
      } else if (d && (!out.nextDue || d < out.nextDue)) out.nextDue = d;
    }
  }
  return out;
}

export interface Candidate {
  email: string;
  name: string;
  call: string;
  note: string;
}

/** Who a note can go to: the customer's contacts with an address (the ticket's own first), then the account's address. */
export async function candidatesOf(crm: Crm, customer: string, contact: string): Promise<Candidate[]> {
  const out: Candidate[] = [];
  const ct = byDeclared(crm, "Contacts");
  if (ct?.info && customer.trim()) {
    const k = keyColumn(crm, ct.info);
    const rows = (await rowsWithKeys(ct.info, "customer_id", [customer])).slice(0, 500);
    const list = rows
      .filter(({ cells: c }) => (c["email"] ?? "").trim())
      .map(({ cells: c }) => {
        const name = c["full_name"] || c[k] || "";
        return {
          email: c["email"]!.trim(),
          name,
          call: name.split(/\s+/)[0] ?? "",
          note: c[k] === contact ? "on the ticket" : c["role"] || c["job_title"] || "",
          own: c[k] === contact,
        };
      })
      .sort((a, b) => Number(b.own) - Number(a.own) || a.name.localeCompare(b.name));
    out.push(...list.map(({ own: _own, ...x }) => x));
  }
  const cu = byDeclared(crm, "Customers");
  if (cu?.info && customer.trim()) {
    const r = recordValues(
      (await bestEffort("read the customer", api.recordGet(cu.t.name, keyColumn(crm, cu.info), customer))) ?? null,
    );
    const email = (r["email"] ?? "").trim();
    const name =
      [r["first_name"], r["last_name"]]
        .map((x) => (x ?? "").trim())
        .filter(Boolean)
        .join(" ") || (r["account_name"] ?? "").trim();
    if (email && !out.some((c) => c.email.toLowerCase() === email.toLowerCase()))
      out.push({ email, name, call: name.split(/\s+/)[0] ?? "", note: "the account's address" });
  }
  return out;
}

/**
 * The recipients a ticket's composer starts with: the reply address — the ticket's contact's, else the
 * account's. The first candidate alone could be anyone at the company.
 */
export function startingRecipients(candidates: readonly Candidate[], reply: string): Candidate[] {
  const r = reply.trim().toLowerCase();
  if (!r) return [];
  return [
    candidates.find((c) => c.email.toLowerCase() === r) ?? {
      email: reply.trim(),
      name: reply.trim(),
      call: "",
      note: "",
    },
  ];
}

/** Parts of typed text that look like addresses. */
export const typedAddresses = (text: string): string[] =>
  text.split(/[,;\s]+/).filter((x) => /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(x));
