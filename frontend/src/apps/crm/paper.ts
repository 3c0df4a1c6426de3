// An invoice of the CRM as its paper: the frame's invoice document, drawn with the standard layout.
import { api } from "../../api";
import type { DatasetInfo } from "../../main/types";
import { invoiceDocument, STANDARD_INVOICE_LAYOUT } from "../frame/papers/invoice";
import { renderDocument } from "../frame/render/render";
import type { Crm } from "./crm";

/** The page of HTML the preview shows for one invoice. */
export async function invoicePaper(crm: Crm, tables: readonly DatasetInfo[], key: string, today: string): Promise<string> {
  const business = ((await api.businessGet().catch(() => null)) ?? {}) as Record<string, unknown>;
  return renderDocument(STANDARD_INVOICE_LAYOUT, await invoiceDocument({ decl: crm.decl, tables, key, business, today }));
}
