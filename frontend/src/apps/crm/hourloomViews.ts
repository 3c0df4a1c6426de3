// What the time-clock link knows about a ticket's field visit and about a customer, as the lines their cards show.
import { centsGrouped, centsOf } from "../../money/cents";
import { clock } from "./appointments";

type O = Record<string, unknown>;
const obj = (v: unknown): O => (v && typeof v === "object" && !Array.isArray(v) ? (v as O) : {});
const arr = (v: unknown): O[] => (Array.isArray(v) ? v.map(obj) : []);
const str = (v: unknown): string => (typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : "");
const num = (v: unknown): number => (Number.isFinite(Number(v)) ? Number(v) : 0);
/** A memory keyed by record: a map, or a list of the keys. */
const has = (v: unknown, key: string): boolean => (Array.isArray(v) ? v.map(String).includes(key) : key in obj(v));
const at = (v: unknown, key: string): unknown => (Array.isArray(v) ? undefined : obj(v)[key]);

/** Minutes as "1h 5m" from an hour on, else "45m". */
export function duration(mins: number): string {
  const m = Math.max(0, Math.round(mins));
  if (m < 60) return `${m}m`;
  return m % 60 ? `${Math.floor(m / 60)}h ${m % 60}m` : `${m / 60}h`;
}

const listed = (names: string[]) =>
  names.length < 2 ? (names[0] ?? "") : `${names.slice(0, -1).join(", ")}, ${names[names.length - 1]}`;

export interface Section {
  heading: string;
  lines: string[];
}

export interface FieldVisit {
  past: string[];
  now: Section | null;
}

/** The field visit card of a ticket; null while field work isn't shared or Hourloom has nothing on it. */
export function fieldVisit(state: unknown, ticket: string, assigneeName = ""): FieldVisit | null {
  const s = obj(state);
  if (!s["workShared"] || !ticket) return null;
  const job = at(s["work"], ticket);
  const n = num(at(s["workVisit"], ticket)) || 1;
  const past = arr(at(s["workPast"], ticket)).map((v) => {
    const st = str(v["st"]);
    const word = st === "done" ? "done" : st === "skipped" ? "skipped" : st || "going";
    const bits = [
      v["arrived"] || v["left"] ? `${clock(str(v["arrived"])) || "?"}–${clock(str(v["left"])) || "?"}` : "",
      num(v["mins"]) ? `${duration(num(v["mins"]))} on site` : "",
      str(v["by"]) ? `marked done by ${str(v["by"])}` : "",
      num(v["total"]) ? `checklist ${num(v["done"])} of ${num(v["total"])}` : "",
    ].filter(Boolean);
    return `Visit ${num(v["n"]) || "?"} · ${word}${str(v["date"]) ? `, ${str(v["date"])}` : ""}${bits.length ? ` — ${bits.join(", ")}` : ""}`;
  });
  const waiting = at(s["workWaiting"], ticket);
  const refused = has(s["workRefused"], ticket);
  if (!job && past.length && !waiting && !refused)
    return {
      past,
      now: {
        heading: "In Hourloom",
        lines: [
          `Visit ${n} going`,
          `Sent back to the crew. Visit ${n} goes to Hourloom on the next look, as its own job.`,
        ],
      },
    };
  if (waiting !== undefined && !job) {
    const why = str(obj(waiting)["why"]) || str(waiting) || "Something needs fixing";
    return {
      past,
      now: {
        heading: "Not sent yet",
        lines: [`${why.replace(/\.$/, "")}. It goes to Hourloom on the next look after that’s fixed here.`],
      },
    };
  }
  if (!job && !refused && !has(s["workSent"], ticket)) return past.length ? { past, now: null } : null;
  const j = obj(job);
  const st = str(j["st"]);
  const lines: string[] = [];
  if (refused) {
    const why = at(s["workRefused"], ticket);
    lines.push("Hourloom refused", str(obj(why)["message"]) || str(why) || "Tried again on every look.");
  } else lines.push(st === "done" ? "Done" : st === "skipped" ? "Skipped" : "On the schedule");
  const unlinked = at(s["workUnlinked"], ticket);
  const names = (Array.isArray(unlinked) ? unlinked : [])
    .map((u) => (typeof u === "string" ? u : str(obj(u)["name"])))
    .filter(Boolean);
  if (names.length)
    lines.push(
      `${listed(names)} ${names.length === 1 ? "isn't" : "aren't"} in Hourloom yet: on the job by name only, with no app and no hours.`,
    );
  if (job) {
    const workers = (Array.isArray(j["workers"]) ? j["workers"] : [])
      .map((w) => (typeof w === "string" ? w : str(obj(w)["name"])))
      .filter(Boolean);
    const others = workers.slice(1);
    lines.push(
      `On ${workers[0] ? `${workers[0]}'s` : "the crew's"} day${str(j["date"]) ? ` ${str(j["date"])}` : ""}${others.length ? ` · with ${others.join(", ")}` : ""}`,
    );
    const arrived = str(j["arrived"]);
    const left = str(j["left"]);
    const onSite = [
      arrived && left ? `Arrived ${clock(arrived)}, left ${clock(left)}` : arrived ? "On site" : "",
      num(j["mins"]) ? duration(num(j["mins"])) : "",
      num(j["total"]) ? `checklist ${num(j["done"])} of ${num(j["total"])}` : "",
    ].filter(Boolean);
    if (onSite.length) lines.push(onSite.join(" · "));
    const crew = arr(j["crew"]);
    if (crew.length)
      lines.push(
        `Who worked it: ${crew
          .map((c) => {
            const name = `${str(c["name"])}${assigneeName && str(c["name"]) === assigneeName ? " (whose)" : ""}`;
            if (c["inWp"] === false) return `${name} by name only`;
            if (c["onSite"] === true)
              return `${name} ${num(c["mins"]) ? `on site ${duration(num(c["mins"]))}` : "briefly"}`;
            return `${name} ${st === "done" || st === "skipped" ? "not there" : "not yet"}`;
          })
          .join("; ")}`,
      );
    if (str(j["flagged"])) lines.push(`Hourloom says: ⚑ ${str(j["flagged"])}`);
    if (st === "done")
      lines.push(
        `Done${str(j["completed"]) ? ` at ${clock(str(j["completed"]))}` : ""}${str(j["by"]) ? ` by ${str(j["by"])}` : ""}${str(j["signed"]) ? `, signed by ${str(j["signed"])}` : ""}`,
      );
    if (st === "skipped")
      lines.push(
        str(j["skipWhy"]) ? `Skipped: ${str(j["skipWhy"])}` : "Skipped — rebook it here if it still needs doing",
      );
    if (j["proof"]) lines.push("The proof is with this ticket's files.");
    else if (str(j["pu"])) lines.push("Fetching the proof…");
    const notes = Array.isArray(j["notes"]) ? j["notes"].length : 0;
    if (notes) lines.push(`${notes} crew ${notes === 1 ? "note" : "notes"} in the replies`);
    if (st === "done") lines.push("The ticket stays open until whoever owns it signs it off.");
  }
  return { past, now: { heading: `In Hourloom${n > 1 ? ` · visit ${n}` : ""}`, lines } };
}

export interface CustomerCard {
  state: "Linked" | "Archived in Hourloom" | "Held back" | "Hourloom refused";
  lines: string[];
  timeline: string[];
  sites: { name: string; where: string; note: string; kind: "Main" | "Extra" }[];
}

// Amounts come as decimal text or numbers in currency units; read exactly, never through floating point sums.
const money = (v: unknown) => centsGrouped(centsOf(str(v)));

/** The Hourloom card of a customer; null while customers aren't shared or Hourloom doesn't know them. */
export function customerCard(state: unknown, customer: string): CustomerCard | null {
  const s = obj(state);
  if (!s["customersShared"] || !customer) return null;
  const svc = Object.entries(obj(s["custPaired"])).find(([, k]) => k === customer)?.[0] ?? "";
  const held = has(s["custHeld"], customer);
  const refused = has(s["custRefused"], customer);
  if (!svc && !held && !refused) return null;
  const rec = arr(s["customers"]).find((c) => str(c["id"]) === svc);
  const lines: string[] = [];
  const state_: CustomerCard["state"] = held
    ? "Held back"
    : refused
      ? "Hourloom refused"
      : rec && rec["active"] === false
        ? "Archived in Hourloom"
        : "Linked";
  const arrived = str(at(s["custArrived"], customer));
  if (arrived) lines.push(`Added in Hourloom, and arrived here on ${arrived}.`);
  if (held)
    lines.push(
      "Hourloom would link them onto a customer it already links to another here. Change one’s email, or its name or ZIP.",
    );
  if (refused) {
    const why = at(s["custRefused"], customer);
    lines.push(str(obj(why)["message"]) || str(why) || "Tried again on every look.");
  }
  const said = str(at(s["custSaid"], customer));
  if (said) lines.push(said);
  const timeline: string[] = [];
  const stage = str(at(s["salesStage"], svc));
  if (stage) {
    const deal = str(at(s["salesDeals"], svc));
    const what =
      stage === "lead"
        ? "A lead in Hourloom's Sales tab"
        : stage === "won"
          ? "Won in Hourloom"
          : stage === "lost"
            ? "Marked lost in Hourloom"
            : stage;
    timeline.push(`${what} · ${deal ? `Deal ${deal}` : "No deal of theirs in Sales"}`);
  }
  const mine = (c: O) => str(c["cust"]) === customer || (!!svc && str(c["cust"]) === svc);
  for (const c of arr(s["contracts"]).filter(mine)) {
    const bits = [str(c["title"]), str(c["day"]), str(c["price"]), str(c["note"])].filter(Boolean);
    timeline.push(
      `${str(c["st"]) === "voided" ? "Voided" : "Signed"} ${bits.join(" · ")} · ${c["file"] ? "the PDF is in Files" : "the PDF comes on the next look"}`,
    );
  }
  for (const p of arr(s["payments"]).filter(mine)) {
    const bits = [str(p["inv"]), str(p["what"]), str(p["day"])].filter(Boolean);
    const back = centsOf(str(p["refunded"])) !== 0n ? ` · ${money(p["refunded"])} refunded` : "";
    timeline.push(`Paid ${money(p["amount"])} by card${bits.length ? ` · ${bits.join(" · ")}` : ""}${back}`);
  }
  const raw = Array.isArray(rec?.["sites"]) ? (rec!["sites"] as unknown[]).map(obj) : [];
  const sites = raw
    .map((x, i) => ({ x, main: x["main"] === true || (i === 0 && !raw.some((y) => y["main"] === true)) }))
    .sort((a, b) => Number(b.main) - Number(a.main))
    .map(({ x, main }) => ({
      name: main ? str(x["label"]) || "Main site" : str(x["label"]) || "Site",
      where: [str(x["address"]), num(x["radius"]) ? `${num(x["radius"])} m circle` : ""].filter(Boolean).join(" · "),
      note: main ? "The main site: it follows the mailing address." : "Added in Hourloom, and Hourloom's to change.",
      kind: (main ? "Main" : "Extra") as "Main" | "Extra",
    }));
  if (state_ === "Linked" && !sites.length)
    lines.push("No job site yet: Hourloom places one from the mailing address.");
  return { state: state_, lines, timeline, sites };
}
