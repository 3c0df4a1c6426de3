// The automations' clock in the workspace's primary window: the offset and date checks at start and hourly,
// the status poll while any automation exists, and a reload of every table when automations changed data.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { amPrimary } from "../windows/descriptors";
import { localOffset, localToday } from "./rules";
import type { AutoStatus } from "./types";

export const HOUR_MS = 3_600_000;
export const POLL_MS = 2_500;

export interface AutomationDeps {
  wsId: string;
  /** Reads the table list again and reloads every table. */
  reloadAll: () => void;
}

export function useAutomations(d: AutomationDeps) {
  const [status, setStatus] = useState<AutoStatus>({ seq: 0, waiting: 0, any: false, stuck: 0 });
  const [primary, setPrimary] = useState(false);
  const seen = useRef<number | null>(null);
  const reloadAll = useRef(d.reloadAll);
  reloadAll.current = d.reloadAll;

  const readStatus = useCallback(async () => {
    try {
      const s = (await api.automationStatus()) as AutoStatus;
      setStatus({
        seq: Number(s.seq) || 0,
        waiting: Number(s.waiting) || 0,
        any: !!s.any,
        stuck: Number(s.stuck) || 0,
      });
      if (seen.current !== null && s.seq !== seen.current) reloadAll.current();
      seen.current = s.seq;
    } catch {
      /* the next look tries again */
    }
  }, []);

  useEffect(() => {
    let live = true;
    let hourly: ReturnType<typeof setInterval> | null = null;
    seen.current = null;
    const check = async () => {
      try {
        await api.automationsCheckDates(localToday());
      } catch {
        /* nothing due */
      }
      if (live) await readStatus();
    };
    setPrimary(false);
    (async () => {
      const mine = await amPrimary(d.wsId);
      if (!live) return;
      // Another window keeps the clock; this one only shows what the status said at opening.
      if (!mine) return void readStatus();
      setPrimary(true);
      try {
        await api.automationsClock(localOffset());
      } catch {
        /* the day stays UTC's */
      }
      await check();
      if (live) hourly = setInterval(() => void check(), HOUR_MS);
    })();
    return () => {
      live = false;
      if (hourly) clearInterval(hourly);
    };
  }, [d.wsId, readStatus]);

  const any = status.any;
  useEffect(() => {
    if (!any || !primary) return;
    const t = setInterval(() => {
      if (document.visibilityState !== "hidden") void readStatus();
    }, POLL_MS);
    return () => clearInterval(t);
  }, [any, primary, readStatus]);

  return { status, readStatus };
}

export type Automations = ReturnType<typeof useAutomations>;
