// The two reference tables' starting rows: the 2026 payroll tax rates and the federal withholding brackets.

const PUB =
  "Pub 15-T (2026), Percentage Method Tables for Automated Payroll Systems — STANDARD withholding rate schedule, ANNUAL payroll period, W-4 Step 2 box NOT checked. Does not include Step 3 dependent credits or Step 4 adjustments. Check against the current publication each January.";

/** table_no, tax, rate, annual_cap, annual_floor, paid_by, effective, notes. */
export const TAX_ROWS: string[][] = [
  [
    "TAX-0001",
    "Social Security",
    "6.2",
    "184500.00",
    "",
    "Both",
    "2026-01-01",
    "The 2026 wage base. The SSA announces a new base every October — add next year's row each January.",
  ],
  ["TAX-0002", "Medicare", "1.45", "", "", "Both", "2026-01-01", "No wage base — every dollar of wages."],
  [
    "TAX-0003",
    "Additional Medicare",
    "0.9",
    "",
    "200000.00",
    "Employee",
    "2026-01-01",
    "Employee only, on wages above $200,000 for the year. The employer match stops at plain Medicare.",
  ],
  [
    "TAX-0004",
    "FUTA",
    "0.6",
    "7000.00",
    "",
    "Employer",
    "2026-01-01",
    "0.6% is after the usual 5.4% state credit. A credit-reduction state owes more — your accountant's word on which.",
  ],
];

/** bracket_no, filing_status, annual_over, base_amount, rate, effective, notes. */
export const BRACKET_ROWS: string[][] = [
  ["WHB-0001", "Single", "0.00", "0.00", "0", "2026-01-01", PUB],
  ["WHB-0002", "Single", "7500.00", "0.00", "10", "2026-01-01", ""],
  ["WHB-0003", "Single", "19900.00", "1240.00", "12", "2026-01-01", ""],
  ["WHB-0004", "Single", "57900.00", "5800.00", "22", "2026-01-01", ""],
  ["WHB-0005", "Single", "113200.00", "17966.00", "24", "2026-01-01", ""],
  ["WHB-0006", "Single", "209275.00", "41024.00", "32", "2026-01-01", ""],
  ["WHB-0007", "Single", "263725.00", "58448.00", "35", "2026-01-01", ""],
  ["WHB-0008", "Single", "648100.00", "192979.25", "37", "2026-01-01", ""],
  ["WHB-0009", "Married filing jointly", "0.00", "0.00", "0", "2026-01-01", PUB],
  ["WHB-0010", "Married filing jointly", "19300.00", "0.00", "10", "2026-01-01", ""],
  ["WHB-0011", "Married filing jointly", "44100.00", "2480.00", "12", "2026-01-01", ""],
  ["WHB-0012", "Married filing jointly", "120100.00", "11600.00", "22", "2026-01-01", ""],
  ["WHB-0013", "Married filing jointly", "230700.00", "35932.00", "24", "2026-01-01", ""],
  ["WHB-0014", "Married filing jointly", "422850.00", "82048.00", "32", "2026-01-01", ""],
  ["WHB-0015", "Married filing jointly", "531750.00", "116896.00", "35", "2026-01-01", ""],
  ["WHB-0016", "Married filing jointly", "788000.00", "206583.50", "37", "2026-01-01", ""],
  ["WHB-0017", "Head of household", "0.00", "0.00", "0", "2026-01-01", PUB],
  ["WHB-0018", "Head of household", "15550.00", "0.00", "10", "2026-01-01", ""],
  ["WHB-0019", "Head of household", "33250.00", "1770.00", "12", "2026-01-01", ""],
  ["WHB-0020", "Head of household", "83000.00", "7740.00", "22", "2026-01-01", ""],
  ["WHB-0021", "Head of household", "121250.00", "16155.00", "24", "2026-01-01", ""],
  ["WHB-0022", "Head of household", "217300.00", "39207.00", "32", "2026-01-01", ""],
  ["WHB-0023", "Head of household", "271750.00", "56631.00", "35", "2026-01-01", ""],
  ["WHB-0024", "Head of household", "656150.00", "191171.00", "37", "2026-01-01", ""],
];
