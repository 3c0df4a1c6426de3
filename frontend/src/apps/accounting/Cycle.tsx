// The document-cycle screen: seven tabs of documents, each a list in bands, and the pages and forms they open.
import { useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import { TrendChart } from "../frame/pieces/TrendChart";
import { tierColor } from "../shared/papers";
import { useAccept, docsCtx } from "./accept";
import type { Books } from "./books";
import { BillForm, OrderForm } from "./GoingForms";
import { BillView } from "./BillView";
import { CreditDialog, ExpenseDialog, PaymentForm } from "./CycleDialogs";
import { SHAPE } from "./declaration";
import { DocList, Ring, Sums, WindowPills, type ListRow, type RowDetail } from "./DocList";
import { weeks } from "./docs";
import { CYCLE_TABS, type OpenRequest } from "./finding";
import {
  billFact,
  billFigures,
  billGroup,
  billMeta,
  billRow,
  billsTitle,
  toPay,
  BILL_GROUPS,
  BILL_STATES,
} from "./going";
import { addDays, grouped, today } from "./helpers";
import { InvoiceView } from "./InvoiceView";
import {
  invoiceCols,
  invoiceFact,
  invoiceFigures,
  invoiceGroup,
  invoiceMeta,
  invoiceRow,
  invoicesTitle,
  lateness,
  owedOf,
  whoOwes,
  weekLabel,
  INVOICE_GROUPS,
  INVOICE_STATES,
  type InvoiceRow,
} from "./invoices";
import { QuoteView } from "./QuoteView";
import {
  quoteFact,
  quoteFigures,
  quoteGroup,
  quoteMeta,
  quoteRow,
  quotesTitle,
  representatives,
  statusOf,
  QUOTE_GROUPS,
  QUOTE_STATES,
  type QuoteRow,
} from "./quotes";
import { sendNudges } from "./quoteWrites";
import { RecurringDialog, RecurringTab } from "./RecurringTab";
import { prepareReminder, remindersPossible } from "./reminders";
import { SimpleTab } from "./SimpleTab";
import { setUpAccounting } from "./setUp";
import { shapeOfTab, useTab, type TabData } from "./useTab";
import { invoiceColsOf, invoicesList, invoicesSide } from "./invoicesView";
import { Workshop, type WorkshopAsk } from "./Workshop";
import { paymentRefusal } from "../shared/papers";

export interface CycleProps {
  books: Books;
  host: Host;
  path: string;
  openReq: OpenRequest | null;
  /** Marks the request with this counter as acted on. */
  took: (n: number) => void;
  refresh: () => void;
  business: () => void;
}

const TAB_WORDS: Record<string, string> = {
  invoices: "invoices",
  quotes: "quotes",
  bills: "bills",
  orders: "purchase orders",
  credits: "credit notes",
  expenses: "expenses",
  recurring: "recurring documents",
};

function Missing({ tab, host, books }: { tab: string; host: Host; books: Books }): ReactElement {
  const [busy, setBusy] = useState(false);
  const words = TAB_WORDS[tab] ?? tab;
  const add = async () => {
    setBusy(true);
    try {
      const before = new Set(host.tables.map((t) => t.name));
      const r = await setUpAccounting({
        tables: host.tables.filter((t) => t.kind === "data"),
        withExamples: false,
        today: today(),
      });
      const made = r.made.map((t) => t.name).filter((n) => !before.has(n));
      host.say(made.length ? [`Added ${made.join(", ")}.`, ...r.skipped].join(" ") : "Everything was already here.");
      host.changed();
      books.rebind();
    } catch (e) {
      host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="acct-screen">
      <h1>No {words} here yet</h1>
      <p>
        This workspace was set up before {words} existed. Adding the missing tables leaves everything you already have
        exactly as it is — it only creates what isn't there.
      </p>
      <button type="button" className="primary" disabled={busy} onClick={() => void add()}>
        Add the missing tables
      </button>
    </div>
  );
}

/** The pages that open from a tab, and their words. */
const PAGED = new Set(["invoices", "quotes", "bills"]);

export function Cycle(p: CycleProps): ReactElement {
  const [, , sub = "", ...rest] = p.path.split("/");
  const tab = p.path.split("/")[1] || "invoices";
  const key = rest.join("/");
  const [gen, setGen] = useState(0);
  const [seek, setSeek] = useState<{ q: string; n: number } | null>(null);
  const [dialog, setDialog] = useState<"" | "credit" | "expense" | "recurring">("");
  const [recurringFor, setRecurringFor] = useState("");
  // The page a workshop was opened on: choosing any other screen leaves it.
  const [shop, setShop] = useState<{ ask: WorkshopAsk; at: string } | null>(null);
  const workshop = shop?.ask ?? null;
  const setWorkshop = (ask: WorkshopAsk | null, at = p.path) => setShop(ask ? { ask, at } : null);
  useEffect(() => {
    if (shop && p.path !== shop.at) setShop(null);
  }, [p.path]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: shop is read as it stands then
  const [paying, setPaying] = useState("");
  const data = useTab(p.books, tab, gen);
  const reload = () => {
    setGen((g) => g + 1);
    p.refresh();
  };
  const go = (path: string) => p.host.goTo(path);
  const openPage = (t: string, k: string) => go(`cycle/${t}/open/${k}`);
  useEffect(() => {
    const r = p.openReq;
    // Acted on once its own tab is shown: while the frame holds this one up for the next tab's read, it isn't yet.
    if (!r || r.taken || r.tab !== tab) return;
    p.took(r.n);
    if (PAGED.has(r.tab)) openPage(r.tab, r.key);
    else setSeek({ q: r.key, n: r.n });
  }, [p.openReq, tab]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: openPage, p are read as they stand then
  useEffect(() => {
    setPaying("");
  }, [tab]);
  // "New" from the header, the overview's tiles and the steps: the tab's own way of starting one.
  useEffect(() => {
    if (sub !== "new" || !["invoices", "quotes", "expenses", "credits"].includes(tab)) return;
    if (tab === "invoices") setWorkshop({ kind: "invoice" }, `cycle/${tab}`);
    else if (tab === "quotes") setWorkshop({ kind: "quote" }, `cycle/${tab}`);
    else setDialog(tab === "expenses" ? "expense" : "credit");
    go(`cycle/${tab}`);
  }, [sub, tab]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: go, setWorkshop are read as they stand then
  const accept = useAccept(p.books, p.host.say, (invoice) => {
    reload();
    if (invoice) openPage("invoices", invoice);
  });

  const nav = (
    <nav className="acct-buttons acct-tabs" aria-label="Documents">
      {CYCLE_TABS.map(([t]) => (
        <button key={t} type="button" className={t === tab ? "is-on" : ""} onClick={() => go(`cycle/${t}`)}>
          {t === "credits"
            ? "Credit notes"
            : t === "orders"
              ? "Purchase orders"
              : t.charAt(0).toUpperCase() + t.slice(1)}
        </button>
      ))}
    </nav>
  );

  if (workshop)
    return (
      <Workshop
        ask={workshop}
        books={p.books}
        host={p.host}
        close={() => setWorkshop(null)}
        saved={(k, page) => {
          setWorkshop(null);
          reload();
          if (page) openPage(page, k);
        }}
      />
    );
  const info = p.books.info(shapeOfTab(tab));
  let body: ReactElement;
  if (!info) body = <Missing tab={tab} host={p.host} books={p.books} />;
  else if ((sub === "enter" || sub === "new") && tab === "bills")
    body = (
      <BillForm
        books={p.books}
        host={p.host}
        from={null}
        done={(k) => (reload(), openPage("bills", k))}
        close={() => go("cycle/bills")}
      />
    );
  else if (sub === "new" && tab === "orders")
    body = (
      <OrderForm
        books={p.books}
        host={p.host}
        done={() => (reload(), go("cycle/orders"))}
        close={() => go("cycle/orders")}
      />
    );
  else if (sub === "open" && key && tab === "invoices")
    body = (
      <InvoiceView
        books={p.books}
        host={p.host}
        invKey={key}
        gen={gen}
        reload={reload}
        edit={(k) => setWorkshop({ kind: "invoice", edit: k })}
        repeat={(k) => (setRecurringFor(k), setDialog("recurring"))}
      />
    );
  else if (sub === "open" && key && tab === "quotes")
    body = (
      <QuoteView
        books={p.books}
        host={p.host}
        quoteKey={key}
        gen={gen}
        reload={reload}
        accept={accept.start}
        revise={(k) => setWorkshop({ kind: "quote", revise: k })}
      />
    );
  else if (sub === "open" && key && tab === "bills")
    body = (
      <BillView
        books={p.books}
        host={p.host}
        billKey={key}
        gen={gen}
        reload={reload}
        repeat={(k) => (setRecurringFor(k), setDialog("recurring"))}
      />
    );
  else if (!data) body = <p className="acct-screen muted">Reading {TAB_WORDS[tab]}…</p>;
  else if (tab === "invoices")
    body = (
      <InvoicesTab
        books={p.books}
        host={p.host}
        business={p.business}
        data={data}
        seek={seek}
        paying={paying}
        setPaying={setPaying}
        reload={reload}
        open={(k) => openPage("invoices", k)}
        raise={() => setWorkshop({ kind: "invoice" })}
      />
    );
  else if (tab === "quotes")
    body = (
      <QuotesTab
        books={p.books}
        host={p.host}
        data={data}
        seek={seek}
        open={(k) => openPage("quotes", k)}
        write={() => setWorkshop({ kind: "quote" })}
        accept={accept.start}
        reload={reload}
      />
    );
  else if (tab === "bills")
    body = (
      <BillsTab
        books={p.books}
        host={p.host}
        data={data}
        seek={seek}
        paying={paying}
        setPaying={setPaying}
        reload={reload}
        open={(k) => openPage("bills", k)}
      />
    );
  else if (tab === "recurring")
    body = (
      <RecurringTab
        books={p.books}
        host={p.host}
        data={data}
        seek={seek}
        gen={gen}
        reload={reload}
        start={() => (setRecurringFor(""), setDialog("recurring"))}
      />
    );
  else
    body = (
      <SimpleTab
        kind={tab}
        books={p.books}
        host={p.host}
        data={data}
        seek={seek}
        reload={reload}
        add={() =>
          tab === "credits" ? setDialog("credit") : tab === "expenses" ? setDialog("expense") : go("cycle/orders/new")
        }
      />
    );
  const close = () => setDialog("");
  return (
    <div className="acct-cycle">
      {nav}
      {body}
      {dialog === "credit" && (
        <CreditDialog books={p.books} say={p.host.say} close={close} done={() => (close(), reload())} />
      )}
      {dialog === "expense" && (
        <ExpenseDialog
          books={p.books}
          say={p.host.say}
          close={close}
          done={(k) => {
            close();
            reload();
            setSeek({ q: k, n: Date.now() });
          }}
        />
      )}
      {dialog === "recurring" && (
        <RecurringDialog
          books={p.books}
          host={p.host}
          chosen={recurringFor}
          close={close}
          done={() => (close(), reload())}
        />
      )}
      {accept.dialogs}
    </div>
  );
}

interface TabProps {
  books: Books;
  host: Host;
  data: TabData;
  seek: { q: string; n: number } | null;
}

function InvoicesTab(
  p: TabProps & {
    business: () => void;
    paying: string;
    setPaying: (k: string) => void;
    reload: () => void;
    open: (k: string) => void;
    raise: () => void;
  },
): ReactElement {
  const [span, setSpan] = useState(90);
  const t = today();
  const info = p.books.info(SHAPE.invoice)!;
  const c = invoiceColsOf(p.books);
  // Worked out once per reading (and day): a reading made ahead of the press was worked out then.
  const { rows, list, byKey, rowOf } = invoicesList(p.data, c, t);
  const { f, buckets, bucketTotal, owers, points } = invoicesSide(rows, t, span, c.tracked);
  const canChase = remindersPossible(p.data.customerColumns);
  // The rows' buttons act through the latest props, so the list needn't be rebuilt when they change.
  const live = useRef(p);
  live.current = p;
  const chase = (i: InvoiceRow) => {
    prepareReminder({ document: i.key, customer: i.partyKey, total: i.total, outstanding: i.owed ?? i.total });
    live.current.host.say(
      `The reminder for ${i.key} is written — it's in Who owes you on Reports, waiting for you to send it.`,
    );
  };
  // Only the drawn rows' facts and buttons are worked out.
  const detail = (r: ListRow): RowDetail => {
    const i = rowOf.get(r)!;
    const actions = [];
    if (i.state === "overdue" && canChase)
      actions.push({
        label: "Chase",
        title: "Writes the reminder — nothing goes until you send it",
        onClick: () => chase(i),
      });
    if (i.state === "open" || i.state === "overdue" || i.state === "unknown") {
      const why = paymentRefusal({
        stage: i.stage,
        ...(c.tracked ? { outstanding: i.owed === null ? "x" : String(i.owed) } : {}),
      });
      actions.push({
        label: "Receive",
        primary: true,
        disabled: !!why,
        title: why || "Record money received against this invoice",
        onClick: () => live.current.setPaying(i.key),
      });
    }
    if (i.state === "draft")
      actions.push({ label: "Open", title: "Finish it, then send it", onClick: () => live.current.open(i.key) });
    return { fact: invoiceFact(i, t), meta: invoiceMeta(i), actions };
  };
  return (
    <DocList
      crumbs={["Kelvra", "Accounting", "Invoices"]}
      kicker={`Invoices · ${p.data.count.toLocaleString("en-US")} in all`}
      title={invoicesTitle(rows, f)}
      figures={[
        {
          value: grouped(f.outstanding),
          caption: `outstanding · ${f.customers} customer${f.customers === 1 ? "" : "s"}`,
          bad: f.overdueCount > 0,
        },
        { value: grouped(f.overdue), caption: "overdue" },
        { value: grouped(f.invoiced), caption: `invoiced, ${span} days` },
        ...(f.percent !== null
          ? [{ value: `${f.percent}%`, caption: "collected of that", good: f.percent >= 90 }]
          : []),
      ]}
      actions={[
        {
          label: "Business details",
          title: "Your name, address, tax, payment terms and how to pay — on every invoice and quote",
          onClick: p.business,
        },
        { label: "Open as a table", onClick: () => p.host.openTable(info.name) },
        { label: "+ Raise an invoice", primary: true, onClick: p.raise },
      ]}
      rows={list}
      detail={detail}
      groups={INVOICE_GROUPS}
      states={INVOICE_STATES}
      open={p.open}
      under={(k) =>
        p.paying && p.paying === k ? (
          <PaymentForm
            books={p.books}
            against={k}
            owed={owedOf(byKey.get(k)!)}
            say={p.host.say}
            close={() => p.setPaying("")}
            done={() => (p.setPaying(""), p.reload())}
          />
        ) : null
      }
      empty={
        <div className="acct-card">
          <h3>No invoices yet.</h3>
          <p>Raise one and the page IS the invoice — you type into what the customer will read.</p>
          <button type="button" className="primary" onClick={p.raise}>
            Raise an invoice
          </button>
        </div>
      }
      noun="invoices"
      resetKey="invoices"
      seek={p.seek}
      side={
        <>
          <section className="acct-card">
            <h3>
              Getting paid <small>last {span} days</small>
            </h3>
            <Ring percent={f.percent} />
            <p className="muted">
              {c.tracked ? `collected of ${grouped(f.invoiced)} invoiced` : "payments aren't tracked here"}
            </p>
            <WindowPills value={span} set={setSpan} />
          </section>
          <section className="acct-card">
            <h3>
              How late it is <small>of {grouped(f.outstanding)} outstanding</small>
            </h3>
            <div className="acct-bar">
              {buckets.map((b) => (
                <span key={b.label} style={{ flex: bucketTotal > 0n ? Number((b.amount * 1000n) / bucketTotal) : 0 }} />
              ))}
            </div>
            <Sums rows={buckets.map((b) => [b.label, grouped(b.amount)])} />
          </section>
          <section className="acct-card">
            <h3>
              Who owes what <small>{`${grouped(f.outstanding)} across ${owers.length}`}</small>
            </h3>
            <Sums rows={owers.map((o) => [o.name, grouped(o.amount), o.late ? "is-bad" : ""])} list={owers} />
          </section>
          <section className="acct-card">
            <h3>
              Invoiced by week <small>bars invoiced · line collected</small>
            </h3>
            <TrendChart
              points={points}
              bars={[{ label: "invoiced", color: "#2b6cb0" }]}
              line={{ label: "collected", color: "#1a7f4b" }}
              format={(v) => v.toFixed(2)}
            />
          </section>
        </>
      }
    />
  );
}

function QuotesTab(
  p: TabProps & {
    open: (k: string) => void;
    write: () => void;
    accept: (q: QuoteRow, all: QuoteRow[]) => void;
    reload: () => void;
  },
): ReactElement {
  const [span, setSpan] = useState(90);
  const t = today();
  const qt = p.books.decl.tables.find((x) => x.shape === SHAPE.estimate);
  const info = p.books.info(SHAPE.estimate)!;
  const rows = p.data.rows.map((r) => quoteRow(r, qt, p.data.customers, p.data.stamps));
  const f = quoteFigures(rows, t, span);
  const rowsKey = rows.map((q) => `${q.key}:${q.remind}`).join("|");
  useEffect(() => {
    void sendNudges(docsCtx(p.books), rows).then(
      (n) => n && p.reload(),
      () => undefined,
    );
  }, [rowsKey]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p, rows are read as they stand then
  const list: ListRow[] = rows.map((q) => {
    const g = quoteGroup(q, t);
    const s = statusOf(q);
    const actions = [];
    if (g === "chase" || g === "expiring")
      actions.push({
        label: "Nudge",
        title: "Opens the quote with a follow-up written, ready to send",
        onClick: () => p.open(q.key),
      });
    if (s === "accepted" && q.depositInvoice && !q.became)
      actions.push({
        label: "Raise the balance",
        primary: true,
        title: `The invoice for the work, less the deposit on ${q.depositInvoice}`,
        onClick: () => p.open(q.key),
      });
    else if (!q.became && !["declined", "superseded", "draft"].includes(s))
      actions.push({
        label: "They said yes",
        primary: true,
        title: "Record their answer, and raise the invoice",
        onClick: () => p.accept(q, rows),
      });
    if (s === "draft") actions.push({ label: "Open", title: "Finish it, then send it", onClick: () => p.open(q.key) });
    const tier = p.data.tiers.get(q.partyKey) ?? "";
    return {
      key: q.key,
      party: q.customer,
      colour: tier ? tierColor(tier) : "",
      headline: q.title || `Quote ${q.key}`,
      tier,
      fact: quoteFact(q, t),
      meta: quoteMeta(q),
      total: q.total,
      group: g,
      actions,
    };
  });
  const reps = representatives(rows);
  let run = 0n;
  const points = weeks(t, span, addDays).map((wk) => {
    const inWeek = reps.filter((q) => q.date >= wk.from && q.date <= wk.to);
    run += inWeek.filter((q) => statusOf(q) === "accepted").reduce((s, q) => s + q.total, 0n);
    return {
      label: weekLabel(wk.from),
      bars: [Number(inWeek.reduce((s, q) => s + q.total, 0n)) / 100],
      line: Number(run) / 100,
    };
  });
  return (
    <DocList
      crumbs={["Kelvra", "Accounting", "Quotes"]}
      kicker={`Quotes · ${p.data.count.toLocaleString("en-US")} in all`}
      title={quotesTitle(rows, f)}
      figures={[
        { value: grouped(f.accepted), caption: `accepted, ${span} days`, good: true },
        { value: grouped(f.awaiting), caption: "awaiting an answer" },
        ...(f.percent !== null ? [{ value: `${f.percent}%`, caption: `won of ${f.answered} answered` }] : []),
        { value: String(f.chase), caption: "unanswered too long", bad: f.chase > 0 },
      ]}
      actions={[
        { label: "Open as a table", onClick: () => p.host.openTable(info.name) },
        { label: "+ New quote", primary: true, onClick: p.write },
      ]}
      rows={list}
      groups={QUOTE_GROUPS}
      states={QUOTE_STATES}
      open={p.open}
      empty={
        <div className="acct-card">
          <h3>No quotes yet.</h3>
          <p>
            A quote isn't income and never reaches the ledger. Accepting one raises an invoice, which does — and the
            quote stays exactly as it was sent.
          </p>
          <button type="button" className="primary" onClick={p.write}>
            Write the first one
          </button>
        </div>
      }
      noun="quotes"
      resetKey="quotes"
      seek={p.seek}
      side={
        <>
          <section className="acct-card">
            <h3>
              How it's going <small>last {span} days</small>
            </h3>
            <Ring percent={f.percent} />
            <p>
              <b>{grouped(f.accepted)}</b>{" "}
              {f.answered ? `won, of ${f.answered} quote${f.answered === 1 ? "" : "s"} answered` : "no answers yet"}
            </p>
            <WindowPills value={span} set={setSpan} />
          </section>
          <section className="acct-card">
            <h3>
              Quoted by week <small>bars quoted · line won</small>
            </h3>
            <TrendChart
              points={points}
              bars={[{ label: "quoted", color: "#2b6cb0" }]}
              line={{ label: "won", color: "#1a7f4b" }}
              format={(v) => v.toFixed(2)}
            />
          </section>
          <section className="acct-card">
            <h3>Why there's no “viewed”</h3>
            <p className="muted">
              A quote goes out as a page, and nothing here can know when somebody opened it. The two facts there are —
              when it was sent, and when it runs out — are the two on every row.
            </p>
          </section>
        </>
      }
    />
  );
}

function BillsTab(
  p: TabProps & { paying: string; setPaying: (k: string) => void; reload: () => void; open: (k: string) => void },
): ReactElement {
  const t = today();
  const bt = p.books.decl.tables.find((x) => x.shape === SHAPE.bill);
  const info = p.books.info(SHAPE.bill)!;
  const tracked = info.columns.some((c) => c.name === "outstanding");
  const rows = p.data.rows.map((r) => billRow(r, bt, p.data.vendors, p.data.accounts, tracked));
  const f = billFigures(rows, t);
  const byKey = new Map(rows.map((r) => [r.key, r]));
  const list: ListRow[] = rows.map((b) => {
    const g = billGroup(b, t);
    return {
      key: b.key,
      party: b.vendor || b.partyKey,
      headline: b.vendor || b.key,
      fact: billFact(b, t),
      meta: billMeta(b),
      total: b.total,
      owed: b.owed,
      group: g,
      actions:
        g === "void" || g === "paid"
          ? []
          : [
              {
                label: "Pay",
                primary: true,
                title: "Record money paid out against this bill",
                onClick: () => p.setPaying(b.key),
              },
            ],
    };
  });
  const owe = new Map<string, { name: string; amount: bigint; late: boolean }>();
  for (const b of rows.filter((x) => !["void", "paid"].includes(billGroup(x, t)))) {
    const e = owe.get(b.partyKey) ?? { name: b.vendor || b.partyKey, amount: 0n, late: false };
    e.amount += toPay(b);
    e.late ||= billGroup(b, t) === "overdue";
    owe.set(b.partyKey, e);
  }
  return (
    <DocList
      crumbs={["Kelvra", "Accounting", "Bills"]}
      kicker={`Bills · ${p.data.count.toLocaleString("en-US")} in all`}
      title={billsTitle(rows, f)}
      figures={[
        { value: grouped(f.toPay), caption: `still to pay · ${f.vendors} vendor${f.vendors === 1 ? "" : "s"}` },
        {
          value: grouped(f.overdue),
          caption: `overdue · ${f.overdueCount} bill${f.overdueCount === 1 ? "" : "s"}`,
          bad: f.overdue > 0n,
        },
        { value: grouped(f.soon), caption: "due in 7 days" },
        { value: grouped(f.paid90), caption: "paid, 90 days" },
      ]}
      actions={[
        { label: "Vendors", onClick: () => p.host.goTo("vendors") },
        { label: "Open as a table", onClick: () => p.host.openTable(info.name) },
        { label: "+ Enter a bill", primary: true, onClick: () => p.host.goTo("cycle/bills/enter") },
      ]}
      rows={list}
      groups={BILL_GROUPS}
      states={BILL_STATES}
      open={p.open}
      owedWord="still to pay"
      under={(k) =>
        p.paying && p.paying === k ? (
          <PaymentForm
            books={p.books}
            against={k}
            owed={toPay(byKey.get(k)!)}
            out
            say={p.host.say}
            close={() => p.setPaying("")}
            done={() => (p.setPaying(""), p.reload())}
          />
        ) : null
      }
      empty={
        <div className="acct-card">
          <h3>No bills yet.</h3>
          <p>
            A bill is what a vendor asks you to pay. Enter one and it waits here until it's paid — and posting it is
            what puts what you owe in the books.
          </p>
        </div>
      }
      noun="bills"
      resetKey="bills"
      seek={p.seek}
      side={
        <>
          <section className="acct-card">
            <h3>
              Who you owe <small>{`${grouped(f.toPay)} across ${owe.size}`}</small>
            </h3>
            <Sums rows={[...owe.values()].map((o) => [o.name, grouped(o.amount), o.late ? "is-bad" : ""])} />
          </section>
          <section className="acct-card">
            <h3>Worth knowing</h3>
            <p className="muted">
              A bill goes in the books when it's posted, as money you owe; paying it takes that out of the bank. A bill
              entered by mistake is voided, never deleted — its number stays so the gap is explained.
            </p>
          </section>
        </>
      }
    />
  );
}
