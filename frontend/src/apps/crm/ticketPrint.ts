// The printed ticket: the ticket sheet as the layout renderer takes it, and the record with its notes and time.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import { renderDocument } from "../shared/render";
import type { Block, Layout, Row } from "../shared/render";
import { recordValues } from "../frame/records";
import { rowsWithKeys } from "../shared/schedule";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { TICKET_SHEET } from "./declaration";

/** The ticket sheet in the renderer's terms. */
export function ticketLayout(): Layout {
  const body: Block[] = TICKET_SHEET.blocks.map((b): Block => {
    switch (b.type) {
      case "headline":
        return { block: "headline", field: b.field };
      case "facts":
        return { block: "facts", of: b.facts.map(([label, field]) => ({ label, field })) };
      case "text":
        return {
          block: "text",
          field: b.field,
          ...("label" in b ? { label: b.label } : {}),
          ...("outcome" in b && b.outcome ? { as: "outcome" as const } : {}),
        };
      case "thread":
        return {
          block: "thread",
          heading: b.label,
          from: b.from,
          who: b.who,
          when: b.when,
          what: b.what,
          oldestFirst: b.order === "oldest",
          empty: b.empty,
        };
      case "table":
        return {
          block: "table",
          heading: b.label,
          from: b.from,
          columns: b.columns.map((c) => ({
            label: c[0],
            field: c[0].toLowerCase(),
            ...(c.length > 1 ? { decimals: c[1] as number } : {}),
          })),
          totals: [{ label: b.total.label, sum: b.total.sum, decimals: b.total.decimals }],
        };
    }
  });
  return { title: TICKET_SHEET.title, reference: TICKET_SHEET.refField, body };
}

const name = async (table: string, column: string, key: string): Promise<string> => {
  if (!key.trim()) return "";
  const got = ((await bestEffort("name the linked record", api.linkResolve(table, column, [key]))) ?? {}) as Record<
    string,
    string
  >;
  return got?.[key] || key;
};

/** The ticket's page, ready for the PDF. */
export async function ticketSheetHtml(
  crm: Crm,
  values: Readonly<Record<string, string>>,
  key: string,
): Promise<string> {
  const tk = byDeclared(crm, "Tickets")!;
  const v = (c: string) => (values[c] ?? "").trim();
  const record: Row = {
    number: key,
    subject: v("subject"),
    status: v("status"),
    priority: v("priority"),
    opened: v(tk.t.opened ?? "opened_on"),
    due: v("due"),
    account: await name(tk.t.name, "customer_id", v("customer_id")),
    contact: await name(tk.t.name, "contact_id", v("contact_id")),
    asset: await name(tk.t.name, "config_item", v("config_item")),
    assignedTo: await name(tk.t.name, tk.t.assignee ?? "assigned_to", v(tk.t.assignee ?? "assigned_to")),
    resolution: v("resolution"),
  };
  const notes: Row[] = [];
  const nt = byDeclared(crm, "Ticket notes");
  if (nt?.info) {
    const s = nt.t.said;
    for (const { cells: c } of await rowsWithKeys(nt.info, "ticket_no", [key]))
      notes.push({
        when: c[s?.when ?? "written_on"] ?? "",
        who: c[s?.who ?? "author"] ?? "",
        body: c[s?.body ?? "body"] ?? "",
      });
  }
  const time: Row[] = [];
  const te = byDeclared(crm, "Time entries");
  if (te?.info) {
    const who = new Map<string, string>();
    const rows = await rowsWithKeys(te.info, "ticket_no", [key]);
    const emp = byDeclared(crm, "Employees");
    if (emp?.info) {
      const ek = keyColumn(crm, emp.info);
      for (const { cells: c } of await rowsWithKeys(
        emp.info,
        ek,
        rows.map((r) => r.cells["who"] ?? ""),
      ))
        who.set(c[ek] ?? "", c["full_name"] ?? "");
    }
    for (const { cells: c } of rows)
      time.push({
        when: c["worked_on"] ?? "",
        who: who.get(c["who"] ?? "") || (c["who"] ?? ""),
        hours: c["hours"] ?? "",
        what: c["what"] ?? "",
      });
  }
  const business = ((await bestEffort("read the business", api.businessGet())) ?? {}) as Record<string, string>;
  return renderDocument(ticketLayout(), { record, business: recordValues(business), related: { notes, time } });
}

/** Prints the ticket to a PDF; answers where it went. */
export async function printTicket(crm: Crm, values: Readonly<Record<string, string>>, key: string): Promise<string> {
  return String(await api.makePdf(key || "ticket", await ticketSheetHtml(crm, values, key)));
}
