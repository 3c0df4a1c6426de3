// The business apps the page carries: names, blurbs, navigation and tour texts, and the screen choice.
import type { ComponentType } from "react";
import type { DatasetInfo } from "../../base/table";
import type { SetUpRoutine } from "./setup";

export interface NavItem {
  id: string;
  label: string;
}

export interface NavGroup {
  label?: string;
  items: NavItem[];
}

export interface TourStopText {
  section: string;
  also?: string;
  title: string;
  body: string;
}

export interface TourText {
  the: string;
  welcome: string;
  finds: string;
  makes?: string;
  stops: TourStopText[];
}

/** What the main screen hands every mounted app. */
export interface Host {
  tables: DatasetInfo[];
  close: () => void;
  changed: () => void;
  say: (text: string) => void;
  openTable: (name: string) => void;
  openPlugin: (app: string, screen: string) => void;
  goTo: (screen: string) => void;
}

export type AppScreen = ComponentType<{ host: Host; screen: string }>;

export interface AppEntry {
  id: string;
  name: string;
  blurb: string;
  icon: string;
  setUpMark: string;
  nav: NavGroup[];
  tour?: TourText;
  /** Loads the app's screen module; an entry without one is not listed. */
  load?: () => Promise<AppScreen>;
  /** Loads the app's set-up module. */
  setUp?: () => Promise<SetUpRoutine>;
  /** Its own start screen sets its tables up (empty or with examples), so opening it never does. */
  ownStart?: boolean;
}

const g = (label: string | undefined, ...items: [string, string][]): NavGroup => ({
  ...(label === undefined ? {} : { label }),
  items: items.map(([id, l]) => ({ id, label: l })),
});

/** The five apps, in the order of the sidebar, the Plugins menu and the first-use set-up. */
export const APPS: readonly AppEntry[] = [
  {
    id: "crm",
    name: "CRM",
    icon: "table",
    setUpMark: "core.customer",
    blurb: "Customers, invoices and the rest — the same data, as records instead of a grid",
    nav: [
      g(undefined, ["crm:overview", "Overview"]),
      g("People", ["core.customer", "Customers"], ["crm:Contacts", "Contacts"], ["core.employee", "Employees"]),
      g("Assets", ["crm:Assets", "Assets"]),
      g("Billing", ["core.invoice", "Invoices"], ["core.product", "Products"], ["core.invoice_item", "Invoice items"]),
      g(
        "Tickets",
        ["crm:Tickets", "Tickets"],
        ["crm:appointments", "Appointments"],
        ["crm:schedule", "Team schedule"],
        ["crm:mailbox", "Mailbox"],
        ["crm:Ticket notes", "Ticket notes"],
        ["crm:Ticket helpers", "Ticket helpers"],
        ["core.time_entry", "Time entries"],
      ),
    ],
    tour: {
      the: "the CRM",
      welcome: "Customers, the people at them, tickets and invoices, as records instead of a grid.",
      finds: "a customer, a ticket or an invoice",
      makes: "A customer, a ticket or an invoice",
      stops: [
        { section: "People", title: "Everyone you deal with", body: "A customer is the account; contacts are the people at it; employees are your own people, who tickets are given to." },
        { section: "Tickets", title: "Jobs and requests", body: "Each ticket keeps its own conversation. Email a customer from a ticket and their reply lands back on it; the Mailbox is where replies arrive." },
        { section: "Billing", title: "Invoices", body: "Invoices, and the products and services you put on them." },
      ],
    },
  },
  {
    id: "accounting",
    name: "Accounting",
    icon: "money",
    setUpMark: "acct.journal_entry",
    blurb: "A real double-entry ledger — every transaction balances, or it doesn't post",
    nav: [
      g(undefined, ["home", "Overview"], ["ledger", "Ledger"]),
      g("Money coming in", ["cycle/invoices", "Invoices"], ["cycle/quotes", "Quotes"], ["cycle/credits", "Credit notes"]),
      g("Money going out", ["cycle/bills", "Bills"], ["vendors", "Vendors"], ["cycle/orders", "Purchase orders"], ["cycle/expenses", "Expenses"]),
      g("Keeping it straight", ["bank", "Bank"], ["cycle/recurring", "Recurring"], ["reports", "Reports"]),
    ],
    tour: {
      the: "Accounting",
      welcome: "A real double-entry ledger: every transaction balances, or it doesn't post.",
      finds: "an invoice, a quote, an expense or a journal entry",
      makes: "An invoice, a quote, a bill, an expense or a journal entry",
      stops: [
        { section: "Money coming in", title: "Money coming in", body: "Invoices, quotes and credit notes. Record a payment on an invoice and it knows what's still owed." },
        { section: "Money going out", title: "Money going out", body: "Bills, the vendors who send them, purchase orders and expenses." },
        { section: "Keeping it straight", title: "Keeping it straight", body: "Match your bank statement, set up what repeats, and read your reports: profit and loss, the balance sheet and more." },
      ],
    },
  },
  {
    id: "payroll",
    name: "Payroll",
    icon: "user",
    setUpMark: "payroll.run",
    blurb: "Pay runs and payslips, with the withholding you set — posted into the ledger when you say so",
    nav: [
      g(undefined, ["home", "Overview"]),
      g("Every payday", ["hours", "Hours"], ["runs", "Pay runs"], ["schedule", "Team schedule"]),
      g("Set up once", ["people", "People"], ["hourloom", "Connect Hourloom"]),
      g(undefined, ["reports", "Reports"]),
    ],
    tour: {
      the: "Payroll",
      welcome: "Pay runs and payslips, with the withholding you set, posted into the books when you say so.",
      finds: "a person or a pay run",
      makes: "A pay run or a person",
      stops: [
        { section: "Every payday", title: "Every payday", body: "Approve the hours, then build a pay run. A run goes Built, Approved, In the books, and nothing goes into the books until you say so." },
        { section: "Set up once", title: "Set up once", body: "Each person's pay and withholding." },
      ],
    },
  },
  {
    id: "taxes",
    name: "Taxes",
    icon: "invoice",
    setUpMark: "tax.rate",
    blurb: "Sales tax worked out and totaled by rate, reconciled against the books — filing stays yours",
    nav: [
      g(undefined, ["due", "What's due next"]),
      g("Sales tax", ["collected", "What you collected"], ["states", "Other states"]),
      g("Federal", ["employment", "Payroll taxes"], ["contractors", "Contractors and 1099s"], ["estimates", "Quarterly estimates"]),
      g("Records", ["filed", "What you've filed"], ["yearend", "Year-end package"]),
    ],
    tour: {
      the: "Taxes",
      welcome: "Sales tax and payroll taxes worked out and totalled, and checked against the books. Filing stays yours.",
      finds: "a filing or a vendor",
      stops: [
        { section: "", title: "What's due next", body: "What's coming due, soonest first, and what each one comes to." },
        {
          section: "Sales tax",
          also: "Federal",
          title: "Sales tax, and federal",
          body: "What you collected in sales tax, payroll taxes, 1099s and quarterly estimates. Kelvra works the figures out; filing them stays with you.",
        },
        { section: "Records", title: "Records", body: "What you've filed, and a year-end package for whoever does your return." },
      ],
    },
  },
  {
    id: "sales",
    name: "Sales",
    icon: "trend",
    setUpMark: "sales.deal",
    blurb: "Deals from first contact to won — the pipeline, next steps, forecast and commission",
    nav: [
      g(undefined, ["home", "Overview"]),
      g("Selling", ["pipeline", "Pipeline"], ["deals", "Deals"], ["steps", "Next steps"], ["schedule", "Team schedule"]),
      g("Numbers", ["forecast", "Forecast"], ["commission", "Commission"]),
      g("Set up once", ["stages", "Stages and targets"]),
    ],
    tour: {
      the: "Sales",
      welcome: "Deals from first contact to won: the pipeline, next steps, forecast and commission.",
      finds: "a deal or a customer",
      makes: "A deal, or a prospect you're only talking to",
      stops: [
        { section: "Selling", title: "Selling", body: "The pipeline as columns, every deal, and the next step you owe on each." },
        { section: "Numbers", title: "The numbers", body: "What's likely to close and when, and commission on what's won." },
        { section: "Set up once", title: "Set up once", body: "Your stages, and the targets you're measured against." },
      ],
    },
  },
];

/** The entries a user can open: those whose screens are built. */
export const listed = (entries: readonly AppEntry[]): AppEntry[] => entries.filter((e) => !!e.load);

const navIds = (e: Pick<AppEntry, "nav">) => e.nav.flatMap((gr) => gr.items.map((i) => i.id));

/** The screen an app opens on: the wished one when it is a nav item or lies under one ("{item}/…"), else the first. */
export function appScreen(e: Pick<AppEntry, "nav">, wished: string): string {
  const ids = navIds(e);
  if (wished && ids.some((id) => wished === id || wished.startsWith(`${id}/`))) return wished;
  return ids[0] ?? "";
}

/**
 * The label of the nav item a screen id belongs to: its own, else the item it lies under ("{item}/…");
 * with no screen, the first item's. Nav ids may hold "/" themselves ("cycle/quotes"), so the part before the
 * first "/" alone would miss them.
 */
export function screenLabel(e: Pick<AppEntry, "nav">, screen: string): string {
  const items = e.nav.flatMap((gr) => gr.items);
  if (!screen) return items[0]?.label ?? "";
  return items.find((i) => i.id === screen)?.label ?? items.find((i) => screen.startsWith(`${i.id}/`))?.label ?? "";
}

/** The tour mark of an app's nav group: "nav:{app}:{label}", "nav:{app}:#{index}" for one without a label. */
export const navMark = (app: string, group: NavGroup, index: number): string => `nav:${app}:${group.label ? group.label : `#${index}`}`;

/** The app a table is bound to, by name from the catalogue; the id itself for one it doesn't know. */
export function appName(entries: readonly AppEntry[], id: string): string {
  return entries.find((e) => e.id === id)?.name ?? id;
}
