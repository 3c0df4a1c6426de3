// Services shared with Hourloom from Products, with issued invoices' totals for job costing: the look's section, services added there, the dry run and sharing.
import { api } from "../../../api";
import { sheetCents } from "../../../money/forgiving";
import { PAGE, hlGet, hlSend } from "../../shared/timeclock";
import { type HlService, type Product, productsTable, readProducts } from "../../shared/timeclock";
import {
  type Item,
  type Kind,
  type Rec,
  idsOf,
  listOf,
  loose,
  mapOf,
  pairByRef,
  pickItems,
  priceOf,
  refusalGroups,
  resultsOf,
  sendItems,
} from "../../shared/timeclock";
import { type LinkState, addLog, joinTexts, plural } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection, Ws } from "../../shared/timeclock";
import { SERVICES } from "./switches";

export const NO_PRODUCTS = "There's no Products table here to share.";

const KIND: Kind = {
  sent: "svcSent",
  paired: "svcPaired",
  refused: "svcRefused",
  clash: (other) => `Hourloom matched it to the service already linked to ${other}.`,
};

export function serviceItem(p: Product, id: string | null, renamedFrom: string | null): Item {
  return {
    ref: p.key,
    hourloom_id: id,
    renamed_from: renamedFrom,
    name: p.name || p.key,
    unit: p.unit || null,
    price: Math.max(0, p.price),
    active: p.active,
  };
}
export const serviceHash = (i: Item): string => JSON.stringify([i["name"], i["unit"], i["price"], i["active"]]);

/** Every product but the ones not in use that were never sent (those are counted). */
export function serviceItems(s: LinkState, ps: readonly Product[], force: boolean): { items: Item[]; notSent: number } {
  const sent = mapOf<{ rid: number; h: string }>(s, KIND.sent);
  let notSent = 0;
  const items = pickItems(
    ps,
    sent,
    mapOf(s, KIND.paired),
    force,
    serviceItem,
    serviceHash,
    (p) => !p.active && !sent[p.key] && !!++notSent,
  );
  return { items, notSent };
}

async function readServices(s: LinkState): Promise<HlService[]> {
  const a = (await hlGet(s, "/v1/services")) as { services?: unknown };
  const list = Array.isArray(a?.services) ? (a.services as HlService[]) : [];
  s["services"] = list;
  return list;
}

/** The services added in Hourloom: active, not left there, not paired, matching no unpaired product by name. */
export function servicesWaiting(s: LinkState, ps: readonly Product[]): HlService[] {
  const paired = mapOf<string>(s, KIND.paired);
  const keys = new Set(ps.map((p) => p.key));
  const pairedKeys = new Set(Object.values(paired));
  const names = new Set(ps.filter((p) => !pairedKeys.has(p.key)).map((p) => loose(p.name)));
  const left = new Set(listOf<string>(s, "svcLeft").map(String));
  return listOf<HlService>(s, "services").filter((x) => {
    const id = String(x.id);
    return (
      x.active !== false &&
      !left.has(id) &&
      !keys.has(paired[id] ?? "") &&
      !(x.kelvra_ref && keys.has(x.kelvra_ref)) &&
      !names.has(loose(x.name))
    );
  });
}

/** A product key out of a service's name: upper case, other runs made "-", cut to 24; "-2", "-3" … until free. */
export function serviceKey(name: string, taken: ReadonlySet<string>): string {
  const base =
    name
      .toUpperCase()
      .replace(/[^A-Z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "")
      .slice(0, 24) || "SERVICE";
  let k = base;
  for (let n = 2; taken.has(k.toLowerCase()); n++) k = `${base}-${n}`;
  return k;
}

/** Adds services to Products, pairs them and sends them back as Kelvra's; the keys they got. */
async function addServices(s: LinkState, w: Ws, list: readonly HlService[]): Promise<{ sv: HlService; key: string }[]> {
  const p = productsTable(w);
  if (!p || !list.length) return [];
  const ps = await readProducts(w);
  const taken = new Set(ps.map((x) => x.key.toLowerCase()));
  const made = list.map((sv) => {
    const key = serviceKey(String(sv.name ?? ""), taken);
    taken.add(key.toLowerCase());
    return { sv, key };
  });
  const rows = made.map(({ sv, key }) =>
    p.t.cells({
      [p.key]: key,
      [p.name]: String(sv.name ?? "").trim() || key,
      [p.price]: (Number(sheetCents(String(sv.price ?? 0))) / 100).toFixed(2),
      unit: String(sv.unit ?? ""),
      active: "Yes",
    }),
  );
  await api.appendRows({ id: p.t.info.id, rows });
  const paired = mapOf<string>(s, KIND.paired);
  for (const { sv, key } of made) paired[String(sv.id)] = key;
  const fresh = (await readProducts(w)).filter((x) => made.some((m) => m.key === x.key));
  const items = fresh.map((x) => ({
    ...serviceItem(x, made.find((m) => m.key === x.key)!.sv.id, null),
    renamed_from: null,
    active: true,
  }));
  await sendItems(s, "/v1/services", KIND, fresh, items, serviceHash);
  return made;
}

export interface InvoiceTotal {
  ref: string;
  customer_ref: string;
  date: string;
  subtotal: number;
  void: boolean;
}

/** Issued invoices of paired customers whose total changed since sent; a void one only when sent before. */
export async function invoiceTotals(s: LinkState, w: Ws): Promise<InvoiceTotal[]> {
  const t = w.ws.byShape("core.invoice");
  if (!t) return [];
  const key = t.role("key", "invoice_no");
  const cust = t.role("customer", "customer_id");
  const date = t.role("date", "invoice_date");
  const state = t.role("state", "status");
  const sub = t.role("subtotal", "subtotal");
  const paired = new Set(Object.values(mapOf<string>(s, "custPaired")).filter((k) => k !== "-"));
  const memo = mapOf<string>(s, "invSent");
  const out: InvoiceTotal[] = [];
  for (const r of await t.read([], PAGE)) {
    const st = (r[state] ?? "").trim().toLowerCase();
    const ref = (r[key] ?? "").trim();
    const c = (r[cust] ?? "").trim();
    if (!ref || st === "" || st === "draft" || !paired.has(c)) continue;
    const v = st.startsWith("void");
    if (v && !memo[ref]) continue;
    const item = {
      ref,
      customer_ref: c,
      date: (r[date] ?? "").trim().slice(0, 10),
      subtotal: Number(sheetCents(r[sub] ?? "")) / 100,
      void: v,
    };
    if (memo[ref] !== JSON.stringify([item.customer_ref, item.date, item.subtotal, item.void])) out.push(item);
  }
  return out;
}

export async function servicesSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, w, force } = r;
  if (!productsTable(w)) throw new Error(NO_PRODUCTS);
  await readServices(s);
  let ps = await readProducts(w);
  pairByRef(mapOf(s, KIND.paired), listOf(s, "services"), new Set(ps.map((p) => p.key)));
  const { items } = serviceItems(s, ps, force);
  const sent = await sendItems(s, "/v1/services", KIND, ps, items, serviceHash);
  const texts: string[] = [];
  if (sent.changed && !force) texts.push(`Sent ${plural(sent.changed, "change")} to services.`);
  if (sent.refused.length) texts.push(`Hourloom refused ${sent.refused.join("; ")}.`);
  texts.push(...sent.said);
  if (items.length) await readServices(s);
  let wrote = false;
  const waiting = servicesWaiting(s, ps);
  if (s.svcAuto && waiting.length && (await r.stillHere())) {
    const made = await addServices(s, w, waiting);
    wrote = made.length > 0;
    if (made.length)
      texts.push(
        `${plural(made.length, "service")} added in Hourloom went onto Products: ${made.map((m) => String(m.sv.name ?? m.key)).join(", ")}.`,
      );
    ps = await readProducts(w);
  }
  if (s.sendTotals) {
    const totals = await invoiceTotals(s, w);
    if (totals.length) {
      const res = resultsOf(await hlSend(s, "put", "/v1/invoices", { items: totals }));
      const memo = mapOf<string>(s, "invSent");
      let n = 0;
      for (const x of res) {
        const it = totals.find((t) => t.ref === x.ref);
        if (!it || x.result.startsWith("reject")) continue;
        memo[it.ref] = JSON.stringify([it.customer_ref, it.date, it.subtotal, it.void]);
        n++;
      }
      if (n && !force) texts.push(`Sent ${plural(n, "invoice total")} for job costing.`);
    }
  }
  return { text: joinTexts(texts), changed: wrote };
}

export const SERVICES_SECTION: TimeclockSection = { ...SERVICES, run: servicesSection };

export interface ServiceDryRun {
  linking: { key: string; name: string; unit: string; price: number; had: string }[];
  adding: { key: string; name: string }[];
  onlyThere: HlService[];
  refused: string[];
  notInUse: number;
  total: number;
}

export async function servicesDryRun(w: Ws, s: LinkState): Promise<ServiceDryRun> {
  if (!productsTable(w)) throw new Error(NO_PRODUCTS);
  const there = await readServices(s);
  const ps = await readProducts(w);
  pairByRef(mapOf(s, KIND.paired), there, new Set(ps.map((p) => p.key)));
  const { items, notSent } = serviceItems(s, ps, true);
  const res = resultsOf(await hlSend(s, "put", "/v1/services?dry_run=1", { items }));
  const byKey = new Map(ps.map((p) => [p.key, p]));
  const byId = new Map(there.map((x) => [String(x.id), x]));
  const linking = res
    .filter((x) => /^(link|update|unchanged)/.test(x.result) && byKey.has(x.ref))
    .map((x) => {
      const p = byKey.get(x.ref)!;
      const sv = byId.get(x.hourloom_id);
      const had =
        sv && typeof sv.price === "number" && Math.round(sv.price * 100) !== Math.round(p.price * 100)
          ? `Hourloom had ${sv.price.toFixed(2)}`
          : "";
      return { key: p.key, name: p.name, unit: p.unit, price: p.price, had };
    });
  const adding = res
    .filter((x) => x.result.startsWith("create"))
    .map((x) => ({ key: x.ref, name: byKey.get(x.ref)?.name || x.ref }));
  const named = new Set(res.map((x) => x.hourloom_id).filter(Boolean));
  const onlyThere = servicesWaiting(s, ps).filter((x) => !named.has(String(x.id)));
  return {
    linking,
    adding,
    onlyThere,
    refused: refusalGroups(res, (ref) => byKey.get(ref)?.name || ref),
    notInUse: notSent,
    total: linking.length + adding.length,
  };
}

export function serviceQuestion(d: ServiceDryRun, org: string): { title: string; lines: string[] } {
  const a = d.adding.length;
  const l = d.linking.length;
  return {
    title: `Share ${plural(d.total, "service")} with ${org || "Hourloom"}?`,
    lines: [
      `${a.toLocaleString()} ${a === 1 ? "is" : "are"} added there and ${l.toLocaleString()} ${l === 1 ? "is" : "are"} linked.`,
      "From then on, a changed name, unit or price reaches Hourloom on the next look, and Hourloom shows them as Kelvra’s.",
    ],
  };
}

export async function shareServices(r: SectionRun): Promise<string> {
  const { s } = r;
  s["servicesShared"] = true;
  try {
    const out = await servicesSection({ ...r, force: true });
    const n = Object.values(mapOf<string>(s, KIND.paired)).filter((k) => k !== "-").length;
    addLog(s, joinTexts([`Shared services with Hourloom: ${n.toLocaleString()} linked.`, out.text]));
    return out.text;
  } catch (e) {
    s["servicesShared"] = false;
    throw e;
  }
}

/** "Add to Products" for one waiting service: its message, or why it can't. */
export async function addToProducts(s: LinkState, w: Ws, id: string): Promise<string> {
  const sv = listOf<HlService>(s, "services").find((x) => String(x.id) === id);
  if (!sv) return "That service isn't in Hourloom any more.";
  const [m] = await addServices(s, w, [sv]);
  if (!m) return NO_PRODUCTS;
  const name = String(sv.name ?? m.key);
  addLog(s, `${name} added to Products as ${m.key}.`);
  return `${name} is on Products as ${m.key}, and its price is Kelvra's from now on.`;
}

/** "Leave here" for one waiting service. */
export function leaveThere(s: LinkState, id: string): string {
  const sv = listOf<HlService>(s, "services").find((x) => String(x.id) === id);
  const name = String(sv?.name ?? id);
  s["svcLeft"] = [...listOf<string>(s, "svcLeft"), id];
  addLog(s, `${name} left in Hourloom: it's not in the books until it's added to Products.`);
  return `${name} stays in Hourloom. It isn't in the books until you add it to Products.`;
}

export const pairedProducts = (s: LinkState): Map<string, string> => idsOf(mapOf<string>(s, KIND.paired));
