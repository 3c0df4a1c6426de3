// How an app shows a declared table's records: the date it opened on, its headline and summary, saved views, actions.
import type { Cond } from "./cond";

export interface RecordOptions {
  opened?: string;
  headline?: string[];
  summary?: string[];
  views?: { label: string; where: Cond[] }[];
  /** Extra actions on a record's page ("timer"). */
  actions?: string[];
}
