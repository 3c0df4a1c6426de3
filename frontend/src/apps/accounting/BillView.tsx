// The page of one bill: what's left to pay, the payments out against it, what it was for, their paper and voiding it.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { paidCents } from "../../money/forgiving";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import { initials, personColor } from "../frame/pieces/marks";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import type { Books } from "./books";
import { PaymentForm } from "./CycleDialogs";
import { SHAPE } from "./declaration";
import { HeadFigures, Sums } from "./DocList";
import { nameMap, readWhere } from "./docs";
import { billDue, billGroup, billPage, billRow, toPay, type BillRow } from "./going";
import { grouped, today } from "./helpers";
import { keyOf, role, tableOf } from "./specs";
import { setCell } from "./writes";

interface Paid {
  key: string;
  on: string;
  amount: bigint;
  posted: string;
}

export function BillView(p: {
  books: Books;
  host: Host;
  billKey: string;
  gen: number;
  reload: () => void;
  repeat: (k: string) => void;
}): ReactElement {
  const [bill, setBill] = useState<BillRow | null | "gone">(null);
  const [payments, setPayments] = useState<Paid[]>([]);
  const [theirs, setTheirs] = useState<{ owed: bigint; paidYear: bigint }>({ owed: 0n, paidYear: 0n });
  const [paying, setPaying] = useState(false);
  const t = today();
  const bt = tableOf(p.books.decl, SHAPE.bill);
  const bi = p.books.info(SHAPE.bill);
  useEffect(() => {
    if (!bt || !bi) return;
    let live = true;
    void (async () => {
      const vendors = await nameMap(p.books.info(SHAPE.vendor), tableOf(p.books.decl, SHAPE.vendor)).catch(
        () => new Map<string, string>(),
      );
      const accounts = new Map(p.books.accounts.map((a) => [a.no, `${a.no} · ${a.name}`]));
      const tracked = bi.columns.some((c) => c.name === "outstanding");
      const r = (await readWhere(bi, keyOf(bt), p.billKey, 5).catch(() => []))[0];
      if (!r) return live && setBill("gone");
      const b = billRow(r, bt, vendors, accounts, tracked);
      const mine = (await readWhere(bi, role(bt, "vendor") || "vendor_id", b.partyKey).catch(() => [])).map((x) =>
        billRow(x, bt, vendors, accounts, tracked),
      );
      const pt = tableOf(p.books.decl, SHAPE.payment);
      const pi = p.books.info(SHAPE.payment);
      let paid: Paid[] = [];
      let paidYear = 0n;
      if (pt && pi) {
        const out = await readWhere(pi, role(pt, "direction") || "direction", "Paid", 10000).catch(() => []);
        const amount = (t: string) => paidCents(t) ?? 0n;
        const settles = role(pt, "settles") || "settles";
        paid = out
          .filter((x) => (x.v[settles] ?? "").trim() === p.billKey)
          .map((x) => ({
            key: x.v[keyOf(pt)] ?? "",
            on: x.v[role(pt, "date")] ?? "",
            amount: amount(x.v[role(pt, "total")] ?? ""),
            posted: x.v[role(pt, "posted")] ?? "",
          }));
        const keys = new Set(mine.map((m) => m.key));
        paidYear = out
          .filter(
            (x) => keys.has((x.v[settles] ?? "").trim()) && (x.v[role(pt, "date")] ?? "").startsWith(t.slice(0, 4)),
          )
          .reduce((s, x) => s + amount(x.v[role(pt, "total")] ?? ""), 0n);
      }
      if (!live) return;
      setBill(b);
      setPayments(paid);
      setTheirs({ owed: mine.filter((m) => !m.void).reduce((s, m) => s + toPay(m), 0n), paidYear });
    })();
    return () => {
      live = false;
    };
  }, [p.billKey, p.gen, bi?.id]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: bi, bt, p.books, t are read as they stand then

  if (!bt || !bi) return <p className="acct-screen">There's no Bills table to put it in.</p>;
  if (bill === "gone")
    return (
      <p className="acct-screen">
        {p.billKey} isn't in {bi.name} any more.
      </p>
    );
  if (!bill) return <p className="acct-screen muted">Reading {p.billKey}…</p>;
  const page = billPage(bill, t);
  const left = toPay(bill);
  const g = billGroup(bill, t);
  const due = billDue(bill.due, t);
  const voidIt = async () => {
    if (!bi.columns.some((c) => c.name === "status"))
      return p.host.say("This Bills table has no Stage column yet — add it from the banner above.");
    try {
      await setCell(bi, bill.rid, "status", "Void");
      p.host.say(`${bill.key} voided. Its number stays, so the gap is explained.`);
      p.reload();
    } catch (e) {
      p.host.say(errorText(e));
    }
  };
  return (
    <div className="acct-screen acct-page">
      <div className="acct-head">
        <div className="acct-head-buttons">
          {!bill.void && left > 0n && (
            <button type="button" className="primary" onClick={() => setPaying(true)}>
              {page.pay}
            </button>
          )}
          <MoreMenu
            items={[
              { label: "Open as a table", hint: "every bill, in the grid", onPick: () => p.host.openTable(bi.name) },
              {
                label: "Repeat this…",
                hint: "rent, a subscription — a draft copy each time it comes round",
                onPick: () => p.repeat(bill.key),
              },
              ...(page.mayVoid
                ? [
                    {
                      label: "Void this bill",
                      hint: "entered by mistake — its number stays",
                      onPick: () => void voidIt(),
                    },
                  ]
                : []),
            ]}
          />
        </div>
        <nav className="acct-crumbs" aria-label="Where">
          <button type="button" className="link" onClick={() => p.host.goTo("cycle/bills")}>
            Bills
          </button>{" "}
          › {bill.key}
        </nav>
        <div className="muted">{`Bill · ${bill.vendor || bill.partyKey}${bill.ref ? ` · their ref ${bill.ref}` : ""}`}</div>
        <h1>{page.title}</h1>
        <p className="muted">Worked out from the payments against it — never from a word somebody typed.</p>
        <HeadFigures
          figures={[
            { value: grouped(bill.total), caption: "billed" },
            { value: grouped(bill.total - left), caption: "paid", good: bill.total - left > 0n },
            { value: grouped(left), caption: "still to pay", bad: g === "overdue" },
            { value: bill.due || "—", caption: due || "no due date" },
          ]}
        />
      </div>
      <div className="acct-cols">
        <div className="acct-middle">
          {paying && (
            <PaymentForm
              books={p.books}
              against={bill.key}
              owed={left}
              out
              say={p.host.say}
              close={() => setPaying(false)}
              done={() => (setPaying(false), p.reload())}
            />
          )}
          <section className="acct-card" aria-label="Payments against it">
            <h3>
              Payments against it <small>{payments.length || "none yet"}</small>
            </h3>
            {payments.length ? (
              <ul className="acct-queue">
                {payments.map((x) => (
                  <li key={x.key}>
                    <span>
                      {x.key} · {x.on}{" "}
                      <small className="muted">
                        {x.posted ? `in the books as ${x.posted}` : "not in the books yet"}
                      </small>
                    </span>
                    <span>{grouped(x.amount)}</span>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="muted">Nothing has been paid against this bill.</p>
            )}
          </section>
          <section className="acct-card" aria-label="What it was for">
            <h3>What it was for</h3>
            <p>
              {bill.account ? bill.what : "Other expenses"} · {grouped(bill.total)}
            </p>
            <p className="muted">
              {bill.posted
                ? "In the books — owed to them from the day it's dated until it's paid."
                : "Not in the books yet. Posting it is what records that you owe this; paying it without posting leaves the ledger a step behind."}
            </p>
          </section>
          <section className="acct-card" aria-label="Their bill">
            <h3>Their bill</h3>
            <p className="muted">Keep their PDF with it — it's the paper this bill stands for.</p>
            <AttachedFiles table={bi.name} row={bill.key} say={p.host.say} caption="Attach their bill" />
          </section>
        </div>
        <div className="acct-right">
          <section className="acct-card" aria-label="Who it's from">
            <h3>Who it's from</h3>
            <p>
              <span className="acct-initials" style={{ background: personColor(bill.vendor || bill.partyKey) }}>
                {initials(bill.vendor || bill.partyKey)}
              </span>{" "}
              {bill.vendor || bill.partyKey}
            </p>
            <Sums
              rows={[
                ["Owed across their bills", grouped(theirs.owed)],
                ["Paid this year", grouped(theirs.paidYear)],
              ]}
            />
          </section>
          <section className="acct-card">
            <h3>Worth knowing</h3>
            <p className="muted">
              Paying records money out of the bank against this bill; like a payment in, it joins the queue on the
              Ledger and posting it is what reaches the ledger.
            </p>
            {!page.mayVoid && !bill.void && (
              <p className="muted">
                {bill.total - left > 0n
                  ? "Something has been paid against it, so it isn't voided here — the payments would be left settling nothing."
                  : "It's in the books, so it isn't voided here — reverse its entry on the Ledger, which keeps both figures."}
              </p>
            )}
          </section>
        </div>
      </div>
    </div>
  );
}
