// The automation records as the page reads and sends them.
import type { Cond } from "../base/table";
import type { AutoMap } from "../api/answers";

export interface AutoWhen {
  kind: "added" | "changed" | "date" | string;
  column: string;
  to: string;
  days: number;
}

export type { AutoMap } from "../api/answers";

export interface AutoAction {
  kind: "set" | "note" | "add_row" | "remind" | "draft_email" | string;
  column: string;
  value: string;
  only_blank: boolean;
  table: string;
  map: AutoMap[];
  to: string;
  subject: string;
  body: string;
}

export interface Automation {
  id: string;
  name: string;
  table: string;
  on: boolean;
  when: AutoWhen;
  only_if: Cond[];
  then: AutoAction[];
  runs: number;
  last_run: string;
  fails: number;
  last_trouble: string;
  done_through?: string;
  fired_day?: string;
  fired?: number[];
}

export interface Waiting {
  id: string;
  kind: "remind" | "email" | string;
  at: string;
  automation: string;
  table: string;
  row: string;
  text: string;
  to: string;
  subject: string;
}

export type { AutoLog } from "../api/answers";

export type { AutoStatus } from "../api/answers";

export function blankAction(kind: string): AutoAction {
  return { kind, column: "", value: "", only_blank: false, table: "", map: [], to: "", subject: "", body: "" };
}

/** A new automation on a table: on a change of a column yet to be chosen, filling in a column. */
export function newAutomation(table: string): Automation {
  return {
    id: "",
    name: "",
    table,
    on: true,
    when: { kind: "changed", column: "", to: "", days: 0 },
    only_if: [],
    then: [blankAction("set")],
    runs: 0,
    last_run: "",
    fails: 0,
    last_trouble: "",
  };
}
