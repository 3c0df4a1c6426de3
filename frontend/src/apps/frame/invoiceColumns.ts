// Which columns of an invoices table hold what the apps read: the table's own role columns, else the usual names.
export interface InvoiceCols {
  key: string;
  customer: string;
  date: string;
  /** "" when the table has no due date. */
  due: string;
  total: string;
  stage: string;
  posted: string;
  /** Whether the table keeps what is still owed (`outstanding`). */
  tracked: boolean;
}

/** The columns an app bound or declared for each role; a missing or blank one takes the usual name. */
export type InvoiceRoles = Partial<Record<"key" | "customer" | "date" | "due" | "total" | "state" | "posted", string>>;

export function invoiceColumns(roles: InvoiceRoles, columns: readonly string[]): InvoiceCols {
  const has = (c: string | undefined) => (c && columns.includes(c) ? c : "");
  return {
    key: roles.key || "invoice_no",
    customer: roles.customer || "customer_id",
    date: roles.date || "invoice_date",
    due: has(roles.due) || has("due_date"),
    total: roles.total || "total",
    stage: roles.state || "status",
    posted: roles.posted || "posted_as",
    tracked: columns.includes("outstanding"),
  };
}
