// The Accounting app's twenty tables, declared as every business app declares its tables.
import {
  CUSTOMER,
  DEPARTMENT,
  ESTIMATE,
  ESTIMATE_LINE,
  INVOICE,
  INVOICE_ITEM,
  INVOICE_STAGE,
  PRODUCT,
} from "../frame/core";
import { field, options, req, rowsOf } from "../frame/fields";
import { NOTE_SAID, standardNoteColumns } from "../frame/pieces/notes";
import type { FieldDecl, TableDecl } from "../frame/shapes";
import { ACCOUNT_COLORS, ACCOUNT_TYPES, CHART } from "./chart";

export const ACCOUNTING_APP = "accounting";
export const ACCOUNTING_NAME = "Accounting";

/** The shapes the screens find their tables by. */
export const SHAPE = {
  account: "acct.account",
  entry: "acct.journal_entry",
  line: "acct.journal_line",
  customer: CUSTOMER.shape,
  invoice: INVOICE.shape,
  bankTxn: "acct.bank_txn",
  vendor: "acct.vendor",
  bill: "acct.bill",
  payment: "acct.payment",
  estimate: ESTIMATE.shape,
  estimateLine: ESTIMATE_LINE.shape,
  invoiceItem: INVOICE_ITEM.shape,
  quoteNote: "acct.quote_note",
  product: PRODUCT.shape,
  order: "acct.purchase_order",
  orderLine: "acct.purchase_order_line",
  credit: "acct.credit_note",
  recurring: "acct.recurring",
  department: DEPARTMENT.shape,
  expense: "acct.expense",
} as const;

const YES_NO = options(["Yes", "#1a7f4b"], ["No", "#6b7280"]);

const accountFields: FieldDecl[] = [
  field("account_no", "text", "Account no", { core: "key" }),
  field("account_name", "text", "Account", { core: "display", ...req }),
  field("account_type", "choice", "Type", {
    core: "type",
    ...req,
    options: [...ACCOUNT_TYPES],
    colors: { ...ACCOUNT_COLORS },
    hint: "What kind of thing this account holds. It decides which report the account lands in.",
  }),
  field("normal_side", "choice", "Normally", {
    core: "normal_side",
    options: ["Debit", "Credit"],
    hint: "Which side increases it. Assets and expenses grow on the debit side; everything else on the credit side.",
  }),
  field("parent_account", "link", "Under", {
    core: "parent",
    hint: "Groups this account under another on the profit and loss and the balance sheet, which gain a subtotal for the group. Leave blank for a top-level account.",
  }),
  field("active", "yesno", undefined, YES_NO),
];

const vendorFields: FieldDecl[] = [
  field("vendor_id", "text", "Vendor ID", { core: "key" }),
  field("vendor_name", "text", "Vendor", { core: "display", ...req }),
  field("email", "text"),
  field("expense_account", "link", "Expense account", {
    hint: "Where their bills land by default. Blank asks each time.",
  }),
  field("active", "yesno", undefined, YES_NO),
  field("owed", "money", "Owed", { hint: "What is still to pay on their bills, added up from them. Nobody types it." }),
];

const billFields: FieldDecl[] = [
  field("bill_no", "text", "Bill no", { core: "key" }),
  field("vendor_id", "link", "Vendor", { core: "vendor", ...req }),
  field("bill_date", "date", "Date", { core: "date" }),
  field("due_date", "date", "Due"),
  field("expense_account", "link", "Account", { core: "account" }),
  field("subtotal", "money", undefined, { core: "subtotal" }),
  field("tax", "money", undefined, { core: "tax" }),
  field("total", "money", undefined, { core: "total", ...req }),
  field("posted_as", "text", "Posted as", {
    core: "posted",
    hint: "The journal entry raised for this bill. Blank means it hasn't been posted yet.",
  }),
  field("vendor_ref", "text", "Their invoice no", {
    hint: "The number printed on the vendor's own bill — how you and they both refer to it.",
  }),
  field("status", "choice", "Stage", {
    ...options(["Open", "#2b6cb0"], ["Void", "#6b7280"]),
    hint: "Open once it's entered, Void if it was entered by mistake. Whether it's paid is worked out from the payments against it, not set here.",
  }),
  field("paid", "money", "Paid", {
    hint: "Money paid out against this bill, added up from the Payments table. Nobody types it.",
  }),
  field("outstanding", "money", "Still owed", {
    hint: "The total less what's been paid. The figure the Bills screen and the aging report both read.",
  }),
];

const productFields: FieldDecl[] = [
  ...PRODUCT.cols("sku", "product_name"),
  PRODUCT.col("unit_price", { label: "Price each" }),
  PRODUCT.col("unit", {
    hint: "What one of these is — hour, visit, each, month. Prints beside the quantity: “6 hours × 125.00”.",
  }),
  PRODUCT.col("cost"),
];

const departmentFields: FieldDecl[] = [
  ...DEPARTMENT.cols("dept_no", "name"),
  DEPARTMENT.col("status", {
    hint: "Closing one keeps everything ever costed to it and stops it being offered on new expenses.",
  }),
];

const recurringFields: FieldDecl[] = [
  field("recur_no", "text", "Ref", { core: "key" }),
  field("what", "text", "What this is", { core: "display", ...req }),
  field("kind", "choice", "Repeats a", {
    core: "kind",
    ...req,
    ...options(["Invoice", "#1a7f4b"], ["Bill", "#b45309"]),
  }),
  field("template", "text", "Copy of", {
    core: "template",
    hint: "The invoice or bill number to copy. Edit that document to change what gets raised from now on.",
    ...req,
  }),
  field("every", "choice", "Every", {
    core: "every",
    ...req,
    options: ["Weekly", "Every 2 weeks", "Monthly", "Quarterly", "Yearly"],
  }),
  field("next_on", "date", "Next due", {
    core: "next",
    hint: "Moves on each time one is raised. Set it back to catch up on something missed.",
    ...req,
  }),
  field("until", "date", "Until", { core: "until", hint: "Blank means it doesn't stop." }),
  field("active", "yesno", undefined, { core: "active", ...YES_NO }),
  field("raised", "number", "Raised so far", { core: "raised" }),
  field("last_raised", "text", "Last one", { core: "last" }),
];

export const ACCOUNTING_TABLES: TableDecl[] = [
  {
    name: "Accounts",
    shape: SHAPE.account,
    reference: true,
    provides: "owns",
    group: "Ledger",
    key: "account_no",
    display: "account_name",
    fields: accountFields,
    links: [{ column: "parent_account", to: "Accounts" }],
    startsAt: { active: "Yes" },
    views: [{ label: "In use", where: [{ column: "active", op: "is", value: "Yes" }] }],
    retire: {
      column: "active",
      value: "No",
      label: "Stop using",
      state: "retired",
      undo: "Use again",
      back: "Yes",
      means:
        "It stops being offered on new journal lines. Everything already posted to it stays exactly where it is, and every report still counts it.",
    },
    examples: CHART.map(([no, name, type, side]) => [no, name, type, side, "", "Yes"]),
  },
  {
    name: "Journal entries",
    shape: SHAPE.entry,
    provides: "owns",
    group: "Ledger",
    key: "entry_no",
    display: "memo",
    opened: "entry_date",
    keyFormat: { style: "dated", prefix: "JE" },
    itemize: { table: "Journal lines", via: "entry_no", label: "Lines", add: "Add a line" },
    startsToday: ["entry_date"],
    startsAt: { state: "Draft" },
    views: [
      { label: "Drafts", where: [{ column: "state", op: "is", value: "Draft" }] },
      { label: "Amended", where: [{ column: "amended", op: "is_not", value: "" }] },
    ],
    fields: [
      field("entry_no", "text", "Entry no", { core: "key" }),
      field("entry_date", "date", "Date", { core: "date", ...req }),
      field("memo", "text", "What this is for", { core: "memo", ...req }),
      field("state", "choice", "State", {
        core: "state",
        ...options(["Draft", "#6b7280"], ["Posted", "#1a7f4b"], ["Reversed", "#b45309"]),
        hint: "A draft can be edited. Posting locks it — after that a mistake is corrected by reversing, not by rewriting.",
      }),
      field("source", "text", "Raised by", {
        core: "source",
        hint: "Which of your tables this came from — Invoices, Bills, Pay runs. Blank where nothing recorded one, including anything posted before this column existed.",
      }),
      field("amended", "text", "Amended", {
        core: "amended",
        hint: "Set if a posted entry was ever unlocked. It stays set, and every report that includes this entry says so.",
      }),
    ],
  },
  {
    name: "Journal lines",
    shape: SHAPE.line,
    provides: "owns",
    key: "line_no",
    links: [
      { column: "entry_no", to: "Journal entries" },
      { column: "account", to: "Accounts" },
    ],
    fields: [
      field("line_no", "text", "Line no", { core: "key" }),
      field("entry_no", "link", "Entry", { core: "entry", ...req }),
      field("account", "link", "Account", { core: "account", ...req }),
      field("debit", "money", undefined, { core: "debit" }),
      field("credit", "money", undefined, { core: "credit" }),
      field("line_memo", "text", "Note"),
    ],
  },
  CUSTOMER.extend({
    provides: "requires",
    group: "People",
    links: [{ column: "income_account", to: "Accounts" }],
    fields: [
      ...CUSTOMER.cols("customer_id", "account_name", "email", "street", "city", "state", "zip"),
      CUSTOMER.col("tier", {
        colors: { Basic: "#64748b", Standard: "#3b6ef5", Priority: "#e5484d" },
        hint: "The service level they're on. The CRM sets what each one promises.",
      }),
      field("credit_terms", "number", "Terms (days)", {
        hint: "How long they have to pay. Used to work out a due date when an invoice is raised.",
      }),
      field("income_account", "link", "Income account", {
        hint: "Where their invoices land by default. Blank uses Sales.",
      }),
    ],
  }),
  INVOICE.extend({
    provides: "requires",
    group: "Billing",
    opened: "invoice_date",
    headline: ["status"],
    itemize: {
      table: "Invoice items",
      via: "invoice_no",
      label: "Items",
      add: "Add a line",
      each: ["quantity", "unit_price"],
    },
    startsToday: ["invoice_date"],
    dueDate: { column: "due_date", from: "invoice_date" },
    links: [{ column: "customer_id", to: "Customers" }],
    views: [
      { label: "Not yet posted", where: [{ column: "posted_as", op: "is", value: "" }] },
      { label: "Still owed", where: [{ column: "outstanding", op: "at_least", value: "0.01" }] },
    ],
    fields: [
      ...INVOICE.cols("invoice_no", "customer_id", "reference", "invoice_date", "due_date"),
      INVOICE.col("status", INVOICE_STAGE),
      INVOICE.col("tax_rate", {
        hint: "The rate this invoice was raised at, kept on the invoice rather than read from a setting — a rate that changes must not silently re-tax every document ever issued.",
      }),
      ...INVOICE.cols("subtotal", "tax", "total"),
      INVOICE.col("note", { label: "Note", hint: "Printed on the invoice, under the lines." }),
      INVOICE.col("sent_on", { label: "Sent on" }),
      field("posted_as", "text", "Posted as", {
        core: "posted",
        hint: "The journal entry raised for this invoice. Blank means it hasn't been posted yet.",
      }),
      field("paid", "money", "Paid", {
        hint: "Money received against this invoice, added up from the Payments table. Nobody types it.",
      }),
      field("credited", "money", "Credited", {
        hint: "Credit notes raised against it. It settles an invoice the same way a payment does — the customer owes that much less either way.",
      }),
      field("settled", "money", "Settled"),
      field("outstanding", "money", "Still owed", {
        hint: "The total less everything settled against it. This is the figure that decides whether the invoice reads as paid, and the same one the aging report chases.",
      }),
    ],
    rollups: [
      {
        column: "subtotal",
        from: "Invoice items",
        via: "invoice_no",
        op: "product",
        field: "quantity",
        field2: "unit_price",
      },
      {
        column: "paid",
        from: "Payments",
        via: "settles",
        op: "sum",
        field: "amount",
        where: [{ column: "direction", op: "is", value: "Received" }],
      },
      { column: "credited", from: "Credit notes", via: "against", op: "sum", field: "total" },
    ],
    derived: [
      { column: "tax", op: "percent_of", field: "subtotal", field2: "tax_rate" },
      { column: "total", op: "sum", field: "subtotal", field2: "tax" },
      { column: "settled", op: "sum", field: "paid", field2: "credited" },
      { column: "outstanding", op: "difference", field: "total", field2: "settled" },
    ],
  }),
  {
    name: "Bank transactions",
    shape: SHAPE.bankTxn,
    provides: "owns",
    group: "Ledger",
    key: "txn_no",
    display: "description",
    opened: "posted_on",
    keyFormat: { style: "dated", prefix: "BT" },
    links: [{ column: "bank_account", to: "Accounts" }],
    views: [{ label: "To categorize", where: [{ column: "state", op: "is", value: "Unmatched" }] }],
    fields: [
      field("txn_no", "text", "Ref", { core: "key" }),
      field("posted_on", "date", "Date", { core: "date", ...req }),
      field("description", "text", "Description", { core: "display" }),
      field("memo", "text", "Detail"),
      field("amount", "money", undefined, {
        core: "total",
        hint: "As the bank writes it — negative is money leaving the account.",
        ...req,
      }),
      field("bank_account", "link", "Account", {
        core: "account",
        hint: "Which of your own accounts this statement is for.",
        ...req,
      }),
      field("state", "choice", "State", {
        core: "state",
        ...options(["Unmatched", "#b45309"], ["Matched", "#0369a1"], ["Reconciled", "#1a7f4b"]),
      }),
      field("matched_to", "text", "Settles", {
        core: "settles",
        hint: "The invoice, bill or entry this line pays off.",
      }),
      field("bank_ref", "text", "Bank reference", {
        core: "fitid",
        hint: "The bank's own number for this transaction. It is what makes re-importing a month safe — leave it alone.",
      }),
    ],
  },
  {
    name: "Vendors",
    shape: SHAPE.vendor,
    provides: "owns",
    group: "Ledger",
    key: "vendor_id",
    display: "vendor_name",
    links: [{ column: "expense_account", to: "Accounts" }],
    rollups: [
      {
        column: "owed",
        from: "Bills",
        via: "vendor_id",
        op: "sum",
        field: "outstanding",
        skip: { column: "status", value: "Void" },
      },
    ],
    startsAt: { active: "Yes" },
    views: [{ label: "Owed something", where: [{ column: "owed", op: "at_least", value: "0.01" }] }],
    fields: vendorFields,
    examples: rowsOf(vendorFields, [
      { vendor_id: "VEN-0001", vendor_name: "Office landlord", expense_account: "6100", active: "Yes" },
      { vendor_id: "VEN-0002", vendor_name: "Software subscriptions", expense_account: "6200", active: "Yes" },
    ]),
  },
  {
    name: "Bills",
    shape: SHAPE.bill,
    provides: "owns",
    group: "Ledger",
    key: "bill_no",
    display: "bill_no",
    opened: "bill_date",
    links: [
      { column: "vendor_id", to: "Vendors" },
      { column: "expense_account", to: "Accounts" },
    ],
    startsToday: ["bill_date"],
    startsAt: { status: "Open" },
    dueDate: { column: "due_date", from: "bill_date" },
    rollups: [
      {
        column: "paid",
        from: "Payments",
        via: "settles",
        op: "sum",
        field: "amount",
        where: [{ column: "direction", op: "is", value: "Paid" }],
      },
    ],
    derived: [{ column: "outstanding", op: "difference", field: "total", field2: "paid" }],
    views: [
      { label: "Not yet posted", where: [{ column: "posted_as", op: "is", value: "" }] },
      { label: "Still owed", where: [{ column: "outstanding", op: "at_least", value: "0.01" }] },
    ],
    fields: billFields,
    examples: rowsOf(billFields, [
      {
        bill_no: "BILL-0001",
        vendor_id: "VEN-0001",
        bill_date: "2026-01-05",
        due_date: "2026-02-04",
        expense_account: "6100",
        subtotal: "1200.00",
        tax: "0.00",
        total: "1200.00",
        vendor_ref: "LL-2291",
        status: "Open",
      },
    ]),
  },
  {
    name: "Payments",
    shape: SHAPE.payment,
    provides: "owns",
    group: "Ledger",
    key: "payment_no",
    display: "payment_no",
    opened: "paid_on",
    links: [{ column: "bank_account", to: "Accounts" }],
    startsToday: ["paid_on"],
    views: [{ label: "Not yet posted", where: [{ column: "posted_as", op: "is", value: "" }] }],
    fields: [
      field("payment_no", "text", "Payment no", { core: "key" }),
      field("direction", "choice", "In or out", {
        core: "direction",
        ...req,
        ...options(["Received", "#1a7f4b"], ["Paid", "#be123c"]),
        hint: "Received settles one of your invoices. Paid settles one of your bills.",
      }),
      field("paid_on", "date", "Date", { core: "date", ...req }),
      field("amount", "money", undefined, { core: "total", ...req }),
      field("settles", "text", "Settles", { core: "settles", hint: "The invoice or bill number this pays off." }),
      field("bank_account", "link", "Into / out of", {
        core: "account",
        hint: "Which of your accounts the money moved through. Blank uses Bank.",
      }),
      field("posted_as", "text", "Posted as", { core: "posted", hint: "The journal entry raised for this payment." }),
    ],
  },
  ESTIMATE.extend({
    provides: "owns",
    group: "Billing",
    opened: "estimate_date",
    keyFormat: { style: "dated", prefix: "EST" },
    links: [{ column: "customer_id", to: "Customers" }],
    itemize: { table: "Estimate lines", via: "estimate_no", label: "Lines", add: "Add a line" },
    stream: "Quote notes",
    reachAt: [{ via: "customer_id", email: "email" }],
    startsToday: ["estimate_date"],
    startsAt: { state: "Draft" },
    views: [
      { label: "Open", where: [{ column: "became", op: "is", value: "" }] },
      { label: "Won", where: [{ column: "state", op: "is", value: "Accepted" }] },
    ],
    fields: [
      ...ESTIMATE.cols("estimate_no", "customer_id"),
      ESTIMATE.col("title", {
        hint: "The heading on the quote — “Catering for the spring dinner”. A customer with three quotes open tells them apart by this, not by the number.",
      }),
      ESTIMATE.col("estimate_date"),
      ESTIMATE.col("expires_on", {
        hint: "After this it's out of date. Nothing happens automatically — a quote going stale is a conversation, not a rule.",
      }),
      ...ESTIMATE.cols("subtotal", "tax", "total"),
      ESTIMATE.col("state", {
        colors: { Draft: "#6b7280", Sent: "#0369a1", Accepted: "#1a7f4b", Declined: "#be123c", Superseded: "#9ca3af" },
      }),
      ESTIMATE.col("became", { hint: "The invoice this turned into. Blank means it hasn't been accepted yet." }),
      ESTIMATE.col("notes"),
      ESTIMATE.col("option_group", {
        hint: "The first quote of a set the customer chooses between. Blank means this one stands alone.",
      }),
      ESTIMATE.col("option_label", { hint: "“Option A”, “Option B” — how the customer tells the set apart." }),
      ESTIMATE.col("deposit", { hint: "“50%” or an amount. Prints under the total. Blank means none is asked for." }),
      ESTIMATE.col("terms", {
        hint: "Starts as the terms in Business details; change them here for this quote alone.",
      }),
      field("deposit_invoice", "text", "Deposit invoice", {
        hint: "The invoice raised for the deposit. The balance invoice, when the work is done, is what “Became” names.",
        group: "Terms",
      }),
      field("revises", "text", "Revises", {
        hint: "The quote this one replaces. That one is marked Superseded; its conversation carries on here.",
        group: "Revisions",
      }),
      ESTIMATE.col("remind", { hint: "Yes — one email to you if nothing's heard in 7 days." }),
      field("to_sign", "text", "Send to the field", {
        hint: "Yes — a salesperson can open this quote in Hourloom and take the customer's signature. Only a quote you've sent goes, and it stops being signable the moment it's answered, replaced or out of date.",
        group: "Signing",
      }),
      field("signed_by", "text", "Signed by", {
        hint: "The name the customer gave when they signed.",
        group: "Signing",
      }),
      field("signed_at", "text", "Signed at", {
        hint: "When Hourloom recorded the signature, with the time zone it was taken in.",
        group: "Signing",
      }),
      field("signed_via", "text", "Signed via", {
        hint: "In person, with the salesperson — or by a link the customer opened themselves.",
        group: "Signing",
      }),
      field("signature_proof", "text", "Signature proof", {
        hint: "Hourloom's fingerprint of the exact wording signed — these lines, your terms and the deposit, as they were sent. It is what settles an argument about what was agreed.",
        group: "Signing",
      }),
    ],
  }),
  ESTIMATE_LINE.extend({
    provides: "owns",
    group: "Billing",
    links: [
      { column: "estimate_no", to: "Estimates" },
      { column: "sku", to: "Products" },
    ],
    startsAt: { quantity: "1", offer: "Included" },
    fields: [
      ...ESTIMATE_LINE.cols("line_no", "estimate_no"),
      ESTIMATE_LINE.col("sku", {
        prefill: [
          { from: "unit_price", into: "unit_price" },
          { from: "unit", into: "unit" },
          { from: "cost", into: "cost" },
        ],
      }),
      ESTIMATE_LINE.col("details", {
        hint: "What this includes, in a sentence or three. It prints under the line, and the pictures on the product print with it.",
      }),
      ESTIMATE_LINE.col("offer", {
        hint: "Included is on the quote whatever they say. Optional is theirs to take or leave. Choose quantity lets them say how many.",
      }),
      ESTIMATE_LINE.col("chosen", {
        colors: { Yes: "#1a7f4b", No: "#6b7280" },
        hint: "What they told you, for an optional line. Blank until they have.",
      }),
      ...ESTIMATE_LINE.cols("quantity", "unit_price"),
      ESTIMATE_LINE.col("unit", { hint: "hours, each, m² — prints beside the quantity: “6 hours × 150.00”." }),
      ESTIMATE_LINE.col("section", {
        hint: "A heading the line sits under — Labour, Materials. Lines with the same heading print together, with a subtotal.",
      }),
      field("cost", "money", "Cost each", {
        hint: "Copied from the product when it's chosen. Never printed.",
        hideOnForm: true,
      }),
    ],
  }),
  INVOICE_ITEM.extend({
    provides: "requires",
    group: "Billing",
    links: [
      { column: "invoice_no", to: "Invoices" },
      { column: "sku", to: "Products" },
    ],
    startsAt: { quantity: "1" },
    fields: [
      ...INVOICE_ITEM.cols("item_no", "invoice_no"),
      INVOICE_ITEM.col("sku", {
        prefill: [
          { from: "unit_price", into: "unit_price" },
          { from: "unit", into: "unit" },
          { from: "cost", into: "cost" },
        ],
      }),
      INVOICE_ITEM.col("quantity"),
      INVOICE_ITEM.col("unit", { hint: "hour, visit, each — prints beside the quantity: “6 hours × 125.00”." }),
      ...INVOICE_ITEM.cols("unit_price", "description", "cost"),
    ],
  }),
  {
    name: "Quote notes",
    shape: SHAPE.quoteNote,
    provides: "owns",
    group: "Billing",
    key: "note_no",
    links: [{ column: "estimate_no", to: "Estimates" }],
    startsToday: ["written_on"],
    startsWithMe: ["author"],
    said: NOTE_SAID,
    fields: [
      ...standardNoteColumns("estimate_no", "Quote").map((c, i): FieldDecl => ({
        ...(c as FieldDecl),
        ...(i === 0 ? { core: "key" } : {}),
      })),
    ],
  },
  PRODUCT.extend({
    provides: "requires",
    group: "Billing",
    fields: productFields,
    examples: rowsOf(productFields, [
      { sku: "SKU-0001", product_name: "Consulting hour", unit_price: "150.00", unit: "hour" },
      { sku: "SKU-0002", product_name: "Site visit", unit_price: "300.00", unit: "visit" },
    ]),
  }),
  {
    name: "Purchase orders",
    shape: SHAPE.order,
    provides: "owns",
    group: "Ledger",
    key: "po_no",
    display: "po_no",
    opened: "order_date",
    keyFormat: { style: "dated", prefix: "PO" },
    links: [
      { column: "vendor_id", to: "Vendors" },
      { column: "expense_account", to: "Accounts" },
    ],
    itemize: { table: "Purchase order lines", via: "po_no", label: "Lines", add: "Add a line" },
    startsToday: ["order_date"],
    startsAt: { state: "Draft" },
    views: [{ label: "Outstanding", where: [{ column: "became", op: "is", value: "" }] }],
    fields: [
      field("po_no", "text", "Order no", { core: "key" }),
      field("vendor_id", "link", "Vendor", { core: "vendor", ...req }),
      field("order_date", "date", "Ordered", { core: "date" }),
      field("expected_on", "date", "Expected"),
      field("expense_account", "link", "Account", { core: "account" }),
      field("subtotal", "money", undefined, { core: "subtotal" }),
      field("tax", "money", undefined, { core: "tax" }),
      field("total", "money", undefined, { core: "total" }),
      field("state", "choice", "State", {
        core: "state",
        ...options(["Draft", "#6b7280"], ["Sent", "#0369a1"], ["Received", "#1a7f4b"], ["Cancelled", "#be123c"]),
      }),
      field("became", "text", "Became", {
        core: "became",
        hint: "The bill this turned into. Blank means it hasn't arrived yet.",
      }),
      field("description", "text", "What you're ordering", {
        hint: "In your own words — what the Purchase orders list shows for it.",
      }),
      field("note", "text", "Note to the vendor", {
        hint: "Printed on the order — delivery instructions, who to call on arrival.",
      }),
    ],
  },
  {
    name: "Purchase order lines",
    shape: SHAPE.orderLine,
    provides: "owns",
    group: "Ledger",
    key: "line_no",
    links: [
      { column: "po_no", to: "Purchase orders" },
      { column: "sku", to: "Products" },
    ],
    startsAt: { quantity: "1" },
    fields: [
      field("line_no", "text", "Line no", { core: "key" }),
      field("po_no", "link", "Order", { core: "order", ...req }),
      field("sku", "link", "Product", {
        prefill: [
          { from: "cost", into: "unit_cost" },
          { from: "unit", into: "unit" },
        ],
      }),
      field("description", "text", "Description", {
        hint: "What it is, as the vendor should read it. Blank prints the product's name.",
      }),
      field("quantity", "number"),
      field("unit", "text", "Unit", { hint: "each, box, metre — prints beside the quantity." }),
      field("unit_cost", "money", "Cost each"),
    ],
  },
  {
    name: "Credit notes",
    shape: SHAPE.credit,
    provides: "owns",
    group: "Billing",
    key: "credit_no",
    display: "credit_no",
    opened: "credit_date",
    keyFormat: { style: "dated", prefix: "CN" },
    links: [
      { column: "customer_id", to: "Customers" },
      { column: "against", to: "Invoices" },
    ],
    startsToday: ["credit_date"],
    views: [{ label: "Not yet posted", where: [{ column: "posted_as", op: "is", value: "" }] }],
    fields: [
      field("credit_no", "text", "Credit no", { core: "key" }),
      field("customer_id", "link", "Customer", { core: "customer", ...req }),
      field("against", "link", "Against invoice", {
        core: "settles",
        hint: "The invoice this credits. It comes off what they owe on that invoice.",
      }),
      field("credit_date", "date", "Date", { core: "date" }),
      field("subtotal", "money", undefined, { core: "subtotal" }),
      field("tax", "money", undefined, { core: "tax" }),
      field("total", "money", undefined, { core: "total", ...req }),
      field("reason", "choice", "Why", {
        ...options(["Returned"], ["Overcharged"], ["Cancelled"], ["Written off", "#be123c"], ["Goodwill", "#6d28d9"]),
        hint: "Written off means you don't expect to be paid. It still comes off what they owe — the difference is what it says about the customer.",
      }),
      field("posted_as", "text", "Posted as", {
        core: "posted",
        hint: "The journal entry raised for this credit note.",
      }),
    ],
  },
  {
    name: "Recurring",
    shape: SHAPE.recurring,
    provides: "owns",
    group: "Ledger",
    key: "recur_no",
    display: "what",
    startsAt: { active: "Yes", raised: "0" },
    views: [{ label: "Running", where: [{ column: "active", op: "is", value: "Yes" }] }],
    fields: recurringFields,
    examples: rowsOf(recurringFields, [
      {
        recur_no: "REC-0001",
        what: "Office rent",
        kind: "Bill",
        template: "BILL-0001",
        every: "Monthly",
        next_on: "2026-02-01",
        active: "Yes",
        raised: "0",
      },
    ]),
  },
  DEPARTMENT.extend({
    provides: "requires",
    group: "Ledger",
    startsAt: { status: "Active" },
    views: [{ label: "Open", where: [{ column: "status", op: "is", value: "Active" }] }],
    fields: departmentFields,
    examples: rowsOf(departmentFields, [
      { dept_no: "DEP-0001", name: "Administration", status: "Active" },
      { dept_no: "DEP-0002", name: "Field services", status: "Active" },
    ]),
  }),
  {
    name: "Expenses",
    shape: SHAPE.expense,
    provides: "owns",
    group: "Ledger",
    key: "expense_no",
    display: "description",
    opened: "spent_on",
    keyFormat: { style: "dated", prefix: "EXP" },
    links: [
      { column: "vendor_id", to: "Vendors" },
      { column: "expense_account", to: "Accounts" },
      { column: "paid_from", to: "Accounts" },
      { column: "department", to: "Departments" },
    ],
    startsToday: ["spent_on"],
    views: [
      { label: "Not yet posted", where: [{ column: "posted_as", op: "is", value: "" }] },
      { label: "To reimburse", where: [{ column: "reimbursable", op: "is", value: "Yes" }] },
    ],
    fields: [
      field("expense_no", "text", "Ref", { core: "key" }),
      field("spent_on", "date", "Date", { core: "date", ...req }),
      field("description", "text", "What for", { core: "display", ...req }),
      field("vendor_id", "link", "Who to", {
        core: "vendor",
        hint: "Optional. A one-off coffee shop doesn't need to become a vendor record.",
      }),
      field("expense_account", "link", "Account", {
        core: "account",
        hint: "Where it lands — rent, software, travel. This is the whole point of an expense.",
        ...req,
      }),
      field("subtotal", "money", undefined, { core: "subtotal" }),
      field("tax", "money", undefined, { core: "tax" }),
      field("total", "money", undefined, { core: "total", ...req }),
      field("paid_from", "link", "Paid from", {
        core: "settles",
        hint: "The card or bank account the money left. If somebody paid personally, point this at a liability account and the books will show you owe them.",
      }),
      field("paid_by", "text", "Paid by", { hint: "Who actually spent it." }),
      field("department", "link", "Department or job", {
        hint: "Optional. Counts this against a department or a job, so what one of them costs can include more than wages.",
      }),
      field("reimbursable", "yesno", "To reimburse", {
        ...options(["Yes", "#b45309"], ["No", "#6b7280"]),
        hint: "Marks it for paying back. It doesn't post anything on its own — pointing “paid from” at a liability account is what records the debt.",
      }),
      field("posted_as", "text", "Posted as", { core: "posted", hint: "The journal entry raised for this expense." }),
    ],
  },
];

export const ACCOUNTING_DECL = { tables: ACCOUNTING_TABLES };
