// The CRM's eleven tables as the shape machinery takes them: columns, kinds, links, totals, views and retiring.
import { CUSTOMER, EMPLOYEE, INVOICE, INVOICE_ITEM, INVOICE_STAGE, PRODUCT, TIME_ENTRY } from "../frame/core";
import { type Opt, choice, field, text } from "../frame/fields";
import { NOTE_SAID, standardNoteColumns } from "../frame/pieces/notes";
import type { AppDecl, FieldDecl, TableDecl } from "../frame/shapes";
import { SAMPLE_ROWS } from "./samples";

export const CRM_APP = "crm";
export const CRM_NAME = "CRM";

export const SHAPES = {
  customer: CUSTOMER.shape,
  invoice: INVOICE.shape,
  product: PRODUCT.shape,
  employee: EMPLOYEE.shape,
  entry: TIME_ENTRY.shape,
  item: INVOICE_ITEM.shape,
} as const;

const active = () => field("active", "yesno", undefined, { colors: { Yes: "#1a7f4b", No: "#6b7280" } });
const is = (column: string, value: string) => ({ column, op: "is", value });
const isNot = (column: string, value: string) => ({ column, op: "is_not", value });

const customers = CUSTOMER.extend({
  provides: "requires",
  group: "People",
  headline: ["status"],
  summary: ["account_name", "phone", "email", "balance", "open_tickets", "tickets_30d", "last_invoice"],
  fields: [
    ...CUSTOMER.cols(
      "customer_id",
      "account_name",
      "first_name",
      "last_name",
      "email",
      "phone",
      "street",
      "city",
      "state",
      "zip",
      "status",
    ),
    CUSTOMER.col("tier", {
      colors: { Basic: "#64748b", Standard: "#3b6ef5", Priority: "#e5484d" },
      hint: "The service level they're on. Sets how fast their tickets are answered, and colours them everywhere.",
    }),
    field("customer_since", "date", "Customer since"),
    choice(
      "mail_policy",
      "Who can email in",
      [
        ["Known contacts only", "#2b6cb0"],
        ["Anyone at their domain", "#b7791f"],
        ["Nobody", "#6b7280"],
      ],
      { group: "Email" },
    ),
    text("mail_domains", "Their domains", { group: "Email" }),
    ...CUSTOMER.cols("balance", "last_invoice"),
    field("open_tickets", "number", "Open tickets"),
    field("tickets_30d", "number", "Tickets (30 days)"),
    choice("billing", "Billing", [["Monthly"]]),
  ],
  rollups: [
    {
      column: "balance",
      from: "Invoices",
      via: "customer_id",
      op: "sum",
      field: "total",
      prefer: "outstanding",
      skip: { column: "status", value: "Void" },
      where: [isNot("status", "Draft")],
    },
    {
      column: "last_invoice",
      from: "Invoices",
      via: "customer_id",
      op: "latest",
      field: "invoice_date",
      skip: { column: "status", value: "Void" },
    },
    {
      column: "open_tickets",
      from: "Tickets",
      via: "customer_id",
      op: "count",
      skip: { column: "status", value: "Closed" },
    },
    {
      column: "tickets_30d",
      from: "Tickets",
      via: "customer_id",
      op: "count",
      where: [{ column: "opened_on", op: "within_days", value: "30" }],
    },
  ],
  startsAt: { status: "Active" },
  startsToday: ["customer_since"],
  views: [
    { label: "Active", where: [isNot("status", "Prospect"), isNot("status", "Inactive")] },
    { label: "Prospects", where: [is("status", "Prospect")] },
    { label: "Owes something", where: [{ column: "balance", op: "at_least", value: "0.01" }] },
  ],
  retire: {
    column: "status",
    value: "Inactive",
    label: "Retire",
    state: "retired",
    undo: "Bring back",
    back: "Active",
    means:
      "They stop appearing in your customer list and can't be picked for new invoices. Everything they've ever been billed stays exactly as it is.",
  },
});

const invoices = INVOICE.extend({
  provides: "requires",
  group: "Billing",
  opened: "invoice_date",
  headline: ["status"],
  startsToday: ["invoice_date"],
  dueDate: { column: "due_date", from: "invoice_date" },
  itemize: {
    table: "Invoice items",
    via: "invoice_no",
    label: "Items",
    add: "Add a line",
    each: ["quantity", "unit_price"],
  },
  fields: [
    ...INVOICE.cols("invoice_no", "customer_id", "reference", "invoice_date", "due_date"),
    INVOICE.col("status", INVOICE_STAGE),
    INVOICE.col("tax_rate", {
      hint: "Filled in from the customer's state when you pick one. US sales tax follows where the customer is, not where you are. This is the statewide rate — add your city or county on top if they charge one, or clear it if this customer isn't taxed.",
    }),
    ...INVOICE.cols("subtotal", "tax", "total"),
    INVOICE.col("sent_on", {
      label: "Sent",
      hint: "Filled in for you when you send it from here. Only type a date if you're recording one you already sent another way.",
    }),
    INVOICE.col("note", { label: "Note on this invoice" }),
  ],
  links: [{ column: "customer_id", to: "Customers" }],
  rollups: [
    {
      column: "subtotal",
      from: "Invoice items",
      via: "invoice_no",
      op: "product",
      field: "quantity",
      field2: "unit_price",
    },
  ],
  derived: [
    { column: "tax", op: "percent_of", field: "subtotal", field2: "tax_rate" },
    { column: "total", op: "sum", field: "subtotal", field2: "tax" },
  ],
  views: [
    { label: "Overdue", where: [{ column: "due_date", op: "older_than_days", value: "0" }, is("status", "Open")] },
    { label: "Issued", where: [is("status", "Open")] },
    { label: "Drafts", where: [is("status", "Draft")] },
    { label: "Never sent", where: [{ column: "sent_on", op: "blank", value: "" }] },
  ],
  retire: {
    column: "status",
    value: "Void",
    label: "Void",
    state: "voided",
    undo: "Un-void",
    back: "Draft",
    means:
      "The invoice keeps its number and its lines, so you can still see what it said, and is marked cancelled. It stops counting toward what the customer owes.",
  },
});

const products = PRODUCT.extend({
  provides: "requires",
  group: "Billing",
  startsAt: { active: "Yes" },
  fields: [
    ...PRODUCT.cols("sku", "product_name"),
    text("category"),
    PRODUCT.col("unit_price", { label: "Unit price" }),
    PRODUCT.col("unit", {
      hint: "What one of these is — hour, visit, each, month. Prints beside the quantity: “6 hours × 125.00”.",
    }),
    ...PRODUCT.cols("cost", "active"),
  ],
  views: [{ label: "In use", where: [is("active", "Yes")] }],
  retire: {
    column: "active",
    value: "No",
    label: "Retire",
    state: "retired",
    undo: "Bring back",
    back: "Yes",
    means:
      "It stops being offered on new invoice lines. Lines that already use it are untouched — they kept their own copy of the price at the time.",
  },
});

const retireActive = (means: string) => ({
  column: "active",
  value: "No",
  label: "Retire",
  state: "retired",
  undo: "Bring back",
  back: "Yes",
  means,
});

const contacts: TableDecl = {
  name: "Contacts",
  provides: "owns",
  group: "People",
  key: "contact_id",
  display: "full_name",
  headline: ["active"],
  summary: ["full_name", "job_title", "email", "phone"],
  startsAt: { active: "Yes" },
  fields: [
    text("contact_id", "Contact ID"),
    field("customer_id", "link", "Account", { required: true }),
    text("full_name", "Name", { required: true }),
    text("job_title", "Job title"),
    text("email"),
    text("phone"),
    active(),
  ],
  links: [{ column: "customer_id", to: "Customers" }],
  views: [{ label: "Still there", where: [is("active", "Yes")] }],
  retire: retireActive(
    "They stop being offered on new tickets. Everything they've ever been on stays exactly as it is — people leave companies, and the history of what they said doesn't.",
  ),
};

const assets: TableDecl = {
  name: "Assets",
  provides: "owns",
  group: "Assets",
  key: "item_id",
  display: "item_name",
  headline: ["active"],
  summary: ["item_name", "item_type", "serial", "location"],
  startsAt: { active: "Yes" },
  fields: [
    text("item_id", "Asset ID"),
    field("customer_id", "link", "Account", { required: true }),
    text("item_name", "What it is", { required: true }),
    choice("item_type", "Kind", [
      ["Server"],
      ["Workstation"],
      ["Network device"],
      ["Printer"],
      ["Mobile"],
      ["Software"],
      ["Service"],
      ["Other"],
    ]),
    text("serial", "Serial no"),
    text("location"),
    field("installed_on", "date", "Installed"),
    active(),
  ],
  links: [{ column: "customer_id", to: "Customers" }],
  views: [{ label: "In service", where: [is("active", "Yes")] }],
  retire: retireActive(
    "It stops being offered on new tickets. Tickets that already point at it keep doing so — which is the whole reason to keep a decommissioned machine on the books.",
  ),
};

const employees = EMPLOYEE.extend({
  provides: "requires",
  group: "People",
  headline: ["full_name"],
  summary: ["role", "email"],
  startsAt: { status: "Active" },
  startsToday: ["started"],
  fields: [
    EMPLOYEE.col("emp_no"),
    EMPLOYEE.col("full_name", { hint: "How they're known — this is what shows on tickets, time entries and notes." }),
    EMPLOYEE.col("email"),
    text("phone"),
    choice("role", "Role", [["Owner"], ["Manager"], ["Engineer"], ["Technician"], ["Admin"], ["Contractor"]]),
    field("started", "date", "Started"),
    field("bill_rate", "money", "Bills at", {
      hint: "What an hour of theirs is charged at on an invoice. Not their pay.",
    }),
    EMPLOYEE.col("status"),
  ],
  retire: {
    column: "status",
    value: "Inactive",
    label: "Mark as left",
    state: "left",
    undo: "Bring back",
    back: "Active",
    means:
      "They stop being offered on new tickets, time entries and notes. Everything already in their name stays exactly as it is — who did what is history, not a current fact.",
  },
});

export const SUB_ISSUES: Record<string, string[]> = {
  Access: ["Password reset", "Locked out", "New starter", "Leaver", "Permissions"],
  Hardware: ["Won't start", "Screen", "Keyboard or mouse", "Battery", "Noise or heat"],
  Software: ["Won't open", "Crashing", "Update needed", "License", "Install request"],
  Network: ["No connection", "Slow", "Wi-Fi", "VPN", "Phone system"],
  Email: ["Can't send", "Can't receive", "Mailbox full", "Spam", "Shared mailbox"],
  Printing: ["Won't print", "Quality", "Jam", "Toner or ink", "Scan to email"],
  Billing: ["Invoice query", "Payment", "Contract", "Quote request"],
  Request: ["New equipment", "New account", "Change", "Advice"],
  Other: [],
};

const INFO = { group: "Ticket information" };
const ASSIGN = { group: "Assignment" };

const tickets: TableDecl = {
  name: "Tickets",
  provides: "owns",
  group: "Tickets",
  key: "ticket_no",
  display: "subject",
  headline: ["status", "priority"],
  stream: "Ticket notes",
  opened: "opened_on",
  keyFormat: { style: "dated", prefix: "T" },
  assignee: "assigned_to",
  reachAt: [
    { via: "contact_id", email: "email" },
    { via: "customer_id", email: "email" },
  ],
  actions: ["timer"],
  fields: [
    text("ticket_no", "Ticket no"),
    field("customer_id", "link", "Customer", { required: true }),
    field("contact_id", "link", "Contact"),
    text("subject", "What it's about", { required: true }),
    choice("status", undefined, [
      ["New", "#2b6cb0"],
      ["Open", "#b7791f"],
      ["On hold", "#7c3aed"],
      ["Waiting on customer", "#6b7280"],
      ["Closed", "#1a7f4b"],
    ]),
    choice("priority", undefined, [
      ["Low", "#6b7280"],
      ["Normal", "#2b6cb0"],
      ["High", "#b7791f"],
      ["Urgent", "#b03030"],
    ]),
    choice("ticket_type", "Type", [["Service request"], ["Incident"], ["Problem"], ["Change"]], INFO),
    choice("source", "Came in by", [["Phone"], ["Email"], ["Portal"], ["In person"], ["Monitoring"]], INFO),
    choice(
      "issue_type",
      "Issue",
      Object.keys(SUB_ISSUES).map((k) => [k] as Opt),
      INFO,
    ),
    choice("sub_issue", "Sub-issue", [], { ...INFO, dependsOn: "issue_type", optionsBy: SUB_ISSUES }),
    field("opened_on", "date", "Opened", INFO),
    field("due", "datetime", "Due", INFO),
    field("estimated_hours", "number", "Estimated hours", INFO),
    field("worked_hours", "number", "Worked", INFO),
    field("assigned_to", "link", "Assigned to", {
      ...ASSIGN,
      hint: "One of your people. Add them under Employees if they're not on the list yet.",
    }),
    choice("queue", undefined, [["Triage"], ["Support"], ["Field"], ["Accounts"]], ASSIGN),
    field("config_item", "link", "Asset", { group: "Asset" }),
    text("resolution", "Resolution", { group: "Resolution" }),
    text("steps", "First steps", INFO),
    text("remind", "Remind me", ASSIGN),
    field("last_update", "date", "Last update", INFO),
    field("service", "link", "Service", INFO),
    choice("billing", "Billing", [["Not billable"]], INFO),
  ],
  links: [
    { column: "customer_id", to: "Customers" },
    { column: "contact_id", to: "Contacts" },
    { column: "assigned_to", to: "Employees" },
    { column: "config_item", to: "Assets" },
    { column: "service", to: "Products" },
  ],
  rollups: [
    { column: "last_update", from: "Ticket notes", via: "ticket_no", op: "latest", field: "written_on" },
    { column: "worked_hours", from: "Time entries", via: "ticket_no", op: "sum", field: "hours" },
  ],
  views: [
    { label: "Open", where: [isNot("status", "Closed")] },
    { label: "Urgent", where: [is("priority", "Urgent")] },
    { label: "Nobody's", where: [{ column: "assigned_to", op: "blank", value: "" }] },
    {
      label: "Late",
      where: [
        { column: "due", op: "older_than_days", value: "0" },
        isNot("status", "Closed"),
        isNot("status", "On hold"),
      ],
    },
    {
      label: "Ours to move",
      where: [isNot("status", "Closed"), isNot("status", "Waiting on customer"), isNot("status", "On hold")],
    },
  ],
  retire: {
    column: "status",
    value: "Closed",
    label: "Close",
    state: "closed",
    undo: "Reopen",
    back: "Open",
    means:
      "It drops out of your open list and stops counting against the customer. The ticket and everything said on it stay exactly as they are, and you can reopen it.",
  },
};

const notes: TableDecl = {
  name: "Ticket notes",
  provides: "owns",
  group: "Tickets",
  key: "note_no",
  said: NOTE_SAID,
  startsToday: ["written_on"],
  startsWithMe: ["author"],
  fields: standardNoteColumns("ticket_no", "Ticket") as FieldDecl[],
  links: [{ column: "ticket_no", to: "Tickets" }],
};

const helpers: TableDecl = {
  name: "Ticket helpers",
  provides: "owns",
  group: "Tickets",
  key: "helper_no",
  startsToday: ["added_on"],
  startsWithMe: ["who"],
  fields: [
    text("helper_no", "Entry no"),
    field("ticket_no", "link", "Ticket", { required: true }),
    field("who", "link", "Who", { required: true }),
    choice("doing", "Doing what", [
      ["Helping", "#2b6cb0"],
      ["Watching", "#6b7280"],
      ["Approving", "#b7791f"],
    ]),
    field("added_on", "date", "Since"),
  ],
  links: [
    { column: "ticket_no", to: "Tickets" },
    { column: "who", to: "Employees" },
  ],
};

const timeEntries = TIME_ENTRY.extend({
  provides: "requires",
  group: "Tickets",
  startsToday: ["worked_on"],
  startsWithMe: ["who"],
  fields: [
    ...TIME_ENTRY.cols(
      "entry_no",
      "worked_on",
      "who",
      "hours",
      "ticket_no",
      "department",
      "what",
      "billable",
      "pay_code",
      "approved",
    ),
    ...TIME_ENTRY.cols(
      "source",
      "source_ref",
      "clock_in",
      "clock_out",
      "in_where",
      "out_where",
      "in_accuracy",
      "out_accuracy",
    ),
  ],
  links: [
    { column: "ticket_no", to: "Tickets" },
    { column: "who", to: "Employees" },
  ],
});

const items = INVOICE_ITEM.extend({
  provides: "requires",
  group: "Billing",
  startsAt: { quantity: "1" },
  fields: [
    ...INVOICE_ITEM.cols("item_no", "invoice_no"),
    INVOICE_ITEM.col("sku", {
      prefill: [
        { from: "unit_price", into: "unit_price" },
        { from: "unit", into: "unit" },
        { from: "cost", into: "cost" },
      ],
    }),
    INVOICE_ITEM.col("quantity"),
    INVOICE_ITEM.col("unit", { hint: "hour, visit, each — prints beside the quantity: “6 hours × 125.00”." }),
    ...INVOICE_ITEM.cols("unit_price", "description", "cost"),
  ],
  links: [
    { column: "invoice_no", to: "Invoices" },
    { column: "sku", to: "Products" },
  ],
});

const TABLES: TableDecl[] = [
  customers,
  invoices,
  products,
  contacts,
  assets,
  employees,
  tickets,
  notes,
  helpers,
  timeEntries,
  items,
];

/** The declaration; its samples are written as of the anchor day and re-dated by the set-up. */
export const CRM_DECL: AppDecl = {
  mail: {
    onto: "Tickets",
    party: { table: "Customers", policy: "mail_policy", domains: "mail_domains" },
    people: "Contacts",
  },
  tables: TABLES.map((x) => ({
    ...x,
    examples: (SAMPLE_ROWS[x.name] ?? []).map((r) => x.fields.map((c) => r[c.column] ?? "")),
  })),
};

/** A declared table by its declared name. */
export const declared = (name: string): TableDecl => CRM_DECL.tables.find((x) => x.name === name)!;

/** The printed ticket sheet, for the layout renderer. */
export const TICKET_SHEET = {
  title: "Ticket",
  refField: "number",
  blocks: [
    { type: "headline", field: "subject" },
    {
      type: "facts",
      facts: [
        ["Account", "account"],
        ["Contact", "contact"],
        ["Asset", "asset"],
        ["Status", "status"],
        ["Priority", "priority"],
        ["Opened", "opened"],
        ["Due", "due"],
        ["Handled by", "assignedTo"],
      ],
    },
    { type: "text", label: "Resolution", field: "resolution", outcome: true },
    {
      type: "thread",
      label: "What happened",
      from: "notes",
      who: "who",
      when: "when",
      what: "body",
      order: "oldest",
      empty: "Nothing recorded.",
    },
    {
      type: "table",
      label: "Time spent",
      from: "time",
      columns: [["When"], ["Who"], ["What"], ["Hours", 2]],
      total: { label: "Total", sum: "hours", decimals: 2 },
    },
    { type: "text", field: "note" },
  ],
} as const;
