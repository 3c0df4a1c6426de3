// What a paper is made from: the business profile, the document data, the layout and its blocks, the paper choice.
import type { Business } from "../../../api/answers";

export type { Business } from "../../../api/answers";

export type Row = Record<string, string>;

export interface DocData {
  record: Row;
  business: Partial<Business>;
  related: Record<string, Row[]>;
}

export interface Fact {
  label: string;
  field: string;
}

export interface HeadlineBlock {
  block: "headline";
  field: string;
  heading?: string;
}
export interface FactsBlock {
  block: "facts";
  label?: string;
  of: Fact[];
  heading?: string;
}
export interface AddressBlock {
  block: "address";
  field: string;
  label?: string;
  heading?: string;
}
export interface WhoWhenBlock {
  block: "whowhen";
  to?: { field: string; label?: string };
  due?: { field: string; label?: string; terms?: boolean };
  amount?: { field: string; label?: string; fallback?: string; settled?: string };
  heading?: string;
}
export interface OffersBlock {
  block: "offers";
  from: string;
  options?: string;
  empty?: string;
  heading?: string;
}
export interface FootBlock {
  block: "foot";
  pay?: { field: string; label?: string };
  terms?: { field?: string; label?: string };
  heading?: string;
}

/** A table column: a label and one way of reading its cell. */
export interface Column {
  label: string;
  product?: [string, string];
  field?: string;
  unit?: string;
  decimals?: number;
  money?: boolean;
}
export interface TableTotal {
  label: string;
  sum?: string;
  decimals?: number;
  field?: string;
  grand?: boolean;
  when?: string[];
}
export interface TableBlock {
  block: "table";
  heading?: string;
  from: string;
  columns: Column[];
  totals?: TableTotal[];
  empty?: string;
}
export interface ThreadBlock {
  block: "thread";
  heading?: string;
  from: string;
  who: string;
  when: string;
  what: string;
  oldestFirst?: boolean;
  empty?: string;
}
export interface TextBlock {
  block: "text";
  of?: string;
  field: string;
  as?: "message" | "payment" | "outcome" | "footnote";
  label?: string;
  heading?: string;
}

export type Block =
  | HeadlineBlock
  | FactsBlock
  | AddressBlock
  | WhoWhenBlock
  | OffersBlock
  | FootBlock
  | TableBlock
  | ThreadBlock
  | TextBlock;

export interface Layout {
  title: string;
  reference: string;
  stamp?: { field: string; loud: string[] };
  meta?: Fact[];
  aside?: boolean;
  taxRegistration?: boolean;
  body: Block[];
}

export type PaperLayout = "letterhead" | "cover" | "billhead" | "statement";

export interface Paper {
  layout?: string;
  spacing?: number;
}
