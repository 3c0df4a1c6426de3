// One pending copy per table: a change restarts its timer, and the copy is asked for once it runs out.
export const COPY_DELAY_MS = 1500;

export interface CopyTimers {
  /** The table changed: its copy is asked for COPY_DELAY_MS after the last change. */
  touch: (id: string) => void;
  /** Drops every pending copy. */
  clear: () => void;
}

export function copyTimers(copy: (id: string) => void, delay = COPY_DELAY_MS): CopyTimers {
  const pending = new Map<string, ReturnType<typeof setTimeout>>();
  return {
    touch(id) {
      const old = pending.get(id);
      if (old !== undefined) clearTimeout(old);
      pending.set(
        id,
        setTimeout(() => {
          pending.delete(id);
          copy(id);
        }, delay),
      );
    },
    clear() {
      for (const t of pending.values()) clearTimeout(t);
      pending.clear();
    },
  };
}

/**
 * Which tables to copy after the list or the reload counters changed: those whose counter moved,
 * and, once a first list was known, every data table that wasn't in it before.
 */
export function changedTables(
  tables: readonly { id: string; kind?: string }[],
  reloads: Record<string, number>,
  seen: { known: Set<string> | null; counts: Record<string, number> },
): string[] {
  const out: string[] = [];
  const data = tables.filter((t) => (t.kind ?? "data") === "data");
  for (const t of data) {
    const n = reloads[t.id] ?? 0;
    if (n !== (seen.counts[t.id] ?? 0)) out.push(t.id);
    else if (seen.known !== null && !seen.known.has(t.id)) out.push(t.id);
  }
  seen.counts = { ...reloads };
  if (seen.known === null) seen.known = new Set(data.map((t) => t.id));
  else for (const t of data) seen.known.add(t.id);
  return out;
}
