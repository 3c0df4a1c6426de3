// The pages that enter money going out: a bill (also from an order) and a new purchase order with its lines.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import { emptyBusiness, type Business } from "../shared/papers";
import { SendDialog } from "../shared/papers";
import { nextKey } from "../frame/records";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { ORDER_LAYOUT, orderDocument, orderMessage } from "./docPapers";
import { readNewest, type DocValues } from "./docs";
import {
  againstOrder,
  billCheck,
  orderCheck,
  orderLineCents,
  orderSummary,
  orderTotals,
  typedMoney,
  type OrderLine,
} from "./going";
import { addDays, cellText, grouped, today } from "./helpers";
import { termsOr } from "./quoteWrites";
import { keyOf, role, tableOf } from "./specs";
import { appendRecord, setValues } from "./writes";

interface Vendor {
  key: string;
  name: string;
  account: string;
}

function useVendors(books: Books, gen: number): Vendor[] {
  const [list, setList] = useState<Vendor[]>([]);
  useEffect(() => {
    const vt = tableOf(books.decl, SHAPE.vendor);
    const vi = books.info(SHAPE.vendor);
    if (!vt || !vi) return;
    readNewest(vi, vt, 5000).then(
      (rows) =>
        setList(
          rows
            .map((r) => ({
              key: (r.v[keyOf(vt)] ?? "").trim(),
              name: (r.v[vt.display ?? ""] ?? "").trim() || (r.v[keyOf(vt)] ?? "").trim(),
              account: (r.v["expense_account"] ?? "").trim(),
            }))
            .filter((v) => v.key)
            .sort((a, b) => a.name.localeCompare(b.name)),
        ),
      () => undefined,
    );
  }, [gen]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: books is read as it stands then
  return list;
}

/** The vendor picker with its "add a new vendor" row. */
function VendorPick(p: {
  books: Books;
  value: string;
  set: (v: Vendor | null) => void;
  say: (t: string) => void;
  placeholder: string;
}): ReactElement {
  const [gen, setGen] = useState(0);
  const vendors = useVendors(p.books, gen);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const [added, setAdded] = useState(false);
  const add = async () => {
    const vt = tableOf(p.books.decl, SHAPE.vendor);
    const vi = p.books.info(SHAPE.vendor);
    if (!vt || !vi) return p.say("There's no Vendors table to add them to.");
    if (!name.trim()) return;
    try {
      const key = await nextKey(vi.name, keyOf(vt), vt.keyFormat);
      await appendRecord(vi, { [keyOf(vt)]: key, [vt.display ?? "vendor_name"]: name.trim(), active: "Yes" });
      setAdding(false);
      setAdded(true);
      setGen((g) => g + 1);
      p.set({ key, name: name.trim(), account: "" });
    } catch (e) {
      p.say(errorText(e));
    }
  };
  return (
    <div>
      <label>
        Vendor{" "}
        <select
          aria-label="Vendor"
          value={p.value}
          onChange={(e) =>
            e.target.value === "+" ? setAdding(true) : p.set(vendors.find((v) => v.key === e.target.value) ?? null)
          }
        >
          <option value="">Choose a vendor…</option>
          {vendors.map((v) => (
            <option key={v.key} value={v.key}>
              {v.name}
            </option>
          ))}
          {p.value && !vendors.some((v) => v.key === p.value) && <option value={p.value}>{p.value}</option>}
          <option value="+">+ Add a new vendor…</option>
        </select>
      </label>
      {adding ? (
        <div className="acct-buttons">
          <input
            aria-label="Their name"
            placeholder={p.placeholder}
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void add()}
          />
          <button type="button" onClick={() => void add()}>
            Add
          </button>
          <button type="button" onClick={() => setAdding(false)}>
            Cancel
          </button>
          <small className="muted">Not in the list? Add them — a name is all a vendor needs.</small>
        </div>
      ) : added ? (
        <small className="muted">Added to Vendors; their details can be filled in later.</small>
      ) : null}
    </div>
  );
}

export interface FromOrder {
  key: string;
  rid: number;
  vendor: string;
  account: string;
  total: bigint;
}

export function BillForm(p: {
  books: Books;
  host: Host;
  from: FromOrder | null;
  done: (bill: string) => void;
  close: () => void;
}): ReactElement {
  const terms = termsOr(String(p.books.business["pay_days"] ?? ""), 30);
  const [vendor, setVendor] = useState(p.from?.vendor ?? "");
  const [vendorName, setVendorName] = useState("");
  const [ref, setRef] = useState("");
  const [dated, setDated] = useState(today());
  const [due, setDue] = useState(addDays(today(), terms));
  const [dueByHand, setDueByHand] = useState(false);
  const [account, setAccount] = useState(p.from?.account ?? "");
  const [accountByHand, setAccountByHand] = useState(!!p.from?.account);
  const [amount, setAmount] = useState(p.from && p.from.total > 0n ? cellText(p.from.total) : "");
  const [tax, setTax] = useState("");
  const [busy, setBusy] = useState(false);
  const general = p.books.accounts.find((a) => a.no === "6800");
  const choices = p.books.accounts.filter((a) => /expense|cost/i.test(a.kind) || a.no === p.from?.account);
  const check = billCheck({ vendor, account, general: !!general, dated, due, amount, tax });
  const a = typedMoney(amount) ?? 0n;
  const diff = p.from ? againstOrder(a, p.from.total) : "";
  const bar =
    check ||
    `${grouped(a)} to ${vendorName || "them"}${due ? `, due ${due}` : ""}.${p.from ? ` ${p.from.key} will be marked Received and point at this bill.` : ""} Saved, it joins the queue to post — nothing reaches the ledger before.`;
  const save = async () => {
    if (check) return;
    const bt = tableOf(p.books.decl, SHAPE.bill);
    const bi = p.books.info(SHAPE.bill);
    if (!bt || !bi) return p.host.say("There's no Bills table to put it in.");
    setBusy(true);
    try {
      const key = await nextKey(bi.name, keyOf(bt), bt.keyFormat);
      const t = typedMoney(tax) ?? 0n;
      await appendRecord(bi, {
        [keyOf(bt)]: key,
        [role(bt, "vendor") || "vendor_id"]: vendor,
        vendor_ref: ref.trim(),
        [role(bt, "date") || "bill_date"]: dated,
        due_date: due,
        [role(bt, "account") || "expense_account"]: account || general?.no || "",
        [role(bt, "subtotal") || "subtotal"]: cellText(a - t),
        [role(bt, "tax") || "tax"]: cellText(t),
        [role(bt, "total") || "total"]: cellText(a),
        status: "Open",
      });
      if (p.from) {
        const ot = tableOf(p.books.decl, SHAPE.order);
        const oi = p.books.info(SHAPE.order);
        if (oi && ot)
          await setValues(oi, p.from.rid, {
            [role(ot, "became") || "became"]: key,
            [role(ot, "state") || "state"]: "Received",
          });
        p.host.say(
          `${p.from.key} became ${key}. It's in the queue on the Ledger — posting it is what records that you owe it.`,
        );
      } else p.host.say(`${key} saved. It's in the queue on the Ledger — posting it is what records that you owe it.`);
      p.done(key);
    } catch (e) {
      p.host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="acct-screen acct-form" aria-label="Enter a bill">
      <nav className="acct-crumbs">
        {p.from ? `Purchase orders › ${p.from.key} › Their bill` : "Bills › Enter a bill"}
      </nav>
      <h1>Enter a bill</h1>
      <VendorPick
        books={p.books}
        value={vendor}
        placeholder="Their name, as it's on the bill"
        say={p.host.say}
        set={(v) => {
          setVendor(v?.key ?? "");
          setVendorName(v?.name ?? "");
          if (v?.account && !accountByHand) setAccount(v.account);
        }}
      />
      <label>
        Their invoice number{" "}
        <input
          aria-label="Their invoice number"
          placeholder="as printed on their bill"
          value={ref}
          onChange={(e) => setRef(e.target.value)}
        />
      </label>
      <small className="muted">How you and they will both refer to it.</small>
      <label>
        Dated{" "}
        <input
          aria-label="Dated"
          type="date"
          value={dated}
          onChange={(e) => {
            setDated(e.target.value);
            if (!dueByHand) setDue(addDays(e.target.value, terms));
          }}
        />
      </label>
      <label>
        Due{" "}
        <input
          aria-label="Due"
          type="date"
          value={due}
          onChange={(e) => (setDue(e.target.value), setDueByHand(true))}
        />
      </label>
      <small className="muted">
        {dueByHand ? "As you set it." : `${terms} days after it's dated, from your terms.`}
      </small>
      <label>
        What it's for{" "}
        <select
          aria-label="What it's for"
          value={account}
          onChange={(e) => (setAccount(e.target.value), setAccountByHand(true))}
        >
          <option value="">
            {general ? `${general.no} · ${general.name} (the general one)` : "Choose what it's for…"}
          </option>
          {choices.map((x) => (
            <option key={x.no} value={x.no}>
              {x.no} · {x.name}
            </option>
          ))}
        </select>
      </label>
      <small className="muted">
        {account && !accountByHand
          ? "Their usual account, filled in — change it for this one."
          : "The account this cost lands in."}
      </small>
      <label>
        Amount{" "}
        <input aria-label="Amount" placeholder="0.00" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      <small className="muted">
        {p.from ? `The order said ${grouped(p.from.total)}.` : "The bill's total, tax and all."}
      </small>
      {diff && <p className="acct-warn">{diff}</p>}
      <label>
        Of which tax{" "}
        <input aria-label="Of which tax" placeholder="0.00" value={tax} onChange={(e) => setTax(e.target.value)} />
      </label>
      <small className="muted">
        Only tax you can claim back. Otherwise leave it at nothing — it's part of the cost.
      </small>
      <p className={check ? "acct-warn" : ""} aria-label="Summary">
        {bar}
      </p>
      <div className="acct-buttons">
        <button type="button" onClick={p.close}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={busy || !!check} onClick={() => void save()}>
          Save the bill
        </button>
      </div>
    </div>
  );
}

interface Product {
  key: string;
  name: string;
  unit: string;
  cost: string;
}

const blankLine = (): OrderLine => ({ product: "", description: "", quantity: "1", unit: "", cost: "" });

export function OrderForm(p: { books: Books; host: Host; done: () => void; close: () => void }): ReactElement {
  const lineMode = !!p.books.info(SHAPE.orderLine);
  const [vendor, setVendor] = useState("");
  const [vendorName, setVendorName] = useState("");
  const [what, setWhat] = useState("");
  const [ordered, setOrdered] = useState(today());
  const [expected, setExpected] = useState("");
  const [account, setAccount] = useState("");
  const [accountByHand, setAccountByHand] = useState(false);
  const [note, setNote] = useState("");
  const [amount, setAmount] = useState("");
  const [tax, setTax] = useState("");
  const [placed, setPlaced] = useState(true);
  const [lines, setLines] = useState<OrderLine[]>([blankLine()]);
  const [products, setProducts] = useState<Product[]>([]);
  const [busy, setBusy] = useState(false);
  const [send, setSend] = useState<{ key: string; doc: Awaited<ReturnType<typeof orderDocument>> } | null>(null);
  useEffect(() => {
    const pt = tableOf(p.books.decl, SHAPE.product);
    const pi = p.books.info(SHAPE.product);
    if (!lineMode || !pt || !pi) return;
    readNewest(pi, pt, 5000).then(
      (rows: DocValues[]) =>
        setProducts(
          rows
            .filter((r) => !["no", "false", "0"].includes((r.v["active"] ?? "").trim().toLowerCase()))
            .map((r) => ({
              key: (r.v[keyOf(pt)] ?? "").trim(),
              name: (r.v[pt.display ?? ""] ?? "").trim(),
              unit: r.v["unit"] ?? "",
              cost: r.v["cost"] ?? "",
            }))
            .filter((x) => x.key)
            .sort((a, b) => (a.name || a.key).localeCompare(b.name || b.key)),
        ),
      () => undefined,
    );
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: lineMode, p.books are read as they stand then
  const nameOf = (k: string) => products.find((x) => x.key === k)?.name || k;
  const summary = orderSummary(lines, nameOf);
  const totals = lineMode
    ? orderTotals(lines, tax)
    : {
        lines: typedMoney(amount) ?? 0n,
        tax: typedMoney(tax) ?? 0n,
        total: (typedMoney(amount) ?? 0n) + (typedMoney(tax) ?? 0n),
      };
  const check = orderCheck({ vendor, lineMode, lines, what, ordered, expected, amount, tax });
  const counted = lines.filter((l) => l.product || l.description.trim() || (typedMoney(l.cost) ?? 0n) !== 0n).length;
  const bar =
    check ||
    `${grouped(totals.total)} ${placed ? "on order" : "to order"} with ${vendorName || "them"}${lineMode ? `, ${counted} line${counted === 1 ? "" : "s"}` : ""}${expected ? `, expected ${expected}` : ""}. Nothing reaches the ledger until their bill does.`;
  const pick = (i: number, key: string) =>
    setLines((ls) =>
      ls.map((l, j) => {
        if (j !== i) return l;
        const old = products.find((x) => x.key === l.product);
        const nu = products.find((x) => x.key === key);
        const keep = (cur: string, was: string | undefined) => !cur.trim() || cur === (was ?? "");
        return {
          ...l,
          product: key,
          description: keep(l.description, old?.name) ? (nu?.name ?? "") : l.description,
          unit: keep(l.unit, old?.unit) ? (nu?.unit ?? "") : l.unit,
          cost: keep(l.cost, old?.cost) ? (nu?.cost ?? "") : l.cost,
        };
      }),
    );
  const save = async (andSend: boolean) => {
    if (check) return;
    const ot = tableOf(p.books.decl, SHAPE.order);
    const oi = p.books.info(SHAPE.order);
    if (!ot || !oi) return p.host.say("This workspace has no purchase orders table.");
    setBusy(true);
    try {
      const key = await nextKey(oi.name, keyOf(ot), { style: "dated", prefix: "PO" });
      await appendRecord(oi, {
        [keyOf(ot)]: key,
        [role(ot, "vendor") || "vendor_id"]: vendor,
        description: what.trim() || summary,
        [role(ot, "date") || "order_date"]: ordered,
        expected_on: expected,
        [role(ot, "account") || "expense_account"]: account,
        [role(ot, "subtotal") || "subtotal"]: cellText(totals.lines),
        [role(ot, "tax") || "tax"]: cellText(totals.tax),
        [role(ot, "total") || "total"]: cellText(totals.total),
        [role(ot, "state") || "state"]: placed ? "Sent" : "Draft",
        note: note.trim(),
      });
      const lt = tableOf(p.books.decl, SHAPE.orderLine);
      const li = p.books.info(SHAPE.orderLine);
      if (lineMode && lt && li)
        for (const l of lines.filter((x) => x.product || x.description.trim() || (typedMoney(x.cost) ?? 0n) !== 0n)) {
          const lk = await nextKey(li.name, keyOf(lt), lt.keyFormat);
          await appendRecord(li, {
            [keyOf(lt)]: lk,
            [role(lt, "order") || "po_no"]: key,
            sku: l.product,
            description: l.description.trim(),
            quantity: l.quantity.replaceAll(",", "").trim(),
            unit: l.unit.trim(),
            unit_cost: cellText(typedMoney(l.cost) ?? 0n),
          });
        }
      const noWhat = !oi.columns.some((c) => c.name === "description");
      p.host.say(
        `${key} saved — ${placed ? "on order" : "to be placed"}. When their bill comes, turn it into one from the list.${noWhat ? " This table has no What you're ordering column yet, so that part wasn't kept — add it from the banner." : ""}`,
      );
      if (andSend) setSend({ key, doc: await orderDocument(p.books.decl, p.books.info, key, p.books.business) });
      else p.done();
    } catch (e) {
      p.host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const business = emptyBusiness(p.books.business as Partial<Business>);
  return (
    <div className="acct-screen acct-form" aria-label="New order">
      <nav className="acct-crumbs">Purchase orders › New order</nav>
      <div className="muted">New purchase order</div>
      <h1>
        {totals.total > 0n && vendorName
          ? `${grouped(totals.total)} from ${vendorName}.`
          : vendorName
            ? `From ${vendorName}.`
            : "Who are you ordering from?"}
      </h1>
      <p className="muted">What you've committed to buy, before their bill. Nothing here reaches the books.</p>
      <VendorPick
        books={p.books}
        value={vendor}
        placeholder="Their name"
        say={p.host.say}
        set={(v) => {
          setVendor(v?.key ?? "");
          setVendorName(v?.name ?? "");
          if (v?.account && !accountByHand) setAccount(v.account);
        }}
      />
      <label>
        What you're ordering{" "}
        <input
          aria-label="What you're ordering"
          placeholder={summary || (lineMode ? "Filled in from the lines" : "2 desktop PCs, a pallet of paper…")}
          value={what}
          onChange={(e) => setWhat(e.target.value)}
        />
      </label>
      <small className="muted">
        {lineMode
          ? "Optional — the list says this. Left blank, it's worked out from the lines."
          : "In your words — it's what the list shows."}
      </small>
      <label>
        Ordered <input aria-label="Ordered" type="date" value={ordered} onChange={(e) => setOrdered(e.target.value)} />
      </label>
      <label>
        Expected{" "}
        <input aria-label="Expected" type="date" value={expected} onChange={(e) => setExpected(e.target.value)} />
      </label>
      <small className="muted">Optional — printed on the order as "deliver by".</small>
      <label>
        What it's for{" "}
        <select
          aria-label="What it's for"
          value={account}
          onChange={(e) => (setAccount(e.target.value), setAccountByHand(true))}
        >
          <option value="">Decide when the bill comes…</option>
          {p.books.accounts
            .filter((a) => /expense|cost/i.test(a.kind))
            .map((a) => (
              <option key={a.no} value={a.no}>
                {a.no} · {a.name}
              </option>
            ))}
        </select>
      </label>
      <small className="muted">
        {account && !accountByHand
          ? "Their usual account, filled in — carried onto the bill."
          : "Carried onto the bill when it arrives."}
      </small>
      <label>
        Note to the vendor{" "}
        <input
          aria-label="Note to the vendor"
          placeholder="Deliver to the rear entrance…"
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
      </label>
      <small className="muted">Printed on the order.</small>
      {lineMode ? (
        <div className="acct-card" aria-label="Lines">
          {lines.map((l, i) => (
            <div key={i} className="acct-buttons">
              <select aria-label="Product" value={l.product} onChange={(e) => pick(i, e.target.value)}>
                <option value="">No product</option>
                {products.map((x) => (
                  <option key={x.key} value={x.key}>
                    {x.name || x.key}
                  </option>
                ))}
              </select>
              <input
                aria-label="Description"
                placeholder="What it is"
                value={l.description}
                onChange={(e) => setLines(lines.map((x, j) => (j === i ? { ...x, description: e.target.value } : x)))}
              />
              <input
                aria-label="Quantity"
                value={l.quantity}
                size={4}
                onChange={(e) => setLines(lines.map((x, j) => (j === i ? { ...x, quantity: e.target.value } : x)))}
              />
              <input
                aria-label="Unit"
                placeholder="each"
                value={l.unit}
                size={6}
                onChange={(e) => setLines(lines.map((x, j) => (j === i ? { ...x, unit: e.target.value } : x)))}
              />
              <input
                aria-label="Cost each"
                placeholder="0.00"
                value={l.cost}
                size={8}
                onChange={(e) => setLines(lines.map((x, j) => (j === i ? { ...x, cost: e.target.value } : x)))}
              />
              <span>{grouped(orderLineCents(l) ?? 0n)}</span>
              <button
                type="button"
                title="Take this line off"
                onClick={() => setLines(lines.length === 1 ? [blankLine()] : lines.filter((_, j) => j !== i))}
              >
                ×
              </button>
            </div>
          ))}
          <button type="button" onClick={() => setLines([...lines, blankLine()])}>
            + Add a line
          </button>
          <small className="muted">
            {products.length
              ? "A product fills in what it costs you — change it for this order."
              : "No products yet — type each line, or add products and pick them here."}
          </small>
        </div>
      ) : (
        <>
          <label>
            Amount{" "}
            <input aria-label="Amount" placeholder="0.00" value={amount} onChange={(e) => setAmount(e.target.value)} />
          </label>
          <small className="muted">What you expect to pay, tax and all. Their bill can differ.</small>
        </>
      )}
      <label>
        Tax they'll add{" "}
        <input aria-label="Tax they'll add" placeholder="0.00" value={tax} onChange={(e) => setTax(e.target.value)} />
      </label>
      <div className="acct-tally">
        <span>
          <small>Lines</small>
          <b>{grouped(totals.lines)}</b>
        </span>
        <span>
          <small>Order total</small>
          <b>{grouped(totals.total)}</b>
        </span>
      </div>
      <div className="acct-buttons" role="radiogroup" aria-label="Placement">
        <label>
          <input type="radio" checked={placed} onChange={() => setPlaced(true)} /> Placed with them{" "}
          <small className="muted">you've ordered it; it's waiting on delivery</small>
        </label>
        <label>
          <input type="radio" checked={!placed} onChange={() => setPlaced(false)} /> Not placed yet{" "}
          <small className="muted">written down to place later — sending it places it</small>
        </label>
      </div>
      <p className={check ? "acct-warn" : ""} aria-label="Summary">
        {bar}
      </p>
      <div className="acct-buttons">
        <button type="button" onClick={p.close}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={busy || !!check} onClick={() => void save(false)}>
          {busy ? "Saving…" : "Save the order"}
        </button>
        <button type="button" disabled={busy || !!check} onClick={() => void save(true)}>
          Save and send
        </button>
      </div>
      {send && (
        <SendDialog
          doc={send.doc}
          layout={ORDER_LAYOUT}
          noun="purchase order"
          party="vendor"
          message={orderMessage(send.key, expected, business.name)}
          email={send.doc.email}
          business={business}
          saveBusiness={(b) => api.businessSet(b)}
          close={() => (setSend(null), p.done())}
          say={p.host.say}
        />
      )}
    </div>
  );
}
