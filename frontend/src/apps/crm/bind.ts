// Using a table the user already has as one of the CRM's: proposing which column holds each field, then binding it.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { lockKeysAndLinks } from "../frame/setup";
import { type FieldDecl, type TableDecl, displayOf, shapeOf } from "../frame/shapes";
import { CRM_APP, CRM_DECL } from "./declaration";

const SYNONYMS: Record<string, string[]> = {
  customer_id: ["id", "customerno", "customernumber", "accountid", "accountno", "clientid", "ref", "reference"],
  account_name: [
    "company",
    "companyname",
    "organisation",
    "organization",
    "org",
    "business",
    "accountname",
    "name",
    "client",
  ],
  first_name: ["firstname", "forename", "givenname", "contactfirstname"],
  last_name: ["lastname", "surname", "familyname", "contactlastname"],
  email: ["emailaddress", "mail", "contactemail", "primaryemail"],
  phone: ["telephone", "tel", "mobile", "cell", "cellphone", "phonenumber", "contactphone"],
  street: ["address", "address1", "addressline1", "streetaddress"],
  city: ["town", "locality"],
  state: ["county", "province", "region"],
  zip: ["postcode", "postalcode", "zipcode", "postal"],
  status: ["stage", "type", "customerstatus", "accountstatus", "lifecycle"],
  customer_since: ["created", "createdat", "createddate", "signupdate", "since", "startdate"],
  invoice_no: ["invoiceid", "invoicenumber", "number", "docno", "documentnumber"],
  invoice_date: ["date", "issued", "issuedate", "createdat"],
  due_date: ["due", "duedate", "paymentdue"],
  total: ["amount", "grandtotal", "invoicetotal", "amountdue", "value"],
};

const squeeze = (s: string) => s.toLowerCase().replace(/[^a-z0-9]/g, "");

/** How well a column's name fits a declared field. */
export function matchScore(f: Pick<FieldDecl, "column" | "label">, column: string): number {
  const c = squeeze(column);
  if (!c) return 0;
  const names = [squeeze(f.column), ...(f.label ? [squeeze(f.label)] : [])].filter(Boolean);
  if (names.includes(c)) return 100;
  const syn = SYNONYMS[f.column] ?? [];
  if (syn.includes(c)) return 80;
  let best = 0;
  for (const n of names) {
    if (n.includes(c) || c.includes(n)) {
      const shorter = Math.min(n.length, c.length);
      if (shorter >= 3) best = Math.max(best, 40 + shorter);
    }
  }
  if (best) return best;
  for (const s of syn) if (s.length >= 4 && c.includes(s)) best = Math.max(best, 30 + s.length);
  return best;
}

/** Field → column proposals: the best pairs first, each field and each column used once. */
export function propose(t: TableDecl, columns: readonly string[]): Record<string, string> {
  const pairs: { score: number; field: string; column: string }[] = [];
  for (const f of t.fields)
    for (const c of columns) {
      const score = matchScore(f, c);
      if (score > 0) pairs.push({ score, field: f.column, column: c });
    }
  pairs.sort((a, b) => b.score - a.score || a.field.localeCompare(b.field) || a.column.localeCompare(b.column));
  const out: Record<string, string> = {};
  const used = new Set<string>();
  for (const p of pairs) {
    if (p.field in out || used.has(p.column)) continue;
    out[p.field] = p.column;
    used.add(p.column);
  }
  return out;
}

export const matchedNote = (n: number, m: number): string =>
  n > 0
    ? `Matched ${n} of ${m} from your column names. Check them — a wrong guess here is easy to miss later.`
    : "Nothing matched by name, so these are all yours to set.";

export const NO_KEY = "Which column identifies each record? Without one, nothing else can point at these rows.";

/** Binds a table as one of the CRM's, under the chosen column map; answers the sentence to say. */
export async function bindAsTable(a: {
  table: DatasetInfo;
  declared: TableDecl;
  map: Record<string, string>;
  open: readonly DatasetInfo[];
}): Promise<string> {
  const t = a.declared;
  if (!t.key || !a.map[t.key]) throw new Error(NO_KEY);
  const matched = t.fields.filter((f) => a.map[f.column]);
  let order = 0;
  for (const f of matched)
    await api.fieldDeclare(
      {
        table: a.table.name,
        column: a.map[f.column]!,
        label: f.label ?? "",
        kind: f.kind,
        options: f.options ?? [],
        colors: f.colors ?? {},
        group: f.group ?? "",
        depends_on: f.dependsOn ? (a.map[f.dependsOn] ?? f.dependsOn) : "",
        options_by: f.optionsBy ?? {},
        order: order++,
        on_form: true,
        required: f.required ?? false,
        by: CRM_APP,
        mine: false,
        core: f.core ?? "",
      },
      CRM_APP,
    );
  for (const l of t.links ?? []) {
    const col = a.map[l.column];
    const to = a.open.find((x) => x.name === l.to && x.kind === "data");
    const target = CRM_DECL.tables.find((x) => x.name === l.to);
    if (!col || !to || !target) continue;
    const cols = to.columns.map((c) => c.name);
    const toColumn = target.key && cols.includes(target.key) ? target.key : (cols[0] ?? "");
    const shown = cols.includes(displayOf(target)) ? displayOf(target) : (cols.find((c) => c !== toColumn) ?? toColumn);
    await api.linkSet({
      from_table: a.table.name,
      from_column: col,
      to_table: to.name,
      to_column: toColumn,
      display: shown,
      broken: false,
    });
  }
  await lockKeysAndLinks(
    {
      tables: [
        {
          ...t,
          key: a.map[t.key]!,
          links: (t.links ?? []).filter((l) => a.map[l.column]).map((l) => ({ ...l, column: a.map[l.column]! })),
        },
      ],
    },
    () => a.table.name,
  );
  const core = Object.fromEntries(matched.filter((f) => f.core).map((f) => [f.core!, a.map[f.column]!]));
  const columns = Object.fromEntries(matched.map((f) => [f.column, a.map[f.column]!]));
  await api.bindingSet(a.table.name, CRM_APP, t.name, columns, shapeOf(CRM_APP, t), core);
  return `${a.table.name} is set up as your ${t.name.toLowerCase()}`;
}
