// People shared with Hourloom: the items sent, the look's people section with arrivals and the pay schedule, the dry run, sharing, and a person's standing.
import { api } from "../../../api";
import { todayIso } from "../../frame/dates";
import type { BoundTable } from "../../frame/workspace";
import { PAGE, hlGet, hlSend, keyAfter } from "../../shared/timeclock";
import { resultsOf, splitName } from "../../shared/timeclock";
import { type LinkState, type ServicePerson, addLog, joinTexts, plural } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection, Ws } from "../../shared/timeclock";

export interface Person {
  key: string;
  rid: number;
  name: string;
  email: string;
  active: boolean;
  basis: string;
  rate: number;
  employerPct: number;
}

export interface PersonItem {
  ref: string;
  hourloom_id: string | null;
  first_name: string;
  last_name: string;
  email: string | null;
  number: string;
  active: boolean;
  hourly_cost: number | null;
  renamed_from: string | null;
}

export const NO_EMPLOYEES = "There's no Employees table here to share.";
const numberOf = (t: string | undefined) => Number((t ?? "").replace(/[^0-9.-]/g, "")) || 0;
const low = (t: unknown) =>
  String(t ?? "")
    .trim()
    .toLowerCase();

/** The hourly cost sent for job costing: rate plus employer taxes, for hourly people with a rate. */
export function hourlyCost(p: Person, sendCost: boolean): number | null {
  if (!sendCost || p.basis.toLowerCase().includes("salar") || !(p.rate > 0)) return null;
  return Math.round(p.rate * (1 + p.employerPct / 100) * 100) / 100;
}

export function employeesTable(w: Ws): { t: BoundTable; key: string; name: string } | null {
  const t = w.ws.byShape("core.employee");
  return t ? { t, key: t.role("key", "emp_no"), name: t.role("display", "full_name") } : null;
}

export async function readPeople(w: Ws): Promise<Person[]> {
  const e = employeesTable(w);
  if (!e) return [];
  return (await e.t.read([], PAGE))
    .map((r) => ({
      key: (r[e.key] ?? "").trim(),
      rid: Number(r.__rid),
      name: (r[e.name] ?? "").trim(),
      email: (r["email"] ?? "").trim(),
      active: low(r["status"]) !== "inactive",
      basis: (r["pay_basis"] ?? "").trim(),
      rate: numberOf(r["pay_rate"]),
      employerPct: numberOf(r["employer_percent"]),
    }))
    .filter((p) => p.key);
}

/** Employee key → the service id paired to it (the first one). */
export function pairedIds(s: LinkState): Map<string, string> {
  const out = new Map<string, string>();
  for (const [id, k] of Object.entries(s.paired)) if (k !== "-" && !out.has(k)) out.set(k, id);
  return out;
}

export function personItem(p: Person, s: LinkState, renamedFrom: string | null = null, ids = pairedIds(s)): PersonItem {
  const [first, last] = splitName(p.name);
  const id = ids.get(p.key) ?? null;
  return {
    ref: p.key,
    hourloom_id: id,
    first_name: first,
    last_name: last,
    email: p.email || null,
    number: p.key,
    active: p.active,
    hourly_cost: hourlyCost(p, s.sendCost),
    renamed_from: renamedFrom,
  };
}

const hashOf = (i: PersonItem) =>
  JSON.stringify([i.first_name, i.last_name, i.email, i.number, i.active, i.hourly_cost]);

/** Pairs service people whose `kelvra_ref` names an employee here. */
export function pairByRef(s: LinkState, keys: ReadonlySet<string>): void {
  for (const p of s.people)
    if (p.kelvra_ref && keys.has(p.kelvra_ref) && !s.paired[String(p.id)]) s.paired[String(p.id)] = p.kelvra_ref;
}

/** The items to send: forced, never sent, changed, or renamed (a sent key gone, its row now under a new key). */
export function itemsToSend(s: LinkState, people: readonly Person[], force: boolean): PersonItem[] {
  const keys = new Set(people.map((p) => p.key));
  const gone = new Map(
    Object.entries(s.sent)
      .filter(([k, v]) => !keys.has(k) && v.rid >= 0)
      .map(([k, v]) => [v.rid, k]),
  );
  const held = new Set(s.peopleHeld);
  const ids = pairedIds(s);
  const out: PersonItem[] = [];
  for (const p of people) {
    if (held.has(p.key)) continue;
    const was = !s.sent[p.key] ? (gone.get(p.rid) ?? null) : null;
    const item = personItem(p, s, was, ids);
    if (was && !s.paired[item.hourloom_id ?? ""]) {
      const old = ids.get(was);
      if (old) item.hourloom_id = old;
    }
    if (force || was || !s.sent[p.key] || s.sent[p.key]!.h !== hashOf(item)) out.push(item);
  }
  return out;
}

/** The service people who would arrive here: active, not set aside or paired, matching nobody unpaired. */
export function arrivalsOf(s: LinkState, people: readonly Person[]): ServicePerson[] {
  const keys = new Set(people.map((p) => p.key));
  const pairedKeys = new Set(Object.values(s.paired));
  const unpaired = people.filter((p) => !pairedKeys.has(p.key));
  return s.people.filter((sp) => {
    const id = String(sp.id);
    if (
      sp.active === false ||
      s.paired[id] === "-" ||
      keys.has(s.paired[id] ?? "") ||
      (sp.kelvra_ref && keys.has(sp.kelvra_ref))
    )
      return false;
    return !unpaired.some(
      (p) => (low(sp.email) && low(sp.email) === low(p.email)) || (low(sp.number) && low(sp.number) === low(p.key)),
    );
  });
}

/** Whether a number has the shape of a key: the same characters, any digit for a digit, any case. */
export function keyShaped(n: string, next: string): boolean {
  if (n.length !== next.length) return false;
  return [...n].every((c, i) => (/\d/.test(next[i]!) ? /\d/.test(c) : c.toLowerCase() === next[i]!.toLowerCase()));
}

export const personName = (sp: ServicePerson): string =>
  (sp.name ?? "").trim() || [sp.first_name, sp.last_name].filter(Boolean).join(" ").trim() || String(sp.id);

/** Keys for arrivals: a key-shaped number not taken keeps its number; the others count on from the next key. */
export function arrivalKeys(
  arrivals: readonly ServicePerson[],
  next: string,
  taken: ReadonlySet<string>,
): { sp: ServicePerson; key: string }[] {
  const used = new Set([...taken].map((k) => k.toLowerCase()));
  const own = arrivals.filter((sp) => {
    const n = String(sp.number ?? "").trim();
    if (!n || used.has(n.toLowerCase()) || !keyShaped(n, next)) return false;
    used.add(n.toLowerCase());
    return true;
  });
  const out = own.map((sp) => ({ sp, key: String(sp.number).trim() }));
  let i = 0;
  for (const sp of arrivals.filter((x) => !own.includes(x))) {
    let k = keyAfter(next, i++);
    while (used.has(k.toLowerCase())) k = keyAfter(next, i++);
    used.add(k.toLowerCase());
    out.push({ sp, key: k });
  }
  return out;
}

/** Sends items and takes in the results; what changed, what was said, and the refusals. */
async function sendPeople(
  s: LinkState,
  people: readonly Person[],
  items: PersonItem[],
): Promise<{ changed: number; said: string[]; refused: string[] }> {
  if (!items.length) return { changed: 0, said: [], refused: [] };
  const res = resultsOf(await hlSend(s, "put", "/v1/employees", { items }));
  const byKey = new Map(people.map((p) => [p.key, p]));
  const keys = new Set(people.map((p) => p.key));
  const said: string[] = [];
  const refused: string[] = [];
  let changed = 0;
  const sentItems = new Map(items.map((i) => [i.ref, i]));
  for (const r of res) {
    const item = sentItems.get(r.ref);
    if (!item) continue;
    const name = byKey.get(r.ref)?.name || r.ref;
    if (r.result.startsWith("reject")) {
      if (s.refused[r.ref] !== r.message) refused.push(`${name} (${r.message})`);
      s.refused[r.ref] = r.message;
      continue;
    }
    delete s.refused[r.ref];
    if (r.message) said.push(`${name}: ${r.message}`);
    const other = r.hourloom_id ? s.paired[r.hourloom_id] : undefined;
    if (other && other !== r.ref && other !== "-" && keys.has(other)) {
      s.refused[r.ref] =
        `Hourloom matched them to the person already linked to ${other}. Change one's email or employee number.`;
      continue;
    }
    if (r.hourloom_id) s.paired[r.hourloom_id] = r.ref;
    s.sent[r.ref] = { rid: byKey.get(r.ref)?.rid ?? -1, h: hashOf(item) };
    if (item.renamed_from) delete s.sent[item.renamed_from];
    if (!r.result.startsWith("unchanged")) changed++;
  }
  const ppl = (await hlGet(s, "/v1/employees")) as { employees?: unknown };
  if (Array.isArray(ppl?.employees)) s.people = ppl.employees as ServicePerson[];
  return { changed, said, refused };
}

/** The people section of a look: pairs by reference, sends changes, brings arrivals in, sends the pay schedule. */
export async function peopleSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, force } = r;
  const e = employeesTable(r.w);
  if (!e) throw new Error(NO_EMPLOYEES);
  let people = await readPeople(r.w);
  pairByRef(s, new Set(people.map((p) => p.key)));
  const sent = await sendPeople(s, people, itemsToSend(s, people, force));
  const texts: string[] = [];
  let wrote = false;
  const arrivals = arrivalsOf(s, people);
  if (arrivals.length && (await r.stillHere())) {
    const next = String((await api.nextKey(e.t.info.name, e.key, null, null)) ?? "");
    const keyed = arrivalKeys(arrivals, next, new Set(people.map((p) => p.key)));
    const rows = keyed.map(({ sp, key }) =>
      e.t.cells({ [e.key]: key, [e.name]: personName(sp), email: String(sp.email ?? ""), status: "Active" }),
    );
    await api.appendRows({ id: e.t.info.id, rows });
    wrote = true;
    for (const { sp, key } of keyed) {
      s.paired[String(sp.id)] = key;
      s.arrived[key] = todayIso();
    }
    texts.push(
      `${plural(keyed.length, "person", "people")} arrived from Hourloom: ${keyed.map((x) => personName(x.sp)).join(", ")}.`,
    );
    people = await readPeople(r.w);
    const fresh = new Set(keyed.map((x) => x.key));
    await sendPeople(
      s,
      people,
      itemsToSend(s, people, false).filter((i) => fresh.has(i.ref)),
    );
  }
  if (sent.changed && !force) texts.unshift(`Sent ${plural(sent.changed, "change")} to people.`);
  if (sent.refused.length) texts.push(`Hourloom refused ${sent.refused.join("; ")}.`);
  texts.push(...sent.said);
  if (s.schedule !== null && JSON.stringify(s.schedule) !== s.scheduleSent) {
    await hlSend(s, "put", "/v1/settings", s.schedule);
    s.scheduleSent = JSON.stringify(s.schedule);
    if (!force) texts.push("Sent the pay schedule.");
  }
  return { text: joinTexts(texts), changed: wrote };
}

export const PEOPLE_SECTION: TimeclockSection = {
  name: "People",
  order: 10,
  on: (s) => s.peopleShared,
  run: peopleSection,
};

export interface DryRun {
  already: { key: string; name: string; how: string }[];
  added: { key: string; name: string; email: string }[];
  onlyThere: ServicePerson[];
  alike: { key: string; name: string; sp: ServicePerson }[];
  refused: string[];
  clashes: { id: string; name: string; keys: string[] }[];
  total: number;
}

const clean = (t: string) =>
  t
    .toLowerCase()
    .replace(/[^\p{L}\p{N}@.+ ]/gu, "")
    .trim()
    .split(/\s+/);
function alikeNames(a: string, b: string): boolean {
  const x = clean(a);
  const y = clean(b);
  const [fa, la] = [x[0] ?? "", x[x.length - 1] ?? ""];
  const [fb, lb] = [y[0] ?? "", y[y.length - 1] ?? ""];
  if (!la || la !== lb) return false;
  return fa === fb || (fa.length >= 3 && fb.length >= 3 && (fa.startsWith(fb) || fb.startsWith(fa)));
}

/** What the service says it would do with every person, sorted for the card. */
export async function peopleDryRun(w: Ws, s: LinkState): Promise<DryRun> {
  if (!employeesTable(w)) throw new Error(NO_EMPLOYEES);
  const ppl = (await hlGet(s, "/v1/employees")) as { employees?: unknown };
  if (Array.isArray(ppl?.employees)) s.people = ppl.employees as ServicePerson[];
  const people = await readPeople(w);
  pairByRef(s, new Set(people.map((p) => p.key)));
  const items = itemsToSend({ ...s, peopleHeld: [] }, people, true);
  const res = resultsOf(await hlSend(s, "put", "/v1/employees?dry_run=1", { items }));
  const byKey = new Map(people.map((p) => [p.key, p]));
  const linked = new Map<string, string[]>();
  for (const r of res)
    if (/^(link|update|unchanged)/.test(r.result) && r.hourloom_id)
      linked.set(r.hourloom_id, [...(linked.get(r.hourloom_id) ?? []), r.ref]);
  const clashes = [...linked]
    .filter(([, ks]) => ks.length > 1)
    .map(([id, keys]) => ({ id, keys, name: personName(s.people.find((p) => String(p.id) === id) ?? { id }) }));
  const inClash = new Set(clashes.flatMap((c) => c.keys));
  const byId = new Map(s.people.map((x) => [String(x.id), x]));
  const how = (p: Person, id: string) => {
    const sp = byId.get(id);
    if (sp && low(sp.sign_in_email) && low(sp.sign_in_email) === low(p.email)) return "by the email they sign in with";
    if (sp && low(sp.office_email) && low(sp.office_email) === low(p.email)) return "by office email";
    if (sp && low(sp.email) && low(sp.email) === low(p.email)) return "by email";
    if (sp && low(sp.number) && low(sp.number) === low(p.key)) return "by employee number";
    return "already linked";
  };
  const already = res
    .filter((r) => /^(link|update|unchanged)/.test(r.result) && byKey.has(r.ref) && !inClash.has(r.ref))
    .map((r) => ({ key: r.ref, name: byKey.get(r.ref)!.name, how: how(byKey.get(r.ref)!, r.hourloom_id) }));
  let added = res
    .filter((r) => r.result.startsWith("create"))
    .map((r) => ({ key: r.ref, name: byKey.get(r.ref)?.name ?? r.ref, email: byKey.get(r.ref)?.email ?? "" }));
  const named = new Set(res.map((r) => r.hourloom_id).filter(Boolean));
  const carried = new Set(items.map((i) => i.hourloom_id).filter(Boolean));
  let onlyThere = arrivalsOf(s, people).filter((sp) => !named.has(String(sp.id)) && !carried.has(String(sp.id)));
  const alike: DryRun["alike"] = [];
  for (const a of added) {
    const sp = onlyThere.find((x) => alikeNames(a.name, personName(x)));
    if (sp) alike.push({ key: a.key, name: a.name, sp });
  }
  added = added.filter((a) => !alike.some((x) => x.key === a.key));
  onlyThere = onlyThere.filter((sp) => !alike.some((x) => x.sp === sp));
  const groups = new Map<string, string[]>();
  for (const r of res.filter((x) => x.result.startsWith("reject")))
    groups.set(r.message, [...(groups.get(r.message) ?? []), byKey.get(r.ref)?.name || r.ref]);
  const refused = [...groups].map(([m, names]) => `${names.join(", ")} — ${m}`);
  return { already, added, onlyThere, alike, refused, clashes, total: items.length - inClash.size };
}

/** The confirmation's question and summary for the answers given. */
export function shareQuestion(
  d: DryRun,
  answers: Record<string, "same" | "different">,
  org: string,
): { title: string; lines: string[] } {
  const same = Object.values(answers).filter((a) => a === "same").length;
  const diff = Object.values(answers).filter((a) => a === "different").length;
  const add = d.added.length + diff;
  const there = d.already.length + same;
  const come = d.onlyThere.length + diff;
  return {
    title: `Share ${plural(d.total, "person", "people")} with ${org || "Hourloom"}?`,
    lines: [
      `${add.toLocaleString()} ${add === 1 ? "person is" : "people are"} added there, without the app.`,
      `${plural(there, "person", "people")} already there ${there === 1 ? "is" : "are"} linked.`,
      `${plural(come, "person", "people")} only in Hourloom ${come === 1 ? "comes" : "come"} onto your Employees.`,
      "Nobody is invited. From then on, changes cross on every look.",
    ],
  };
}

/** A person's standing in the People screen's Hourloom column. */
export function standing(
  s: LinkState,
  key: string,
  ids = pairedIds(s),
  byId = new Map(s.people.map((p) => [String(p.id), p])),
): { label: string; hint: string } {
  const id = ids.get(key);
  if (!id) {
    if (s.peopleHeld.includes(key)) return { label: "Held back", hint: "change their email or number to send them" };
    const r = s.refused[key];
    if (r) return { label: "Hourloom refused", hint: r.split(". ")[0] || "tried again on every look" };
    return { label: "Not sent yet", hint: "goes on the next look" };
  }
  const sp = byId.get(id);
  if (sp?.can_sign_in) return { label: "Linked · uses the app", hint: "" };
  if (!sp?.email) return { label: "Linked · no email", hint: "add an email here and Hourloom can invite them" };
  return { label: "Linked · not invited yet", hint: "invite them from Hourloom" };
}

/** The pay schedule sent with the people: the first active schedule, or null. */
export function scheduleOf(rows: readonly Record<string, string>[]): unknown {
  const r = rows.find((x) => ["yes", "true", ""].includes(low(x["active"])));
  if (!r) return null;
  const anchor = (r["anchor"] ?? "").trim();
  return {
    workweek_start: low(r["workweek_start"]).startsWith("mon") ? 1 : 0,
    pay_period: /^\d{4}-\d{2}-\d{2}$/.test(anchor)
      ? { frequency: low(r["frequency"]).replace(/[^a-z]/g, ""), anchor }
      : null,
  };
}

/** Turns people sharing on with the answers given; the section runs forced, then a look. */
export async function sharePeople(
  r: SectionRun,
  d: DryRun,
  answers: Record<string, "same" | "different">,
): Promise<string> {
  const { s } = r;
  for (const a of d.alike) if (answers[a.key] === "same") s.paired[String(a.sp.id)] = a.key;
  s.peopleShared = true;
  s.peopleHeld = d.clashes.flatMap((c) => c.keys);
  const out = await peopleSection({ ...r, force: true });
  const n = Object.values(s.paired).filter((k) => k !== "-").length;
  addLog(s, joinTexts([`Shared people with Hourloom: ${n.toLocaleString()} linked.`, out.text]));
  return out.text;
}
