// The link as screens show it: the state and whether a key is kept, read together and again whenever the state is saved.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../../api";
import { monthDayOf } from "../../../base/dates";
import { HOURLOOM_EVENT, loadState } from "./state";
import type { LinkState } from "./state";
import type { Link } from "./types";

export function useLink(stamp = 0): { link: Link | null; reread: () => void } {
  const [link, setLink] = useState<Link | null>(null);
  const [n, setN] = useState(0);
  const reread = useCallback(() => setN((x) => x + 1), []);
  useEffect(() => {
    let live = true;
    const read = () =>
      void Promise.all([loadState(), api.hourloomHasKey().then(Boolean, () => false)]).then(
        ([s, hasKey]) => live && setLink({ s, hasKey }),
        () => undefined,
      );
    read();
    window.addEventListener(HOURLOOM_EVENT, read);
    return () => {
      live = false;
      window.removeEventListener(HOURLOOM_EVENT, read);
    };
  }, [stamp, n]);
  return { link, reread };
}

/** A time's local month and day, "Jul 1"; "" when it doesn't read. */
export function momentDay(at: string): string {
  const t = Date.parse(at);
  return !at || Number.isNaN(t) ? "" : monthDayOf(new Date(t));
}

/** "never", "just now", "5 minutes ago", "2 hours ago", else the month and day. */
export function lookedAgo(at: string, now = Date.now()): string {
  const t = Date.parse(at);
  if (!at || Number.isNaN(t)) return "never";
  const m = Math.floor(Math.max(0, now - t) / 60_000);
  if (m < 1) return "just now";
  if (m < 60) return `${m} minute${m === 1 ? "" : "s"} ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} hour${h === 1 ? "" : "s"} ago`;
  return momentDay(at);
}

/** The Connect screen's figures out of the shift memory. */
export function linkFigures(s: LinkState, now = Date.now()) {
  const weekAgo = new Date(now - 7 * 86_400_000).toISOString().slice(0, 10);
  const recs = Object.values(s.shifts);
  const week = recs.filter((r) => r.e && r.on >= weekAgo);
  return {
    week: week.length,
    miles: week.reduce((a, r) => a + (r.mi ?? 0), 0),
    clockedIn: recs.filter((r) => r.st === "open" && !r.held).length,
    toPair: new Set(recs.filter((r) => r.held && r.why === "unmatched").map((r) => r.emp)).size,
    changed: recs.filter((r) => r.held && r.why === "changed").length,
  };
}
