// The proof app's team tables: people, their hours and days off, tickets with helpers, and sales follow-ups.
import { EMPLOYEE, TIME_ENTRY } from "../frame/core";
import type { TableDecl } from "../frame/shapes";

export const TEAM_TABLES: TableDecl[] = [
  EMPLOYEE.extend({
    provides: "requires",
    group: "People",
    startsAt: { status: "Active" },
    fields: [
      ...EMPLOYEE.cols("emp_no", "full_name", "email", "status"),
    ],
    retire: { column: "status", value: "Inactive", label: "Mark as left", state: "left", undo: "Bring back", back: "Active" },
  }),
  TIME_ENTRY.extend({
    provides: "requires",
    group: "People",
    startsToday: ["worked_on"],
    fields: [
      ...TIME_ENTRY.cols("entry_no", "worked_on", "who", "hours", "pay_code", "what"),
      TIME_ENTRY.col("clock_in", { group: "Clock" }),
      TIME_ENTRY.col("clock_out", { group: "Clock" }),
    ],
    links: [{ column: "who", to: "Employees" }],
  }),
  {
    name: "Time off",
    shape: "payroll.time_off",
    provides: "requires",
    group: "People",
    key: "toff_no",
    display: "toff_no",
    opened: "on",
    startsToday: ["on"],
    startsAt: { kind: "Taken" },
    fields: [
      { column: "toff_no", kind: "text", label: "Ref", core: "key" },
      { column: "emp_no", kind: "link", label: "Employee", required: true, core: "employee" },
      { column: "on", kind: "date", label: "When", required: true },
      { column: "kind", kind: "choice", label: "What happened", required: true, options: ["Accrued", "Taken"] },
      { column: "hours", kind: "number", required: true },
      { column: "note", kind: "text" },
    ],
    links: [{ column: "emp_no", to: "Employees" }],
  },
  {
    name: "Tickets",
    shape: "crm:Tickets",
    provides: "requires",
    group: "Tickets",
    key: "ticket_no",
    display: "subject",
    keyFormat: { style: "dated", prefix: "T" },
    fields: [
      { column: "ticket_no", kind: "text", label: "Ticket no", core: "key" },
      { column: "customer_id", kind: "link", label: "Customer", required: true },
      { column: "subject", kind: "text", label: "What it's about", required: true },
      { column: "status", kind: "choice", options: ["New", "Open", "On hold", "Waiting on customer", "Closed"] },
      { column: "due", kind: "datetime", label: "Due" },
      { column: "estimated_hours", kind: "number", label: "Estimated hours" },
      { column: "assigned_to", kind: "link", label: "Assigned to" },
      { column: "queue", kind: "choice", options: ["Triage", "Support", "Field", "Accounts"] },
    ],
    links: [
      { column: "customer_id", to: "Customers" },
      { column: "assigned_to", to: "Employees" },
    ],
  },
  {
    name: "Ticket helpers",
    shape: "crm:Ticket helpers",
    provides: "requires",
    group: "Tickets",
    key: "helper_no",
    fields: [
      { column: "helper_no", kind: "text", label: "Entry no", core: "key" },
      { column: "ticket_no", kind: "link", label: "Ticket", required: true },
      { column: "who", kind: "link", label: "Who", required: true },
      { column: "doing", kind: "choice", label: "Doing what", options: ["Helping", "Watching", "Approving"] },
    ],
    links: [
      { column: "ticket_no", to: "Tickets" },
      { column: "who", to: "Employees" },
    ],
  },
  {
    name: "Next steps",
    shape: "sales.next_step",
    provides: "requires",
    group: "People",
    key: "step_no",
    fields: [
      { column: "step_no", kind: "text", label: "Step no", core: "key" },
      { column: "whose", kind: "link", label: "Whose" },
      { column: "due", kind: "date", label: "Due" },
      { column: "due_at", kind: "text", label: "At" },
      { column: "what", kind: "text", label: "What" },
      { column: "done", kind: "yesno" },
    ],
    links: [{ column: "whose", to: "Employees" }],
  },
];
