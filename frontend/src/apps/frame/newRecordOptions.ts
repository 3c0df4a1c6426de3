// What a new record of a declared table starts with: fixed values, today's date, the user, a due date.
export interface NewRecordOptions {
  /** Column → the value a new record starts with. */
  startsAt?: Record<string, string>;
  /** Columns a new record starts with today's date in. */
  startsToday?: string[];
  /** Columns a new record starts with the user in. */
  startsWithMe?: string[];
  /** A due date worked out from another date of the record, by the party's terms. */
  dueDate?: { column: string; from: string };
}
