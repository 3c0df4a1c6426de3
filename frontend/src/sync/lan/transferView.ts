// The sending half of the devices card as plain functions: sizes, what a bring or an offer names, job lines, arrivals.
import { sizeText } from "../../base/words";

export interface LanJob {
  id: string;
  peer_name: string;
  name: string;
  phase: string;
  done: number;
  total: number;
  reused: number;
  error: string;
  arrived: string;
}

export interface LanOffer {
  id: string;
  peer_name: string;
  items: [string, string][];
}

/** One workspace in a pick: the other device's listing, or this computer's own list (no sizes). */
export interface PickItem {
  id: string;
  name: string;
  bytes?: number;
  files?: number;
  file_bytes?: number;
}

/** The one name in curly quotes, or "{n} workspaces". */
export function whatText(names: string[]): string {
  return names.length === 1 ? `“${names[0]}”` : `${names.length} workspaces`;
}

export function countText(n: number): string {
  return n === 1 ? "1 workspace" : `${n} workspaces`;
}

export function offerSentence(o: LanOffer): string {
  const what = o.items.length === 1 ? "a workspace" : `${o.items.length} workspaces`;
  const names = o.items.map(([, name]) => `“${name}”`).join(", ");
  return `${o.peer_name} wants to send you ${what}: ${names} — they arrive as new workspaces; nothing here is replaced.`;
}

export function jobLine(j: LanJob): string {
  if (j.phase === "waiting") return `from ${j.peer_name} · waiting its turn`;
  if (j.phase === "fetching") {
    const sizes = j.total > 0 ? `${sizeText(j.done)} of ${sizeText(j.total)}` : "getting ready…";
    return `from ${j.peer_name} · ${sizes}${j.reused > 0 ? ` · ${sizeText(j.reused)} already here` : ""}`;
  }
  if (j.phase === "arrived") {
    const came =
      j.reused > 0 ? ` · only ${sizeText(j.total - j.reused)} of ${sizeText(j.total)} had to come across` : "";
    return `arrived from ${j.peer_name}${came}`;
  }
  return j.error;
}

export function jobPercent(j: LanJob): number {
  return j.total > 0 ? Math.round((j.done * 100) / j.total) : 0;
}

/** Jobs that arrived and were not announced yet in this visit. */
export function newArrivals(jobs: LanJob[], announced: ReadonlySet<string>): LanJob[] {
  return jobs.filter((j) => j.phase === "arrived" && !announced.has(j.id));
}

export function arrivalFlash(j: LanJob): string {
  return `“${j.name}” arrived from ${j.peer_name}.`;
}

/** Size (data and attached files) and " · {n} attached file{s}", when the list gives sizes. */
export function pickDetail(w: PickItem): string {
  if (typeof w.bytes !== "number") return "";
  const files = w.files ?? 0;
  const attached = files > 0 ? ` · ${files} attached file${files === 1 ? "" : "s"}` : "";
  return `${sizeText(w.bytes + (w.file_bytes ?? 0))}${attached}`;
}

export function asJobs(v: unknown): LanJob[] {
  return Array.isArray(v) ? (v.filter((j) => j && typeof j === "object") as LanJob[]) : [];
}

export function asOffers(v: unknown): LanOffer[] {
  return Array.isArray(v) ? (v.filter((o) => o && typeof o === "object" && Array.isArray(o.items)) as LanOffer[]) : [];
}

export function asPickItems(v: unknown): PickItem[] {
  return Array.isArray(v)
    ? (v.filter((w) => w && typeof w.id === "string" && typeof w.name === "string") as PickItem[])
    : [];
}
