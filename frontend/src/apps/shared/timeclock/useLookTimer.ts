// The main screen's timer for the link: a look 15 s after start and after each workspace change, then every 5 minutes, in the workspace's primary window only.
import { useEffect, useRef } from "react";
import { amPrimary } from "../../../windows/descriptors";
import { look } from "./look";

export const FIRST_LOOK_MS = 15_000;
export const LOOK_EVERY_MS = 300_000;

export function useHourloomLook(d: { wsId: string; reload: () => void }): void {
  const reload = useRef(d.reload);
  reload.current = d.reload;
  useEffect(() => {
    if (!d.wsId) return;
    let live = true;
    let every: ReturnType<typeof setInterval> | null = null;
    const once = async () => {
      // Two windows on one workspace would both look; the primary one alone keeps the timer.
      if (!live || !(await amPrimary(d.wsId))) return;
      const r = await look();
      if (live && r.changed) reload.current();
    };
    const first = setTimeout(() => {
      void once();
      every = setInterval(() => void once(), LOOK_EVERY_MS);
    }, FIRST_LOOK_MS);
    return () => {
      live = false;
      clearTimeout(first);
      if (every) clearInterval(every);
    };
  }, [d.wsId]);
}
