// A read made ahead of a press while the page is idle, kept under the key of what it read, so the screen it is for draws at once.
import { commandsQuiet } from "../../api/bridge";

/** How long the page must have sent and heard nothing before a read ahead goes: longer than the gap between one
 * screen's reads and a press that follows at once, so the read doesn't land among the next screen's. */
export const QUIET_MS = 300;
/** How often the page is looked at for quiet, and for how long before the read is left to the press. */
const LOOK_MS = 40;
const GIVE_UP_MS = 30_000;

export interface Ahead<T> {
  key: string;
  read: Promise<T | null>;
  /** Set once the read has answered; null when it answered nothing worth keeping. */
  answer?: T | null;
}

/**
 * One kept read. Its key must hold everything the answer depends on, a table's data version among it (every write moves
 * that): a key that differs is a different read, so what is kept is never drawn for inputs it wasn't read for.
 */
export class ReadAhead<T> {
  private kept: Ahead<T> | null = null;
  private waiting: { key: string; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(private readonly quiet: (ms: number) => boolean = commandsQuiet) {}

  /** The read kept for this key, answered or still out; null when there is none. */
  for(key: string): Ahead<T> | null {
    return this.kept && this.kept.key === key ? this.kept : null;
  }

  /** The answer kept for this key; undefined until one has come. */
  answered(key: string): T | undefined {
    const a = this.for(key)?.answer;
    return a === null ? undefined : a;
  }

  /** Keeps a read under its key in place of whatever was kept. */
  keep(key: string, read: Promise<T | null>): Ahead<T> {
    this.cancel();
    const a: Ahead<T> = { key, read };
    this.kept = a;
    read.then(
      (v) => void (a.answer = v),
      () => {
        if (this.kept === a) this.kept = null;
      },
    );
    return a;
  }

  /** Reads for this key once no command has been out for a while, unless a read for it is kept or already waits. */
  want(key: string, start: () => Promise<T | null>): void {
    if (this.for(key) || this.waiting?.key === key) return;
    this.cancel();
    if (this.kept && this.kept.key !== key) this.kept = null;
    const until = Date.now() + GIVE_UP_MS;
    const look = () => {
      if (this.waiting?.key !== key) return;
      if (!this.quiet(QUIET_MS)) {
        if (Date.now() > until) this.waiting = null;
        else this.waiting.timer = setTimeout(look, LOOK_MS);
        return;
      }
      this.waiting = null;
      this.keep(key, start());
    };
    this.waiting = { key, timer: setTimeout(look, LOOK_MS) };
  }

  /** Stops a read still waiting for quiet; what is kept stays. */
  cancel(): void {
    if (this.waiting) clearTimeout(this.waiting.timer);
    this.waiting = null;
  }

  /** Forgets everything. */
  drop(): void {
    this.cancel();
    this.kept = null;
  }
}
