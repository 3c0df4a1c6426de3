// The journal's and the chart's names for the native ledger commands, read from the table bindings.

/** A table's binding: its shape and the columns its roles are on. */
export interface ShapeBinding {
  shape?: string;
  core?: Record<string, string> | null;
}
/** The bindings as `bindings_get` answers them. */
export interface BindingsAnswer {
  tables?: Record<string, ShapeBinding>;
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
export function tableBoundAs(b: BindingsAnswer | null | undefined, shape: string): string {
  for (const [name, bound] of Object.entries(b?.tables ?? {})) if (bound?.shape === shape) return name;
  return "";
}

/** The column of a role of the table bound as that shape; "" when not bound or the role has none. */
export function shapeRoleColumn(b: BindingsAnswer | null | undefined, shape: string, role: string): string {
  const name = tableBoundAs(b, shape);
  if (!name) return "";
  const col = b?.tables?.[name]?.core?.[role];
  return typeof col === "string" ? col : "";
}

/** The journal's names, or null unless both tables are bound with every role they cannot do without. */
export function ledgerSpec(b: BindingsAnswer | null | undefined): LedgerSpec | null {
  const E = "acct.journal_entry";
  const L = "acct.journal_line";
  const spec: LedgerSpec = {
    entries: tableBoundAs(b, E),
    entry_key: shapeRoleColumn(b, E, "key"),
    entry_date: shapeRoleColumn(b, E, "date"),
    entry_memo: shapeRoleColumn(b, E, "memo"),
    entry_state: shapeRoleColumn(b, E, "state"),
    entry_amended: shapeRoleColumn(b, E, "amended"),
    entry_source: shapeRoleColumn(b, E, "source"),
    lines: tableBoundAs(b, L),
    line_entry: shapeRoleColumn(b, L, "entry"),
    line_account: shapeRoleColumn(b, L, "account"),
    debit: shapeRoleColumn(b, L, "debit"),
    credit: shapeRoleColumn(b, L, "credit"),
  };
  const needed: (keyof LedgerSpec)[] = [
    "entries",
    "lines",
    "entry_key",
    "entry_date",
    "entry_memo",
    "entry_state",
    "line_entry",
    "line_account",
    "debit",
    "credit",
  ];
  return needed.every((k) => spec[k] !== "") ? spec : null;
}

/** The chart's names, or null unless the accounts table is bound with its key and type. */
export function chartSpec(b: BindingsAnswer | null | undefined): ChartSpec | null {
  const A = "acct.account";
  const spec: ChartSpec = {
    accounts: tableBoundAs(b, A),
    account_key: shapeRoleColumn(b, A, "key"),
    account_name: shapeRoleColumn(b, A, "display"),
    account_type: shapeRoleColumn(b, A, "type"),
    account_parent: shapeRoleColumn(b, A, "parent"),
  };
  return spec.accounts && spec.account_key && spec.account_type ? spec : null;
}
