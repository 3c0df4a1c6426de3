// Payroll's definition: pay runs and payslips, posted into the ledger when asked.
import { defineApp, navGroup } from "../frame/defineApp";
import { timeclockSections } from "./timeclock";

export const PAYROLL = defineApp({
  id: "payroll",
  name: "Payroll",
  icon: "user",
  setUpMark: "payroll.run",
  blurb: "Pay runs and payslips, with the withholding you set — posted into the ledger when you say so",
  nav: [
    navGroup(undefined, ["home", "Overview"]),
    navGroup("Every payday", ["hours", "Hours"], ["runs", "Pay runs"], ["schedule", "Team schedule"]),
    navGroup("Set up once", ["people", "People"], ["hourloom", "Connect Hourloom"]),
    navGroup(undefined, ["reports", "Reports"]),
  ],
  tour: {
    the: "Payroll",
    welcome: "Pay runs and payslips, with the withholding you set, posted into the books when you say so.",
    finds: "a person or a pay run",
    makes: "A pay run or a person",
    stops: [
      {
        section: "Every payday",
        title: "Every payday",
        body: "Approve the hours, then build a pay run. A run goes Built, Approved, In the books, and nothing goes into the books until you say so.",
      },
      { section: "Set up once", title: "Set up once", body: "Each person's pay and withholding." },
    ],
  },
  declaration: () => import("./declaration").then((m) => m.PAYROLL_DECL),
  load: () => import("./PayrollApp").then((m) => m.PayrollApp),
  setUp: () => import("./setUp").then((m) => m.setUpPayrollRoutine),
  timeclock: timeclockSections,
});
