// The main screen's timer for the link: a look 15 s after start and after each workspace change, then every 5 minutes, in the workspace's primary window only.
import { useEffect, useRef } from "react";
import { amPrimary } from "../../../windows/descriptors";
import { look } from "./look";
import { giveSections } from "./sections";
import type { TimeclockSection } from "./types";

export const FIRST_LOOK_MS = 15_000;
export const LOOK_EVERY_MS = 300_000;

/** The timer, looking over the apps' sections; every other look in this window (screens, cards) runs the same ones. */
export function useHourloomLook(d: { wsId: string; reload: () => void; sections: readonly TimeclockSection[] }): void {
  giveSections(d.sections);
  const reload = useRef(d.reload);
  reload.current = d.reload;
  useEffect(() => {
    if (!d.wsId) return;
    let live = true;
    let every: ReturnType<typeof setInterval> | null = null;
    const once = async () => {
      // Two windows on one workspace would both look; the primary one alone keeps the timer.
      if (!live || !(await amPrimary(d.wsId))) return;
      const r = await look({ sections: d.sections });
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
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the sections are the apps' fixed list; the timer starts afresh only for another workspace
  }, [d.wsId]);
}
