// Customers shared with Hourloom: the items sent with their contacts and equipment, the look's customers section with arrivals, the dry run and sharing.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { todayIso } from "../../frame/dates";
import type { BoundTable } from "../../frame/workspace";
import { PAGE, hlGet, hlSend, keyAfter } from "../../shared/timeclock";
import { type Customer, customersTable, readCustomers } from "../../shared/timeclock";
import {
  type Item,
  type Kind,
  type Rec,
  clashesOf,
  idsOf,
  listOf,
  loose,
  mapOf,
  pairByRef,
  pickItems,
  refusalGroups,
  resultsOf,
  sendItems,
  splitName,
} from "../../shared/timeclock";
import { salesStages } from "./stages";
import { CUSTOMERS } from "./switches";
import type { ServiceCustomer } from "./types";
import { type LinkState, addLog, joinTexts, plural } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection, Ws } from "../../shared/timeclock";

export const NO_CUSTOMERS = "There's no Customers table here to share. Set the CRM up first.";

const KIND: Kind = {
  sent: "custSent",
  paired: "custPaired",
  refused: "custRefused",
  held: "custHeld",
  said: "custSaid",
  clash: (other) =>
    `Hourloom matched them to the customer already linked to ${other}. Change one's email, or its name or ZIP.`,
};

const cell = (r: Record<string, string>, c: string) => (r[c] ?? "").trim();

type Extras = Map<string, { contacts: Record<string, string>[]; equipment: Record<string, string>[] }>;

/** The customers' active contacts and equipment with a name, by customer key. */
async function readExtras(w: Ws): Promise<Extras> {
  const out: Extras = new Map();
  const at = (k: string) => out.get(k) ?? (out.set(k, { contacts: [], equipment: [] }), out.get(k)!);
  const con = w.ws.byShape("crm:Contacts");
  if (con)
    for (const r of await con.read([], PAGE))
      if (cell(r, "full_name") && loose(r["active"]) !== "no")
        at(cell(r, "customer_id")).contacts.push({
          name: cell(r, "full_name"),
          title: cell(r, "job_title"),
          phone: cell(r, "phone"),
          email: cell(r, "email"),
        });
  const as = w.ws.byShape("crm:Assets");
  if (as)
    for (const r of await as.read([], PAGE))
      if (cell(r, "item_name") && loose(r["active"]) !== "no")
        at(cell(r, "customer_id")).equipment.push({
          name: cell(r, "item_name"),
          type: cell(r, "item_type"),
          serial: cell(r, "serial"),
          location: cell(r, "location"),
        });
  return out;
}

const orNull = (t: string) => t || null;
const isProspect = (c: Customer) => c.status === "Prospect";

export function customerItem(
  c: Customer,
  s: LinkState,
  extras: Extras,
  id: string | null,
  renamedFrom: string | null,
): Item {
  const active = c.status !== "Inactive";
  const x = extras.get(c.key);
  return {
    ref: c.key,
    hourloom_id: id,
    renamed_from: renamedFrom,
    name: c.name || c.key,
    active,
    contact: { name: [c.first, c.last].filter(Boolean).join(" "), email: c.email, phone: c.phone },
    address: { street: orNull(c.street), city: orNull(c.city), state: orNull(c.state), zip: orNull(c.zip) },
    contacts: x?.contacts ?? [],
    equipment: x?.equipment ?? [],
    ...(s.salesOn && active ? { prospect: isProspect(c) } : {}),
  };
}

export const customerHash = (i: Item): string =>
  JSON.stringify([
    i["name"],
    i["active"],
    i["contact"],
    i["address"],
    i["contacts"],
    i["equipment"],
    ...("prospect" in i ? [i["prospect"]] : []),
  ]);

/** A Prospect not yet paired stays here until the service has its sales tab. */
const staying = (s: LinkState, c: Customer, ids: Map<string, string>) => isProspect(c) && !s.salesOn && !ids.has(c.key);

export function customerItems(
  s: LinkState,
  cs: readonly Customer[],
  extras: Extras,
  force: boolean,
  held: ReadonlySet<string>,
): { items: Item[]; staying: number } {
  const ids = idsOf(mapOf<string>(s, KIND.paired));
  let stay = 0;
  const items = pickItems(
    cs,
    mapOf(s, KIND.sent),
    mapOf(s, KIND.paired),
    force,
    (c, id, was) => customerItem(c, s, extras, id, was),
    customerHash,
    (c) => {
      if (held.has(c.key)) return true;
      if (staying(s, c, ids)) return !!++stay;
      return false;
    },
  );
  return { items, staying: stay };
}

/** Reads the service's customers; its sales tab shows in their `sales` members. */
export async function readServiceCustomers(s: LinkState): Promise<ServiceCustomer[]> {
  const a = (await hlGet(s, "/v1/customers?leads=1")) as { customers?: unknown };
  const list = Array.isArray(a?.customers) ? (a.customers as ServiceCustomer[]) : [];
  s["customers"] = list;
  if (list.length) s.salesOn = list.some((c) => c && typeof c === "object" && "sales" in c && !!c.sales);
  return list;
}

const zipOf = (z: unknown) =>
  String(z ?? "")
    .replace(/\s+/g, "")
    .split("-")[0]!
    .toLowerCase();

/** The service customers who would arrive here: active, not set aside or paired, matching no unpaired customer. */
export function customerArrivals(s: LinkState, cs: readonly Customer[]): ServiceCustomer[] {
  const paired = mapOf<string>(s, KIND.paired);
  const keys = new Set(cs.map((c) => c.key));
  const pairedKeys = new Set(Object.values(paired));
  const unpaired = cs.filter((c) => !pairedKeys.has(c.key));
  return listOf<ServiceCustomer>(s, "customers").filter((sc) => {
    const id = String(sc.id);
    if (
      sc.active === false ||
      paired[id] === "-" ||
      keys.has(paired[id] ?? "") ||
      (sc.kelvra_ref && keys.has(sc.kelvra_ref))
    )
      return false;
    const mail = loose(sc.contact?.email);
    const name = loose(sc.name);
    const zip = zipOf(sc.address?.zip);
    return !unpaired.some(
      (c) => (mail && mail === loose(c.email)) || (name && name === loose(c.name) && zip === zipOf(c.zip)),
    );
  });
}

/** The status a service customer arrives with. */
export function arrivalStatus(sc: ServiceCustomer, s: LinkState): string {
  const stage = sc.sales?.stage ?? "";
  if (stage === "lead") return "Prospect";
  if (stage === "won") return "Active";
  if (stage === "lost" || sc.active === false) return "Inactive";
  return mapOf<string>(s, "custChoice")[String(sc.id)] || s.arriveAs;
}

export const customerName = (sc: ServiceCustomer): string => (sc.name ?? "").trim() || String(sc.id);

async function freeKeys(c: { t: BoundTable; key: string }, n: number, taken: Set<string>): Promise<string[]> {
  const out: string[] = [];
  const next = String(
    (await bestEffort("Asking for the next key", api.nextKey(c.t.info.name, c.key, null, null))) ?? "",
  );
  for (let i = 0; out.length < n && i < n + 10_000; i++) {
    const k = next ? keyAfter(next, i) : "";
    if (!k || taken.has(k.toLowerCase())) continue;
    taken.add(k.toLowerCase());
    out.push(k);
  }
  while (out.length < n) out.push("");
  return out;
}

export async function customersSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, force } = r;
  const c = customersTable(r.w);
  if (!c) throw new Error(NO_CUSTOMERS);
  await readServiceCustomers(s);
  let cs = await readCustomers(r.w);
  pairByRef(mapOf(s, KIND.paired), listOf(s, "customers"), new Set(cs.map((x) => x.key)));
  let extras = await readExtras(r.w);
  const { items } = customerItems(s, cs, extras, force, new Set(listOf<string>(s, "custHeld")));
  const sent = await sendItems(s, "/v1/customers", KIND, cs, items, customerHash);
  if (items.length) await readServiceCustomers(s);
  const texts: string[] = [];
  let wrote = false;
  const arrivals = customerArrivals(s, cs);
  if (arrivals.length && (await r.stillHere())) {
    const keys = await freeKeys(c, arrivals.length, new Set(cs.map((x) => x.key.toLowerCase())));
    const rows: string[][] = [];
    const names: string[] = [];
    arrivals.forEach((sc, i) => {
      const key = keys[i]!;
      const [first, last] = splitName(sc.contact?.name ?? "");
      const a = sc.address ?? {};
      rows.push(
        c.t.cells({
          [c.key]: key,
          [c.name]: customerName(sc),
          first_name: first,
          last_name: last,
          email: String(sc.contact?.email ?? ""),
          phone: String(sc.contact?.phone ?? ""),
          street: String(a.street ?? ""),
          city: String(a.city ?? ""),
          state: String(a.state ?? ""),
          zip: String(a.zip ?? ""),
          status: arrivalStatus(sc, s),
        }),
      );
      mapOf<string>(s, KIND.paired)[String(sc.id)] = key;
      mapOf<string>(s, "custArrived")[key] = todayIso();
      names.push(customerName(sc));
    });
    await api.appendRows({ id: c.t.info.id, rows });
    wrote = true;
    texts.push(`${plural(rows.length, "customer")} arrived from Hourloom: ${names.join(", ")}.`);
    cs = await readCustomers(r.w);
    extras = await readExtras(r.w);
    const fresh = new Set(keys);
    const more = customerItems(s, cs, extras, false, new Set()).items.filter((i) => fresh.has(i.ref));
    await sendItems(s, "/v1/customers", KIND, cs, more, customerHash);
  }
  s["custChoice"] = {};
  if (s.salesOn && (await r.stillHere())) {
    const st = await salesStages(r, cs);
    if (st.text) texts.push(st.text);
    wrote ||= st.changed;
  }
  if (sent.changed && !force) texts.unshift(`Sent ${plural(sent.changed, "change")} to customers.`);
  if (sent.refused.length) texts.push(`Hourloom refused ${sent.refused.join("; ")}.`);
  texts.push(...sent.said);
  return { text: joinTexts(texts), changed: wrote };
}

export const CUSTOMERS_SECTION: TimeclockSection = { ...CUSTOMERS, run: customersSection };

export interface CustomerDryRun {
  already: { key: string; name: string; how: string }[];
  added: { key: string; name: string; note: string }[];
  onlyThere: { sc: ServiceCustomer; where: string; stage: string }[];
  refused: string[];
  clashes: { id: string; name: string; keys: string[] }[];
  staying: number;
  total: number;
}

/** What the service says it would do with every customer, sorted for the card. */
export async function customersDryRun(w: Ws, s: LinkState): Promise<CustomerDryRun> {
  if (!customersTable(w)) throw new Error(NO_CUSTOMERS);
  const there = await readServiceCustomers(s);
  const cs = await readCustomers(w);
  pairByRef(mapOf(s, KIND.paired), there, new Set(cs.map((x) => x.key)));
  const { items, staying: stay } = customerItems(s, cs, await readExtras(w), true, new Set());
  const res = resultsOf(await hlSend(s, "put", "/v1/customers?dry_run=1", { items }));
  const byKey = new Map(cs.map((c) => [c.key, c]));
  const byId = new Map(there.map((x) => [String(x.id), x]));
  const clashes = [...clashesOf(res)].map(([id, keys]) => ({ id, keys, name: customerName(byId.get(id) ?? { id }) }));
  const inClash = new Set(clashes.flatMap((x) => x.keys));
  const how = (c: Customer, id: string) => {
    const sc = byId.get(id);
    if (sc && loose(sc.contact?.email) && loose(sc.contact?.email) === loose(c.email)) return "by the contact's email";
    if (sc && loose(sc.name) && loose(sc.name) === loose(c.name) && zipOf(sc.address?.zip) === zipOf(c.zip))
      return `by name and ZIP ${c.zip}`;
    return "already linked";
  };
  const already = res
    .filter((r) => /^(link|update|unchanged)/.test(r.result) && byKey.has(r.ref) && !inClash.has(r.ref))
    .map((r) => ({ key: r.ref, name: byKey.get(r.ref)!.name, how: how(byKey.get(r.ref)!, r.hourloom_id) }));
  const added = res
    .filter((r) => r.result.startsWith("create"))
    .map((r) => {
      const c = byKey.get(r.ref);
      const where = [c?.street, c?.city].filter(Boolean).join(", ");
      const note =
        c?.status === "Inactive"
          ? "Inactive here, so archived there"
          : s.salesOn && c && isProspect(c)
            ? "a Prospect here, so a lead in Hourloom's Sales tab"
            : where || "no address, so no job site yet";
      return { key: r.ref, name: c?.name || r.ref, note };
    });
  const named = new Set(res.map((r) => r.hourloom_id).filter(Boolean));
  const carried = new Set(items.map((i) => i.hourloom_id).filter(Boolean));
  const onlyThere = customerArrivals(s, cs)
    .filter((sc) => !named.has(String(sc.id)) && !carried.has(String(sc.id)))
    .map((sc) => {
      const sites = (sc.sites ?? []).map((x) => String(x?.label ?? "")).filter(Boolean);
      const where =
        sites.length > 1
          ? `${sites.length} job sites: ${sites.join(", ")}`
          : [sc.address?.street, sc.address?.city].filter(Boolean).join(", ");
      return { sc, where: [sc.contact?.name, where].filter(Boolean).join(" · "), stage: sc.sales?.stage ?? "" };
    });
  const refused = refusalGroups(res, (ref) => byKey.get(ref)?.name || ref);
  const rejected = res.filter((r) => r.result.startsWith("reject")).length;
  return { already, added, onlyThere, refused, clashes, staying: stay, total: items.length - rejected - inClash.size };
}

/** The confirmation's question and summary. */
export function customerQuestion(
  d: CustomerDryRun,
  choice: Record<string, string>,
  org: string,
): { title: string; lines: string[] } {
  const n = d.added.length;
  const there = d.already.length;
  const come = d.onlyThere.length;
  const asP = d.onlyThere.filter(
    (o) =>
      (o.stage === "lead" ? "Prospect" : o.stage === "won" ? "Active" : choice[String(o.sc.id)] || "Active") ===
      "Prospect",
  ).length;
  return {
    title: `Share ${plural(d.total, "customer")} with ${org || "Hourloom"}?`,
    lines: [
      `${n.toLocaleString()} ${n === 1 ? "is" : "are"} added there with ${n === 1 ? "its" : "their"} main job site.`,
      `${there.toLocaleString()} ${there === 1 ? "already there is" : "already there are"} linked.`,
      `${come.toLocaleString()} ${come === 1 ? "only in Hourloom comes" : "only in Hourloom come"} onto your Customers${asP ? `: ${(come - asP).toLocaleString()} as Active, ${asP.toLocaleString()} as Prospect` : ", as Active"}.`,
      "Nobody is emailed. From then on, changes cross on every look.",
    ],
  };
}

/** Turns customer sharing on with the arrival choices; the section runs forced. Throws its failure, sharing switched back off. */
export async function shareCustomers(
  r: SectionRun,
  d: CustomerDryRun,
  choice: Record<string, string>,
): Promise<string> {
  const { s } = r;
  s["customersShared"] = true;
  s["custHeld"] = d.clashes.flatMap((c) => c.keys);
  s["custChoice"] = { ...choice };
  try {
    const out = await customersSection({ ...r, force: true });
    const n = Object.values(mapOf<string>(s, KIND.paired)).filter((k) => k !== "-").length;
    addLog(s, joinTexts([`Shared customers with Hourloom: ${n.toLocaleString()} linked.`, out.text]));
    return out.text;
  } catch (e) {
    s["customersShared"] = false;
    s["custChoice"] = {};
    throw e;
  }
}
