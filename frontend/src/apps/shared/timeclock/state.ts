// The Hourloom link's state record: its defaults, reading and saving it, the error record, the signer and the log.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { errorText } from "../../../api/bridge";
import { firstUsableName } from "../../../account/identity";

export const HOURLOOM_EVENT = "kelvra:hourloom";

/** One shift as the service sends it; only the fields read are named. */
export interface Shift {
  id: string;
  version: number;
  status: string;
  employee?: { id?: string; ref?: string; name?: string; email?: string; number?: string };
  clock_in?: Place;
  clock_out?: Place;
  hours?: unknown;
  notes?: string;
  distance?: { value?: unknown; unit?: string };
  route_url?: string;
  flags?: string[];
  reviewed_in_hourloom?: { by?: string } | null;
  approved_in_kelvra?: { version?: number } | null;
  visits?: { customer?: { id?: string; ref?: string }; site?: string; minutes?: number }[];
}
export interface Place {
  at?: string;
  lat?: number | null;
  lon?: number | null;
  accuracy_m?: number | null;
  place?: string;
}

/** The state's memory of one shift. */
export interface ShiftRecord {
  v: number;
  e: string;
  emp: string;
  name: string;
  st: string;
  on: string;
  at: string;
  out?: string;
  mi: number | null;
  route: string;
  flags: string[];
  rev: string;
  ip: string;
  op: string;
  sent: number;
  vis: { c: string; r: string; s: string; m: number }[];
  held?: Shift;
  why?: "unmatched" | "changed";
  diff?: string[];
}

export interface LogLine {
  at: string;
  text: string;
}

export interface ServicePerson {
  id: string;
  name?: string;
  first_name?: string;
  last_name?: string;
  email?: string;
  number?: string;
  active?: boolean;
  kelvra_ref?: string;
  can_sign_in?: boolean;
  sign_in_email?: string;
  office_email?: string;
}

export interface LinkState {
  base: string;
  org: string;
  orgId: string;
  keyLabel: string;
  keyMade: string;
  mileageRate: number | null;
  cursor: string;
  lastLook: string;
  lastError: string;
  halted: string;
  waitUntil: string;
  peopleShared: boolean;
  sendCost: boolean;
  sent: Record<string, { rid: number; h: string }>;
  arrived: Record<string, string>;
  refused: Record<string, string>;
  schedule: unknown;
  scheduleSent: string;
  peopleHeld: string[];
  arriveAs: string;
  offOn: boolean;
  creditSent: string;
  svcAuto: boolean;
  sendTotals: boolean;
  paired: Record<string, string>;
  people: ServicePerson[];
  shifts: Record<string, ShiftRecord>;
  log: LogLine[];
  /** The members other steps keep, carried through as they are. */
  [more: string]: unknown;
}

const TEXTS = [
  "base",
  "org",
  "orgId",
  "keyLabel",
  "keyMade",
  "cursor",
  "lastLook",
  "lastError",
  "halted",
  "waitUntil",
  "scheduleSent",
  "creditSent",
  "offSent",
  "ctCursor",
  "payCursor",
  "qtCursor",
  "workCursor",
] as const;
const BOOLS = [
  "peopleShared",
  "sendCost",
  "customersShared",
  "workShared",
  "servicesShared",
  "svcAuto",
  "sendTotals",
  "salesOn",
] as const;
const MAPS = [
  "sent",
  "arrived",
  "refused",
  "paired",
  "shifts",
  "custPaired",
  "custSent",
  "custArrived",
  "custRefused",
  "custSaid",
  "custChoice",
  "workSent",
  "work",
  "workRefused",
  "workWaiting",
  "workVisit",
  "workHold",
  "workSaid",
  "svcPaired",
  "svcSent",
  "svcRefused",
  "invSent",
  "salesStage",
  "salesDeals",
  "contracts",
  "payments",
  "quotesSent",
  "quotesKept",
  "quoteDeposit",
  "quoteHeld",
  "payHeld",
  "workPast",
  "workUnlinked",
] as const;
const LISTS = ["peopleHeld", "people", "log", "customers", "custHeld", "services", "svcLeft", "offSkipped"] as const;

const isMap = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

// A shift's memory is stored without its members at their defaults: with 100,000 shifts the record is
// what a look spends its time writing.
const shiftDefaults = (): Partial<ShiftRecord> => ({
  out: "",
  mi: null,
  route: "",
  flags: [],
  rev: "",
  ip: "",
  op: "",
  sent: 0,
  vis: [],
});
const SHIFT_DEFAULTS = shiftDefaults();

export function packShift(r: ShiftRecord): Record<string, unknown> {
  const o: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(r)) {
    const d = (SHIFT_DEFAULTS as Record<string, unknown>)[k];
    if (k in SHIFT_DEFAULTS && (v === d || (Array.isArray(v) && v.length === 0 && Array.isArray(d)))) continue;
    o[k] = v;
  }
  return o;
}

const unpackShifts = (v: Record<string, unknown>): Record<string, ShiftRecord> => {
  const out: Record<string, ShiftRecord> = {};
  for (const [id, r] of Object.entries(v)) if (isMap(r)) out[id] = { ...shiftDefaults(), ...r } as ShiftRecord;
  return out;
};

/** The state out of its stored text: defaults for what is missing or unreadable. */
export function readState(text: unknown): LinkState {
  let v: unknown = text;
  if (typeof text === "string") {
    try {
      v = text.trim() ? JSON.parse(text) : {};
    } catch {
      v = {};
    }
  }
  const src = isMap(v) ? v : {};
  const s: Record<string, unknown> = { ...src };
  for (const k of TEXTS) s[k] = typeof src[k] === "string" ? src[k] : "";
  for (const k of BOOLS) s[k] = src[k] === true;
  for (const k of MAPS) s[k] = isMap(src[k]) ? src[k] : {};
  for (const k of LISTS) s[k] = Array.isArray(src[k]) ? src[k] : [];
  s["shifts"] = unpackShifts(s["shifts"] as Record<string, unknown>);
  s["mileageRate"] =
    typeof src["mileageRate"] === "number" && Number.isFinite(src["mileageRate"]) ? src["mileageRate"] : null;
  s["arriveAs"] = src["arriveAs"] === "Prospect" ? "Prospect" : "Active";
  s["offOn"] = src["offOn"] !== false;
  s["schedule"] = isMap(src["schedule"]) ? src["schedule"] : null;
  return s as LinkState;
}

export async function loadState(): Promise<LinkState> {
  return readState(await api.hourloomStateGet());
}

/** Writes the whole record, then tells the page. */
export async function saveState(s: LinkState): Promise<void> {
  const shifts: Record<string, unknown> = {};
  for (const [id, r] of Object.entries(s.shifts)) shifts[id] = packShift(r);
  await api.hourloomStateSet(JSON.stringify({ ...s, shifts }));
  window.dispatchEvent(new Event(HOURLOOM_EVENT));
}

/** A log line at the top; at most 20 kept. */
export function addLog(s: LinkState, text: string, at = new Date().toISOString()): void {
  s.log = [{ at, text }, ...s.log].slice(0, 20);
}

export interface ErrorRecord {
  status: number;
  code: string;
  message: string;
  retryAfter: number | null;
}

/** How a failed Hourloom command reads: its JSON record, else its plain sentence. */
export function errorOf(e: unknown): ErrorRecord {
  const text = errorText(e);
  try {
    const j = JSON.parse(text) as Record<string, unknown>;
    if (isMap(j) && "message" in j)
      return {
        status: Number(j["status"]) || 0,
        code: typeof j["code"] === "string" ? j["code"] : "",
        message: String(j["message"] ?? ""),
        retryAfter: typeof j["retry_after"] === "number" ? j["retry_after"] : null,
      };
  } catch {
    /* a plain sentence */
  }
  return { status: 0, code: "", message: text.replace(/^Error: /, ""), retryAfter: null };
}

/** The name approvals are signed with. */
export async function signer(): Promise<string> {
  const id = ((await bestEffort("Reading who signs approvals", api.identityGet())) ?? {}) as {
    name?: string;
    resolved?: string;
  };
  const b = ((await bestEffort("Reading the business that signs approvals", api.businessGet())) ?? {}) as {
    name?: string;
  };
  return firstUsableName(id.name, id.resolved, b.name);
}

/** Texts joined into one sentence run: a full stop where one doesn't end already. */
export function joinTexts(parts: readonly string[]): string {
  let out = "";
  for (const p of parts) {
    if (!p) continue;
    if (out && !/[.!?…:]$/.test(out)) out += ".";
    out += (out ? " " : "") + p;
  }
  return out;
}

/** The service's JSON answer text read into a value; a text that isn't JSON stays as it is. */
export function answerOf(v: unknown): unknown {
  if (typeof v !== "string") return v;
  try {
    return JSON.parse(v);
  } catch {
    return v;
  }
}

/** A count with its noun: "1 shift", "2 shifts". */
/** The time-clock's counts are written in the runtime's own locale. */
export { localePlural as plural } from "../../../base/words";
