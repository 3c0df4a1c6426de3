// The time entry record: hours somebody worked or took off, typed or clocked.
import { choice, field, text } from "../fields";
import { coreRecord } from "./record";

export const TIME_ENTRY = coreRecord(
  { name: "Time entries", shape: "core.time_entry", key: "entry_no" },
  {
    entry_no: text("entry_no", "Entry no", { core: "key" }),
    worked_on: field("worked_on", "date", "When"),
    who: field("who", "link", "Who", { core: "employee" }),
    hours: field("hours", "number", undefined, { required: true }),
    ticket_no: field("ticket_no", "link", "Ticket"),
    department: field("department", "link", "Department or job"),
    what: text("what", "What was done"),
    billable: field("billable", "yesno", undefined, { colors: { Yes: "#1a7f4b", No: "#6b7280" } }),
    pay_code: choice("pay_code", "What it was", [["Worked"], ["Vacation"], ["Holiday"], ["Sick"], ["Unpaid"]]),
    approved: choice("approved", "Approved", [["Approved"], ["Rejected"]]),
    source: text("source", "Came from"),
    source_ref: text("source_ref", "Their reference"),
    clock_in: text("clock_in", "Clocked in"),
    clock_out: text("clock_out", "Clocked out"),
    in_where: text("in_where", "Where they clocked in"),
    out_where: text("out_where", "Where they clocked out"),
    in_accuracy: field("in_accuracy", "number", "Accuracy in (m)"),
    out_accuracy: field("out_accuracy", "number", "Accuracy out (m)"),
  },
);
