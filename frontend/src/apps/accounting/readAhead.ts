// Reads made ahead of a press and kept with the data versions of the tables they read, so the press draws them when nothing has moved since.
import { api } from "../../api";
import { activity, onCallEnd } from "../../api/wrapper";
import { asList } from "../../base/types";
import type { DatasetInfo } from "../../base/table";

/** Table id → the data version it had when the read was sent. */
export type Versions = ReadonlyMap<string, number>;

/** The versions of these tables in a table list; null when one is missing or has no version to check against. */
export function versionsOf(tables: readonly DatasetInfo[], ids: readonly string[]): Map<string, number> | null {
  const out = new Map<string, number>();
  for (const id of ids) {
    const v = tables.find((t) => t.id === id)?.version;
    if (typeof v !== "number" || v <= 0) return null;
    out.set(id, v);
  }
  return out;
}

export const sameVersions = (a: Versions, b: Versions): boolean =>
  a.size === b.size && [...a].every(([id, v]) => b.get(id) === v);

/** Whether every table still has the version it was read at, asked of the native side now; false when it can't tell. */
export async function stillAsRead(v: Versions): Promise<boolean> {
  try {
    const now = versionsOf(asList<DatasetInfo>(await api.listDatasets()), [...v.keys()]);
    return !!now && sameVersions(v, now);
  } catch {
    return false;
  }
}

interface Kept<T> {
  key: string;
  versions: Versions;
  read: Promise<T>;
}

/**
 * One read kept for a key. `ahead` starts it unless the kept one is for the same key and versions; `take` hands it
 * over only once the native side confirms no table it read has been written since (a spare read, never a stale one).
 * The versions must be known before the read is sent: a write during the read then moves them past the kept ones.
 */
export class KeptRead<T> {
  private kept: Kept<T> | null = null;

  /** Whether a read for this key and these versions is kept (answered or still out). */
  holds(key: string, versions: Versions | null): boolean {
    const k = this.kept;
    return !!k && !!versions && k.key === key && sameVersions(k.versions, versions);
  }

  ahead(key: string, versions: Versions | null, start: () => Promise<T>): Promise<T> | null {
    if (!versions) return null;
    if (this.holds(key, versions)) return this.kept!.read;
    const read = start();
    const kept = { key, versions, read };
    this.kept = kept;
    // A failed read is never handed over.
    void read.catch(() => this.kept === kept && (this.kept = null));
    return read;
  }

  /** The kept read for this key if its tables are as it read them; null when there is none or one has moved. */
  async take(key: string, current: Versions | null): Promise<T | null> {
    const k = this.kept;
    if (!k || k.key !== key) return null;
    // The page's own list already says a table moved: no need to ask.
    if (!current || !sameVersions(k.versions, current)) return null;
    let value: T;
    try {
      value = await k.read;
    } catch {
      return null;
    }
    if (!(await stillAsRead(k.versions))) {
      if (this.kept === k) this.kept = null;
      return null;
    }
    return value;
  }

  forget(): void {
    this.kept = null;
  }
}

/** Runs `f` after `quietMs`, in idle time where the browser offers it (it doesn't look at the calls out; whenNoCommandOut does). */
export function whenQuiet(f: () => void, quietMs = 150): () => void {
  let idle: number | undefined;
  const w = globalThis as unknown as {
    requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number;
    cancelIdleCallback?: (n: number) => void;
  };
  const timer = setTimeout(() => {
    if (w.requestIdleCallback) idle = w.requestIdleCallback(f, { timeout: 1000 });
    else f();
  }, quietMs);
  return () => {
    clearTimeout(timer);
    if (idle !== undefined) w.cancelIdleCallback?.(idle);
  };
}

/** How long no command may have been out before work that can wait is sent. */
export const NO_COMMAND_MS = 200;

/** Runs `fn` once no command has been out for NO_COMMAND_MS; answers the function that calls it off. */
export function whenNoCommandOut(fn: () => void): () => void {
  let t: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(t);
    t = setTimeout(() => {
      if (activity().running > 0) return arm();
      stop();
      fn();
    }, NO_COMMAND_MS);
  };
  const stop = onCallEnd(arm);
  arm();
  return () => {
    clearTimeout(t);
    stop();
  };
}
