// The state every accounting screen shares: bindings, the renamed declaration, the specs each command takes, entries, queue, lock.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { renameDecl, tableByShape, type AppDecl, type Bindings } from "../frame/shapes";
import { readBindings, workspaceOf } from "../frame/workspace";
import { ACCOUNTING_APP, ACCOUNTING_DECL, SHAPE } from "./declaration";
import { readQueue, type QueueItem } from "./queue";
import { whenNoCommandOut } from "./readAhead";
import {
  agingSpecOf,
  bankSpecOf,
  chartSpecOf,
  keyOf,
  ledgerSpecOf,
  postingRulesOf,
  recurringSpecOf,
  role,
  tableOf,
} from "./specs";
import { bestEffort } from "../../api/bestEffort";

export interface Entry {
  key: string;
  date: string;
  memo: string;
  state: string;
  source: string;
  amended: string;
}

export interface Account {
  no: string;
  name: string;
  kind: string;
  active: string;
}

export interface PeriodLock {
  closed_through: string;
  history: unknown[];
}

export interface Counts {
  entries: number;
  drafts: number;
  posted: number;
  amended: number;
}

export const ENTRY_LIMIT = 500;

const real = (p: Page) => p.rows.filter((_, i) => p.rids[i] != null && !p.segs[i]);
const count = async (id: string, conds: { column: string; op: string; value: string }[] = []): Promise<number> => {
  const n = await api.countRows({ id, conds });
  return typeof n === "number" ? n : 0;
};

/** The newest entries: read by date descending, then ordered by date and key, both descending. */
export async function readEntries(
  info: DatasetInfo,
  cols: { key: string; date: string; memo: string; state: string; source: string; amended: string },
): Promise<Entry[]> {
  const names = info.columns.map((c) => c.name);
  const dateAt = names.indexOf(cols.date);
  const page = (await api.queryPage({
    id: info.id,
    offset: 0,
    limit: ENTRY_LIMIT,
    ...(dateAt >= 0 ? { sort_col: dateAt, sort_dir: "desc" } : {}),
  })) as Page;
  const at = (c: string) => names.indexOf(c);
  const v = (r: string[], c: string) => (at(c) >= 0 && c ? (r[at(c)] ?? "") : "");
  const out = real(page).map((r) => ({
    key: v(r, cols.key),
    date: v(r, cols.date),
    memo: v(r, cols.memo),
    state: v(r, cols.state),
    source: v(r, cols.source),
    amended: v(r, cols.amended),
  }));
  return out.sort((a, b) =>
    a.date === b.date ? (a.key < b.key ? 1 : a.key > b.key ? -1 : 0) : a.date < b.date ? 1 : -1,
  );
}

/** The head counts of the ledger screen, over the whole table. */
export async function readCounts(info: DatasetInfo, state: string, amended: string): Promise<Counts> {
  const names = new Set(info.columns.map((c) => c.name));
  const entries = await count(info.id);
  const inBooks = names.has(state)
    ? (await count(info.id, [{ column: state, op: "is", value: "Posted" }])) +
      (await count(info.id, [{ column: state, op: "is", value: "Reversed" }]))
    : 0;
  const am = amended && names.has(amended) ? await count(info.id, [{ column: amended, op: "filled", value: "" }]) : 0;
  return { entries, drafts: entries - inBooks, posted: inBooks, amended: am };
}

export async function readAccounts(info: DatasetInfo, key: string, name: string, kind: string): Promise<Account[]> {
  const names = info.columns.map((c) => c.name);
  const page = (await api.queryPage({ id: info.id, offset: 0, limit: 500 })) as Page;
  const v = (r: string[], c: string) => (names.indexOf(c) >= 0 ? (r[names.indexOf(c)] ?? "") : "");
  return real(page)
    .map((r) => ({ no: v(r, key).trim(), name: v(r, name), kind: v(r, kind), active: v(r, "active") }))
    .filter((a) => a.no !== "");
}

export const isPosted = (state: string) => state.trim().toLowerCase() === "posted";
export const inBooks = (state: string) => ["posted", "reversed"].includes(state.trim().toLowerCase());

export function useBooks(tables: readonly DatasetInfo[]) {
  const [bindings, setBindings] = useState<Bindings | null>(null);
  const [round, setRound] = useState(0);
  const names = tables.map((t) => t.name).join("\u0001");
  const shapeKey = tables.map((t) => `${t.id}:${t.name}:${t.rows}:${t.columns.length}`).join("|");
  const rebind = useCallback(() => setRound((r) => r + 1), []);
  useEffect(() => {
    let live = true;
    void readBindings().then((b) => live && setBindings(b));
    return () => {
      live = false;
    };
  }, [names, round]);
  const decl: AppDecl = useMemo(
    () => (bindings ? renameDecl(ACCOUNTING_DECL, bindings, ACCOUNTING_APP) : ACCOUNTING_DECL),
    [bindings],
  );
  const ledger = useMemo(() => ledgerSpecOf(decl), [decl]);
  const chart = useMemo(() => chartSpecOf(decl), [decl]);
  const rules = useMemo(() => postingRulesOf(decl), [decl]);
  const ar = useMemo(() => agingSpecOf(decl, "ar"), [decl]);
  const ap = useMemo(() => agingSpecOf(decl, "ap"), [decl]);
  const bank = useMemo(() => bankSpecOf(decl), [decl]);
  const recurring = useMemo(() => recurringSpecOf(decl), [decl]);
  const workspace = useMemo(
    () => workspaceOf(bindings ?? {}, tables, { id: ACCOUNTING_APP, decl: ACCOUNTING_DECL }),
    [bindings, tables],
  );
  // Only the app's own declared tables: another app's table of the shape isn't this app's.
  const info = useCallback(
    (shape: string) => {
      const t = workspace.byShape(shape);
      return t?.decl ? t.info : undefined;
    },
    [workspace],
  );
  // Only a bound journal counts: a table that merely has the name isn't this app's ledger until set up.
  const entriesInfo = ledger && bindings && tableByShape(bindings, SHAPE.entry) ? info(SHAPE.entry) : undefined;
  const accountsInfo = info(SHAPE.account);

  // Posted entries and their lines are row-locked again whenever the journal's names change: once the
  // screen's first reads are answered, as nothing it draws needs it and big books take a second.
  const ledgerKey = JSON.stringify(ledger);
  const relocked = useRef("");
  useEffect(() => {
    if (!ledger || !bindings || relocked.current === ledgerKey) return;
    return whenNoCommandOut(() => {
      relocked.current = ledgerKey;
      void bestEffort("locking the posted entries again", api.ledgerRelock(ledger));
    });
  }, [ledgerKey, bindings]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: ledger is read as it stands then

  const [entries, setEntries] = useState<Entry[]>([]);
  const [counts, setCounts] = useState<Counts>({ entries: 0, drafts: 0, posted: 0, amended: 0 });
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [lock, setLock] = useState<PeriodLock>({ closed_through: "", history: [] });
  const [queue, setQueue] = useState<QueueItem[] | null>(null);
  const [business, setBusiness] = useState<Record<string, unknown>>({});
  const [books, setBooks] = useState("");
  const [gen, setGen] = useState(0);
  const reread = useCallback(() => setGen((g) => g + 1), []);

  useEffect(() => {
    if (!bindings) return;
    let live = true;
    if (entriesInfo && ledger) {
      const cols = {
        key: ledger.entry_key,
        date: ledger.entry_date,
        memo: ledger.entry_memo,
        state: ledger.entry_state,
        source: ledger.entry_source,
        amended: ledger.entry_amended,
      };
      readEntries(entriesInfo, cols).then(
        (x) => live && setEntries(x),
        () => live && setEntries([]),
      );
      readCounts(entriesInfo, ledger.entry_state, ledger.entry_amended).then(
        (x) => live && setCounts(x),
        () => undefined,
      );
    } else setEntries([]);
    const a = tableOf(decl, SHAPE.account);
    if (accountsInfo && a)
      readAccounts(
        accountsInfo,
        keyOf(a),
        role(a, "display") || a.display || keyOf(a),
        role(a, "type") || "account_type",
      ).then(
        (x) => live && setAccounts(x),
        () => undefined,
      );
    api.periodGet().then(
      (p: PeriodLock) => live && setLock({ closed_through: p?.closed_through ?? "", history: p?.history ?? [] }),
      () => undefined,
    );
    api.businessGet().then(
      (b: Record<string, unknown>) => live && setBusiness(b ?? {}),
      () => undefined,
    );
    api.workspaceList().then(
      (l: { name: string; current: boolean }[]) =>
        live && setBooks((Array.isArray(l) ? l : []).find((w) => w.current)?.name ?? ""),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [bindings, decl, entriesInfo, accountsInfo, ledger, shapeKey, gen]);

  useEffect(() => {
    if (!bindings) return;
    let live = true;
    readQueue(rules, decl.tables, tables).then(
      (q) => live && setQueue(q),
      () => live && setQueue([]),
    );
    return () => {
      live = false;
    };
  }, [bindings, rules, decl, shapeKey, gen]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: tables is read as it stands then

  const bound = bindings ?? {};
  return {
    ready: bindings !== null,
    bindings: bound,
    decl,
    ledger,
    chart,
    rules,
    ar,
    ap,
    bank,
    recurring,
    info,
    entriesInfo,
    entries,
    counts,
    accounts,
    lock,
    setLock,
    queue: queue ?? [],
    queueRead: queue !== null,
    business,
    setBusiness,
    books,
    reread,
    rebind,
    payRunsTable: tableByShape(bound, "payroll.run"),
    taxFilingsTable: tableByShape(bound, "tax.filing"),
  };
}

export type Books = ReturnType<typeof useBooks>;
