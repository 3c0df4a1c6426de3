// The example rows, written as of the anchor day: three accounts with their people, kit, tickets, time and invoices.
type Row = Record<string, string>;

export const SAMPLE_ANCHOR = "2025-07-25";

export const SAMPLE_ROWS: Record<string, Row[]> = {
  Customers: [
    { customer_id: "CUST-0001", account_name: "Harbor Dental Group", first_name: "Maya", last_name: "Ortiz", email: "office@harbordental.example", phone: "555-0142", street: "18 Quay Street", city: "Portland", state: "ME", zip: "04101", status: "Active", tier: "Priority", customer_since: "2023-03-14", mail_policy: "Anyone at their domain", mail_domains: "harbordental.example" },
    { customer_id: "CUST-0002", account_name: "Birch & Lowe Architects", first_name: "Tom", last_name: "Birch", email: "tom@birchlowe.example", phone: "555-0178", street: "402 Elm Avenue", city: "Burlington", state: "VT", zip: "05401", status: "Active", tier: "Standard", customer_since: "2024-01-09", mail_policy: "Known contacts only" },
    { customer_id: "CUST-0003", account_name: "Copper Kettle Cafe", first_name: "Ana", last_name: "Reyes", email: "ana@copperkettle.example", phone: "555-0193", street: "7 Mill Road", city: "Keene", state: "NH", zip: "03431", status: "Prospect", tier: "Basic", customer_since: "2025-07-01" },
  ],
  Invoices: [
    { invoice_no: "INV-0001", customer_id: "CUST-0001", reference: "PO-7781", status: "Open", note: "July support and supplies" },
    { invoice_no: "INV-0002", customer_id: "CUST-0002", status: "Open", note: "Site survey" },
    { invoice_no: "INV-0003", customer_id: "CUST-0001", reference: "PO-7702", status: "Open", note: "June support" },
  ],
  Products: [
    { sku: "SKU-1001", product_name: "Consulting hour", category: "Services", unit_price: "145.00", unit: "hour", active: "Yes" },
    { sku: "SKU-1002", product_name: "Site survey", category: "Services", unit_price: "320.00", unit: "visit", active: "Yes" },
    { sku: "SKU-1119", product_name: "Cat6 patch cable", category: "Supplies", unit_price: "19.95", unit: "each", cost: "8.50", active: "Yes" },
  ],
  Contacts: [
    { contact_id: "CON-0001", customer_id: "CUST-0001", full_name: "Maya Ortiz", job_title: "Practice manager", email: "maya@harbordental.example", phone: "555-0142", active: "Yes" },
    { contact_id: "CON-0002", customer_id: "CUST-0002", full_name: "Tom Birch", job_title: "Partner", email: "tom@birchlowe.example", phone: "555-0178", active: "Yes" },
    { contact_id: "CON-0003", customer_id: "CUST-0001", full_name: "Dr. Sam Lee", job_title: "Dentist", email: "sam@harbordental.example", active: "Yes" },
  ],
  Assets: [
    { item_id: "ASSET-0001", customer_id: "CUST-0001", item_name: "Front desk PC", item_type: "Workstation", serial: "WS-88213", location: "Reception", installed_on: "2023-04-02", active: "Yes" },
    { item_id: "ASSET-0002", customer_id: "CUST-0001", item_name: "Imaging server", item_type: "Server", serial: "SRV-1290", location: "Back office", installed_on: "2023-04-02", active: "Yes" },
    { item_id: "ASSET-0003", customer_id: "CUST-0002", item_name: "Plotter", item_type: "Printer", serial: "PL-5521", location: "Studio", installed_on: "2024-02-12", active: "Yes" },
  ],
  Employees: [
    { emp_no: "EMP-0001", full_name: "Jordan Blake", email: "jordan@example.com", role: "Engineer", started: "2022-09-01", bill_rate: "145.00", status: "Active" },
    { emp_no: "EMP-0002", full_name: "Riley Chen", email: "riley@example.com", role: "Technician", started: "2024-05-13", bill_rate: "95.00", status: "Active" },
  ],
  Tickets: [
    { ticket_no: "TKT-0001", customer_id: "CUST-0001", contact_id: "CON-0001", subject: "Front desk PC won't start", status: "Open", priority: "Normal", ticket_type: "Service request", source: "Phone", issue_type: "Hardware", sub_issue: "Won't start", opened_on: "2025-07-18", due: "2025-07-22 09:00", estimated_hours: "1.5", assigned_to: "EMP-0002", queue: "Field", config_item: "ASSET-0001" },
    { ticket_no: "TKT-0002", customer_id: "CUST-0002", contact_id: "CON-0002", subject: "Question about the June invoice", status: "Waiting on customer", priority: "High", ticket_type: "Service request", source: "Email", issue_type: "Billing", sub_issue: "Invoice query", opened_on: "2025-07-21", assigned_to: "EMP-0001", queue: "Accounts" },
    { ticket_no: "TKT-0003", customer_id: "CUST-0001", contact_id: "CON-0003", subject: "Imaging server slow in the mornings", status: "Closed", priority: "Normal", ticket_type: "Incident", source: "Portal", issue_type: "Network", sub_issue: "Slow", opened_on: "2025-07-10", assigned_to: "EMP-0001", queue: "Support", config_item: "ASSET-0002", resolution: "Backup job moved from 8:00 to 22:00; mornings are quick again." },
  ],
  "Ticket notes": [
    { note_no: "NOTE-0001", ticket_no: "TKT-0001", written_on: "2025-07-18", author: "Riley Chen", visibility: "Just us", body: "Power light comes on, no picture. Probably the PSU." },
    { note_no: "NOTE-0002", ticket_no: "TKT-0001", written_on: "2025-07-19", author: "Riley Chen", visibility: "The customer", body: "We'll be with you Tuesday morning to look at the front desk PC.", direction: "From us", sent_at: "2025-07-19", sent_to: "maya@harbordental.example", message_id: "<tkt-0001.1@kelvra.example>" },
    { note_no: "NOTE-0003", ticket_no: "TKT-0002", written_on: "2025-07-21", author: "Tom Birch", visibility: "The customer", body: "Could you split the June invoice between our two projects?", direction: "From them", message_id: "<cafe1234@birchlowe.example>" },
    { note_no: "NOTE-0004", ticket_no: "TKT-0002", written_on: "2025-07-22", author: "Jordan Blake", visibility: "The customer", body: "Which project should the site survey go on?" },
    { note_no: "NOTE-0005", ticket_no: "TKT-0003", written_on: "2025-07-12", author: "Jordan Blake", visibility: "Just us", body: "Backup window clashed with opening time; moved it." },
  ],
  "Ticket helpers": [
    { helper_no: "HELP-0001", ticket_no: "TKT-0001", who: "EMP-0001", doing: "Helping", added_on: "2025-07-18" },
    { helper_no: "HELP-0002", ticket_no: "TKT-0002", who: "EMP-0002", doing: "Watching", added_on: "2025-07-21" },
  ],
  "Time entries": [
    { entry_no: "TIME-0001", worked_on: "2025-07-18", who: "EMP-0002", hours: "0.25", ticket_no: "TKT-0001", what: "Phone triage", billable: "No", pay_code: "Worked" },
    { entry_no: "TIME-0002", worked_on: "2025-07-22", who: "EMP-0002", hours: "0.5", ticket_no: "TKT-0001", what: "On site: swapped the power supply", billable: "Yes", pay_code: "Worked" },
    { entry_no: "TIME-0003", worked_on: "2025-07-11", who: "EMP-0001", hours: "0.75", ticket_no: "TKT-0003", what: "Moved the backup window", billable: "No", pay_code: "Worked" },
  ],
  "Invoice items": [
    { item_no: "ITEM-0001", invoice_no: "INV-0001", sku: "SKU-1001", quantity: "8", unit: "hour", unit_price: "145.00", description: "Support, July" },
    { item_no: "ITEM-0002", invoice_no: "INV-0001", sku: "SKU-1119", quantity: "5", unit: "each", unit_price: "19.95", description: "Patch cables", cost: "8.50" },
    { item_no: "ITEM-0003", invoice_no: "INV-0002", sku: "SKU-1002", quantity: "1", unit: "visit", unit_price: "320.00", description: "Site survey" },
    { item_no: "ITEM-0004", invoice_no: "INV-0003", sku: "SKU-1001", quantity: "20", unit: "hour", unit_price: "145.00", description: "Support, June" },
  ],
};
