// The Accounting app's screen entry: header, start screen, the choice of screen, and the dialogs every screen opens.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import type { Page } from "../../base/page";
import { AppShell } from "../frame/AppShell";
import type { Host } from "../frame/catalogue";
import type { HeadItem, StatusPill } from "../frame/PluginHead";
import type { SetUpGateProps } from "../frame/SetUpGate";
import "./accounting.css";
import { useBooks, type Books } from "./books";
import { ACCOUNTING_APP, ACCOUNTING_DECL, ACCOUNTING_NAME, SHAPE } from "./declaration";
import { ClosingDialog, EntryDialog, OpeningDialog } from "./dialogs";
import { findSources, picked, type OpenRequest } from "./finding";
import { today } from "./helpers";
import { Ledger, useQueuePosting } from "./Ledger";
import { Overview, stepsOf } from "./Overview";
import { BusinessDetails, ProductsStarter } from "./papers";
import { setUpAccounting, setUpAccountingRoutine, setUpSentence } from "./setUp";
import { NO_NAMES, partyNames, type PartyNames } from "./docs";
import { tableOf } from "./specs";
// Bank, reports and bringing books over.
import { Bank } from "./Bank";
import { BringOverDialog } from "./BringOver";
import { keptPeriod, Reports } from "./Reports";
// The document cycle and the vendors.
import { Cycle } from "./Cycle";
import { Vendors } from "./Vendors";
// A tab's list is read before the frame shows it, the old screen kept up meanwhile.
import { usePrepareScreens } from "../frame/screenHold";
import { prepareTab, readTabsAhead } from "./useTab";
import { whenQuiet } from "./readAhead";
import { warmInvoices } from "./invoicesView";
import { dropBankAhead, prepareBank, readBankAhead } from "./bankEarly";

/** What Accounting brings to its shell. */
const OWN = { id: ACCOUNTING_APP, name: ACCOUNTING_NAME, declaration: ACCOUNTING_DECL, setUp: setUpAccountingRoutine };
/** How long the app stays still before it reads the invoices ahead. */
const AHEAD_QUIET_MS = 1000;
const NEW_DOCS = [
  ["Invoice", "the page is the invoice", "invoices", SHAPE.invoice],
  ["Quote", "what it would cost, before anyone owes it", "quotes", SHAPE.estimate],
  ["Bill", "what a vendor asks you to pay", "bills", SHAPE.bill],
  ["Purchase order", "what you've ordered, before their bill", "orders", SHAPE.order],
  ["Expense", "something you paid for", "expenses", SHAPE.expense],
  ["Credit note", "take some or all of an invoice back", "credits", SHAPE.credit],
] as const;

type DialogName = "entry" | "opening" | "closing" | "business" | null;

function gate(
  run: (withExamples: boolean) => Promise<void>,
  say: (t: string) => void,
  importBooks: () => void,
): SetUpGateProps {
  return {
    title: "No ledger here yet",
    intro:
      "Set one up and you'll get a chart of accounts, a place for journal entries and their lines, and the rule that keeps them honest: an entry only posts when its debits equal its credits.",
    labels: ["Set up the ledger", "Set up with example books"],
    run,
    say,
    look: { box: "acct-start", buttons: "acct-buttons", heading: "h1" },
    more: (busy) => (
      <button type="button" disabled={busy} onClick={importBooks}>
        Bring my books from QuickBooks
      </button>
    ),
    notes: (
      <>
        <p className="muted">
          Either way you get the chart: two dozen ordinary accounts, numbered the way most small businesses already
          number them. Rename them, delete the ones you don't want, add your own — it's a table.
        </p>
        <p className="muted">
          The example books are entries already posted and bank lines already reconciled. A posted entry can only be
          reversed, never deleted, so try the examples in a workspace of their own rather than the one you keep your
          real books in.
        </p>
      </>
    ),
  };
}

/** Whether a table has a row under the conditions; false on failure. */
async function hasRow(
  id: string | undefined,
  conds: { column: string; op: string; value: string }[] = [],
): Promise<boolean> {
  if (!id) return false;
  try {
    const p = (await api.queryPage({ id, offset: 0, limit: 1, conds })) as Page;
    return p.rows.some((_, i) => p.rids[i] != null && !p.segs[i]);
  } catch {
    return false;
  }
}

/** What the overview reads besides the ledger: steps, field-signed quotes, other apps' to-dos, name maps. */
function useAround(books: Books, tablesKey: string) {
  const [steps, setSteps] = useState<ReturnType<typeof stepsOf>>([]);
  const [signed, setSigned] = useState<{ key: string; who: string }[]>([]);
  const [names, setNames] = useState<PartyNames>(NO_NAMES);
  const [payRuns, setPayRuns] = useState<{ approved: number; toApprove: number } | null>(null);
  const [taxFilings, setTaxFilings] = useState<number | null>(null);
  const posted = books.entries.some((e) => e.state.trim().toLowerCase() === "posted");
  useEffect(() => {
    if (!books.ready) return;
    let live = true;
    void (async () => {
      const info = (shape: string) => books.info(shape);
      const runs = books.payRunsTable ? books.bindings[books.payRunsTable] : undefined;
      const open =
        books.payRunsTable || books.taxFilingsTable
          ? ((await api.listDatasets().catch(() => [])) as { id: string; name: string; kind: string }[])
          : [];
      const named = (n: string | null) => (n ? open.find((t) => t.name === n && t.kind === "data") : undefined);
      const runsInfo = named(books.payRunsTable);
      const taxInfo = named(books.taxFilingsTable);
      const taxPosted = books.taxFilingsTable ? (books.bindings[books.taxFilingsTable]?.core?.["posted"] ?? "") : "";
      const runPosted = runs?.core?.["posted"] ?? "";
      const s = stepsOf({
        hasName: !!String(books.business["name"] ?? "").trim(),
        products: await hasRow(info(SHAPE.product)?.id),
        invoices: await hasRow(info(SHAPE.invoice)?.id),
        posted,
        payRuns: books.payRunsTable
          ? runPosted
            ? await hasRow(runsInfo?.id, [{ column: runPosted, op: "filled", value: "" }])
            : false
          : null,
        taxes: books.taxFilingsTable ? await hasRow(taxInfo?.id) : null,
      });
      if (live) setSteps(s);
      // Field-signed quotes.
      const q = tableOf(books.decl, SHAPE.estimate);
      const qi = info(SHAPE.estimate);
      if (q && qi && qi.columns.some((c) => c.name === "signed_by")) {
        try {
          const cols = qi.columns.map((c) => c.name);
          const p = (await api.queryPage({
            id: qi.id,
            offset: 0,
            limit: 500,
            conds: [{ column: "signed_by", op: "filled", value: "" }],
          })) as Page;
          const k = cols.indexOf(q.key || "estimate_no");
          const st = cols.indexOf("state");
          const by = cols.indexOf("signed_by");
          if (live)
            setSigned(
              p.rows
                .filter((r) => (r[st] ?? "").trim().toLowerCase() === "sent")
                .map((r) => ({ key: r[k] ?? "", who: r[by] ?? "" })),
            );
        } catch {
          if (live) setSigned([]);
        }
      } else if (live) setSigned([]);
      // Customer and vendor names; a key missing from them shows as itself.
      const n = await partyNames(books.info, books.decl);
      if (live) setNames(n);
      // Pay runs waiting.
      if (runsInfo && runPosted) {
        try {
          const cols = ((runsInfo as unknown as { columns: { name: string }[] }).columns ?? []).map((x) => x.name);
          const p = (await api.queryPage({
            id: runsInfo.id,
            offset: 0,
            limit: 2000,
            conds: [{ column: runPosted, op: "blank", value: "" }],
          })) as Page;
          const st = cols.indexOf(runs?.core?.["state"] ?? "state");
          const approved = p.rows.filter((r) => (r[st] ?? "").trim().toLowerCase() === "approved").length;
          if (live) setPayRuns({ approved, toApprove: p.rows.length - approved });
        } catch {
          if (live) setPayRuns(null);
        }
      } else if (live) setPayRuns(null);
      // Tax filings recorded but not paid over.
      if (taxInfo && taxPosted) {
        try {
          const p = (await api.queryPage({
            id: taxInfo.id,
            offset: 0,
            limit: 2000,
            conds: [{ column: taxPosted, op: "blank", value: "" }],
          })) as Page;
          if (live) setTaxFilings(p.rows.filter((_, i) => p.rids[i] != null && !p.segs[i]).length);
        } catch {
          if (live) setTaxFilings(null);
        }
      } else if (live) setTaxFilings(null);
    })();
    return () => {
      live = false;
    };
  }, [books.ready, books.decl, books.business, tablesKey, posted]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again when the books or the tables change, not for each new copy of them
  return { steps, signed, names, payRuns, taxFilings };
}

export function AccountingApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  const books = useBooks(host.tables);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<DialogName>(null);
  const [selected, setSelected] = useState("");
  const [starter, setStarter] = useState(false);
  const reportRef = useRef("");
  // What the cycle screen is asked to open. State, not a ref: a pick made on the screen already shown must redraw it.
  const [openDoc, setOpenDoc] = useState<OpenRequest | null>(null);
  const tookOpen = useCallback((n: number) => setOpenDoc((r) => (r && r.n === n ? { ...r, taken: true } : r)), []);
  const tablesKey = host.tables.map((t) => `${t.id}:${t.rows}:${t.columns.length}`).join("|");
  const around = useAround(books, tablesKey);
  usePrepareScreens((s, from) => prepareTab(books, s, from) ?? prepareBank(books, s, from));
  // Bank's lines are read while another screen is up and idle, so the press to Bank draws them at once.
  useEffect(() => readBankAhead(books, screen));
  useEffect(() => dropBankAhead, []);
  // The invoices are read while the app is open, once its screen is drawn and the page has been still for a second
  // (so the read doesn't land in front of the next press's commands), and kept until a write moves one of their
  // tables: a press on Invoices then draws what is kept.
  useEffect(() =>
    whenQuiet(() => readTabsAhead(books, (tab, d) => tab === "invoices" && warmInvoices(books, d)), AHEAD_QUIET_MS),
  );

  const run = useCallback(async (f: () => Promise<void>) => {
    setBusy(true);
    try {
      await f();
    } finally {
      setBusy(false);
    }
  }, []);
  const refresh = useCallback(() => {
    books.reread();
    host.changed();
  }, [books, host]);
  const posting = useQueuePosting({ books, say: host.say, run, refresh, select: setSelected });

  const setUp = async (withExamples: boolean) => {
    const r = await setUpAccounting({
      tables: host.tables.filter((t) => t.kind === "data"),
      withExamples,
      today: today(),
    });
    host.changed();
    host.say(setUpSentence(r));
    books.rebind();
  };

  const base = screen.split("/")[0] ?? "";
  if (base === "reports") reportRef.current = reportRef.current || "trial";
  else if (!["home", "cycle", "vendors", "bank", ""].includes(base)) reportRef.current = "";
  const goTo = (s: string) => host.goTo(s);
  const report = (which: string) => {
    reportRef.current = which;
    goTo("reports");
  };
  const [bringing, setBringing] = useState(false);
  const kept = useRef(keptPeriod());
  const importBooks = () => setBringing(true);

  const mayReplace =
    !!books.entriesInfo &&
    books.decl.tables.every((t) => {
      if (t.reference || [SHAPE.customer, SHAPE.product, SHAPE.department].includes(t.shape as never)) return true;
      const i = host.tables.find((x) => x.name === t.name && x.kind === "data");
      return !i || i.rows === 0;
    });

  const sources = useMemo(
    () => findSources(books.decl, books.info, books.ledger, books.entriesInfo),
    [books.decl, books.info, books.ledger, books.entriesInfo],
  );

  const status: StatusPill[] = [];
  if (books.lock.closed_through)
    status.push({
      label: `Closed to ${books.lock.closed_through}`,
      title: "Nothing can be posted on or before this date",
    });
  if (books.queue.length)
    status.push({
      label: `${books.queue.length} waiting to post`,
      tone: "plugin",
      title: "Raised, but not in the books yet — the Ledger lists them with Post beside each",
      onPick: () => goTo("ledger"),
    });

  const make: HeadItem[] = [
    ...NEW_DOCS.filter(([, , , shape]) => !!books.info(shape)).map(([label, hint, tab]) => ({
      label,
      hint,
      onPick: () => goTo(`cycle/${tab}/new`),
    })),
    ...(books.ledger
      ? [{ label: "Journal entry", hint: "debits and credits, by hand", onPick: () => setDialog("entry") }]
      : []),
  ];
  const settings: HeadItem[][] = [
    [{ label: "Business details", hint: "your name on everything you send", onPick: () => setDialog("business") }],
    [
      ...(books.ledger && books.chart
        ? [{ label: "Opening balances", hint: "what the books start from", onPick: () => setDialog("opening") }]
        : []),
      ...(books.ledger
        ? [
            {
              label: "Change the closing date",
              hint: books.lock.closed_through ? `closed to ${books.lock.closed_through}` : "nothing is closed yet",
              onPick: () => setDialog("closing"),
            },
          ]
        : []),
    ],
    ...(mayReplace
      ? [[{ label: "Import from QuickBooks", hint: "while nothing has been recorded here", onPick: importBooks }]]
      : []),
  ];

  const noLedger = !books.entriesInfo || !books.ledger;
  const closeDialog = () => setDialog(null);
  const dialogDone = (key?: string) => {
    setDialog(null);
    if (key) setSelected(key);
    refresh();
  };
  const newDocument = (tab: string) => goTo(`cycle/${tab}/new`);
  const step = (id: string) => {
    if (id === "business") setDialog("business");
    else if (id === "products") setStarter(true);
    else if (id === "invoice") goTo("cycle/invoices");
    else if (id === "post") void posting.all();
    else if (id === "payroll") host.openPlugin("payroll", "runs");
    else if (id === "taxes") host.openPlugin("taxes", "due");
  };

  const productsT = tableOf(books.decl, SHAPE.product);
  const productsInfo = books.info(SHAPE.product);
  let body: ReactElement | null;
  if (!books.ready || noLedger) body = null;
  else if (starter && productsT && productsInfo)
    body = (
      <ProductsStarter t={productsT} info={productsInfo} say={host.say} close={() => (setStarter(false), refresh())} />
    );
  // The document cycle and the vendors.
  else if (base === "cycle")
    body = (
      <Cycle
        books={books}
        host={host}
        path={screen}
        openReq={openDoc}
        took={tookOpen}
        refresh={refresh}
        business={() => setDialog("business")}
      />
    );
  else if (base === "vendors") body = <Vendors books={books} host={host} />;
  else if ((base === "home" || base === "") && books.chart)
    body = (
      <Overview
        books={books}
        busy={busy}
        steps={around.steps}
        signed={around.signed}
        payRuns={around.payRuns}
        taxFilings={around.taxFilings}
        names={around.names.ar}
        mayReplace={mayReplace}
        importBooks={importBooks}
        tablesKey={tablesKey}
        act={{
          report,
          go: goTo,
          openApp: host.openPlugin,
          postAll: () => void posting.all(),
          newEntry: () => setDialog("entry"),
          opening: () => setDialog("opening"),
          closing: () => setDialog("closing"),
          newDocument,
          step,
        }}
      />
    );
  // Bank and reports.
  else if (base === "bank") body = <Bank books={books} say={host.say} changed={refresh} />;
  else if (base === "reports")
    body = (
      <Reports
        books={books}
        tables={host.tables}
        names={around.names}
        say={host.say}
        tab={reportRef.current || "trial"}
        setTab={(t: string) => (reportRef.current = t)}
        kept={kept.current}
      />
    );
  else
    body = (
      <Ledger
        books={books}
        selected={selected}
        select={setSelected}
        say={host.say}
        busy={busy}
        run={run}
        refresh={refresh}
        newEntry={() => setDialog("entry")}
      />
    );

  const dprops = { books, say: host.say, done: dialogDone, close: closeDialog };
  return (
    <AppShell
      app={OWN}
      host={host}
      className="acct-app"
      screen={screen}
      bound={books.decl}
      grown={books.rebind}
      find={{
        placeholder: "Find an invoice, quote, expense or entry…",
        sources,
        onPick: (h) => {
          const p = picked(h, openDoc);
          if ("entry" in p) {
            setSelected(p.entry);
            goTo("ledger");
            return;
          }
          setOpenDoc(p.open);
          goTo(p.screen);
        },
      }}
      status={status}
      make={make}
      settings={settings}
      reading={!books.ready && "Reading the books…"}
      gate={books.ready && noLedger && gate(setUp, host.say, importBooks)}
      dialogs={
        <>
          {dialog === "entry" && books.ledger && <EntryDialog {...dprops} />}
          {dialog === "opening" && books.ledger && books.chart && <OpeningDialog {...dprops} />}
          {dialog === "closing" && <ClosingDialog {...dprops} />}
          {bringing && (
            <BringOverDialog
              books={books}
              tables={host.tables}
              mayReplace={!noLedger && mayReplace}
              say={host.say}
              close={(done: boolean) => (setBringing(false), done && (host.changed(), books.rebind()))}
            />
          )}
          {dialog === "business" && (
            <BusinessDetails business={books.business} saved={books.setBusiness} close={closeDialog} say={host.say} />
          )}
        </>
      }
    >
      {body}
    </AppShell>
  );
}
