// Jobs finished in Hourloom and not invoiced yet, by customer with their prices, and drafting one invoice from the chosen ones.
import { api } from "../../../api";
import { centsText, centsOf } from "../../../money/cents";
import { todayIso } from "../../frame/dates";
import { PAGE, freshKeys } from "../../shared/timeclock";
import { readCustomers } from "../../shared/timeclock";
import { readTickets, titleOf } from "./fieldWork";
import { type HlService, readProducts } from "../../shared/timeclock";
import { listOf, mapOf } from "../../shared/timeclock";
import { type LinkState, addLog, loadState, plural, saveState } from "../../shared/timeclock";
import type { Ws } from "../../shared/timeclock";

export const NO_INVOICES = "There's no invoices table here to draft on.";

export interface JobLine {
  job: string;
  title: string;
  date: string;
  sku: string;
  name: string;
  unit: string;
  /** Two decimals, or null when it can't be priced. */
  price: string | null;
  why: string;
}

export interface CustomerJobs {
  customer: string;
  name: string;
  lines: JobLine[];
  total: string;
}

/** Ticket keys an invoice line already names: its description ends with the key in parentheses. */
async function invoiced(w: Ws): Promise<Set<string>> {
  const t = w.ws.byShape("core.invoice_item");
  const out = new Set<string>();
  if (!t) return out;
  // Narrowed natively to lines holding a parenthesis, read to the end of the table.
  for (const r of await t.read([{ column: "description", op: "contains", value: ")" }], PAGE)) {
    const m = /\(([^()]+)\)\s*$/.exec(r["description"] ?? "");
    if (m) out.add(m[1]!.trim());
  }
  return out;
}

export async function finishedJobs(w: Ws, s: LinkState): Promise<CustomerJobs[]> {
  if (s["workShared"] !== true) return [];
  const work = mapOf<Record<string, unknown>>(s, "work");
  const tickets = new Map((await readTickets(w)).map((t) => [t.key, t]));
  const done = await invoiced(w);
  const products = new Map((await readProducts(w)).map((p) => [p.key, p]));
  const svcPaired = mapOf<string>(s, "svcPaired");
  const services = new Map(listOf<HlService>(s, "services").map((x) => [String(x.id), x]));
  const names = new Map((await readCustomers(w)).map((c) => [c.key, c.name]));
  const by = new Map<string, JobLine[]>();
  for (const [key, v] of Object.entries(work)) {
    const t = tickets.get(key);
    if (!t || v?.["st"] !== "done" || done.has(key) || !t.customer) continue;
    const svcId = String(v["svcId"] ?? "");
    const paired = svcId ? svcPaired[svcId] : "";
    const ref = String(v["svcRef"] ?? "") || (paired && paired !== "-" ? paired : "") || t.service;
    const line: JobLine = {
      job: key,
      title: titleOf(t),
      date: String(v["date"] ?? ""),
      sku: "",
      name: "",
      unit: "",
      price: null,
      why: "",
    };
    const p = ref ? products.get(ref) : undefined;
    if (!ref && svcId && services.has(svcId)) {
      const name = String(services.get(svcId)!.name ?? svcId);
      line.why = `${name} is only in Hourloom, so it isn't in the books yet: add it to Products to invoice this`;
    } else if (p) Object.assign(line, { sku: p.key, name: p.name, unit: p.unit, price: p.price.toFixed(2) });
    else if (ref) line.why = `${ref} isn't a product here any more: pick a service on the ticket`;
    else line.why = "No service on the ticket, so no price: give it one, or add it to the draft by hand";
    by.set(t.customer, [...(by.get(t.customer) ?? []), line]);
  }
  return [...by].map(([customer, lines]) => ({
    customer,
    name: names.get(customer) || customer,
    lines,
    total: centsText(lines.reduce((a, l) => a + (l.price === null ? 0n : centsOf(l.price)), 0n)),
  }));
}

/** One draft invoice for the chosen jobs that have a price; its key, or "" when none has. */
export async function draftFromJobs(w: Ws, customer: string, jobs: readonly string[]): Promise<string> {
  const inv = w.ws.byShape("core.invoice");
  const items = w.ws.byShape("core.invoice_item");
  if (!inv || !items) throw new Error(NO_INVOICES);
  const s = await loadState();
  const group = (await finishedJobs(w, s)).find((g) => g.customer === customer);
  const chosen = (group?.lines ?? []).filter((l) => jobs.includes(l.job) && l.price !== null && l.sku);
  if (!chosen.length) return "";
  const key = inv.role("key", "invoice_no");
  const [invKey = ""] = await freshKeys(inv, key, 1);
  await api.appendRows({
    id: inv.info.id,
    rows: [
      inv.cells({
        [key]: invKey,
        [inv.role("customer", "customer_id")]: customer,
        [inv.role("date", "invoice_date")]: todayIso(),
        [inv.role("state", "status")]: "Draft",
        reference: "Finished in Hourloom",
      }),
    ],
  });
  const lineKey = items.role("key", "item_no");
  const keys = await freshKeys(items, lineKey, chosen.length);
  await api.appendRows({
    id: items.info.id,
    rows: chosen.map((l, i) =>
      items.cells({
        [lineKey]: keys[i] ?? "",
        [items.role("invoice", "invoice_no")]: invKey,
        sku: l.sku,
        description: `${l.title}${l.date ? ` · ${l.date}` : ""} (${l.job})`,
        quantity: "1",
        unit: l.unit,
        unit_price: l.price ?? "",
      }),
    ),
  });
  addLog(
    s,
    `Drafted ${invKey} for ${group!.name} from ${plural(chosen.length, "finished job")}. Nothing is sent until you issue it.`,
  );
  await saveState(s);
  return invKey;
}
