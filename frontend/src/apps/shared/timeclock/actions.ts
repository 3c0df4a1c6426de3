// The link's actions: connecting, disconnecting, pairing somebody, settling a shift changed after approval, and telling approvals.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { hlSend, readWs } from "./context";
import { type LookResult, entryContext, look } from "./look";
import { recordOf, shiftRow } from "./shifts";
import { type LinkState, addLog, errorOf, loadState, saveState } from "./state";

/** What a key of another organisation starts over; the log, arrivals, the schedule and the switches stay. */
const EMPTIED_MAPS = [
  "shifts",
  "paired",
  "sent",
  "refused",
  "custPaired",
  "custSent",
  "custRefused",
  "custSaid",
  "custChoice",
  "workSent",
  "work",
  "workRefused",
  "workSaid",
  "workWaiting",
  "workVisit",
  "workHold",
  "svcPaired",
  "svcSent",
  "svcRefused",
  "invSent",
  "salesStage",
  "salesDeals",
  "contracts",
  "payments",
  "payHeld",
  "workPast",
  "workUnlinked",
];
const EMPTIED_LISTS = ["people", "peopleHeld", "customers", "custHeld", "services", "svcLeft", "offSkipped"];
const EMPTIED_TEXTS = ["cursor", "scheduleSent", "workCursor", "creditSent", "offSent", "ctCursor", "payCursor"];
const SWITCHES_OFF = ["peopleShared", "customersShared", "workShared", "servicesShared", "salesOn"];

export function startOver(s: LinkState): void {
  const m = s as Record<string, unknown>;
  for (const k of EMPTIED_MAPS) m[k] = {};
  for (const k of EMPTIED_LISTS) m[k] = [];
  for (const k of EMPTIED_TEXTS) m[k] = "";
  for (const k of SWITCHES_OFF) m[k] = false;
}

interface WhoAmI {
  org?: { id?: unknown; name?: unknown };
  key?: { label?: unknown; created?: unknown };
  mileage_rate?: unknown;
}

/** Checks and keeps the key; the link carries on for the same organisation, starts over for another. Throws the refusal's message. */
export async function connect(key: string, address: string): Promise<LinkState> {
  let who: WhoAmI;
  try {
    const t = await api.hourloomConnect(key, address.trim());
    who = (typeof t === "string" ? JSON.parse(t) : t) as WhoAmI;
  } catch (e) {
    throw new Error(errorOf(e).message);
  }
  const s = await loadState();
  const orgId = String(who?.org?.id ?? "");
  if (s.orgId && s.orgId !== orgId) startOver(s);
  s.orgId = orgId;
  s.base = address.trim();
  s.org = String(who?.org?.name ?? "");
  s.keyLabel = String(who?.key?.label ?? "");
  s.keyMade = String(who?.key?.created ?? "");
  s.mileageRate = typeof who?.mileage_rate === "number" ? who.mileage_rate : null;
  s.halted = "";
  s.lastError = "";
  s.waitUntil = "";
  addLog(s, `Connected to ${s.org || "Hourloom"}.`);
  await saveState(s);
  return s;
}

/** What the Connect screen says once the first look after connecting is back. */
export function afterConnect(r: LookResult): string {
  if (r.error) return r.error;
  if (r.text && r.text !== "Nothing new.") return `Hourloom: ${r.text}`;
  return "Connected. Nothing to bring in yet.";
}

export const DISCONNECTED = "Disconnected. Everything already brought in stays.";

export async function disconnect(): Promise<string> {
  await api.hourloomForget();
  const s = await loadState();
  s.halted = "";
  s.lastError = "";
  addLog(s, DISCONNECTED);
  await saveState(s);
  return DISCONNECTED;
}

/** Pairs a service person with an employee key, or sets them aside with "-"; a forced look follows. */
export async function pair(serviceId: string, key: string): Promise<{ message: string; look: LookResult }> {
  const s = await loadState();
  s.paired[serviceId] = key;
  await saveState(s);
  const r = await look({ force: true });
  if (key === "-") return { message: "Set aside — their shifts won't be brought in.", look: r };
  return { message: r.error ?? `Paired. ${r.text}`, look: r };
}

const whoOn = (name: string, on: string) => `${name || "a shift"} on ${on}`;

/** Settles a shift changed after approval: keep what was approved, or take the service's version. */
export async function resolveChanged(shiftId: string, takeTheirs: boolean, by: string): Promise<string> {
  const s = await loadState();
  const rec = s.shifts[shiftId];
  if (!rec?.held) return "";
  const shift = rec.held;
  if (!takeTheirs) {
    s.shifts[shiftId] = { ...recordOf(shift, rec.e, rec), sent: rec.sent };
    addLog(s, `Kept what was approved for ${whoOn(rec.name, rec.on)}.`);
    await saveState(s);
    return "Kept what you approved.";
  }
  const w = await readWs();
  const c = await entryContext(w, [shift], s);
  const row = c?.rows.get(shiftId);
  if (!c || !row) return "That shift's row isn't in Time entries any more.";
  if (row.paidBy)
    return `${row.paidBy} has already used these hours, and paid hours aren't changed. Correct it on the next run instead.`;
  const next: Record<string, string> = { ...shiftRow(shift), approved: "" };
  if (shift.status === "deleted") {
    const what = (row.values["what"] ?? "").trim();
    next["approved"] = "Rejected";
    next["what"] = what ? `${what} · voided in Hourloom` : "Voided in Hourloom";
  }
  const edits: [number, number, string][] = [];
  for (const [col, v] of Object.entries(next)) {
    const i = c.t.index(col);
    if (i >= 0 && (row.values[col] ?? "") !== v) edits.push([row.rid, i, v]);
  }
  if (edits.length) await api.setCells({ id: c.t.info.id, edits });
  const fresh = recordOf(shift, rec.e || row.key, rec);
  let failed = "";
  if (rec.sent > 0) {
    try {
      await hlSend(s, "post", `/v1/shifts/${encodeURIComponent(shiftId)}/approval`, {
        version: shift.version,
        approved: false,
        by,
      });
      fresh.sent = 0;
    } catch (e) {
      failed = errorOf(e).message;
    }
  } else fresh.sent = 0;
  s.shifts[shiftId] = fresh;
  const name = rec.name || "a shift";
  addLog(
    s,
    failed
      ? `Took Hourloom's version of ${name} on ${rec.on}. Hourloom still has the old version approved and locked: ${failed}.`
      : `Took Hourloom's version of ${name} on ${rec.on}. It's waiting to be approved again.`,
  );
  await saveState(s);
  return failed
    ? `Took Hourloom's version, but Hourloom still has it approved and locked against corrections (${failed}). Approving it again here will send the new version.`
    : "Took Hourloom's version. It's waiting to be approved again.";
}

/** Tells the service about approvals made or withdrawn here; a "changed" refusal makes a forced look run. */
export async function tellApprovals(
  shiftIds: readonly string[],
  approved: boolean,
  by: string,
): Promise<{ sent: number; refused: string[] }> {
  if (!shiftIds.length || !(await bestEffort("Asking whether a time-clock key is kept", api.hourloomHasKey())))
    return { sent: 0, refused: [] };
  const s = await loadState();
  let sent = 0;
  let again = false;
  const refused: string[] = [];
  for (const id of shiftIds) {
    const rec = s.shifts[id];
    if (!rec) continue;
    if (approved && rec.st === "open") {
      refused.push(`${rec.name || "Somebody"} is still clocked in, so Hourloom wasn't told`);
      continue;
    }
    if (!approved && !rec.sent) continue;
    try {
      await hlSend(s, "post", `/v1/shifts/${encodeURIComponent(id)}/approval`, { version: rec.v, approved, by });
      rec.sent = approved ? rec.v : 0;
      sent++;
    } catch (e) {
      const r = errorOf(e);
      refused.push(`${rec.name || "Somebody"} on ${rec.on}: ${r.message}`);
      if (r.code === "changed") again = true;
    }
  }
  await saveState(s);
  if (again) await look({ force: true });
  return { sent, refused };
}

/** The Hours screen's sentence after approving or rejecting Hourloom entries. */
export function approvalsSaid(r: { sent: number; refused: string[] }): string {
  const told = r.sent ? ` Hourloom was told about ${r.sent.toLocaleString()}.` : "";
  const not = r.refused.length
    ? ` Hourloom wasn't told about ${r.refused.length.toLocaleString()}: ${r.refused.join("; ")}.`
    : "";
  return `${told}${not}`;
}
