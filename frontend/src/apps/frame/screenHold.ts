// Holding the shown screen while the next one reads: an app may start a screen's read before the change, and the frame keeps the old screen up until it is in.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore } from "react";

/** What an open app reads for a screen it is about to show in place of `from`, or null to show it at once. */
export type PrepareScreen = (screen: string, from: string) => Promise<unknown> | null;

/** The longest the old screen stays up: past it the new screen shows its own "Reading…". */
export const HOLD_MS = 1000;
/** How long a change may wait on its read before the nav marks where it goes. */
export const MARK_MS = 60;

export interface ScreenHold {
  /** The open app's preparer; null once it goes. */
  set: (prepare: PrepareScreen | null) => void;
}

export const ScreenHoldContext = createContext<ScreenHold | null>(null);

/**
 * Lets the frame ask this app what to read before showing a screen. Screens the preparer answers null for change
 * at once, as do all screens of an app that never calls this; outside the frame (tests' hosts) it does nothing.
 */
export function usePrepareScreens(prepare: PrepareScreen): void {
  const hold = useContext(ScreenHoldContext);
  const latest = useRef(prepare);
  latest.current = prepare;
  useEffect(() => {
    if (!hold) return;
    hold.set((s, from) => latest.current(s, from));
    return () => hold.set(null);
  }, [hold]);
}

/**
 * A screen change that waits for the preparer's read (settled either way, at most `HOLD_MS`), then shows it; a newer
 * change, or `drop`, abandons a waiting one. A failed read still shows the screen, which shows its own error.
 */
export class ScreenChanges {
  private prepare: PrepareScreen | null = null;
  private asked = 0;
  /** The screen a change waits to show while its read is out; "" when none. */
  waiting = "";
  /** Where the nav marks a waiting change as going, once its read has taken longer than a moment; "" when none. */
  marked = "";
  /** The screen the open app shows. Kept here, not in the main screen's state, so a change redraws only what shows it. */
  shown = "";
  private heard = new Set<() => void>();
  readonly hold: ScreenHold = { set: (p) => (this.prepare = p) };

  /** Shows the screen; `held` when it comes from a read's answer rather than the press. */
  constructor(private readonly show: (screen: string, held: boolean) => void) {}

  /** For `useSyncExternalStore`: only what shows the waiting screen redraws when it changes, not the app. */
  readonly subscribe = (f: () => void) => (this.heard.add(f), () => void this.heard.delete(f));
  readonly markedNow = () => this.marked;
  readonly shownNow = () => this.shown;

  /** Shows the screen to everything drawing it (`useShownScreen`). */
  setShown(screen: string): void {
    if (screen === this.shown) return;
    this.shown = screen;
    for (const f of this.heard) f();
  }

  private wait(screen: string): void {
    this.waiting = screen;
    if (!screen) this.mark("");
  }

  private mark(screen: string): void {
    if (this.marked === screen) return;
    this.marked = screen;
    for (const f of this.heard) f();
  }

  change(screen: string, current: string): void {
    const n = ++this.asked;
    let read: Promise<unknown> | null = null;
    if (screen !== current && this.prepare) {
      try {
        read = this.prepare(screen, current);
      } catch {
        read = null;
      }
    }
    if (!read) {
      this.wait("");
      return this.show(screen, false);
    }
    this.wait(screen);
    // Marked only once the read takes longer than a moment: the frame that would draw the mark at the press holds
    // back the read's own answer, and a screen that comes within the moment shows the press was taken itself.
    // A mark already shown moves at once.
    if (this.marked) this.mark(screen);
    const mark = setTimeout(() => n === this.asked && this.mark(screen), MARK_MS);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<void>((r) => (timer = setTimeout(r, HOLD_MS)));
    void Promise.race([
      read.then(
        () => undefined,
        () => undefined,
      ),
      late,
    ]).then(() => {
      clearTimeout(timer);
      clearTimeout(mark);
      if (n !== this.asked) return;
      this.wait("");
      this.show(screen, true);
    });
  }

  /** Forgets a waiting change: another app opened, or the app closed. */
  drop(): void {
    this.asked++;
    this.wait("");
  }
}

/** Where the nav marks a waiting change as going, "" when none. */
export const useWaitingScreen = (c: ScreenChanges): string => useSyncExternalStore(c.subscribe, c.markedNow);

/** The screen the open app shows. */
export const useShownScreen = (c: ScreenChanges): string => useSyncExternalStore(c.subscribe, c.shownNow);
