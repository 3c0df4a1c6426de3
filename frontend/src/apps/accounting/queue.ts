// The documents raised but not yet in the books: reading the queue, posting one or all, and what it says.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import type { Cond, TableDecl } from "../frame/shapes";
import { nextKey } from "../frame/records";
import { statusField, type LedgerSpec, type PostingRules, type RuleName } from "./specs";

export interface QueueItem {
  rule: RuleName;
  key: string;
  what: string;
}

const READ_ORDER: RuleName[] = ["invoice", "bill", "received", "credit", "expense"];

/** Every document whose posted column is blank and which is neither a draft nor void, in rule order. */
export async function readQueue(
  rules: PostingRules,
  decl: readonly TableDecl[],
  open: readonly DatasetInfo[],
): Promise<QueueItem[]> {
  const out: QueueItem[] = [];
  for (const name of READ_ORDER) {
    const rule = rules[name];
    if (!rule) continue;
    const info = open.find((t) => t.name === rule.source && t.kind === "data");
    if (!info) continue;
    const cols = info.columns.map((c) => c.name);
    const keyAt = cols.indexOf(rule.source_key);
    const postedAt = cols.indexOf(rule.source_posted);
    if (keyAt < 0 || postedAt < 0) continue;
    const t = decl.find((x) => x.name === rule.source);
    const status = statusField(t)?.column;
    const conds: Cond[] = [{ column: rule.source_posted, op: "blank", value: "" }];
    if (status && cols.includes(status))
      conds.push({ column: status, op: "is_not", value: "Draft" }, { column: status, op: "is_not", value: "Void" });
    const dirAt = cols.indexOf("direction");
    let page: Page;
    try {
      page = (await api.queryPage({ id: info.id, offset: 0, limit: 5000, conds })) as Page;
    } catch {
      continue;
    }
    page.rows.forEach((r, i) => {
      if (page.rids[i] == null || page.segs[i]) return;
      const key = (r[keyAt] ?? "").trim();
      if (!key || (r[postedAt] ?? "").trim()) return;
      const which: RuleName = dirAt >= 0 && (r[dirAt] ?? "").toLowerCase().startsWith("paid") ? "paid" : name;
      const memo = rules[which]?.memo ?? rule.memo;
      out.push({ rule: which, key, what: `${memo} ${key}` });
    });
  }
  return out;
}

/** A new entry key from the journal's own series. */
export const newEntryKey = (spec: LedgerSpec): Promise<string> =>
  nextKey(spec.entries, spec.entry_key, { style: "dated", prefix: "JE" });

/** Posts one document; answers the entry written. */
export async function postOne(spec: LedgerSpec, rules: PostingRules, item: QueueItem): Promise<string> {
  const rule = rules[item.rule];
  if (!rule) throw new Error(`There's no rule for posting ${item.what}.`);
  const entry = await newEntryKey(spec);
  return String(await api.documentPost(spec, rule, item.key, entry));
}

/** "Posted 3 documents — 2 invoices, 1 payment received. They're in the ledger now." */
export function postedSentence(counts: ReadonlyMap<string, number>): string {
  const n = [...counts.values()].reduce((a, b) => a + b, 0);
  const parts = [...counts.entries()]
    .map(([memo, c], i) => ({ memo, c, i }))
    .sort((a, b) => b.c - a.c || a.i - b.i)
    .map(({ memo, c }) => `${c} ${memo}${c === 1 ? "" : "s"}`);
  return `Posted ${n} document${n === 1 ? "" : "s"}${parts.length ? ` — ${parts.join(", ")}` : ""}. They're in the ledger now.`;
}

/** Posts every item in order, stopping at the first failure; answers what to say. */
export async function postAll(spec: LedgerSpec, rules: PostingRules, items: readonly QueueItem[]): Promise<string> {
  const counts = new Map<string, number>();
  let done = 0;
  for (const item of items) {
    try {
      await postOne(spec, rules, item);
    } catch (e) {
      const why = errorText(e);
      return done > 0
        ? `Posted ${done} of ${items.length}, then stopped at ${item.what}: ${why}`
        : `${item.what} wasn't posted: ${why}`;
    }
    done++;
    const memo = (rules[item.rule]?.memo ?? item.rule).toLowerCase();
    counts.set(memo, (counts.get(memo) ?? 0) + 1);
  }
  return postedSentence(counts);
}
