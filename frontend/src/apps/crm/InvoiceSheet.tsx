// An invoice on its own sheet: the frame's invoice page for a new invoice or an existing one, with the CRM's roles.
import { bestEffort } from "../../api/bestEffort";
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { centsOf } from "../../money/cents";
import type { Link } from "../../relations/relations";
import { emptyBusiness, type Business } from "../shared/papers";
import { InvoicePage, type InvoiceEdit, type InvoiceRoles } from "../shared/papers";
import type { LineSpec } from "../frame/pieces/lines";
import { readRecord } from "../frame/records";
import { workedColumns } from "../frame/shapes";
import { type Crm, type CrmTable, byDeclared, readDefs } from "./crm";
import { cardTaken } from "./settings";

interface Props {
  crm: Crm;
  tables: DatasetInfo[];
  /** The invoice to change; none for a new one. */
  editKey?: string;
  say: (t: string) => void;
  saved: (key: string, message: string) => void;
  close: () => void;
}

const coreCol = (t: CrmTable, core: string, fallback: string) =>
  t.t.fields.find((f) => f.core === core)?.column ?? fallback;

/** The roles the invoice page fills in: customer, date, due, tax rate and stage, as this workspace names them. */
export function invoiceRoles(t: CrmTable): InvoiceRoles {
  return {
    customer: coreCol(t, "customer", "customer_id"),
    date: coreCol(t, "date", "invoice_date"),
    due: t.t.dueDate?.column ?? "due_date",
    taxRate: coreCol(t, "tax_rate", "tax_rate"),
    stage: coreCol(t, "state", "status"),
  };
}

function lineSpec(inv: CrmTable, items: CrmTable | undefined, defs: Record<string, FieldDef>): LineSpec | undefined {
  const it = inv.t.itemize;
  if (!it || !items?.info) return undefined;
  return {
    info: items.info,
    defs: Object.values(defs),
    keyColumn: items.t.key ?? "",
    via: it.via,
    label: it.label ?? "Items",
    add: it.add ?? "Add a line",
    ...(it.each ? { each: it.each } : {}),
    prefill: Object.fromEntries(items.t.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!])),
    startsAt: items.t.startsAt ?? {},
  };
}

const cents = (v: string | undefined): bigint => centsOf(v ?? "");

interface Got {
  business: Business;
  links: Link[];
  defs: Record<string, FieldDef>;
  itemDefs: Record<string, FieldDef>;
  edit?: InvoiceEdit;
}

export function InvoiceSheet(p: Props): ReactElement {
  const inv = byDeclared(p.crm, "Invoices");
  const items = byDeclared(p.crm, "Invoice items");
  const [got, setGot] = useState<Got | string | null>(null);
  useEffect(() => {
    if (!inv?.info) return;
    let live = true;
    void (async () => {
      const business = emptyBusiness(
        ((await bestEffort("read the business", api.businessGet())) ?? {}) as Partial<Business>,
      );
      const defs = await readDefs(inv.t.name);
      const itemDefs = items?.info ? await readDefs(items.t.name) : {};
      let edit: InvoiceEdit | undefined;
      if (p.editKey) {
        const spec = lineSpec(inv, items, itemDefs);
        const r = await readRecord({
          table: inv.info!,
          keyColumn: inv.t.key ?? "",
          key: p.editKey,
          ...(spec ? { itemize: { info: spec.info, defs: itemDefs, keyColumn: spec.keyColumn, via: spec.via } } : {}),
        });
        if (!r) {
          if (live) setGot(`${p.editKey} isn't in ${inv.t.name} any more.`);
          return;
        }
        // Without Accounting there is no period, so nothing is closed.
        const period = ((await bestEffort("read the closed period", api.periodGet())) ?? null) as {
          closed_through?: string;
        } | null;
        // The time-clock link keeps what it raised for card payments; without it nothing was.
        const clock = (await bestEffort("read the Hourloom link", api.hourloomStateGet())) ?? null;
        const roles = invoiceRoles(inv);
        const v = r.values;
        edit = {
          values: v,
          lines: r.lines,
          rid: r.rid,
          facts: {
            stage: v[roles.stage] ?? "",
            posted: (v["posted_as"] ?? "").trim(),
            canRepost: false,
            closedThrough: period?.closed_through ?? "",
            date: v[roles.date] ?? "",
            cardTaken: cardTaken(clock, p.editKey),
            paidCents: cents(v["paid"]) + cents(v["credited"]),
            sent: (v["sent_on"] ?? "").trim(),
          },
        };
      }
      if (live) setGot({ business, links: p.crm.links, defs, itemDefs, ...(edit ? { edit } : {}) });
    })().catch((e: unknown) => live && setGot(errorText(e)));
    return () => {
      live = false;
    };
  }, [inv?.info?.id, p.editKey]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again only for another invoice table or invoice
  if (!inv?.info) return <p className="muted">This workspace has no invoices table.</p>;
  if (typeof got === "string") return <p className="crm-error">{got}</p>;
  if (!got) return <p className="muted">Reading{p.editKey ? ` ${p.editKey}` : ""}…</p>;
  const known = new Set(inv.t.fields.map((f) => f.column));
  const leftOut = [
    ...inv.info.columns.map((c) => c.name).filter((c) => !known.has(c)),
    ...workedColumns(p.crm.decl, inv.t.name),
    "sent_on",
  ];
  const sent = got.edit?.facts.sent ?? "";
  return (
    <InvoicePage
      table={inv.info}
      defs={got.defs}
      links={got.links}
      keyColumn={inv.t.key ?? ""}
      {...(inv.t.keyFormat ? { keyFormat: inv.t.keyFormat } : {})}
      roles={invoiceRoles(inv)}
      lineSpec={lineSpec(inv, items, got.itemDefs)}
      business={got.business}
      tables={p.tables}
      leftOut={leftOut}
      {...(got.edit ? { edit: got.edit } : {})}
      say={p.say}
      saved={(key, message) =>
        p.saved(
          key,
          message ??
            (p.editKey
              ? `${key} saved.${sent ? " They still have the old copy — send them this one." : ""}`
              : `${key} raised.`),
        )
      }
      close={p.close}
    />
  );
}
