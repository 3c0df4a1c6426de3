// Mail on declared tables: where a record's party is reached, and which table mail files onto, from whom.
export interface MailOptions {
  /** Link columns to follow, in order, to an email address. */
  reachAt?: { via: string; email: string }[];
}

/** An app's mail settings: the table mail lands on, the party whose policy admits it, the people who may write. */
export interface MailSettings {
  onto?: string;
  party?: { table: string; policy: string; domains: string };
  people?: string;
}
