// One look at a time per workspace across windows: a lease in local storage that other windows wait out.
import { currentLabel } from "../../../api/bridge";

const HOLD_MS = 60_000;
const RENEW_MS = 15_000;
const SETTLE_MS = 60;

interface Lease {
  owner: string;
  until: number;
}

const keyOf = (ws: string) => `kelvra.hourloom.lease.${ws}`;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function read(ws: string): Lease | null {
  try {
    const v = JSON.parse(localStorage.getItem(keyOf(ws)) ?? "null") as Lease | null;
    return v && typeof v.owner === "string" && typeof v.until === "number" ? v : null;
  } catch {
    return null;
  }
}

/**
 * Runs `job` holding the workspace's lease. A lease another window holds is waited out (it lapses
 * if that window dies); the write is read back after a pause, so two windows writing at once settle on one.
 */
export async function withLease<T>(ws: string, job: () => Promise<T>, now = () => Date.now()): Promise<T> {
  const me = `${currentLabel()}:${Math.random().toString(36).slice(2, 10)}`;
  for (;;) {
    const had = read(ws);
    if (!had || had.until <= now() || had.owner === me) {
      localStorage.setItem(keyOf(ws), JSON.stringify({ owner: me, until: now() + HOLD_MS }));
      await sleep(SETTLE_MS);
      if (read(ws)?.owner === me) break;
    }
    await sleep(250);
  }
  const renew = setInterval(() => {
    if (read(ws)?.owner === me) localStorage.setItem(keyOf(ws), JSON.stringify({ owner: me, until: now() + HOLD_MS }));
  }, RENEW_MS);
  try {
    return await job();
  } finally {
    clearInterval(renew);
    if (read(ws)?.owner === me) localStorage.removeItem(keyOf(ws));
  }
}
