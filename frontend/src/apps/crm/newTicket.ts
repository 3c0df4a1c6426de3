// Opening a ticket: what the form learns about the customer, the asset it proposes, the duplicate it warns of, and saving.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import { daysBetween } from "../../base/dates";
import type { DatasetInfo } from "../../base/table";
import { sheetCents } from "../../money/forgiving";
import { checkNewRecord, nextKey, recordValues, type Values } from "../frame/records";
import { addNote, declaredNotesContext } from "../frame/pieces/notes";
import { rowsWithKeys } from "../shared/schedule";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { closedStatus, writeSteps, type Step } from "./ticketRules";

export const URGENCY: Record<string, string> = {
  Low: "when there's time",
  Normal: "this week",
  High: "today",
  Urgent: "drop everything",
};

const HINTS: Record<string, RegExp> = {
  Printing: /print/i,
  Network: /network|router|switch|wifi|access point/i,
  Hardware: /workstation|server|laptop|pc|mobile/i,
  Software: /software|workstation/i,
  Email: /server|service/i,
};

export interface Asset {
  key: string;
  name: string;
  kind: string;
  tickets: number;
}

/** The asset to propose for an issue: the first whose kind or name matches the issue's hint. */
export function proposeAsset(issue: string, assets: readonly Asset[]): Asset | null {
  const hint = HINTS[issue.trim()];
  return hint ? (assets.find((a) => hint.test(a.kind) || hint.test(a.name)) ?? null) : null;
}

export interface TicketRow {
  key: string;
  subject: string;
  status: string;
  issue: string;
  due: string;
  asset: string;
  resolution: string;
  worked: string;
  opened: string;
  lastUpdate: string;
}

/** The newest open ticket of the customer on the same issue, unless it was dismissed. */
export function duplicateOf(
  open: readonly TicketRow[],
  issue: string,
  dismissed: ReadonlySet<string>,
): TicketRow | null {
  if (!issue.trim()) return null;
  const same = open.filter((t) => t.issue.trim().toLowerCase() === issue.trim().toLowerCase() && !dismissed.has(t.key));
  return same.sort((a, b) => (b.opened > a.opened ? 1 : b.opened < a.opened ? -1 : 0))[0] ?? null;
}

export function duplicateText(customer: string, issue: string, t: TicketRow, today: string): string {
  const due = t.due.trim().slice(0, 10);
  const over = due && due < today ? (daysBetween(due, today) ?? 0) : 0;
  return `${customer || "This customer"} already has an open ${issue.toLowerCase()} ticket — ${t.key} ${t.subject}${over > 0 ? `, ${over} days overdue` : ""}. Same thing?`;
}

/** The confirmation mail's text. */
export function confirmationText(first: string, key: string, subject: string, me: string): string {
  return `Hello ${first || "there"},\n\nWe've logged this as ${key} — “${subject}”. Reply to this email and it goes straight onto the ticket.\n\n${me.trim()}`;
}

export interface Person {
  key: string;
  name: string;
  call: string;
  email: string;
  phone: string;
}

export interface CustomerFacts {
  person: Person;
  tier: string;
  open: TicketRow[];
  closed: TicketRow[];
  assets: Asset[];
  owed: bigint;
  lastNote: string;
}

const first = (name: string) => name.trim().split(/\s+/)[0] ?? "";

/** What the form learns once a customer is chosen; every read narrowed to them and read to its end. */
export async function customerFacts(crm: Crm, key: string): Promise<CustomerFacts | null> {
  const cu = byDeclared(crm, "Customers");
  if (!cu?.info || !key.trim()) return null;
  const r = recordValues(
    (await bestEffort("read the customer", api.recordGet(cu.t.name, keyColumn(crm, cu.info), key))) ?? null,
  );
  const name = (r[cu.t.display ?? "account_name"] ?? "").trim() || key;
  const person = {
    key,
    name,
    call: (r["first_name"] ?? "").trim() || name,
    email: (r["email"] ?? "").trim(),
    phone: (r["phone"] ?? "").trim(),
  };
  const out: CustomerFacts = {
    person,
    tier: (r["tier"] ?? "").trim(),
    open: [],
    closed: [],
    assets: [],
    owed: 0n,
    lastNote: "",
  };
  const tk = byDeclared(crm, "Tickets");
  if (tk?.info) {
    const k = keyColumn(crm, tk.info);
    const rows = await rowsWithKeys(tk.info, "customer_id", [key]);
    const all = rows.map(({ cells: c }) => ({
      key: c[k] ?? "",
      subject: c["subject"] ?? "",
      status: c["status"] ?? "",
      issue: c["issue_type"] ?? "",
      due: c["due"] ?? "",
      asset: c["config_item"] ?? "",
      resolution: c["resolution"] ?? "",
      worked: c["worked_hours"] ?? "",
      opened: c[tk.t.opened ?? "opened_on"] ?? "",
      lastUpdate: c["last_update"] ?? "",
    }));
    out.open = all.filter((t) => !closedStatus(t.status));
    out.closed = all
      .filter((t) => closedStatus(t.status))
      .sort((a, b) => ((b.lastUpdate || b.opened) > (a.lastUpdate || a.opened) ? 1 : -1));
    const as = byDeclared(crm, "Assets");
    if (as?.info) {
      const ak = keyColumn(crm, as.info);
      for (const { cells: c } of await rowsWithKeys(as.info, "customer_id", [key]))
        if ((c["active"] ?? "").toLowerCase() !== "no")
          out.assets.push({
            key: c[ak] ?? "",
            name: c["item_name"] ?? "",
            kind: c["item_type"] ?? "",
            tickets: all.filter((t) => t.asset === c[ak]).length,
          });
    }
    const nt = byDeclared(crm, "Ticket notes");
    if (nt?.info) {
      const when = nt.t.said?.when ?? "written_on";
      for (const { cells: c } of await rowsWithKeys(
        nt.info,
        "ticket_no",
        all.map((t) => t.key),
      ))
        if ((c[when] ?? "") > out.lastNote) out.lastNote = c[when] ?? "";
    }
  }
  const inv = byDeclared(crm, "Invoices");
  if (inv?.info) {
    const cust = inv.t.fields.find((f) => f.core === "customer")?.column ?? "customer_id";
    for (const { cells: c } of await rowsWithKeys(inv.info, cust, [key])) {
      if (/void|draft|paid|settled/i.test(c["status"] ?? "")) continue;
      out.owed += sheetCents((c["outstanding"] ?? "").trim() || (c["total"] ?? ""));
    }
    if (out.owed < 0n) out.owed = 0n;
  }
  return out;
}

/** The chosen customer's contacts, and only theirs: the confirmation must not reach another company. */
export async function contactsOf(crm: Crm, customer: string): Promise<Person[]> {
  const ct = byDeclared(crm, "Contacts");
  if (!ct?.info || !customer.trim()) return [];
  const k = keyColumn(crm, ct.info);
  return (await rowsWithKeys(ct.info, "customer_id", [customer]))
    .filter(({ cells: c }) => (c["active"] ?? "").toLowerCase() !== "no")
    .map(({ cells: c }) => {
      const name = c["full_name"] || c[k] || "";
      return { key: c[k] ?? "", name, call: first(name), email: c["email"] ?? "", phone: c["phone"] ?? "" };
    });
}

/** One contact by key, with the customer they belong to; null when there is no such contact. */
export async function contactByKey(crm: Crm, key: string): Promise<{ person: Person; customer: string } | null> {
  const ct = byDeclared(crm, "Contacts");
  if (!ct?.info || !key.trim()) return null;
  const k = keyColumn(crm, ct.info);
  const c = (await rowsWithKeys(ct.info, k, [key.trim()]))[0]?.cells;
  if (!c) return null;
  const name = c["full_name"] || c[k] || "";
  return {
    person: { key: c[k] ?? "", name, call: first(name), email: c["email"] ?? "", phone: c["phone"] ?? "" },
    customer: (c["customer_id"] ?? "").trim(),
  };
}

export interface Saving {
  crm: Crm;
  tables: readonly DatasetInfo[];
  defs: Record<string, FieldDef>;
  values: Values;
  /** The key shown while the form was open. */
  drawn: string;
  steps: Step[];
  told: string;
  asked: Person | null;
  crew: string[];
  watching: string[];
  confirm: boolean;
  clock: boolean;
  remind: boolean;
  files: string[];
  me: string;
  today: string;
}

export interface Saved {
  key: string;
  said: string;
  timer: { table: string; key: string; started_at: string; label: string } | null;
}

/** Writes the ticket and what goes with it; throws (nothing written) when the ticket row can't be. */
export async function saveTicket(a: Saving): Promise<Saved> {
  const tk = byDeclared(a.crm, "Tickets")!;
  const info = tk.info!;
  const k = keyColumn(a.crm, info);
  const cols = info.columns.map((c) => c.name);
  const v: Values = { ...a.values, status: "New" };
  if (a.steps.length && cols.includes("steps")) v["steps"] = writeSteps(a.steps);
  if (cols.includes("remind")) v["remind"] = a.remind ? "Yes" : "";
  // The key is drawn again now: another window may have taken the one shown.
  v[k] = a.drawn && (a.values[k] ?? "") === a.drawn ? await nextKey(info.name, k, tk.t.keyFormat) : (a.values[k] ?? "");
  const problem = checkNewRecord({ defs: a.defs, values: v, keyColumn: k });
  if (problem) throw new Error(problem);
  await api.appendRows({ id: info.id, rows: [cols.map((c) => v[c] ?? "")] });
  const key = v[k]!;
  const parts: string[] = [];
  const warn: string[] = [];
  if (a.files.length)
    await api
      .attachAdd(info.name, key, a.files)
      .catch((e: unknown) => warn.push(`the files didn't attach — ${errorText(e)}`));
  const nt = byDeclared(a.crm, "Ticket notes");
  const notes = nt?.info
    ? declaredNotesContext(
        {
          name: nt.t.name,
          key: nt.t.key ?? keyColumn(a.crm, nt.info),
          ...(nt.t.said ? { said: nt.t.said as never } : {}),
          links: nt.t.links ?? [],
          fields: nt.t.fields,
        },
        info.name,
        [...a.tables],
      )
    : null;
  if (a.told.trim() && nt?.info) {
    try {
      await writeTheirWords(a.crm, key, a.asked?.name || "The customer", a.told.trim(), a.today);
    } catch (e) {
      return { key, said: `Opened, but their words didn't save — ${errorText(e)}`, timer: null };
    }
  }
  const hp = byDeclared(a.crm, "Ticket helpers");
  if (hp?.info) {
    const assignee = (a.values[tk.t.assignee ?? "assigned_to"] ?? "").trim();
    const hk = keyColumn(a.crm, hp.info);
    const people: [string, string][] = [
      ...a.crew.map((w): [string, string] => [w, "Helping"]),
      ...a.watching.map((w): [string, string] => [w, "Watching"]),
    ];
    for (const [who, doing] of people) {
      if (who === assignee) continue;
      try {
        const row: Values = {
          [hk]: await nextKey(hp.t.name, hk, hp.t.keyFormat),
          ticket_no: key,
          who,
          doing,
          added_on: a.today,
        };
        await api.appendRows({ id: hp.info.id, rows: [hp.info.columns.map((c) => row[c.name] ?? "")] });
      } catch {
        /* a helper that can't be written leaves the ticket as it is */
      }
    }
  }
  const to = a.asked?.email.trim() ?? "";
  if (a.confirm && to && notes) {
    const subject = (v["subject"] ?? "").trim();
    const text = confirmationText(a.asked?.call ?? "", key, subject, a.me);
    const r = await addNote(notes, key, a.me || "You", text, true, a.today, {
      to,
      subject: `[${key}] ${subject}`,
    }).catch((e: unknown) => ({ error: errorText(e) }));
    parts.push(r.error ? `email didn't send — ${r.error}` : `emailed ${to}`);
  }
  let timer: Saved["timer"] = null;
  if (a.clock) {
    const label = (v["subject"] ?? "").trim() || key;
    const t = { table: info.name, key, started_at: new Date().toISOString(), label };
    try {
      const other = (await api.timerStart(t)) as { label?: string; key?: string } | null;
      if (other) parts.push(`clock not started — still timing ${other.label || other.key}`);
      else {
        parts.push("clock started");
        timer = t;
      }
    } catch (e) {
      parts.push(`clock not started — ${errorText(e)}`);
    }
  }
  return {
    key,
    said: `${key} opened${[...parts, ...warn].length ? ` · ${[...parts, ...warn].join(" · ")}` : ""}.`,
    timer,
  };
}

/** A note from the customer's side on a ticket: what they told us. */
export async function writeTheirWords(
  crm: Crm,
  ticket: string,
  who: string,
  body: string,
  today: string,
): Promise<void> {
  const nt = byDeclared(crm, "Ticket notes")!;
  const info = nt.info!;
  const nk = keyColumn(crm, info);
  const s = nt.t.said;
  const row: Values = {
    [nk]: await nextKey(nt.t.name, nk, nt.t.keyFormat),
    ticket_no: ticket,
    [s?.when ?? "written_on"]: today,
    [s?.who ?? "author"]: who,
    [s?.body ?? "body"]: body,
    [s?.visible?.column ?? "visibility"]: s?.visible?.customer ?? "The customer",
    [s?.inbound?.column ?? "direction"]: s?.inbound?.them ?? "From them",
  };
  await api.appendRows({ id: info.id, rows: [info.columns.map((c) => row[c.name] ?? "")] });
}
