// The payment reminder "Chase" and "Send a reminder" prepare; the reminder panel of the reports reads and sends it.
export interface PreparedReminder {
  document: string;
  customer: string;
  total: bigint;
  outstanding: bigint;
}

let prepared: PreparedReminder | null = null;
const listeners = new Set<(r: PreparedReminder | null) => void>();

/** Prepares the reminder without sending anything or moving screens. */
export function prepareReminder(r: PreparedReminder): void {
  prepared = r;
  for (const l of listeners) l(r);
}

export const preparedReminder = (): PreparedReminder | null => prepared;

/** The prepared reminder, handed over once: the panel that shows it takes it. */
export function takeReminder(): PreparedReminder | null {
  const r = prepared;
  prepared = null;
  return r;
}

export function onReminder(l: (r: PreparedReminder | null) => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** Reminders can be written when customers have an e-mail column to send them to. */
export const remindersPossible = (customerColumns: readonly string[]): boolean => customerColumns.includes("email");
