// The workspace's products as the link reads them, and the services they are in Hourloom.
import type { BoundTable } from "../../frame/workspace";
import { PAGE } from "./context";
import { type Rec, loose, priceOf } from "./records";
import type { Ws } from "./types";

export interface Product extends Rec {
  unit: string;
  price: number;
  active: boolean;
}

export interface HlService {
  id: string;
  name?: string;
  unit?: string;
  price?: number;
  active?: boolean;
  kelvra_ref?: string;
}

export function productsTable(w: Ws): { t: BoundTable; key: string; name: string; price: string } | null {
  const t = w.ws.byShape("core.product");
  return t
    ? { t, key: t.role("key", "sku"), name: t.role("display", "product_name"), price: t.role("price", "unit_price") }
    : null;
}

export async function readProducts(w: Ws): Promise<Product[]> {
  const p = productsTable(w);
  if (!p) return [];
  return (await p.t.read([], PAGE))
    .map((r) => ({
      key: (r[p.key] ?? "").trim(),
      rid: Number(r.__rid),
      name: (r[p.name] ?? "").trim(),
      unit: (r["unit"] ?? "").trim(),
      price: priceOf(r[p.price]),
      active: loose(r["active"]) !== "no",
    }))
    .filter((x) => x.key);
}
