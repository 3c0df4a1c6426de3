// The department record: a department or job that wages and expenses are counted against.
import { choice, req, text } from "../fields";
import { coreRecord } from "./record";

export const DEPARTMENT = coreRecord(
  { name: "Departments", shape: "core.department", key: "dept_no", display: "name" },
  {
    dept_no: text("dept_no", "Ref", { core: "key" }),
    name: text("name", undefined, { ...req, core: "display" }),
    status: choice("status", "Status", [
      ["Active", "#1a7f4b"],
      ["Closed", "#6b7280"],
    ]),
  },
);
