// The employee record: the people every app that staffs, pays or credits someone keeps.
import { choice, req, text } from "../fields";
import { coreRecord } from "./record";

export const EMPLOYEE = coreRecord(
  { name: "Employees", shape: "core.employee", key: "emp_no", display: "full_name" },
  {
    emp_no: text("emp_no", "Employee no", { core: "key" }),
    full_name: text("full_name", "Name", { ...req, core: "display" }),
    email: text("email"),
    status: choice("status", undefined, [
      ["Active", "#2f855a"],
      ["Inactive", "#6b7280"],
    ]),
  },
);
