// The page of one quote: where it stands, what happens next, the conversation with the customer, and its paper.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { AddRecipient } from "../../ui/AddRecipient";
import type { Host } from "../frame/catalogue";
import { emptyBusiness, type Business } from "../shared/papers";
import { PaperPreview } from "../shared/papers";
import { SendDialog } from "../shared/papers";
import type { Store } from "../shared/papers";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { tierColor } from "../shared/papers";
import { initials } from "../frame/pieces/marks";
import { addNote, declaredNotesContext, type NotesDecl } from "../frame/pieces/notes";
import { recordValues } from "../frame/records";
import type { DocData } from "../shared/render";
import { docsCtx } from "./accept";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { QUOTE_LAYOUT, quoteDocument } from "./docPapers";
import { Sums } from "./DocList";
import { onChosenPaper, PaperMenu } from "./PaperMenu";
import { readNewest, readWhere, shortDate, daysTo, type DocValues, type Values } from "./docs";
import { addressesIn, customerQuoting, threadRoot, type CustomerQuoting } from "./quotePage";
import { cellCents, grouped, today } from "./helpers";
import { acceptRefusal, quoteDeposit, quoteRow, stampsOf, statusOf, type QuoteRow } from "./quotes";
import { markSent, raiseBalance } from "./quoteWrites";
import { keyOf, role, tableOf } from "./specs";
import { setCell } from "./writes";
import { bestEffort } from "../../api/bestEffort";

interface Linked {
  key: string;
  total: bigint;
  owed: bigint;
}

export function nudgeText(q: QuoteRow): string {
  const title = q.title.replace(/ — Option [A-Z]\w*$/, "").trim();
  return `Hi — just checking you received our quote ${q.key}${title ? ` for ${title}` : ""}.${q.expires ? ` It's valid until ${q.expires}.` : ""} Happy to answer any questions or adjust anything.`;
}

/** The head note of a quote page, first that applies. */
export function quoteNote(
  q: QuoteRow,
  a: { balance: Linked | null; deposit: Linked | null; who: string; picked: string; today: string; signedAt?: string },
): string {
  const s = statusOf(q);
  if (s === "superseded") return "Superseded — a revision took its place.";
  if (s === "declined") return "They said no.";
  if (q.became && a.balance && a.balance.owed <= 0n) return `Paid in full — ${q.became} is settled.`;
  if (q.became)
    return a.balance ? `Became ${q.became} · ${grouped(a.balance.owed)} still owed on it.` : `Became ${q.became}.`;
  if (s === "accepted" && q.depositInvoice)
    return a.deposit
      ? a.deposit.owed > 0n
        ? `Accepted · deposit invoiced on ${q.depositInvoice}, ${grouped(a.deposit.owed)} still owed.`
        : `Accepted · deposit invoiced on ${q.depositInvoice}, paid.`
      : `Accepted · deposit invoiced on ${q.depositInvoice}.`;
  if (s === "accepted")
    return a.picked
      ? `${a.who || "They"} chose ${a.picked} · ${grouped(q.total)}`
      : `They said yes · ${grouped(q.total)}`;
  const signedOn = /^\d{4}-\d{2}-\d{2}/.test(a.signedAt ?? "") ? ` ${shortDate(a.signedAt!.slice(0, 10))}` : "";
  if (q.signedBy) return `${q.signedBy} signed it in the field${signedOn} — accept it to raise the invoice.`;
  const sent = q.lastSent || q.date;
  if (s === "sent") {
    const left = daysTo(a.today, q.expires);
    if (left !== null && left < 0)
      return `Sent ${shortDate(sent)} · expired ${-left} day${left === -1 ? "" : "s"} ago.`;
    if (q.lastHeard && q.lastHeard >= sent) return `They wrote ${shortDate(q.lastHeard)} — read the thread.`;
    const days = left !== null ? ` · ${left} day${left === 1 ? "" : "s"} left` : "";
    return `Sent${sent ? ` ${shortDate(sent)}` : ""}${days} · no answer yet.`;
  }
  return "A draft — nothing has gone out.";
}

export function QuoteView(p: {
  books: Books;
  host: Host;
  quoteKey: string;
  gen: number;
  reload: () => void;
  accept: (q: QuoteRow, all: QuoteRow[]) => void;
  revise: (k: string) => void;
}): ReactElement {
  const [all, setAll] = useState<QuoteRow[] | null>(null);
  const [notes, setNotes] = useState<DocValues[]>([]);
  const [linked, setLinked] = useState<{ deposit: Linked | null; balance: Linked | null }>({
    deposit: null,
    balance: null,
  });
  const [customer, setCustomer] = useState<{
    name: string;
    first: string;
    email: string;
    tier: string;
    quoting: CustomerQuoting;
  } | null>(null);
  const [raw, setRaw] = useState<Values[]>([]);
  const [doc, setDoc] = useState<(DocData & { email: string }) | null>(null);
  const [html, setHtml] = useState<string | null>(null);
  const [box, setBox] = useState("");
  const [toThem, setToThem] = useState(false);
  // Who a note to the customer goes to beyond their own address: the first is To, the rest are copied.
  const [extra, setExtra] = useState<string[]>([]);
  const [sending, setSending] = useState(false);
  const [busy, setBusy] = useState(false);
  const [papers, setPapers] = useState<Store | null>(null);
  const [paperGen, setPaperGen] = useState(0);
  const t = today();
  const qt = tableOf(p.books.decl, SHAPE.estimate);
  const qi = p.books.info(SHAPE.estimate);
  const business = emptyBusiness(p.books.business as Partial<Business>);

  useEffect(() => {
    if (!qi) return;
    let live = true;
    void (async () => {
      const ni = p.books.info(SHAPE.quoteNote);
      const noteRows = ni ? await readNewest(ni, tableOf(p.books.decl, SHAPE.quoteNote), 20000).catch(() => []) : [];
      const stamps = stampsOf(noteRows.map((r) => r.v));
      const cust = new Map<string, string>();
      const read = await readNewest(qi, qt).catch(() => [] as DocValues[]);
      const rows = read.map((r) => quoteRow(r, qt, cust, stamps));
      if (!live) return;
      setAll(rows);
      setRaw(read.map((r) => r.v));
      const q = rows.find((x) => x.key === p.quoteKey);
      if (!q) return;
      const thread = new Set(
        [
          threadRoot(
            read.map((r) => r.v),
            q.set || q.key,
            keyOf(qt) || "estimate_no",
          ),
          q.set,
          q.key,
        ].filter(Boolean),
      );
      setNotes(noteRows.filter((n) => thread.has((n.v["estimate_no"] ?? "").trim())));
      const it = tableOf(p.books.decl, SHAPE.invoice);
      const ii = p.books.info(SHAPE.invoice);
      const linkOf = async (k: string): Promise<Linked | null> => {
        if (!k || !ii || !it) return null;
        const r = (await readWhere(ii, keyOf(it), k, 5).catch(() => []))[0];
        return r
          ? { key: k, total: cellCents(r.v[role(it, "total")] ?? ""), owed: cellCents(r.v["outstanding"] ?? "") }
          : null;
      };
      const [deposit, balance] = [await linkOf(q.depositInvoice), await linkOf(q.became)];
      const ct = tableOf(p.books.decl, SHAPE.customer);
      const ci = p.books.info(SHAPE.customer);
      let c: Record<string, string> = {};
      if (ct && ci && q.partyKey)
        c = recordValues(
          await bestEffort("reading the quote's customer", api.recordGet(ci.name, keyOf(ct), q.partyKey)),
        );
      const theirInvoices =
        ii && it && q.partyKey
          ? (await readWhere(ii, role(it, "customer") || "customer_id", q.partyKey).catch(() => [])).map((r) => r.v)
          : [];
      const own = read.find((r) => r.v[keyOf(qt) || "estimate_no"]?.trim() === q.key)?.v ?? {};
      const quoting = customerQuoting(
        read.map((r) => r.v),
        theirInvoices,
        { key: q.key, set: q.set, revises: (own["revises"] ?? "").trim(), customer: q.partyKey, year: t.slice(0, 4) },
        {
          key: keyOf(qt) || "estimate_no",
          customer: role(qt, "customer") || "customer_id",
          date: role(qt, "date") || "estimate_date",
          state: role(qt, "state") || "state",
        },
      );
      if (!live) return;
      setLinked({ deposit, balance });
      setCustomer({
        name: c[ct?.display ?? ""] || q.partyKey,
        first: c["first_name"] ?? "",
        email: c["email"] ?? "",
        tier: c["tier"] ?? "",
        quoting,
      });
    })();
    quoteDocument(p.books.decl, p.books.info, p.quoteKey, p.books.business).then(
      async (d) => {
        if (!live) return;
        setDoc(d);
        const drawn = await onChosenPaper("quote", QUOTE_LAYOUT, d, business);
        if (live) (setPapers(drawn.store), setHtml(drawn.html));
      },
      () => live && setHtml(null),
    );
    return () => {
      live = false;
    };
  }, [p.quoteKey, p.gen, qi?.id, paperGen]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: business, p.books, qi, qt, t are read as they stand then

  if (!qi) return <p className="acct-screen">This workspace has no quotes table.</p>;
  if (!all) return <p className="acct-screen muted">Reading {p.quoteKey}…</p>;
  const q = all.find((x) => x.key === p.quoteKey);
  if (!q)
    return (
      <p className="acct-screen">
        {p.quoteKey} isn't in {qi.name} any more.
      </p>
    );
  const s = statusOf(q);
  const set = q.set ? all.filter((x) => x.set === q.set) : [q];
  const picked = set.find((x) => statusOf(x) === "accepted" && x.key !== q.key) ?? (s === "accepted" ? q : undefined);
  const refusal = acceptRefusal(q, set);
  const label = picked ? (picked.title.split(" — ").at(-1) ?? "") : "";
  const steps = ["Draft", "Sent", ...(q.signedBy ? ["Signed"] : []), "Accepted", "Invoiced", "Paid"];
  const sign = q.signedBy ? 1 : 0;
  const at = ["superseded", "declined"].includes(s)
    ? -1
    : q.became && linked.balance && linked.balance.owed <= 0n
      ? 4 + sign
      : q.became
        ? 3 + sign
        : s === "accepted"
          ? 2 + sign
          : q.signedBy
            ? 2
            : s === "sent"
              ? 1
              : 0;
  const position =
    s === "superseded"
      ? "Superseded"
      : s === "declined"
        ? "Declined"
        : q.became && linked.balance && linked.balance.owed <= 0n
          ? "Paid"
          : q.became
            ? "Invoiced"
            : s === "accepted"
              ? "Accepted — what happens next"
              : q.signedBy
                ? "Signed in the field — what happens next"
                : s === "sent"
                  ? "Out with the customer"
                  : "Not sent yet";
  const run = (f: () => Promise<string | void>) =>
    void (async () => {
      setBusy(true);
      try {
        const said = await f();
        if (said) p.host.say(said);
        p.reload();
      } catch (e) {
        p.host.say(errorText(e));
      } finally {
        setBusy(false);
      }
    })();
  const ctx = docsCtx(p.books);
  const own = raw.find((v) => (v[keyOf(qt) || "estimate_no"] ?? "").trim() === q.key) ?? {};
  const revises = (own["revises"] ?? "").trim();
  const root = threadRoot(raw, q.set || q.key, keyOf(qt) || "estimate_no");
  const left = daysTo(t, q.expires);
  const deposit = quoteDeposit(q.total, q.deposit);
  const nt = tableOf(p.books.decl, SHAPE.quoteNote);
  const notesCtx = nt ? declaredNotesContext({ ...nt, key: nt.key ?? "" } as NotesDecl, qi.name, p.host.tables) : null;
  const write = () =>
    run(async () => {
      if (!notesCtx || !box.trim()) return;
      const [email = "", ...cc] = recipients;
      const added = await addNote(
        notesCtx,
        root,
        "You",
        box.trim(),
        toThem,
        t,
        toThem && email
          ? { to: email, cc, subject: q.title ? `[${root}] Quote — ${q.title}` : `[${root}] Your quote` }
          : undefined,
      );
      setBox("");
      if (added.error) return `Saved, but it didn't send — ${added.error}`;
      if (added.sent)
        return added.sent.filing_failed
          ? `Sent to ${email} — but no copy went to your Sent folder: ${added.sent.filing_failed}`
          : `Sent to ${email}.`;
      return "";
    });
  const recipients = [...new Set([customer?.email ?? "", ...extra].map((x) => x.trim()).filter(Boolean))];
  const addTyped = (typed: string) => {
    const got = addressesIn(typed);
    if (got.length) setExtra((x) => [...x, ...got]);
  };
  const invoiced = (linked.deposit?.total ?? 0n) + (linked.balance?.total ?? 0n);
  const paid = [linked.deposit, linked.balance].reduce((x, l) => x + (l ? l.total - l.owed : 0n), 0n);
  return (
    <div className="acct-screen acct-page">
      <div className="acct-head">
        <div className="acct-head-buttons">
          <PaperMenu
            kind="quote"
            store={papers}
            layout={QUOTE_LAYOUT}
            chosen={() => setPaperGen((n) => n + 1)}
            say={p.host.say}
          />
          <button type="button" disabled={!doc} onClick={() => setSending(true)}>
            {s === "draft" ? "Print / send" : "Send again · PDF"}
          </button>
          <MoreMenu
            items={[
              ...(s !== "superseded"
                ? [
                    {
                      label: "Revise this quote",
                      hint: "A new quote from this one, same conversation; this one is marked superseded",
                      onPick: () => p.revise(q.key),
                    },
                  ]
                : []),
              { label: "Open as a table", onPick: () => p.host.openTable(qi.name) },
              ...(p.books.info(SHAPE.quoteNote)
                ? [
                    {
                      label: "Open the notes as a table",
                      onPick: () => p.host.openTable(p.books.info(SHAPE.quoteNote)!.name),
                    },
                  ]
                : []),
            ]}
          />
        </div>
        <nav className="acct-crumbs" aria-label="Where">
          <button type="button" className="link" onClick={() => p.host.goTo("cycle/quotes")}>
            Quotes
          </button>{" "}
          › {q.key}
        </nav>
        <div className="acct-chips">
          {customer && (
            <span className="acct-tag">
              <span className="acct-initials" style={{ background: tierColor(customer.tier) }}>
                {initials(customer.name)}
              </span>{" "}
              {customer.name}
              {customer.tier ? ` · ${customer.tier}` : ""}
            </span>
          )}
          {set.length > 1 && (
            <span className="acct-tag">{`${set.length} options${picked ? ` · ${label} picked` : ""}`}</span>
          )}
          {q.expires && !["accepted", "superseded", "declined"].includes(s) && (
            <span className={`acct-tag${left !== null && left < 0 ? " is-bad" : ""}`}>
              {`Valid until ${shortDate(q.expires)}${left !== null && left < 0 ? " · expired" : left !== null ? ` · ${left} day${left === 1 ? "" : "s"} left` : ""}`}
            </span>
          )}
          {revises && (
            <span className="acct-tag" title="A revision keeps the conversation of the quote it replaces">
              Revision · supersedes {revises}
            </span>
          )}
          {(own["option_label"] ?? "").trim() && <span className="acct-tag">{own["option_label"]!.trim()}</span>}
        </div>
        <div className="muted">Quote · dated {q.date}</div>
        <h1>{q.title || `Quote ${q.key}`}</h1>
        <p className="muted">
          {quoteNote(q, {
            ...linked,
            who: customer?.first || customer?.name || "",
            picked: picked && set.length > 1 ? label : "",
            today: t,
            signedAt: own["signed_at"] ?? "",
          })}
        </p>
        <ol className="acct-stepper">
          {steps.map((x, i) => (
            <li key={x} className={i < at ? "is-done" : i === at ? "is-on" : ""}>
              {x}
            </li>
          ))}
        </ol>
      </div>
      <div className="acct-cols">
        <div className="acct-middle">
          <section className="acct-card" aria-label="Next step">
            <h3>{position}</h3>
            {q.depositInvoice && !q.became ? (
              <>
                <ul className="acct-queue">
                  <li>
                    <span>1 · Deposit</span>
                    <span>
                      {grouped(linked.deposit?.total ?? 0n)}{" "}
                      <small>
                        {linked.deposit && linked.deposit.owed <= 0n
                          ? `${q.depositInvoice} · paid`
                          : `${q.depositInvoice} · ${grouped(linked.deposit?.owed ?? 0n)} owed`}
                      </small>
                    </span>
                  </li>
                  <li>
                    <span>2 · Balance</span>
                    <span>
                      {grouped(q.total - (linked.deposit?.total ?? 0n))}{" "}
                      <small>the invoice for the work, less the deposit</small>
                    </span>
                  </li>
                </ul>
                <button
                  type="button"
                  className="primary"
                  disabled={busy}
                  title={`The invoice for the work, less the deposit on ${q.depositInvoice}`}
                  onClick={() => run(() => raiseBalance(ctx, q))}
                >
                  Raise the balance invoice
                </button>
                <p className="muted">When the work is done — this quote says so, and so did the deposit invoice.</p>
              </>
            ) : q.became ? (
              <>
                <p>
                  Invoice {grouped(linked.balance?.total ?? 0n)}{" "}
                  <small>
                    {linked.balance && linked.balance.owed <= 0n
                      ? `${q.became} · paid`
                      : `${q.became} · ${grouped(linked.balance?.owed ?? 0n)} still owed`}
                  </small>
                </p>
                <p className="muted">Payments are recorded on the invoice, in Invoices.</p>
              </>
            ) : s === "draft" ? (
              <div className="acct-buttons">
                <button type="button" className="primary" disabled={!doc} onClick={() => setSending(true)}>
                  Send it{customer?.email ? ` to ${customer.email}` : ""}
                </button>
                <button
                  type="button"
                  title="Moves it to Sent without emailing anything"
                  disabled={busy}
                  onClick={() => run(() => markSent(ctx, q, all))}
                >
                  Gave it to them another way? Mark as sent
                </button>
              </div>
            ) : s === "sent" ? (
              <>
                {q.signedBy && (
                  <p>
                    Signed, and waiting for you: accepting raises the invoice
                    {deposit ? ` — the ${deposit.label} this quote asked for.` : "."}
                  </p>
                )}
                {set.length > 1 && !set.some((x) => statusOf(x) === "accepted") ? (
                  <>
                    <p>Record which option they chose, and raise the invoice for it:</p>
                    <div className="acct-buttons">
                      {set.map((x) => (
                        <button
                          key={x.key}
                          type="button"
                          disabled={busy || statusOf(x) === "declined"}
                          onClick={() => p.accept(x, all)}
                        >
                          They chose {x.title.split(" — ").at(-1)} · {grouped(x.total)}
                        </button>
                      ))}
                    </div>
                  </>
                ) : refusal ? (
                  <p className="muted">{refusal}</p>
                ) : (
                  <button
                    type="button"
                    className="primary"
                    disabled={busy}
                    title="Record their yes, and raise the invoice"
                    onClick={() => p.accept(q, all)}
                  >
                    They said yes → invoice
                  </button>
                )}
                {qi.columns.some((c) => c.name === "to_sign") && !q.signedBy && (
                  <button
                    type="button"
                    disabled={busy}
                    title={
                      q.toSign.toLowerCase() === "yes"
                        ? "Take it back — nobody can sign it on the phone after this"
                        : "A salesperson can open this in Hourloom and take the customer's signature"
                    }
                    onClick={() =>
                      run(async () => {
                        const back = q.toSign.toLowerCase() === "yes";
                        await setCell(qi, q.rid, "to_sign", back ? "" : "Yes");
                        return back
                          ? "Taken back: nobody can sign it on the phone now."
                          : "On its way to the field — a salesperson can take the signature on their phone.";
                      })
                    }
                  >
                    {q.toSign.toLowerCase() === "yes" ? "In the field · take it back" : "Send it to the field"}
                  </button>
                )}
                <button
                  type="button"
                  title="Writes a follow-up in the box above — sent only when you press Send"
                  onClick={() => {
                    setBox(nudgeText(q));
                    setToThem(true);
                  }}
                >
                  Nudge them
                </button>
              </>
            ) : (
              <p className="muted">
                {s === "superseded"
                  ? "A revision took its place; the conversation continues there."
                  : "Kept on the record. Revise it to try again."}
              </p>
            )}
          </section>
          <section className="acct-card" aria-label="What's been said">
            <h3>
              What's been said <small>their words on the left, yours on the right · a note for the room in amber</small>
            </h3>
            {notesCtx ? (
              <>
                <textarea
                  aria-label="Write back"
                  placeholder={
                    toThem
                      ? `Write to ${customer?.first || customer?.name || "them"}…`
                      : "Write back, or leave a note for the room…"
                  }
                  value={box}
                  onChange={(e) => setBox(e.target.value)}
                  onKeyDown={(e) => e.key === "Enter" && (e.ctrlKey || e.metaKey) && write()}
                />
                <div className="acct-buttons">
                  <button type="button" className={!toThem ? "is-on" : ""} onClick={() => setToThem(false)}>
                    Just us
                  </button>
                  <button
                    type="button"
                    className={toThem ? "is-on" : ""}
                    disabled={!recipients.length}
                    title={recipients.length ? `Emails ${recipients.join(", ")}` : undefined}
                    onClick={() => setToThem(true)}
                  >
                    Email
                  </button>
                  {recipients.map((r, i) => (
                    <span key={r} className="acct-tag" title={i === 0 ? "To" : "Copied"}>
                      {r}
                      {r !== customer?.email && (
                        <button
                          type="button"
                          className="link"
                          aria-label={`Take ${r} off`}
                          onClick={() => setExtra((x) => x.filter((y) => y !== r))}
                        >
                          ×
                        </button>
                      )}
                    </span>
                  ))}
                  <AddRecipient add={addTyped} keepOpen ownEscape buttonClass="link" />
                  <button type="button" className="primary" disabled={busy || !box.trim()} onClick={write}>
                    {busy ? "Sending…" : toThem ? "Send" : "Add note"}
                  </button>
                </div>
                {notes.length === 0 ? (
                  <p className="muted">Nothing said yet{s !== "draft" ? " — the quote went as a document" : ""}</p>
                ) : (
                  <ul className="acct-thread">
                    {[...notes]
                      .sort((a, b) => ((a.v["written_on"] ?? "") < (b.v["written_on"] ?? "") ? 1 : -1))
                      .map((n) => {
                        const them = (n.v["direction"] ?? "") === "From them";
                        const how = them
                          ? " · they wrote this"
                          : n.v["sent_at"]
                            ? ` · emailed to ${n.v["sent_to"] ?? ""}`
                            : n.v["visibility"] === "The customer"
                              ? " · meant for them — not sent"
                              : " · just us";
                        return (
                          <li
                            key={n.rid}
                            className={them ? "is-them" : n.v["visibility"] === "The customer" ? "is-us" : "is-room"}
                          >
                            <small className="muted">{`${n.v["author"] || "Someone"} · ${n.v["written_on"] ?? ""}${how}`}</small>
                            <p>{n.v["body"]}</p>
                          </li>
                        );
                      })}
                  </ul>
                )}
                <p className="muted">{`Written ${q.date}${revises ? ` · revising ${revises}` : ""}`}</p>
              </>
            ) : (
              <p className="muted">
                This workspace has no Quote notes table yet — take the offer on the Accounting home screen to add it,
                and the conversation appears here.
              </p>
            )}
          </section>
          <section className="acct-card" aria-label="The quote">
            <h3>
              The quote <small>the same rendering the PDF uses — the page and the PDF agree</small>
            </h3>
            {html ? <PaperPreview html={html} /> : <p className="muted">Rendering the quote…</p>}
          </section>
        </div>
        <div className="acct-right">
          <section className="acct-card" aria-label="Where it stands">
            <h3>Where it stands</h3>
            <Sums
              rows={[
                ["Quoted", grouped(q.total)],
                ["Invoiced so far", grouped(invoiced)],
                ["Paid", grouped(paid)],
                ["Still to invoice", grouped(q.total - invoiced > 0n ? q.total - invoiced : 0n)],
              ]}
            />
          </section>
          {set.length > 1 && (
            <section className="acct-card" aria-label="Options">
              <h3>
                {set.length} options{" "}
                <small>
                  {set.some((x) => statusOf(x) === "accepted")
                    ? "the one they chose became the invoice"
                    : "they pick one; the others are marked not chosen"}
                </small>
              </h3>
              <ul className="acct-queue">
                {set.map((x) => (
                  <li key={x.key}>
                    <span>
                      {x.title.split(" — ").at(-1)} · {x.key}
                      {set.some((y) => statusOf(y) === "accepted")
                        ? statusOf(x) === "accepted"
                          ? " · chosen"
                          : " · not chosen"
                        : ""}
                      {x.key === q.key ? " · this page" : ""}
                    </span>
                    <span>{grouped(x.total)}</span>
                  </li>
                ))}
              </ul>
            </section>
          )}
          {q.signedBy && (
            <section className="acct-card" aria-label="Signature">
              <h3>{q.signedBy} signed this on the phone</h3>
              <Sums
                rows={[
                  ["When", (own["signed_at"] ?? "").slice(0, 10) || "—"],
                  ["How", own["signed_via"] || "—"],
                  ["What they signed", "These lines and your terms, as sent"],
                ]}
              />
              {(own["signature_proof"] ?? "").trim() && (
                <p className="muted">{`Signature proof ${own["signature_proof"]!.trim().slice(0, 8)}… · the signed PDF and the one you sent are both on this quote's files.`}</p>
              )}
            </section>
          )}
          {customer && (
            <section className="acct-card" aria-label="The customer">
              <h3>
                {customer.name} {customer.tier && <small>{`${customer.tier} tier`}</small>}
              </h3>
              <Sums
                rows={[
                  ["quotes this year", customer.quoting.count],
                  [
                    "accepted",
                    customer.quoting.answered ? `${customer.quoting.won} of ${customer.quoting.answered}` : "—",
                  ],
                  ["owed on invoices", grouped(customer.quoting.owed)],
                ]}
              />
              {customer.quoting.alsoOut.map((o) => (
                <p
                  key={o.key}
                  className="muted"
                >{`Also out: ${o.key}${o.title ? ` (${o.title})` : ""} — sent ${shortDate(o.date)}, no answer yet.`}</p>
              ))}
              <p className="muted">{customer.email}</p>
            </section>
          )}
          <section className="acct-card" aria-label="Files on this quote">
            <h3>
              Files on this quote <small>go out with the email</small>
            </h3>
            <AttachedFiles table={qi.name} row={root} say={p.host.say} caption="Add a file" />
          </section>
          <div className="acct-buttons">
            {s !== "superseded" && (
              <button type="button" onClick={() => p.revise(q.key)}>
                Revise this quote
              </button>
            )}
            <button type="button" onClick={() => p.host.openTable(qi.name)}>
              Open as a table
            </button>
          </div>
        </div>
      </div>
      {sending && doc && (
        <SendDialog
          doc={doc}
          layout={QUOTE_LAYOUT}
          noun="quote"
          email={customer?.email ?? doc.email}
          business={business}
          sentOn={s === "draft" ? "" : q.date}
          saveBusiness={(b) => api.businessSet(b)}
          record={{ table: qi.name, row: root }}
          close={() => setSending(false)}
          say={p.host.say}
          sent={(to) =>
            run(async () => {
              if (notesCtx) {
                try {
                  await addNote(notesCtx, root, "You", `Sent the quote to ${to}.`, false, t);
                } catch (e) {
                  p.host.say(`Sent, but the note didn't save — ${errorText(e)}`);
                }
              }
              await markSent(ctx, q, all);
            })
          }
        />
      )}
    </div>
  );
}
