// The app sidebar's back-up marks: its status line from the workspace's places, and the message after "Back up now".
import {
  joinAnd,
  lastFailed,
  newestGood,
  placesOf,
  placeWord,
  type PlaceResult,
  type SyncPlaces,
} from "../sync/syncScreen";

export interface KeepMarks {
  kept: boolean;
  status: string;
  bad: boolean;
}

/** No places read (or the read failed): no marks. */
export const NO_MARKS: KeepMarks = { kept: false, status: "", bad: false };

/** "just now", "{n} min ago", "{n} h ago", "yesterday", "{n} days ago". */
export function sideAgo(seconds: number): string {
  const t = Math.max(0, seconds);
  if (t < 60) return "just now";
  if (t < 3600) return `${Math.round(t / 60)} min ago`;
  if (t < 86400) return `${Math.round(t / 3600)} h ago`;
  const days = Math.round(t / 86400);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

export function keepMarks(sp: SyncPlaces | null, nowSecs: number): KeepMarks {
  if (!sp) return NO_MARKS;
  const places = placesOf(sp);
  if (!places.length) return { kept: false, status: "Not backed up anywhere yet", bad: false };
  if (lastFailed(places, sp.log)) return { kept: true, status: "The last back-up didn’t get everywhere", bad: true };
  const at = newestGood(places, sp.log);
  return { kept: true, status: at === null ? "Not backed up yet" : `Backed up ${sideAgo(nowSecs - at)}`, bad: false };
}

/** What "Back up now" says of its results: the places that took it, then each failure by place. */
export function keepFlash(results: readonly PlaceResult[]): string {
  const bad = results.filter((r) => !r.ok);
  const good = results.filter((r) => r.ok);
  const places = joinAnd(good.map((r) => placeWord(r.place)));
  if (bad.length)
    return (
      (good.length ? `Backed up to ${places}. ` : "") + bad.map((r) => `${placeWord(r.place)}: ${r.detail}`).join(" ")
    );
  const sentences = good.map((r) => r.detail).filter((d) => /\s/.test(d.trim()));
  return sentences.length ? sentences.join(" ") : `Backed up to ${places}.`;
}
