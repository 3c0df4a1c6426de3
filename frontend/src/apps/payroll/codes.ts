// The pay-code vocabulary of time entries, their tests, and the chart accounts a run posts to.

export const PAY_CODES = ["Worked", "Vacation", "Holiday", "Sick", "Unpaid"] as const;

const norm = (code: string | undefined) => (code ?? "").trim().toLowerCase();

/** An hour nobody classified counts as worked. */
export const isWorked = (code: string | undefined): boolean => {
  const c = norm(code);
  return c === "" || c === "worked";
};

export const isPaid = (code: string | undefined): boolean => norm(code) !== "unpaid";

/** A holiday is given, not drawn down. */
export const drawsBalance = (code: string | undefined): boolean => {
  const c = norm(code);
  return c === "vacation" || c === "sick";
};

export function earningCode(code: string | undefined): string {
  if (isWorked(code)) return "Regular";
  const c = norm(code);
  return c.charAt(0).toUpperCase() + c.slice(1);
}

export type Review = "approved" | "rejected" | "pending";

export function reviewOf(approved: string | undefined): Review {
  const a = norm(approved);
  return a === "rejected" ? "rejected" : a === "approved" ? "approved" : "pending";
}

export const ACCOUNTS = {
  wages: "6000",
  employerTaxes: "6010",
  reimbursements: "6020",
  benefits: "6030",
  netPay: "2200",
  withholding: "2210",
  deductions: "2220",
} as const;
