// The "Devices on this network" card's rules as plain functions: how a device reads, which pairing shows, what a phase says.
import type { PairView } from "../../api/answers";
import { asJobs, asOffers, type LanJob, type LanOffer } from "./transferView";
export type { PairView };

export interface LanDevice {
  id?: string;
  name: string;
  host: string;
  port: number;
  version?: string;
  quiet_for: number;
}

export interface PairedDevice {
  id: string;
  name: string;
  paired_at: number;
  how: string;
}

export interface LanState {
  sharing: boolean;
  name: string;
  devices: LanDevice[];
  paired: PairedDevice[];
  incoming: PairView[];
  pair_trouble: string;
  auto: boolean;
  auto_ready: boolean;
  auto_busy: string[];
  jobs: LanJob[];
  offers: LanOffer[];
}

export function asLanState(v: unknown): LanState {
  const o = (v && typeof v === "object" ? v : {}) as Partial<LanState>;
  return {
    sharing: o.sharing === true,
    name: typeof o.name === "string" ? o.name : "",
    devices: Array.isArray(o.devices) ? o.devices : [],
    paired: Array.isArray(o.paired) ? o.paired : [],
    incoming: Array.isArray(o.incoming) ? o.incoming : [],
    pair_trouble: typeof o.pair_trouble === "string" ? o.pair_trouble : "",
    auto: o.auto === true,
    auto_ready: o.auto_ready === true,
    auto_busy: Array.isArray(o.auto_busy) ? o.auto_busy : [],
    jobs: asJobs(o.jobs),
    offers: asOffers(o.offers),
  };
}

/** "here now" under 30 seconds, else the rounded minutes. */
export function heardText(quietFor: number): string {
  if (quietFor < 30) return "here now";
  return `quiet for ${Math.round(quietFor / 60)} min`;
}

export function looksLikePhone(name: string): boolean {
  return /phone|iphone|pixel|galaxy|android/i.test(name);
}

export function deviceIcon(name: string): string {
  return looksLikePhone(name) ? "📱" : "💻";
}

/** "{host} · Kelvra {version} · here now" */
export function deviceLine(d: LanDevice): string {
  return `${d.host}${d.version ? ` · Kelvra ${d.version}` : ""} · ${heardText(d.quiet_for)}`;
}

/** The pairing another device started that this one still has to answer. */
export function incomingToShow(incoming: PairView[]): PairView | null {
  return incoming.find((p) => p.phase === "waiting" && !p.answered && p.code !== "") ?? null;
}

/** The flash once a followed pairing leaves "waiting"; null while it waits. */
export function phaseFlash(v: PairView): string | null {
  if (v.phase === "waiting") return null;
  if (v.phase === "paired") return `Paired with ${v.peer_name}.`;
  if (v.phase === "declined") return "Not paired — the digits were turned down on one of the screens.";
  return "Not paired — nobody answered in time. Try again when you're at both devices.";
}

export function pairedLine(p: PairedDevice): string {
  const day = new Date(p.paired_at * 1000).toLocaleDateString([], { month: "short", day: "numeric", year: "numeric" });
  return `paired ${day} · ${p.how === "auto" ? "automatically" : "by you"}`;
}
