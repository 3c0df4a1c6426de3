// The records of the Sales book, as its reader builds them and its rules read them.
import type { CommissionRecord } from "../shared/statements";

export type Outcome = "Open" | "Won" | "Lost";

export interface Deal {
  rid: number;
  key: string;
  title: string;
  customer: string;
  contact: string;
  contactEmail: string;
  owner: string;
  value: bigint;
  recurring: string;
  stage: string;
  chance: number | null;
  expectedClose: string;
  cameFrom: string;
  openedOn: string;
  stageSince: string;
  closedOn: string;
  whyLost: string;
  quote: string;
}

export interface Step {
  rid: number;
  key: string;
  deal: string;
  what: string;
  due: string;
  dueAt: string;
  whose: string;
  done: boolean;
  doneOn: string;
  /** Its place in due order, worked out once. */
  order: number;
}

export interface Stage {
  rid: number | null;
  name: string;
  place: number;
  chance: number;
  outcome: Outcome;
  /** Its row's position in the table, for ties. */
  at: number;
}

export interface Target {
  rid: number;
  key: string;
  month: string;
  who: string;
  cents: bigint;
}

export interface Person {
  rid: number;
  key: string;
  name: string;
  email: string;
  rate: number | null;
  active: boolean;
}

export interface Customer {
  rid: number;
  key: string;
  name: string;
  status: string;
  email: string;
}

export interface Quote {
  key: string;
  state: string;
  became: string;
  total: bigint;
  depositInvoice: string;
  revises: string;
  optionGroup: string;
}

export interface Book {
  deals: Deal[];
  steps: Step[];
  /** Ordered by place, ties by table order; the standard six while the table is empty. */
  stages: Stage[];
  stagesEmpty: boolean;
  targets: Target[];
  people: Person[];
  customers: Customer[];
  commissions: CommissionRecord[];
  /** Null when Accounting's Estimates table isn't bound and open. */
  quotes: Quote[] | null;
}
