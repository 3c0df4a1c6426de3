// The cycle screen's forms: money in or out against a document, a credit note, an expense, options taken and a deposit.
import { useEffect, useState, type ReactElement, type ReactNode } from "react";
import { errorText } from "../../api/bridge";
import { nextKey } from "../frame/records";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { formCentsOrZero, readNewest, type DocValues } from "./docs";
import { expenseAmounts, paidFromChoices } from "./going";
import { addDays, cellText, grouped, today } from "./helpers";
import { keyOf, role, tableOf } from "./specs";
import { appendRecord, creditAmounts, paymentAmount, raiseCredit, recordPayment, receivedSentence } from "./writes";

export function Dialog({
  title,
  close,
  busy,
  children,
}: {
  title: string;
  close: () => void;
  busy?: boolean;
  children: ReactNode;
}): ReactElement {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) {
        e.stopPropagation();
        close();
      }
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [busy, close]);
  return (
    <div className="acct-veil">
      <div className="acct-dialog" role="dialog" aria-label={title}>
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}

/** Money received against an invoice, or paid out against a bill, under its row or on its page. */
export function PaymentForm(p: {
  books: Books;
  against: string;
  owed: bigint;
  out?: boolean;
  say: (t: string) => void;
  done: () => void;
  close: () => void;
}): ReactElement {
  const [amount, setAmount] = useState(cellText(p.owed));
  const [on, setOn] = useState(today());
  const [busy, setBusy] = useState(false);
  const record = async () => {
    const cents = paymentAmount(amount, p.out);
    if (typeof cents === "string") return p.say(cents);
    setBusy(true);
    try {
      const key = await recordPayment(
        { info: p.books.info(SHAPE.payment), t: tableOf(p.books.decl, SHAPE.payment) },
        { against: p.against, cents, on, direction: p.out ? "Paid" : "Received" },
      );
      p.say(
        p.out
          ? `${key} paid against ${p.against}. It's in the queue on the Ledger — posting it is what puts it in the books.`
          : receivedSentence(key, p.against),
      );
      p.done();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="acct-card acct-payment"
      aria-label="Payment"
      onSubmit={(e) => {
        e.preventDefault();
        void record();
      }}
    >
      <div className="acct-buttons">
        <b>{p.out ? `Paying ${p.against}` : `Received against ${p.against}`}</b>
        <span>$</span>
        <input aria-label="Amount" value={amount} onChange={(e) => setAmount(e.target.value)} />
        <span>on</span>
        <input aria-label="On" type="date" value={on} onChange={(e) => setOn(e.target.value)} />
        <button type="submit" className="primary" disabled={busy}>
          Record it
        </button>
        <button type="button" onClick={p.close} disabled={busy}>
          Cancel
        </button>
      </div>
      <small className="muted">
        {grouped(p.owed)} {p.out ? "still to pay" : "outstanding"}. Recording it joins the queue on the Ledger; posting
        is what reaches the ledger.
      </small>
    </form>
  );
}

export function CreditDialog({
  books,
  say,
  done,
  close,
}: {
  books: Books;
  say: (t: string) => void;
  done: () => void;
  close: () => void;
}): ReactElement {
  const [invoices, setInvoices] = useState<DocValues[]>([]);
  const [against, setAgainst] = useState("");
  const [amount, setAmount] = useState("");
  const [tax, setTax] = useState("");
  const [reason, setReason] = useState("—");
  const [busy, setBusy] = useState(false);
  const inv = tableOf(books.decl, SHAPE.invoice);
  const cn = tableOf(books.decl, SHAPE.credit);
  const reasons = cn?.fields.find((f) => f.column === "reason")?.options ?? [];
  useEffect(() => {
    const i = books.info(SHAPE.invoice);
    if (i) readNewest(i, inv).then(setInvoices, () => undefined);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: books, inv are read as they stand then
  const k = keyOf(inv);
  const chosen = invoices.find((r) => r.v[k] === against);
  const a = formCentsOrZero(amount) ?? 0n;
  const t = formCentsOrZero(tax) ?? 0n;
  const raise = async () => {
    const got = creditAmounts(amount, tax);
    if (typeof got === "string") return say(got);
    setBusy(true);
    try {
      say(
        await raiseCredit(
          { info: books.info(SHAPE.credit), t: cn },
          { against, customer: chosen?.v[role(inv, "customer")] ?? "", ...got, reason, today: today() },
        ),
      );
      done();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="New credit note" close={close} busy={busy}>
      <select aria-label="Invoice" value={against} onChange={(e) => setAgainst(e.target.value)}>
        <option value="">Choose an invoice…</option>
        {invoices.map((r) => (
          <option key={r.rid} value={r.v[k]}>
            {r.v[k]} · {r.v[role(inv, "customer")]} · {r.v[role(inv, "total")]}
          </option>
        ))}
      </select>
      <label>
        Amount{" "}
        <input aria-label="Amount" placeholder="0.00" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      <label>
        Tax <input aria-label="Tax" placeholder="0.00" value={tax} onChange={(e) => setTax(e.target.value)} />
      </label>
      <small className="muted">
        Credit the tax separately if the original invoice had any — it goes back off what you owe the tax office, not
        off your income.
      </small>
      <label>
        Why{" "}
        <select aria-label="Why" value={reason} onChange={(e) => setReason(e.target.value)}>
          {["—", ...reasons].map((r) => (
            <option key={r}>{r}</option>
          ))}
        </select>
      </label>
      <div className="acct-tally">
        <span>
          <small>Comes off what they owe</small>
          <b>{grouped(a + t)}</b>
        </span>
      </div>
      <div className="acct-buttons">
        <button
          type="button"
          className="primary"
          disabled={busy || !against || a + t <= 0n}
          title={a + t <= 0n ? "A credit note needs an amount." : undefined}
          onClick={() => void raise()}
        >
          Raise it
        </button>
        <button type="button" onClick={close} disabled={busy}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}

export function ExpenseDialog({
  books,
  say,
  done,
  close,
}: {
  books: Books;
  say: (t: string) => void;
  done: (key: string) => void;
  close: () => void;
}): ReactElement {
  const [what, setWhat] = useState("");
  const [amount, setAmount] = useState("");
  const [tax, setTax] = useState("");
  const [account, setAccount] = useState("");
  const [from, setFrom] = useState("");
  const [by, setBy] = useState("");
  const [dept, setDept] = useState("");
  const [back, setBack] = useState(false);
  const [depts, setDepts] = useState<{ key: string; name: string }[]>([]);
  const [busy, setBusy] = useState(false);
  const ex = tableOf(books.decl, SHAPE.expense);
  useEffect(() => {
    const dt = tableOf(books.decl, SHAPE.department);
    const di = books.info(SHAPE.department);
    if (dt && di)
      readNewest(di, dt, 2000).then(
        (rows) =>
          setDepts(
            rows
              .filter((r) => (r.v["status"] ?? "").trim().toLowerCase() !== "closed" && (r.v[keyOf(dt)] ?? "").trim())
              .map((r) => ({ key: r.v[keyOf(dt)]!.trim(), name: (r.v[dt.display ?? ""] ?? "").trim() })),
          ),
        () => undefined,
      );
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: books is read as it stands then
  const a = formCentsOrZero(amount) ?? 0n;
  const t = formCentsOrZero(tax) ?? 0n;
  const kinds = books.accounts.filter((x) => /expense/i.test(x.kind));
  const record = async () => {
    const got = expenseAmounts(amount, tax);
    if (typeof got === "string") return say(got);
    const info = books.info(SHAPE.expense);
    if (!info || !ex) return say("This workspace has no expenses table.");
    setBusy(true);
    try {
      const key = await nextKey(info.name, keyOf(ex), { style: "dated", prefix: "EXP" });
      await appendRecord(info, {
        [keyOf(ex)]: key,
        [role(ex, "date") || "spent_on"]: today(),
        [role(ex, "display") || ex.display || "description"]: what.trim(),
        [role(ex, "account") || "expense_account"]: account,
        [role(ex, "settles") || "paid_from"]: from,
        [role(ex, "subtotal") || "subtotal"]: cellText(got.amount),
        [role(ex, "tax") || "tax"]: cellText(got.tax),
        [role(ex, "total") || "total"]: cellText(got.amount + got.tax),
        paid_by: by.trim(),
        department: dept,
        reimbursable: back ? "Yes" : "No",
      });
      say(`${key} recorded for ${grouped(got.amount + got.tax)}. Attach the receipt, then post it.`);
      done(key);
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="Record an expense" close={close} busy={busy}>
      <input
        aria-label="What for"
        placeholder="Client lunch, printer paper, train fare"
        value={what}
        onChange={(e) => setWhat(e.target.value)}
      />
      <div className="acct-buttons">
        <input aria-label="Amount" placeholder="0.00" value={amount} onChange={(e) => setAmount(e.target.value)} />
        <input aria-label="Tax" placeholder="0.00" value={tax} onChange={(e) => setTax(e.target.value)} />
      </div>
      <label>
        What kind of cost{" "}
        <select aria-label="What kind of cost" value={account} onChange={(e) => setAccount(e.target.value)}>
          <option value="">Choose an account…</option>
          {kinds.map((x) => (
            <option key={x.no} value={x.no}>
              {x.no} · {x.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        Paid from{" "}
        <select aria-label="Paid from" value={from} onChange={(e) => setFrom(e.target.value)}>
          <option value="">Choose an account…</option>
          {paidFromChoices(books.accounts).map((x) => (
            <option key={x.no} value={x.no}>
              {x.label}
            </option>
          ))}
        </select>
      </label>
      <small className="muted">
        Somebody paid on their own card? Choose a liability account here instead of the bank, and the books will show
        the business owes them. Ticking “to reimburse” below marks it for paying back; it doesn’t post anything on its
        own.
      </small>
      <input aria-label="Paid by" placeholder="Whoever spent it" value={by} onChange={(e) => setBy(e.target.value)} />
      <label>
        Department or job{" "}
        <select aria-label="Department or job" value={dept} onChange={(e) => setDept(e.target.value)}>
          <option value="">Not assigned</option>
          {depts.map((d) => (
            <option key={d.key} value={d.key}>
              {d.name || d.key}
            </option>
          ))}
        </select>
      </label>
      <label>
        <input type="checkbox" checked={back} onChange={(e) => setBack(e.target.checked)} /> To reimburse
      </label>
      <div className="acct-tally">
        <span>
          <small>Total</small>
          <b>{grouped(a + t)}</b>
        </span>
      </div>
      <div className="acct-buttons">
        <button
          type="button"
          className="primary"
          disabled={busy || !what.trim() || !account || a + t <= 0n}
          title={!account ? "Choose what kind of cost this is — it's the reason for recording it" : undefined}
          onClick={() => void record()}
        >
          Record it
        </button>
        <button type="button" onClick={close} disabled={busy}>
          Cancel
        </button>
      </div>
      <small className="muted">Nothing posts yet — it joins the queue like everything else.</small>
    </Dialog>
  );
}

export interface Choice {
  rid: number;
  what: string;
  amount: bigint;
  take: boolean;
}

export function OptionsDialog({
  quote,
  choices,
  go,
  close,
  every,
}: {
  quote: string;
  choices: Choice[];
  go: (c: Choice[]) => void;
  close: () => void;
  every?: boolean;
}): ReactElement {
  const [picked, setPicked] = useState(choices);
  const n = choices.length;
  return (
    <Dialog title={every ? "Which lines did they take?" : "Which options did they take?"} close={close}>
      <p>
        {every ? `${quote} has ${n} lines.` : `${quote} offered ${n} optional line${n === 1 ? "" : "s"}.`} Tick what the
        customer said yes to; the invoice carries those and leaves the rest on the quote.
      </p>
      {picked.map((c, i) => (
        <label key={c.rid}>
          <input
            type="checkbox"
            checked={c.take}
            onChange={(e) => setPicked(picked.map((x, j) => (j === i ? { ...x, take: e.target.checked } : x)))}
          />{" "}
          {c.what} · {grouped(c.amount)}
        </label>
      ))}
      <div className="acct-buttons">
        <button type="button" onClick={close}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={() => go(picked)}>
          Accept → invoice
        </button>
      </div>
    </Dialog>
  );
}

export function DepositDialog(p: {
  quote: string;
  label: string;
  amount: bigint;
  payDays: string;
  full: () => void;
  deposit: (due: string, when: string) => void;
  close: () => void;
}): ReactElement {
  const n = Number(String(p.payDays).trim());
  const [due, setDue] = useState(addDays(today(), Number.isFinite(n) && n > 0 ? Math.max(1, Math.floor(n)) : 14));
  const [when, setWhen] = useState("");
  return (
    <Dialog title="They've said yes. Invoice the deposit first?" close={p.close}>
      <p>
        {p.quote} asked for {p.label} down — {grouped(p.amount)}. One invoice for that now, and the balance when the
        work is done, less the deposit. Or one invoice for the whole job.
      </p>
      <label>
        Due by <input aria-label="Due by" type="date" value={due} onChange={(e) => setDue(e.target.value)} />
      </label>
      <label>
        Payable{" "}
        <input
          aria-label="Payable"
          placeholder="before work begins · prior to delivery"
          value={when}
          onChange={(e) => setWhen(e.target.value)}
        />
      </label>
      <div className="acct-buttons">
        <button type="button" onClick={p.close}>
          Cancel
        </button>
        <button type="button" onClick={p.full}>
          Invoice in full instead
        </button>
        <button
          type="button"
          className="primary"
          disabled={!due}
          onClick={() => p.deposit(due, when.trim() || "before work begins")}
        >
          Invoice the deposit — {grouped(p.amount)}
        </button>
      </div>
    </Dialog>
  );
}
