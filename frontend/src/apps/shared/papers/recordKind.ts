// Which kind of paper a table holds, by its binding.
import { newerShape, type Bindings } from "../../frame/shapes";

const KINDS: Record<string, "invoice" | "credit" | "payment" | "customer"> = {
  "core.invoice": "invoice",
  "acct.credit_note": "credit",
  "acct.payment": "payment",
  "core.customer": "customer",
};

export function recordKind(b: Bindings, table: string): "invoice" | "credit" | "payment" | "customer" | "" {
  const shape = b[table]?.shape;
  return (shape && KINDS[newerShape(shape)]) || "";
}
