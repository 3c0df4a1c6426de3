// The chart of accounts the ledger starts with, the six accounts posting rules use, and the account types.

/** The fixed account numbers of the posting rules and reports. */
export const DEFAULT_ACCOUNTS = {
  bank: "1000",
  receivable: "1100",
  payable: "2000",
  salesTax: "2100",
  income: "4000",
  expense: "6800",
} as const;

export const ACCOUNT_TYPES = ["Asset", "Liability", "Equity", "Income", "Expense"];
export const ACCOUNT_COLORS: Record<string, string> = {
  Asset: "#1a7f4b",
  Liability: "#b45309",
  Equity: "#6d28d9",
  Income: "#0369a1",
  Expense: "#be123c",
};

/** Number, name, type, normal side. */
export const CHART: readonly [string, string, string, string][] = [
  ["1000", "Bank", "Asset", "Debit"],
  ["1010", "Petty cash", "Asset", "Debit"],
  ["1100", "Accounts receivable", "Asset", "Debit"],
  ["1400", "Stock", "Asset", "Debit"],
  ["1500", "Equipment", "Asset", "Debit"],
  ["2000", "Accounts payable", "Liability", "Credit"],
  ["2100", "Sales tax payable", "Liability", "Credit"],
  ["2200", "Net pay payable", "Liability", "Credit"],
  ["2210", "Withholding payable", "Liability", "Credit"],
  ["2220", "Payroll deductions payable", "Liability", "Credit"],
  ["3000", "Owner's equity", "Equity", "Credit"],
  ["3900", "Retained earnings", "Equity", "Credit"],
  ["4000", "Sales", "Income", "Credit"],
  ["4100", "Services", "Income", "Credit"],
  ["5000", "Cost of sales", "Expense", "Debit"],
  ["6000", "Wages", "Expense", "Debit"],
  ["6010", "Employer taxes", "Expense", "Debit"],
  ["6020", "Employee expense reimbursements", "Expense", "Debit"],
  ["6030", "Employee benefits", "Expense", "Debit"],
  ["6100", "Rent", "Expense", "Debit"],
  ["6200", "Software", "Expense", "Debit"],
  ["6300", "Professional fees", "Expense", "Debit"],
  ["6800", "Other expenses", "Expense", "Debit"],
  ["6900", "Bank charges", "Expense", "Debit"],
];
