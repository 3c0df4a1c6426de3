// The workspace's customers as the link reads them (several apps' sections send or match them).
import type { BoundTable } from "../../frame/workspace";
import { PAGE } from "./context";
import type { Rec } from "./records";
import type { Ws } from "./types";

export interface Customer extends Rec {
  status: string;
  first: string;
  last: string;
  email: string;
  phone: string;
  street: string;
  city: string;
  state: string;
  zip: string;
}

export function customersTable(w: Ws): { t: BoundTable; key: string; name: string } | null {
  const t = w.ws.byShape("core.customer");
  return t ? { t, key: t.role("key", "customer_id"), name: t.role("display", "account_name") } : null;
}

const cell = (r: Record<string, string>, c: string) => (r[c] ?? "").trim();

export async function readCustomers(w: Ws): Promise<Customer[]> {
  const c = customersTable(w);
  if (!c) return [];
  return (await c.t.read([], PAGE))
    .map((r) => ({
      key: cell(r, c.key),
      rid: Number(r.__rid),
      name: cell(r, c.name),
      status: cell(r, "status"),
      first: cell(r, "first_name"),
      last: cell(r, "last_name"),
      email: cell(r, "email"),
      phone: cell(r, "phone"),
      street: cell(r, "street"),
      city: cell(r, "city"),
      state: cell(r, "state"),
      zip: cell(r, "zip"),
    }))
    .filter((x) => x.key);
}
