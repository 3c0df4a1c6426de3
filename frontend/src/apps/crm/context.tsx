// What every CRM record page needs, provided once by the app: the workspace's CRM, the moves between records, who is
// at the keyboard, the running clock and the one way to say something.
import { createContext, useContext } from "react";
import type { DatasetInfo } from "../../base/table";
import type { Bindings } from "../frame/shapes";
import type { Crm } from "./crm";
import type { TicketPreset } from "./NewTicket";
import type { CrmSettings } from "./settings";
import type { Timer } from "./types";

export interface CrmPages {
  crm: Crm;
  bindings: Bindings | null;
  tables: readonly DatasetInfo[];
  today: string;
  /** The user's name, "" before it is known. */
  me: string;
  /** The user's value for a column that links to the staff table. */
  meFor: (table: string, column: string) => string;
  settings: CrmSettings;
  setSettings: (s: CrmSettings) => void;
  /** Tickets done in the field, waiting for sign-off. */
  field: ReadonlySet<string>;
  timer: Timer | null;
  now: number;
  payDays: number;
  startTimer: (table: string, key: string, label: string) => void;
  stopTimer: () => void;
  open: (table: string, key: string, label: string) => void;
  /** The open record's name, once its page has read it. */
  named: (label: string) => void;
  /** Back to the list. */
  back: () => void;
  openTable: (name: string) => void;
  openPlugin: (app: string, screen: string) => void;
  /** A record changed: the list beside it reads again. */
  changed: () => void;
  /** An invoice was drafted: open it, with its sheet. */
  drafted: (key: string) => void;
  /** A new record in a table, one column fixed to the record it starts from. */
  newIn: (table: string, column: string, key: string, label: string, fromCustomer: boolean) => void;
  newTicket: (preset: TicketPreset) => void;
  say: (t: string) => void;
}

export const CrmContext = createContext<CrmPages | null>(null);

export function useCrm(): CrmPages {
  const c = useContext(CrmContext);
  if (!c) throw new Error("A CRM page opened outside the CRM.");
  return c;
}
