// Answers kept by what they were read for, the data versions among it: a screen draws again without asking while nothing moved.

/**
 * A key names everything an answer depends on, the tables' data versions included, so a write anywhere in it
 * makes a new key and the old answer is never given for it. A null key (a version unknown) is never kept.
 */
export class KeptReads<T> {
  private readonly kept = new Map<string, T>();
  private readonly out = new Map<string, Promise<T>>();

  constructor(private readonly room = 32) {}

  get(key: string | null): T | undefined {
    return key === null ? undefined : this.kept.get(key);
  }

  has(key: string | null): boolean {
    return key !== null && (this.kept.has(key) || this.out.has(key));
  }

  /** The kept answer, else the read already out for the key, else a new read whose answer is kept. */
  read(key: string | null, read: () => Promise<T>): Promise<T> {
    if (key === null) return read();
    const have = this.kept.get(key);
    if (have !== undefined) {
      this.keep(key, have);
      return Promise.resolve(have);
    }
    const going = this.out.get(key);
    if (going) return going;
    const p = read().then(
      (v) => {
        this.out.delete(key);
        this.keep(key, v);
        return v;
      },
      (e: unknown) => {
        this.out.delete(key);
        throw e;
      },
    );
    this.out.set(key, p);
    return p;
  }

  private keep(key: string, v: T): void {
    this.kept.delete(key);
    this.kept.set(key, v);
    // The oldest go first: a map iterates in the order keys were set.
    for (const k of this.kept.keys()) {
      if (this.kept.size <= this.room) break;
      this.kept.delete(k);
    }
  }
}

/**
 * Reads each key not yet kept, one after another (reads sent together only queue natively), while `live()`:
 * a screen that moved on stops before its next read.
 */
export async function readAhead<T>(
  kept: KeptReads<T>,
  wanted: readonly { key: string | null; read: () => Promise<T> }[],
  live: () => boolean,
): Promise<void> {
  for (const w of wanted) {
    if (!live()) return;
    if (w.key === null || kept.has(w.key)) continue;
    try {
      await kept.read(w.key, w.read);
    } catch {
      // A read ahead that fails is read again, and its error shown, when the user asks for it.
    }
  }
}
