// The book the Sales screens work on: every table read whole through the renamed declaration, cells read by the app's rules.
import { sheetCents } from "../../money/forgiving";
import { commissionTable, type CommissionRecord } from "../shared/statements";
import type { Bindings } from "../frame/shapes";
import { workspaceOf } from "../frame/workspace";
import type { DatasetInfo } from "../../base/table";
import type { Values } from "../frame/records";
import { SHAPES, STANDARD_STAGES } from "./declaration";
import { dueOrder } from "./rules";
import type { Workspace } from "../frame/workspace";
import { type Row, readTable, tablesOf } from "./tables";
import type { Book, Customer, Deal, Outcome, Person, Quote, Stage, Step } from "./types";

export type { Book, Customer, Deal, Outcome, Person, Quote, Stage, Step, Target } from "./types";

const t = (v: Values, c: string) => (v[c] ?? "").trim();
const rid = (v: Row) => Number(v.__rid);

/** Money: everything but digits, "." and "-" dropped, as cents; 0 when unreadable. */
const PLAIN_CENTS = /^(-?)(\d{1,15})\.(\d\d)$/;
export function moneyOf(text: string): bigint {
  // Most stored amounts are plain "1234.50": read without the general reader's work.
  const m = PLAIN_CENTS.exec(text ?? "");
  if (m) return BigInt(`${m[1]}${m[2]}${m[3]}`);
  return sheetCents(text ?? "");
}

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/** A chance or rate: the text without "%", none when blank or not a number, else held between 0 and 100. */
export function percentOf(text: string): number | null {
  const s = (text ?? "").replaceAll("%", "").trim();
  if (!NUMBER.test(s)) return null;
  return Math.min(100, Math.max(0, Number(s)));
}

const DONE = new Set(["yes", "y", "true", "1", "done"]);
export const isDone = (text: string): boolean => DONE.has((text ?? "").trim().toLowerCase());

export function outcomeOf(text: string): Outcome {
  const s = (text ?? "").trim().toLowerCase();
  return s === "won" ? "Won" : s === "lost" ? "Lost" : "Open";
}

export function dealOf(v: Row): Deal {
  return {
    rid: rid(v),
    key: t(v, "deal_no"),
    title: t(v, "title"),
    customer: t(v, "customer_id"),
    contact: t(v, "contact"),
    contactEmail: t(v, "contact_email"),
    owner: t(v, "owner"),
    value: moneyOf(v["value"] ?? ""),
    recurring: t(v, "recurring"),
    stage: t(v, "stage"),
    chance: percentOf(v["chance"] ?? ""),
    expectedClose: t(v, "expected_close"),
    cameFrom: t(v, "came_from"),
    openedOn: t(v, "opened_on"),
    stageSince: t(v, "stage_since"),
    closedOn: t(v, "closed_on"),
    whyLost: t(v, "why_lost"),
    quote: t(v, "quote"),
  };
}

export function stepOf(v: Row): Step {
  const due = t(v, "due");
  const dueAt = t(v, "due_at");
  return {
    rid: rid(v),
    key: t(v, "step_no"),
    deal: t(v, "deal_no"),
    what: t(v, "what"),
    due,
    dueAt,
    whose: t(v, "whose"),
    done: isDone(v["done"] ?? ""),
    doneOn: t(v, "done_on"),
    order: dueOrder(due, dueAt),
  };
}

/** Stages in board order; the standard six stand in for an empty table. */
export function stagesOf(rows: readonly Row[]): Stage[] {
  const read = rows
    .map((v, i): Stage => {
      const place = Number(t(v, "place"));
      const chance = percentOf(v["chance"] ?? "");
      return {
        rid: rid(v),
        name: t(v, "stage"),
        place: t(v, "place") !== "" && Number.isFinite(place) ? place : i + 1,
        chance: chance ?? 0,
        outcome: outcomeOf(v["counts_as"] ?? ""),
        at: i,
      };
    })
    .filter((s) => s.name !== "");
  const list = read.length
    ? read
    : STANDARD_STAGES.map(([name, place, chance, counts], i): Stage => ({
        rid: null,
        name,
        place: Number(place),
        chance: Number(chance),
        outcome: counts as Outcome,
        at: i,
      }));
  return list.sort((a, b) => a.place - b.place || a.at - b.at);
}

/** Reads the book from the rows of each table (declared column names). */
export function bookFrom(r: {
  deals?: readonly Row[];
  steps?: readonly Row[];
  stages?: readonly Row[];
  targets?: readonly Row[];
  people?: readonly Row[];
  customers?: readonly Row[];
  commissions?: CommissionRecord[];
  quotes?: Quote[] | null;
}): Book {
  const stageRows = r.stages ?? [];
  return {
    deals: (r.deals ?? []).map(dealOf).filter((d) => d.key !== ""),
    steps: (r.steps ?? []).map(stepOf).filter((s) => s.deal !== ""),
    stages: stagesOf(stageRows),
    stagesEmpty: !stageRows.some((v) => t(v, "stage") !== ""),
    targets: (r.targets ?? []).map((v) => ({
      rid: rid(v),
      key: t(v, "target_no"),
      month: t(v, "month"),
      who: t(v, "who"),
      cents: moneyOf(v["amount"] ?? ""),
    })),
    people: (r.people ?? [])
      .map((v) => ({
        rid: rid(v),
        key: t(v, "emp_no"),
        name: t(v, "full_name"),
        email: t(v, "email"),
        rate: percentOf(v["commission_rate"] ?? ""),
        active: t(v, "status").toLowerCase() !== "inactive",
      }))
      .filter((p) => p.key !== ""),
    customers: (r.customers ?? [])
      .map((v) => ({
        rid: rid(v),
        key: t(v, "customer_id"),
        name: t(v, "account_name"),
        status: t(v, "status"),
        email: t(v, "email"),
      }))
      .filter((c) => c.key !== ""),
    commissions: r.commissions ?? [],
    quotes: r.quotes ?? null,
  };
}

/** Accounting's Estimates when bound and open: the columns its roles name, defaults where it has none. */
export function quoteTable(b: Bindings, tables: readonly DatasetInfo[]) {
  const t = workspaceOf(b, tables).byShape("acct.estimate");
  if (!t) return null;
  const info = t.info;
  const has = new Set(info.columns.map((c) => c.name));
  const role = (r: string, fallback: string) => {
    const c = t.role(r, fallback);
    return has.has(c) ? c : "";
  };
  return {
    info,
    key: role("key", "estimate_no"),
    customer: role("customer", "customer_id"),
    title: has.has("title") ? "title" : "",
    state: role("state", "state"),
    became: role("became", "became"),
    total: role("total", "total"),
    depositInvoice: has.has("deposit_invoice") ? "deposit_invoice" : "",
    revises: has.has("revises") ? "revises" : "",
    optionGroup: has.has("option_group") ? "option_group" : "",
  };
}

export type QuoteTable = NonNullable<ReturnType<typeof quoteTable>>;

export async function readQuotes(q: QuoteTable): Promise<Quote[]> {
  const rows = await readTable(q.info);
  const c = (v: Values, col: string) => (col ? t(v, col) : "");
  return rows
    .map((v) => ({
      key: c(v, q.key),
      state: c(v, q.state),
      became: c(v, q.became),
      total: q.total ? moneyOf(v[q.total] ?? "") : 0n,
      depositInvoice: c(v, q.depositInvoice),
      revises: c(v, q.revises),
      optionGroup: c(v, q.optionGroup),
    }))
    .filter((x) => x.key !== "");
}

/** Commission rows, every one of them (two windows sending at once must both see what is there). */
export async function readCommissionRows(tbl: Workspace, tables: readonly DatasetInfo[]): Promise<CommissionRecord[]> {
  const ct = commissionTable({ tables: tbl.bindings }, [...tables]);
  if (!ct) return [];
  const rows = await readTable(ct.info);
  return rows.map((v) => ({
    rid: rid(v),
    key: ct.key ? t(v, ct.key) : "",
    emp: t(v, ct.emp),
    cents: moneyOf(v[ct.amount] ?? ""),
    deal: ct.deal ? t(v, ct.deal) : "",
    wonOn: ct.date ? t(v, ct.date) : "",
    note: ct.note ? t(v, ct.note) : "",
    paidOn: t(v, ct.paid),
  }));
}

export interface Loaded {
  tables: Workspace;
  book: Book;
}

/** Reads every table afresh. */
export async function loadBook(tbl: Workspace, tables: readonly DatasetInfo[]): Promise<Book> {
  const read = async (shape: string) => {
    const tab = tbl.byShape(shape);
    return tab ? tab.read() : [];
  };
  const q = quoteTable(tbl.bindings, tables);
  const [deals, steps, stages, targets, people, customers, commissions, quotes] = await Promise.all([
    read(SHAPES.deal),
    read(SHAPES.step),
    read(SHAPES.stage),
    read(SHAPES.target),
    read(SHAPES.employee),
    read(SHAPES.customer),
    readCommissionRows(tbl, tables),
    q ? readQuotes(q) : Promise.resolve(null),
  ]);
  return bookFrom({ deals, steps, stages, targets, people, customers, commissions, quotes });
}

// Looked up once per book: lists and searches ask for every deal's customer and owner.
const index = new WeakMap<Book, { customers: Map<string, Customer>; people: Map<string, Person> }>();
function indexOf(b: Book) {
  let ix = index.get(b);
  if (!ix) {
    ix = { customers: new Map(), people: new Map() };
    for (const c of b.customers) if (!ix.customers.has(c.key.toLowerCase())) ix.customers.set(c.key.toLowerCase(), c);
    for (const p of b.people) if (!ix.people.has(p.key.toLowerCase())) ix.people.set(p.key.toLowerCase(), p);
    index.set(b, ix);
  }
  return ix;
}

export const customerOf = (b: Book, key: string): Customer | undefined => indexOf(b).customers.get(key.toLowerCase());
export const customerName = (b: Book, key: string): string => customerOf(b, key)?.name || key;
export const personName = (b: Book, key: string): string => indexOf(b).people.get(key.toLowerCase())?.name || key;
export const isProspect = (b: Book, key: string): boolean =>
  (customerOf(b, key)?.status ?? "").toLowerCase() === "prospect";

export { tablesOf };
