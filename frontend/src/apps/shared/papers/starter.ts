// The starter product lists by kind of business, and what ticking them would add to a products table.
import { centsOrNull, centsText } from "../../../money/cents";

export interface StarterItem {
  name: string;
  unit: string;
  /** Dollars as written, "" for something priced each time. */
  price: string;
  usual: boolean;
  category: "Services" | "Materials";
  hint: string;
}

export interface StarterKind {
  id: string;
  name: string;
  blurb: string;
  items: StarterItem[];
}

const s = (
  name: string,
  unit: string,
  price: string,
  usual: boolean,
  hint: string,
  materials = false,
): StarterItem => ({
  name,
  unit,
  price,
  usual,
  category: materials ? "Materials" : "Services",
  hint,
});

export const STARTER_KINDS: readonly StarterKind[] = [
  {
    id: "it",
    name: "IT services",
    blurb: "support, managed services, projects",
    items: [
      s("Consulting hour", "hour", "150.00", true, "advice, planning, anything billed by time"),
      s("Remote support", "hour", "125.00", true, "fixing things over a remote session"),
      s("On-site visit", "visit", "175.00", true, "going out to the customer's desk"),
      s("Workstation setup", "each", "250.00", true, "a new computer made ready to work"),
      s("Managed services", "device / month", "45.00", true, "monitoring, updates and backups, monthly"),
      s("Software installation", "each", "95.00", true, "one program installed and set up"),
      s("Network assessment", "each", "750.00", false, "a look over the whole network, written up"),
      s("Hardware (at cost)", "each", "", false, "parts bought in for the customer", true),
    ],
  },
  {
    id: "trades",
    name: "Construction & trades",
    blurb: "surveys, labour, materials",
    items: [
      s("Site survey", "visit", "200.00", true, "measuring up before the work is priced"),
      s("Estimate visit", "visit", "95.00", false, "a call-out to price a job"),
      s("Labour", "hour", "65.00", true, "general hands on the job"),
      s("Skilled labour", "hour", "95.00", true, "a qualified trade's time"),
      s("Materials (at cost)", "each", "", true, "what was bought in for the job", true),
      s("Equipment rental", "day", "250.00", false, "machines hired for the job"),
      s("Permit fee", "each", "", false, "passed on as charged"),
      s("Waste removal", "load", "300.00", false, "a skip or truck taken away"),
    ],
  },
  {
    id: "cleaning",
    name: "Cleaning",
    blurb: "homes, offices, move-outs",
    items: [
      s("Standard clean", "visit", "140.00", true, "the regular visit"),
      s("Deep clean", "visit", "280.00", true, "top to bottom, inside the cupboards"),
      s("Move-in / move-out clean", "visit", "350.00", true, "an empty home made ready"),
      s("Office cleaning", "hour", "45.00", false, "workplaces, by the hour"),
      s("Window cleaning", "visit", "150.00", false, "inside and out"),
      s("Carpet cleaning", "room", "60.00", false, "shampooed and dried"),
      s("Supplies fee", "visit", "15.00", false, "products brought along", true),
    ],
  },
  {
    id: "consulting",
    name: "Consulting",
    blurb: "hours, retainers, workshops",
    items: [
      s("Consulting hour", "hour", "175.00", true, "advice, planning, anything billed by time"),
      s("Monthly retainer", "month", "2000.00", true, "time set aside every month"),
      s("Half-day workshop", "each", "900.00", false, "a morning or an afternoon with the team"),
      s("Full-day workshop", "each", "1600.00", false, "a whole day with the team"),
      s("Written report", "each", "1200.00", false, "findings and advice, on paper"),
      s("Travel time", "hour", "75.00", false, "the hours spent getting there"),
    ],
  },
  {
    id: "landscaping",
    name: "Landscaping",
    blurb: "regular visits, seasonal work",
    items: [
      s("Lawn mowing", "visit", "55.00", true, "cut, edged and tidied"),
      s("Hedge trimming", "visit", "120.00", true, "shaped and cleared away"),
      s("Leaf removal", "visit", "150.00", false, "raked up and taken away"),
      s("Planting", "hour", "60.00", false, "beds, shrubs and trees put in"),
      s("Mulch, installed", "cubic yard", "85.00", false, "delivered and spread", true),
      s("Seasonal clean-up", "visit", "250.00", true, "spring or autumn, the whole garden"),
    ],
  },
  {
    id: "general",
    name: "Something else",
    blurb: "the few every business uses",
    items: [
      s("Hour of work", "hour", "75.00", true, "anything billed by time"),
      s("Call-out / visit", "visit", "90.00", true, "going out to the customer"),
      s("Rush fee", "each", "50.00", false, "for work done ahead of the queue"),
      s("Travel", "mile", "0.70", false, "the distance driven"),
      s("Materials (at cost)", "each", "", true, "what was bought in for the job", true),
    ],
  },
];

/** A product name as compared: trimmed, runs of spaces made one, lower-cased. */
export const nameKey = (name: string): string => name.trim().replace(/\s+/g, " ").toLowerCase();

/** A price as stored: "" for blank, two decimals for an amount; null when it isn't an amount of money. */
export function starterPrice(text: string): string | null {
  const t = text.replace(/[$,]/g, "").trim();
  if (t === "") return "";
  if (!/^\+?[0-9]*(\.[0-9]*)?$/.test(t)) return null;
  const c = centsOrNull(t);
  return c === null || c < 0n ? null : centsText(c);
}

/** One ticked-or-not item of a picked kind, with the price as the user has it. */
export interface Pick {
  ticked: boolean;
  price: string;
}
/** Kind id → item name → its pick. */
export type Picks = Record<string, Record<string, Pick>>;

/** A kind's picks when it is picked: its usual items ticked unless the table already has them. */
export function picksFor(kind: StarterKind, have: ReadonlySet<string>): Record<string, Pick> {
  return Object.fromEntries(
    kind.items.map((i) => [i.name, { ticked: i.usual && !have.has(nameKey(i.name)), price: i.price }]),
  );
}

export interface StarterPlan {
  /** The rows to append, each name once, in the order of the kinds picked. */
  add: { name: string; price: string; unit: string; category: string }[];
  ticked: number;
  /** Ticked names already in the table. */
  already: string[];
  /** Ticked items whose price isn't money. */
  bad: string[];
  /** An item was ticked under two kinds. */
  twice: boolean;
}

export function starterPlan(kinds: readonly string[], picks: Picks, have: ReadonlySet<string>): StarterPlan {
  const plan: StarterPlan = { add: [], ticked: 0, already: [], bad: [], twice: false };
  const seen = new Set<string>();
  for (const id of kinds) {
    const kind = STARTER_KINDS.find((k) => k.id === id);
    if (!kind) continue;
    for (const item of kind.items) {
      const p = picks[id]?.[item.name];
      if (!p?.ticked) continue;
      const key = nameKey(item.name);
      if (seen.has(key)) {
        plan.twice = true;
        continue;
      }
      seen.add(key);
      plan.ticked++;
      if (have.has(key)) {
        plan.already.push(item.name);
        continue;
      }
      const price = starterPrice(p.price);
      if (price === null) {
        plan.bad.push(item.name);
        continue;
      }
      plan.add.push({ name: item.name, price, unit: item.unit, category: item.category });
    }
  }
  return plan;
}

const joined = (names: readonly string[]) =>
  names.length <= 1 ? (names[0] ?? "") : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;

/** The line under the lists: how many are ticked, what is there already, what was ticked twice. */
export function planSummary(plan: StarterPlan, table: string): string {
  if (plan.ticked === 0) return "Nothing ticked yet.";
  let out = `${plan.ticked} ticked`;
  if (plan.already.length === 1) out += ` · ${plan.already[0]} is already in ${table}, so it won't be added twice`;
  else if (plan.already.length > 1)
    out += ` · ${joined(plan.already)} are already in ${table}, so they won't be added twice`;
  if (plan.twice) out += " · an item ticked under two kinds is added once";
  return out;
}

export const badPrices = (plan: StarterPlan): string =>
  plan.bad.length ? `${joined(plan.bad)} — that price isn't an amount of money.` : "";

export const addCaption = (n: number): string =>
  n === 0 ? "Add products" : n === 1 ? "Add 1 product" : `Add ${n} products`;
