// The pay statement of one payslip: its record for the document renderer and the layout it is drawn with.
import { api } from "../../api";
import { centsText } from "../../money/cents";
import { renderDocument } from "../shared/render";
import { longDate } from "../shared/render";
import type { Block, Business, DocData, Layout } from "../shared/render";
import type { Values } from "../frame/records";
import { runCents } from "./decimal";
import { SHAPES } from "./declaration";
import { runLines } from "./files";
import type { Workspace } from "../frame/workspace";
import { type Row } from "./tables";

export function stubLayout(hasReimbursement: boolean, hasEmployer: boolean): Layout {
  const what = { label: "What", field: "code" };
  const amount = { label: "Amount", field: "amount", money: true };
  const body: Block[] = [
    {
      block: "table",
      heading: "Earnings",
      from: "earnings",
      empty: "No earning lines on this slip.",
      columns: [
        what,
        { label: "Hours", field: "hours", decimals: 2 },
        { label: "Rate", field: "rate", money: true },
        amount,
      ],
      totals: [{ label: "Gross pay", field: "gross" }],
    },
    ...(hasReimbursement
      ? [
          {
            block: "table",
            heading: "Paid back to you — not pay, and not taxed",
            from: "reimbursements",
            columns: [what, amount],
            totals: [
              { label: "Paid back", field: "reimbursed" },
              { label: "Total pay", field: "total_pay" },
            ],
          } as Block,
        ]
      : []),
    {
      block: "table",
      heading: "Taken out of your pay",
      from: "deductions",
      empty: "Nothing was taken out of this pay.",
      columns: [what, amount],
      totals: [
        { label: "Total taken out", field: "withholding" },
        { label: "Net pay", field: "net", grand: true },
      ],
    },
    ...(hasEmployer
      ? [
          {
            block: "table",
            heading: "Paid by your employer on top — not taken from your pay",
            from: "employer",
            columns: [what, amount],
            totals: [{ label: "Employer's total", field: "employer_tax" }],
          } as Block,
        ]
      : []),
    { block: "text", field: "note" },
  ];
  return {
    title: "Pay statement",
    reference: "number",
    meta: [
      { label: "Employee", field: "employee" },
      { label: "Pay period", field: "period" },
      { label: "Pay date", field: "payDate" },
    ],
    body,
  };
}

export function stubData(
  business: Partial<Business>,
  run: Values,
  slip: Values,
  name: string,
  lines: readonly Values[],
): DocData {
  const of = (...kinds: string[]) => kinds.flatMap((k) => lines.filter((l) => (l["kind"] ?? "").trim() === k));
  const pick = (l: Values) => ({ code: l["code"] ?? "", amount: l["amount"] ?? "" });
  const taken = (slip["taken"] ?? "").trim()
    ? slip["taken"]!
    : centsText(runCents(slip["withholding"]) + runCents(slip["deducted"]));
  const stamp = (run["tax_tables"] ?? "").trim();
  return {
    business,
    record: {
      number: slip["slip_no"] ?? "",
      employee: name,
      // Written out here: the paper writes a leading date long and would drop the second day.
      period: `${longDate((run["period_start"] ?? "").trim())} to ${longDate((run["period_end"] ?? "").trim())}`,
      payDate: (run["pay_date"] ?? "").trim(),
      gross: slip["gross"] ?? "",
      reimbursed: slip["reimbursed"] ?? "",
      total_pay: (slip["total_pay"] ?? "").trim() || (slip["gross"] ?? ""),
      withholding: taken,
      employer_tax: slip["employer_tax"] ?? "",
      net: slip["net"] ?? "",
      note: stamp
        ? `Computed under the tax tables dated ${stamp}. Every figure's working is on the payslip's own lines — ask and it can be shown.`
        : "",
    },
    related: {
      earnings: of("Earning").map((l) => ({
        code: l["code"] ?? "",
        hours: l["hours"] ?? "",
        rate: l["rate"] ?? "",
        amount: l["amount"] ?? "",
      })),
      reimbursements: of("Reimbursement").map(pick),
      deductions: of("Deduction", "Other deduction").map(pick),
      employer: of("Employer tax", "Employer contribution").map(pick),
    },
  };
}

export async function saveStub(w: Workspace, run: Row, slip: Row): Promise<string> {
  const business = ((await api.businessGet().catch(() => ({}))) ?? {}) as Partial<Business>;
  const lines = await runLines(w, (run["run_no"] ?? "").trim(), [slip]);
  const emp = (slip["emp_no"] ?? "").trim();
  const e = w.byShape(SHAPES.employee);
  const person = e ? (await e.read([{ column: "emp_no", op: "is", value: emp }]))[0] : undefined;
  const data = stubData(business, run, slip, (person?.["full_name"] ?? "").trim() || emp, lines);
  const html = renderDocument(
    stubLayout(data.related["reimbursements"]!.length > 0, data.related["employer"]!.length > 0),
    data,
  );
  const path = String(await api.makePdf((slip["slip_no"] ?? "").trim() || "payslip", html));
  return `Stub saved: ${path}`;
}
