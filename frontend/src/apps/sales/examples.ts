// The example pipeline, dated from the set-up day: a few customers and people, eight deals in every state, their talk and steps, this month's targets.
import type { AppDecl, TableDecl } from "../frame/shapes";
import { addDays } from "../../base/dates";
import { SALES_DECL } from "./declaration";

type Rows = Record<string, string>[];

/** A won date a few days back, never before the first of the month. */
function wonDay(today: string, back: number): string {
  const d = addDays(today, -back);
  const first = `${today.slice(0, 8)}01`;
  return d < first ? first : d;
}

export function exampleRows(today: string): Record<string, Rows> {
  const day = (n: number) => addDays(today, n);
  const month = `${today.slice(0, 8)}01`;
  return {
    Customers: [
      { customer_id: "CUST-0001", account_name: "Harbor Street Bakery", first_name: "Ines", last_name: "Varga", email: "ines@harborbakery.example", phone: "555-0141", status: "Active" },
      { customer_id: "CUST-0002", account_name: "Northgate Dental", first_name: "Tom", last_name: "Okafor", email: "tom@northgatedental.example", phone: "555-0187", status: "Active" },
      { customer_id: "CUST-0003", account_name: "Willow & Pine Studio", first_name: "Priya", last_name: "Shah", email: "priya@willowpine.example", phone: "555-0119", status: "Prospect" },
    ],
    Employees: [
      { emp_no: "EMP-0001", full_name: "Sam Reyes", email: "sam@example.com", status: "Active", commission_rate: "5" },
      { emp_no: "EMP-0002", full_name: "Lee Marsh", email: "lee@example.com", status: "Active", commission_rate: "6" },
    ],
    Deals: [
      { deal_no: "DEAL-0001", title: "New ovens for the second shop", customer_id: "CUST-0001", contact: "Ines Varga", contact_email: "ines@harborbakery.example", owner: "EMP-0001", value: "18000.00", recurring: "One-off", stage: "Proposal", expected_close: day(20), came_from: "Repeat customer", opened_on: day(-30), stage_since: day(-9) },
      { deal_no: "DEAL-0002", title: "Yearly service plan", customer_id: "CUST-0002", contact: "Tom Okafor", contact_email: "tom@northgatedental.example", owner: "EMP-0002", value: "4800.00", recurring: "Yearly", stage: "Quoted", chance: "80", expected_close: day(7), came_from: "Referral", opened_on: day(-21), stage_since: day(-3) },
      { deal_no: "DEAL-0003", title: "Studio lighting fit-out", customer_id: "CUST-0003", contact: "Priya Shah", contact_email: "priya@willowpine.example", owner: "EMP-0001", value: "7500.00", recurring: "One-off", stage: "Qualified", expected_close: day(40), came_from: "Website", opened_on: day(-12), stage_since: day(-6) },
      { deal_no: "DEAL-0004", title: "Front counter display", customer_id: "CUST-0001", contact: "Ines Varga", owner: "EMP-0002", value: "2200.00", recurring: "One-off", stage: "New", came_from: "Walk-in", opened_on: day(-2), stage_since: day(-2) },
      { deal_no: "DEAL-0005", title: "Waiting-room refresh", customer_id: "CUST-0002", contact: "Tom Okafor", owner: "EMP-0001", value: "3600.00", recurring: "One-off", stage: "New", expected_close: day(-5), came_from: "Cold call", opened_on: day(-25), stage_since: day(-25) },
      { deal_no: "DEAL-0006", title: "Monthly bread delivery", customer_id: "CUST-0001", contact: "Ines Varga", owner: "EMP-0002", value: "6000.00", recurring: "Monthly", stage: "Won", came_from: "Repeat customer", opened_on: day(-40), stage_since: wonDay(today, 3), closed_on: wonDay(today, 3) },
      { deal_no: "DEAL-0007", title: "X-ray room shelving", customer_id: "CUST-0002", contact: "Tom Okafor", owner: "EMP-0001", value: "5000.00", recurring: "One-off", stage: "Won", came_from: "Referral", opened_on: day(-35), stage_since: wonDay(today, 2), closed_on: wonDay(today, 2) },
      { deal_no: "DEAL-0008", title: "Signage for the studio", customer_id: "CUST-0003", contact: "Priya Shah", owner: "EMP-0002", value: "1500.00", recurring: "One-off", stage: "Lost", came_from: "Advert", opened_on: day(-50), stage_since: day(-10), closed_on: day(-10), why_lost: "Price" },
    ],
    "Deal notes": [
      { note_no: "NOTE-0001", deal_no: "DEAL-0001", written_on: day(-9), author: "Sam Reyes", visibility: "Just us", body: "Moved from Qualified to Proposal.", kind: "Stage" },
      { note_no: "NOTE-0002", deal_no: "DEAL-0001", written_on: day(-8), author: "Sam Reyes", visibility: "Just us", body: "Walked through the two oven sizes; they lean to the larger one.", kind: "Call", minutes: "25" },
      { note_no: "NOTE-0003", deal_no: "DEAL-0002", written_on: day(-3), author: "Lee Marsh", visibility: "The customer", body: "Here is the plan we talked about, with the yearly price.", kind: "Email", direction: "From us", sent_at: day(-3), sent_to: "tom@northgatedental.example" },
      { note_no: "NOTE-0004", deal_no: "DEAL-0002", written_on: day(-2), author: "Tom Okafor", visibility: "The customer", body: "Thanks — we'll look at it with the partners this week.", kind: "Email", direction: "From them" },
      { note_no: "NOTE-0005", deal_no: "DEAL-0003", written_on: day(-6), author: "Sam Reyes", visibility: "Just us", body: "Moved from New to Qualified.", kind: "Stage" },
      { note_no: "NOTE-0006", deal_no: "DEAL-0003", written_on: day(-5), author: "Sam Reyes", visibility: "Just us", body: "Site visit booked; they want warm light over the benches.", kind: "Call", minutes: "15" },
    ],
    "Next steps": [
      { step_no: "STEP-0001", deal_no: "DEAL-0001", what: "Send the ovens' delivery dates to Ines", due: day(1), due_at: "10:00 AM", whose: "EMP-0001", done: "No" },
      { step_no: "STEP-0002", deal_no: "DEAL-0002", what: "Call Tom about the partners' answer", due: day(0), due_at: "2:00 PM", whose: "EMP-0002", done: "No" },
      { step_no: "STEP-0003", deal_no: "DEAL-0003", what: "Visit the studio and measure up", due: day(-2), whose: "EMP-0001", done: "No" },
      { step_no: "STEP-0004", deal_no: "DEAL-0004", what: "Price up two display sizes", due: day(5), whose: "EMP-0002", done: "No" },
      { step_no: "STEP-0005", deal_no: "DEAL-0003", what: "Ask Priya for the floor plan", due: day(-7), whose: "EMP-0001", done: "Yes", done_on: day(-6) },
    ],
    "Sales targets": [
      { target_no: "TGT-0001", month, who: "", amount: "15000.00" },
      { target_no: "TGT-0002", month, who: "EMP-0001", amount: "8000.00" },
      { target_no: "TGT-0003", month, who: "EMP-0002", amount: "7000.00" },
    ],
  };
}

const inOrder = (t: TableDecl, rows: Rows): string[][] => rows.map((r) => t.fields.map((f) => r[f.column] ?? ""));

/** The declaration with the example rows of the day. */
export function declWithExamples(today: string): AppDecl {
  const rows = exampleRows(today);
  return { ...SALES_DECL, tables: SALES_DECL.tables.map((t) => (rows[t.name] ? { ...t, examples: inOrder(t, rows[t.name]!) } : t)) };
}
