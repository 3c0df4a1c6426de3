// The page of one invoice: where it stands, what happens next, the payments against it, who it is for and its paper.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import { emptyBusiness, type Business } from "../shared/papers";
import { invoiceDocument, paymentRefusal, STANDARD_INVOICE_LAYOUT, type InvoiceDocument } from "../shared/papers";
import { PaperPreview } from "../shared/papers";
import type { Store } from "../shared/papers";
import { SendDialog } from "../shared/papers";
import { tierColor } from "../shared/papers";
import { initials } from "../frame/pieces/marks";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { recordValues } from "../frame/records";
import type { Books } from "./books";
import { PaymentForm } from "./CycleDialogs";
import { onChosenPaper, PaperMenu } from "./PaperMenu";
import { SHAPE } from "./declaration";
import { Card, HeadFigures, Sums } from "./DocList";
import { readWhere } from "./docs";
import { accountLabel, cellCents, grouped, today } from "./helpers";
import { DEFAULT_ACCOUNTS } from "./chart";
import {
  dueText,
  margin,
  nextStep,
  pageState,
  pageTitle,
  paymentsEmpty,
  settledOf,
  stepsOf,
  stillOwed,
  uncostedNote,
  type PageFacts,
} from "./invoices";
import { prepareReminder, remindersPossible } from "./reminders";
import { keyOf, role, tableOf } from "./specs";
import { issueInvoice, setCell, voidInvoice } from "./writes";
import { ask } from "../../api/shell";

const num = (t: string) => cellCents(t.replace(/[^0-9.-]/g, ""));

interface Read {
  rid: number;
  facts: PageFacts;
  customerKey: string;
  payments: { key: string; on: string; amount: bigint; account: string }[];
  customer: { name: string; email: string; tier: string; owedAll: bigint; others: number; columns: string[] } | null;
  items: Record<string, string>[];
}

export function InvoiceView(p: {
  books: Books;
  host: Host;
  invKey: string;
  gen: number;
  reload: () => void;
  edit: (k: string) => void;
  repeat: (k: string) => void;
}): ReactElement {
  const [read, setRead] = useState<Read | null | "gone">(null);
  const [doc, setDoc] = useState<InvoiceDocument | null>(null);
  const [docError, setDocError] = useState("");
  const [html, setHtml] = useState<string | null>(null);
  const [paying, setPaying] = useState(false);
  const [sending, setSending] = useState(false);
  const [busy, setBusy] = useState(false);
  const [papers, setPapers] = useState<Store | null>(null);
  const [paperGen, setPaperGen] = useState(0);
  const t = today();
  const it = tableOf(p.books.decl, SHAPE.invoice);
  const info = p.books.info(SHAPE.invoice);
  const business = emptyBusiness(p.books.business as Partial<Business>);

  useEffect(() => {
    if (!info || !it) return;
    let live = true;
    void (async () => {
      let v: Record<string, string>;
      try {
        v = recordValues(await api.recordGet(info.name, keyOf(it), p.invKey));
      } catch {
        if (live) setRead("gone");
        return;
      }
      const cols = new Set(info.columns.map((c) => c.name));
      const rid = (await readWhere(info, keyOf(it), p.invKey, 5).catch(() => []))[0]?.rid ?? -1;
      const g = (c: string) => (v[c] ?? "").trim();
      const facts: PageFacts = {
        total: num(g(role(it, "total") || "total")),
        owed: cols.has("outstanding") ? num(g("outstanding")) : null,
        paid: num(g("paid")),
        credited: num(g("credited")),
        due: g("due_date"),
        raised: g(role(it, "date") || "invoice_date"),
        stage: g(role(it, "state") || "status"),
        sent: g("sent_on"),
        posted: g(role(it, "posted") || "posted_as"),
        lastPayment: "",
      };
      const customerKey = g(role(it, "customer") || "customer_id");
      const pt = tableOf(p.books.decl, SHAPE.payment);
      const pi = p.books.info(SHAPE.payment);
      let payments: Read["payments"] = [];
      if (pt && pi)
        payments = (await readWhere(pi, role(pt, "settles") || "settles", p.invKey, 200).catch(() => []))
          .filter((r) => (r.v[role(pt, "direction") || "direction"] ?? "").trim().toLowerCase() !== "paid")
          .map((r) => ({
            key: r.v[keyOf(pt)] ?? "",
            on: r.v[role(pt, "date")] ?? "",
            amount: cellCents(r.v[role(pt, "total")] ?? ""),
            account: r.v[role(pt, "account")] ?? "",
          }))
          .sort((a, b) => (a.on < b.on ? -1 : 1));
      facts.lastPayment = payments.at(-1)?.on ?? "";
      let customer: Read["customer"] = null;
      const ct = tableOf(p.books.decl, SHAPE.customer);
      const ci = p.books.info(SHAPE.customer);
      if (ct && ci && customerKey) {
        try {
          const c = recordValues(await api.recordGet(ci.name, keyOf(ct), customerKey));
          let owedAll = 0n;
          let others = 0;
          if (cols.has("outstanding")) {
            const theirs = (await readWhere(info, role(it, "customer") || "customer_id", customerKey)).filter(
              (r) => !["draft", "void"].includes((r.v["status"] ?? "").trim().toLowerCase()),
            );
            for (const r of theirs) {
              const o = num(r.v["outstanding"] ?? "");
              if (o > 0n) {
                owedAll += o;
                if (r.v[keyOf(it)] !== p.invKey) others++;
              }
            }
          }
          customer = {
            name: c[ct.display ?? ""] || customerKey,
            email: c["email"] ?? "",
            tier: c["tier"] ?? "",
            owedAll,
            others,
            columns: ci.columns.map((x) => x.name),
          };
        } catch {
          /* no customer card */
        }
      }
      let items: Record<string, string>[] = [];
      const itT = tableOf(p.books.decl, SHAPE.invoiceItem);
      const itI = p.books.info(SHAPE.invoiceItem);
      if (itT && itI && itI.columns.some((c) => c.name === "cost"))
        items = (await readWhere(itI, role(itT, "invoice") || "invoice_no", p.invKey).catch(() => [])).map((r) => r.v);
      if (live) setRead({ rid, facts, customerKey, payments, customer, items });
    })();
    invoiceDocument({ decl: p.books.decl, tables: p.host.tables, key: p.invKey, business, today: t }).then(
      async (d) => {
        if (!live) return;
        setDoc(d);
        setDocError("");
        const drawn = await onChosenPaper("invoice", STANDARD_INVOICE_LAYOUT, d, business);
        if (live) (setPapers(drawn.store), setHtml(drawn.html));
      },
      (e: unknown) => live && setDocError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [p.invKey, p.gen, info?.id, paperGen]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: business, info, it, p.books, p.host.tables, t are read as they stand then

  if (!info || !it) return <p className="acct-screen">This workspace has no invoices table.</p>;
  if (read === "gone")
    return (
      <p className="acct-screen">
        {p.invKey} isn't in {info.name} any more.
      </p>
    );
  if (!read) return <p className="acct-screen muted">Reading {p.invKey}…</p>;
  const f = read.facts;
  const state = pageState(f, t);
  const x = settledOf(f);
  const left = stillOwed(f);
  const why = paymentRefusal({ stage: f.stage, ...(f.owed !== null ? { outstanding: String(f.owed) } : {}) });
  const chase = state === "overdue" && remindersPossible(read.customer?.columns ?? []);
  const { steps, at } = stepsOf(f, t);
  const next = nextStep(f, t, { count: read.customer?.others ?? 0, owed: read.customer?.owedAll ?? 0n });
  const m = margin(read.items);
  const prepare = () => {
    prepareReminder({ document: p.invKey, customer: read.customerKey, total: f.total, outstanding: f.owed ?? f.total });
    p.host.say(
      `The reminder for ${p.invKey} is written — it's in Who owes you on Reports, waiting for you to send it.`,
    );
  };
  const issue = async () => {
    setBusy(true);
    try {
      const said = await issueInvoice(info, read.rid, role(it, "state") || "status", f.stage, p.invKey);
      if (said) p.host.say(said);
      p.reload();
    } catch (e) {
      p.host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const voidIt = async () => {
    if (x > 0n)
      return p.host.say(
        `${grouped(x)} was already paid or credited against ${p.invKey}, so it isn't voided — settle that with a credit note instead.`,
      );
    const inBooks = f.posted ? ` It's in the books as ${f.posted}; that entry is reversed too.` : "";
    if (
      !(await ask(
        `Void ${p.invKey}?`,
        `The invoice keeps its number and its lines, so you can still see what it said, and is marked cancelled. It stops counting toward what the customer owes.${inBooks}`,
      ))
    )
      return;
    setBusy(true);
    try {
      const stageCol = role(it, "state") || "status";
      p.host.say(
        await voidInvoice({
          info,
          rid: read.rid,
          stageCol,
          key: p.invKey,
          posted: f.posted,
          postedCol: role(it, "posted") || "posted_as",
          spec: p.books.ledger ?? null,
          today: t,
        }),
      );
      p.reload();
    } catch (e) {
      p.host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const receiveButton = why ? (
    <p className="muted">{why}</p>
  ) : (
    <button type="button" className="primary" onClick={() => setPaying(true)}>
      Receive a payment
    </button>
  );
  return (
    <div className="acct-screen acct-page">
      <div className="acct-head">
        <div className="acct-head-buttons">
          <PaperMenu
            kind="invoice"
            store={papers}
            layout={STANDARD_INVOICE_LAYOUT}
            chosen={() => setPaperGen((n) => n + 1)}
            say={p.host.say}
          />
          {chase && (
            <button type="button" onClick={prepare}>
              Send a reminder
            </button>
          )}
          <button type="button" title="Open it on its own sheet to change it" onClick={() => p.edit(p.invKey)}>
            Edit
          </button>
          <button type="button" disabled={!doc} onClick={() => setSending(true)}>
            {f.sent ? "Send again · PDF" : "Print / send"}
          </button>
          {!why && (
            <button type="button" className="primary" onClick={() => setPaying(true)}>
              Receive a payment
            </button>
          )}
          <MoreMenu
            items={[
              {
                label: "Open as a table",
                hint: "this invoice, in the grid, where its fields are edited",
                onPick: () => p.host.openTable(info.name),
              },
              ...(p.books.info(SHAPE.payment)
                ? [
                    {
                      label: "Payments as a table",
                      hint: "everything received, against every invoice",
                      onPick: () => p.host.openTable(p.books.info(SHAPE.payment)!.name),
                    },
                  ]
                : []),
              {
                label: "Repeat this…",
                hint: "a draft copy every month, or however often",
                onPick: () => p.repeat(p.invKey),
              },
            ]}
          />
        </div>
        <nav className="acct-crumbs" aria-label="Where">
          <button type="button" className="link" onClick={() => p.host.goTo("cycle/invoices")}>
            Invoices
          </button>{" "}
          › {p.invKey}
        </nav>
        <div className="muted">{`Invoices · ${p.invKey} · raised ${f.raised}`}</div>
        <ol className="acct-stepper">
          {steps.map((s, i) => (
            <li key={s} className={i < at ? "is-done" : i === at ? "is-on" : ""}>
              {s}
            </li>
          ))}
          {state === "void" && <li className="acct-tag">Voided</li>}
        </ol>
        <h1>{pageTitle(f, t)}</h1>
        <p className="muted">
          {f.owed === null
            ? "This workspace does not track payments, so what is left cannot be worked out."
            : "Worked out from the payments against it — never from a word somebody typed."}
        </p>
        <HeadFigures
          figures={[
            { value: grouped(f.total), caption: "invoiced" },
            {
              value: grouped(x),
              caption: f.paid > 0n && f.credited > 0n ? "paid and credited" : f.credited > 0n ? "credited" : "paid",
              good: x > 0n,
            },
            { value: grouped(left), caption: "still owed", bad: state === "overdue" },
            { value: f.due || "—", caption: f.due ? dueText(f.due, t) : "no terms set" },
          ]}
        />
      </div>
      {paying && (
        <PaymentForm
          books={p.books}
          against={p.invKey}
          owed={left}
          say={p.host.say}
          close={() => setPaying(false)}
          done={() => (setPaying(false), p.reload())}
        />
      )}
      <div className="acct-cols">
        <div className="acct-middle">
          <section className={`acct-card${next.good ? " is-good" : ""}`} aria-label="Next step">
            <h3>{next.title}</h3>
            <p>{next.why}</p>
            <div className="acct-buttons">
              {state === "draft" ? (
                <>
                  <button type="button" className="primary" disabled={!doc} onClick={() => setSending(true)}>
                    Print or send it
                  </button>
                  <button type="button" disabled={busy} onClick={() => void issue()}>
                    Issue it without sending
                  </button>
                </>
              ) : state === "overdue" ? (
                chase ? (
                  <button type="button" className="primary" onClick={prepare}>
                    Send a reminder
                  </button>
                ) : (
                  receiveButton
                )
              ) : state === "open" || state === "unknown" ? (
                receiveButton
              ) : null}
            </div>
          </section>
          <section className="acct-card" aria-label="The paper they were sent">
            <h3>
              The paper they were sent <small>rendered by the same code that emails and prints it</small>
            </h3>
            {docError ? (
              <p className="acct-warn">{docError}</p>
            ) : html ? (
              <PaperPreview html={html} tall />
            ) : (
              <p className="muted">Building the document…</p>
            )}
          </section>
        </div>
        <div className="acct-right">
          <Card title="Where the money stands">
            <Sums
              rows={[
                ["Invoiced", grouped(f.total)],
                ["Paid", grouped(f.paid)],
                f.credited > 0n && [
                  <>
                    Credited <small className="muted">credit notes against it</small>
                  </>,
                  grouped(f.credited),
                ],
                ["Still owed", grouped(left), left > 0n ? "is-bad" : "is-good"],
              ]}
            />
          </Card>
          <Card title="Payments against it" note={read.payments.length ? read.payments.length : "none yet"}>
            {read.payments.length ? (
              <Sums
                rows={read.payments.map((x) => [
                  <>
                    {x.on}
                    <small className="muted">
                      {" "}
                      {`${x.key} · into ${accountLabel(p.books.accounts, x.account, DEFAULT_ACCOUNTS.bank)}`}
                    </small>
                  </>,
                  grouped(x.amount),
                ])}
              />
            ) : (
              <p className="muted">{paymentsEmpty(f)}</p>
            )}
          </Card>
          {read.customer && (
            <Card title="Who it is for">
              <p>
                <span className="acct-initials" style={{ background: tierColor(read.customer.tier) }}>
                  {initials(read.customer.name)}
                </span>{" "}
                {read.customer.name} {read.customer.tier && <span className="acct-tag">{read.customer.tier}</span>}
              </p>
              <p className="muted">{read.customer.email}</p>
              <Sums
                rows={[
                  ["Owed across everything", grouped(read.customer.owedAll)],
                  ["Other unpaid invoices", read.customer.others || "none"],
                ]}
              />
            </Card>
          )}
          {m.sales > 0n && (
            <Card title="What it makes you" note="before tax · only you see this">
              <Sums
                rows={[
                  ["Sold for", grouped(m.sales)],
                  ["Cost of what's on it", m.costed ? grouped(m.cost) : "—"],
                  [
                    `Makes you${m.percent !== null && m.costed ? ` · ${m.percent}%` : ""}`,
                    grouped(m.sales - m.cost),
                    m.sales - m.cost >= 0n ? "is-good" : "",
                  ],
                ]}
              />
              {uncostedNote(m) && <p className="muted">{uncostedNote(m)}</p>}
            </Card>
          )}
          <section className="acct-card">
            <h3>Worth knowing</h3>
            <p className="muted">
              {f.posted
                ? `In the books as ${f.posted}.`
                : "Not in the books yet. Posting is what reaches the ledger; recording a payment does not."}
            </p>
            <p className="muted">
              Voiding an invoice leaves its number in place — so the gap in your numbering is explained — and takes what
              is owed out of the money you are chasing.
            </p>
            {state !== "void" && (
              <button type="button" className="danger" disabled={busy} onClick={() => void voidIt()}>
                Void this invoice…
              </button>
            )}
          </section>
        </div>
      </div>
      {sending && doc && (
        <SendDialog
          doc={doc}
          layout={STANDARD_INVOICE_LAYOUT}
          standard
          email={read.customer?.email ?? doc.email}
          business={business}
          sentOn={f.sent}
          saveBusiness={(b) => api.businessSet(b)}
          close={() => setSending(false)}
          say={p.host.say}
          sent={() => {
            void (async () => {
              try {
                if (read.rid >= 0 && info.columns.some((c) => c.name === "sent_on"))
                  await setCell(info, read.rid, "sent_on", t);
                const said = await issueInvoice(info, read.rid, role(it, "state") || "status", f.stage, p.invKey);
                if (said) p.host.say(said);
              } catch (e) {
                p.host.say(errorText(e));
              }
              p.reload();
            })();
          }}
        />
      )}
    </div>
  );
}
