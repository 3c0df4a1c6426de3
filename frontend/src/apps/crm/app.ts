// The CRM's definition: customers, contacts, tickets and invoices as records.
import { defineApp, navGroup } from "../frame/defineApp";
import { timeclockSections } from "./timeclock";

export const CRM = defineApp({
  id: "crm",
  name: "CRM",
  icon: "table",
  setUpMark: "core.customer",
  blurb: "Customers, invoices and the rest — the same data, as records instead of a grid",
  nav: [
    navGroup(undefined, ["crm:overview", "Overview"]),
    navGroup("People", ["core.customer", "Customers"], ["crm:Contacts", "Contacts"], ["core.employee", "Employees"]),
    navGroup("Assets", ["crm:Assets", "Assets"]),
    navGroup(
      "Billing",
      ["core.invoice", "Invoices"],
      ["core.product", "Products"],
      ["core.invoice_item", "Invoice items"],
    ),
    navGroup(
      "Tickets",
      ["crm:Tickets", "Tickets"],
      ["crm:appointments", "Appointments"],
      ["crm:schedule", "Team schedule"],
      ["crm:mailbox", "Mailbox"],
      ["crm:Ticket notes", "Ticket notes"],
      ["crm:Ticket helpers", "Ticket helpers"],
      ["core.time_entry", "Time entries"],
    ),
  ],
  tour: {
    the: "the CRM",
    welcome: "Customers, the people at them, tickets and invoices, as records instead of a grid.",
    finds: "a customer, a ticket or an invoice",
    makes: "A customer, a ticket or an invoice",
    stops: [
      {
        section: "People",
        title: "Everyone you deal with",
        body: "A customer is the account; contacts are the people at it; employees are your own people, who tickets are given to.",
      },
      {
        section: "Tickets",
        title: "Jobs and requests",
        body: "Each ticket keeps its own conversation. Email a customer from a ticket and their reply lands back on it; the Mailbox is where replies arrive.",
      },
      { section: "Billing", title: "Invoices", body: "Invoices, and the products and services you put on them." },
    ],
  },
  declaration: () => import("./declaration").then((m) => m.CRM_DECL),
  load: () => import("./CrmApp").then((m) => m.CrmApp),
  setUp: () => import("./setUp").then((m) => m.setUpCrmRoutine),
  timeclock: timeclockSections,
  ownStart: true,
});
