// The journal's and the chart's names for the native ledger commands, read from the table bindings.

/** A table's binding: its shape and the columns its roles are on. */
export interface Bound {
  shape?: string;
  core?: Record<string, string> | null;
}
export interface Bindings {
  tables?: Record<string, Bound>;
}

/** The journal names the native ledger commands take as `spec`. */
export interface LedgerSpec {
  entries: string;
  entry_key: string;
  entry_date: string;
  entry_memo: string;
  entry_state: string;
  entry_amended: string;
  entry_source: string;
  lines: string;
  line_entry: string;
  line_account: string;
  debit: string;
  credit: string;
}

/** The chart names they take as `chart`. */
export interface ChartSpec {
  accounts: string;
  account_key: string;
  account_name: string;
  account_type: string;
  account_parent: string;
}

/** The name of the table bound as that shape, or "". */
export function boundTable(b: Bindings | null | undefined, shape: string): string {
  for (const [name, bound] of Object.entries(b?.tables ?? {})) if (bound?.shape === shape) return name;
  return "";
}

/** The column of a role of the table bound as that shape; "" when not bound or the role has none. */
export function roleColumn(b: Bindings | null | undefined, shape: string, role: string): string {
  const name = boundTable(b, shape);
  if (!name) return "";
  const col = b?.tables?.[name]?.core?.[role];
  return typeof col === "string" ? col : "";
}

/** The journal's names, or null unless both tables are bound with every role they cannot do without. */
export function ledgerSpec(b: Bindings | null | undefined): LedgerSpec | null {
  const E = "acct.journal_entry";
  const L = "acct.journal_line";
  const spec: LedgerSpec = {
    entries: boundTable(b, E),
    entry_key: roleColumn(b, E, "key"),
    entry_date: roleColumn(b, E, "date"),
    entry_memo: roleColumn(b, E, "memo"),
    entry_state: roleColumn(b, E, "state"),
    entry_amended: roleColumn(b, E, "amended"),
    entry_source: roleColumn(b, E, "source"),
    lines: boundTable(b, L),
    line_entry: roleColumn(b, L, "entry"),
    line_account: roleColumn(b, L, "account"),
    debit: roleColumn(b, L, "debit"),
    credit: roleColumn(b, L, "credit"),
  };
  const needed: (keyof LedgerSpec)[] = ["entries", "lines", "entry_key", "entry_date", "entry_memo", "entry_state", "line_entry", "line_account", "debit", "credit"];
  return needed.every((k) => spec[k] !== "") ? spec : null;
}

/** The chart's names, or null unless the accounts table is bound with its key and type. */
export function chartSpec(b: Bindings | null | undefined): ChartSpec | null {
  const A = "acct.account";
  const spec: ChartSpec = {
    accounts: boundTable(b, A),
    account_key: roleColumn(b, A, "key"),
    account_name: roleColumn(b, A, "display"),
    account_type: roleColumn(b, A, "type"),
    account_parent: roleColumn(b, A, "parent"),
  };
  return spec.accounts && spec.account_key && spec.account_type ? spec : null;
}
