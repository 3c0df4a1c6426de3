// Every app's declaration agrees with the core records and with the others on a shared table's columns: type, role and key.
import { describe, expect, it } from "vitest";
import { ACCOUNTING_DECL } from "../../src/apps/accounting/declaration";
import { CRM_DECL } from "../../src/apps/crm/declaration";
import { CORE_RECORDS } from "../../src/apps/frame/core";
import { type AppDecl, shapeOf } from "../../src/apps/frame/shapes";
import { PAYROLL_DECL } from "../../src/apps/payroll/declaration";
import { PROOF_FULL_DECL } from "../../src/apps/proof/papersDecl";
import { SALES_DECL } from "../../src/apps/sales/declaration";
import { TAXES_DECL } from "../../src/apps/taxes/declaration";

/** The core records as one more declaration, so an app is held to them as well as to the others. */
const CORE: AppDecl = {
  tables: CORE_RECORDS.map((r) => ({
    name: r.name,
    shape: r.shape,
    key: r.key,
    display: r.display,
    fields: Object.values(r.columns),
  })),
};

/** Each place a declaration gives a shared table another key, or one of its columns another type or role, than the first that declared it. */
function disagreements(decls: Record<string, AppDecl>, allowed: ReadonlySet<string> = new Set()): string[] {
  const first = new Map<
    string,
    { by: string; key: string; cols: Map<string, { by: string; kind: string; role: string }> }
  >();
  const out: string[] = [];
  for (const [by, d] of Object.entries(decls))
    for (const t of d.tables) {
      const shape = shapeOf(by, t);
      const had = first.get(shape) ?? { by, key: t.key ?? "", cols: new Map() };
      first.set(shape, had);
      if ((t.key ?? "") !== had.key) out.push(`${shape}: ${by} keys it by "${t.key ?? ""}", ${had.by} by "${had.key}"`);
      for (const f of t.fields) {
        const c = had.cols.get(f.column);
        if (!c) {
          had.cols.set(f.column, { by, kind: f.kind, role: f.core ?? "" });
          continue;
        }
        if (allowed.has(`${by} ${shape}.${f.column}`)) continue;
        if (c.kind !== f.kind) out.push(`${shape}.${f.column}: ${by} says ${f.kind}, ${c.by} says ${c.kind}`);
        if (c.role !== (f.core ?? ""))
          out.push(`${shape}.${f.column}: ${by} gives the role "${f.core ?? ""}", ${c.by} "${c.role}"`);
      }
    }
  return out;
}

// The proof app's stand-ins that differ from the app they stand in for; its workspaces and tests hold them.
const PROOF_OWN = new Set([
  "proof core.invoice.due_date", // the papers find the due date by its "due" role
  "proof core.product.category", // a choice of two on the papers, free text in the CRM
  "proof sales.next_step.due", // the schedule's copy of Sales' steps, without their roles
  "proof sales.next_step.what",
  "proof crm:Tickets.ticket_no", // the stand-ins give their keys the key role; the CRM's own tables carry no roles
  "proof crm:Ticket helpers.helper_no",
]);

describe("declarations of shared tables", () => {
  it("agree across every app and the core records", () => {
    const all = {
      core: CORE,
      accounting: ACCOUNTING_DECL,
      crm: CRM_DECL,
      payroll: PAYROLL_DECL,
      sales: SALES_DECL,
      taxes: TAXES_DECL,
      proof: PROOF_FULL_DECL,
    };
    expect(disagreements(all, PROOF_OWN)).toEqual([]);
  });

  it("are caught declaring a column's type, role or the key differently", () => {
    const table = (key: string, fields: AppDecl["tables"][number]["fields"]): AppDecl => ({
      tables: [{ name: "Customers", shape: "core.customer", key, fields }],
    });
    const a = table("customer_id", [
      { column: "customer_id", kind: "text", core: "key" },
      { column: "balance", kind: "money" },
      { column: "email", kind: "text" },
    ]);
    const b = table("cust_no", [
      { column: "customer_id", kind: "text" },
      { column: "balance", kind: "number" },
      { column: "email", kind: "text" },
    ]);
    expect(disagreements({ a, b })).toEqual([
      'core.customer: b keys it by "cust_no", a by "customer_id"',
      'core.customer.customer_id: b gives the role "", a "key"',
      "core.customer.balance: b says number, a says money",
    ]);
    expect(disagreements({ a, again: a })).toEqual([]);
  });
});
