// The updater's states and how checks, offers, failures and download events move between them.
export type UpdaterPhase = "idle" | "checking" | "available" | "downloading" | "ready" | "error" | "uptodate";

export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  body: string;
}

export interface UpdaterState {
  phase: UpdaterPhase;
  asked: boolean;
  error: string;
  update: UpdateOffer | null;
  percent: number;
  total: number;
  downloaded: number;
}

export const initialUpdater: UpdaterState = {
  phase: "idle",
  asked: false,
  error: "",
  update: null,
  percent: 0,
  total: 0,
  downloaded: 0,
};

export const UPTODATE_MS = 3500;
export const FIRST_CHECK_MS = 4000;

/** A check begins, unless one runs, a download runs or the install is done. */
export function checkStarted(s: UpdaterState, asked: boolean): UpdaterState {
  if (s.phase === "checking" || s.phase === "downloading" || s.phase === "ready") return s;
  return { ...s, phase: "checking", asked, error: "" };
}

export function checkAnswered(s: UpdaterState, update: UpdateOffer | null): UpdaterState {
  if (update) return { ...s, phase: "available", update };
  return { ...s, phase: s.asked ? "uptodate" : "idle" };
}

export function failed(s: UpdaterState, text: string): UpdaterState {
  // A failed download is shown like an asked-for check: the user pressed the button.
  const shown = s.asked || s.phase === "downloading";
  return { ...s, error: text, phase: shown ? "error" : "idle" };
}

export function installStarted(s: UpdaterState): UpdaterState {
  return { ...s, phase: "downloading", percent: 0, total: 0, downloaded: 0 };
}

export interface DownloadEvent {
  event: "Started" | "Progress" | "Finished";
  data?: { contentLength?: number | null; chunkLength?: number };
}

export function downloadEvent(s: UpdaterState, e: DownloadEvent): UpdaterState {
  if (s.phase !== "downloading") return s;
  if (e.event === "Started") return { ...s, total: Number(e.data?.contentLength ?? 0) || 0, downloaded: 0 };
  if (e.event === "Progress") {
    const downloaded = s.downloaded + (Number(e.data?.chunkLength ?? 0) || 0);
    const percent = s.total > 0 ? Math.min(100, Math.round((downloaded / s.total) * 100)) : s.percent;
    return { ...s, downloaded, percent };
  }
  return { ...s, percent: 100 };
}

export function installed(s: UpdaterState): UpdaterState {
  return { ...s, phase: "ready", percent: 100 };
}

export function dismissed(s: UpdaterState): UpdaterState {
  return { ...s, phase: "idle", error: "" };
}

/** The offer's headline: "Kelvra 1.13.0 is ready (you have 1.12.0)." */
export function readyLine(u: UpdateOffer): string {
  return `Kelvra ${u.version} is ready${u.currentVersion ? ` (you have ${u.currentVersion})` : ""}.`;
}
