// The simple document lists: purchase orders, credit notes and expenses, with their files, papers and order actions.
import { useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import { emptyBusiness, type Business } from "../shared/papers";
import { SendDialog } from "../shared/papers";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { DocList, type ListAction, type ListRow } from "./DocList";
import { ORDER_LAYOUT, orderDocument, orderMessage } from "./docPapers";
import { BillForm, type FromOrder } from "./GoingForms";
import { orderGroup, ordersTitle, simpleRow, type SimpleRow } from "./going";
import { grouped } from "./helpers";
import { shapeOfTab, type TabData } from "./useTab";
import { role, tableOf } from "./specs";
import { setCell } from "./writes";

export const KINDS: Record<
  string,
  { title: string; noun: string; card: string; search: string; empty: string; blurb: string }
> = {
  orders: {
    title: "Purchase orders",
    noun: "order",
    card: "What an order is",
    search: "number or vendor",
    empty: "No purchase orders yet.",
    blurb:
      "Ordering something isn't owing for it. The liability starts when the bill arrives, so an order sits here until their bill comes and you turn it into one. Nothing on this list touches the ledger.",
  },
  credits: {
    title: "Credit notes",
    noun: "credit note",
    card: "What a credit note is",
    search: "number or customer",
    empty: "No credit notes yet.",
    blurb:
      "A credit note is how an invoice is taken back — it comes off what the customer owes and shows on their aging. It's also why nobody has to delete an invoice.",
  },
  expenses: {
    title: "Expenses",
    noun: "expense",
    card: "What an expense is",
    search: "what it was for",
    empty: "No expenses recorded yet.",
    blurb:
      "A card payment at the counter, with no bill in between. Attach the receipt here; Kelvra keeps the file beside your workspace rather than inside it, so the database stays a size you can back up.",
  },
  recurring: {
    title: "Recurring",
    noun: "schedule",
    card: "What a recurring row is",
    search: "reference or what it copies",
    empty: "Nothing recurring yet.",
    blurb:
      "A document Kelvra raises again on a date, from one you already wrote. Nothing is raised behind your back — a due one joins the queue on the Ledger like everything else.",
  },
};

const STATES: Record<string, { id: string; label: string; groups?: string[] }[]> = {
  orders: [
    { id: "on", label: "On order", groups: ["open"] },
    { id: "received", label: "Received", groups: ["done"] },
    { id: "cancelled", label: "Cancelled", groups: ["off"] },
    { id: "all", label: "All" },
  ],
  credits: [
    { id: "all", label: "All" },
    { id: "not", label: "Not posted", groups: ["open"] },
    { id: "posted", label: "Posted", groups: ["done"] },
  ],
  expenses: [
    { id: "not", label: "Not posted", groups: ["open"] },
    { id: "posted", label: "Posted", groups: ["done"] },
    { id: "all", label: "All" },
  ],
};
const GROUPS: Record<string, { id: string; label: string; quiet?: boolean; colour?: string }[]> = {
  orders: [
    { id: "open", label: "Waiting on delivery", colour: "blue" },
    { id: "done", label: "Became a bill", quiet: true },
    { id: "off", label: "Cancelled", quiet: true },
  ],
  credits: [
    { id: "open", label: "Not in the books", colour: "amber" },
    { id: "done", label: "In the books", quiet: true },
  ],
  expenses: [
    { id: "open", label: "Not in the books", colour: "amber" },
    { id: "done", label: "In the books", quiet: true },
  ],
};

/** The card with a kind's blurb, for the side column. */
export const KindCard = ({ kind }: { kind: string }): ReactElement => (
  <section className="acct-card">
    <h3>{KINDS[kind]!.card}</h3>
    <p className="muted">{KINDS[kind]!.blurb}</p>
  </section>
);

export function SimpleTab(p: {
  kind: string;
  books: Books;
  host: Host;
  data: TabData;
  seek: { q: string; n: number } | null;
  reload: () => void;
  add: () => void;
}): ReactElement {
  const k = KINDS[p.kind]!;
  const shape = shapeOfTab(p.kind);
  const t = tableOf(p.books.decl, shape);
  const info = p.books.info(shape)!;
  const [files, setFiles] = useState("");
  const [dept, setDept] = useState<string | null>(null);
  const [billFrom, setBillFrom] = useState<FromOrder | null>(null);
  const [paper, setPaper] = useState<{
    key: string;
    expected: string;
    draft: boolean;
    rid: number;
    doc: Awaited<ReturnType<typeof orderDocument>>;
  } | null>(null);
  const parties = p.kind === "credits" ? p.data.customers : p.data.vendors;
  const rows = p.data.rows.map((r) => simpleRow(r, t, p.kind, parties, p.data.departments));
  const stateCol = role(t, "state");
  const setState = async (o: SimpleRow, to: string) => {
    if (!stateCol || !info.columns.some((c) => c.name === stateCol))
      return p.host.say("This Purchase orders table has no State column.");
    try {
      await setCell(info, o.rid, stateCol, to);
      p.host.say(
        to === "Sent"
          ? `${o.key} is on order.`
          : `${o.key} cancelled. Its number stays; set its State back in the table if it comes back to life.`,
      );
      p.reload();
    } catch (e) {
      p.host.say(errorText(e));
    }
  };
  const openPaper = async (o: SimpleRow) => {
    try {
      setPaper({
        key: o.key,
        expected: o.expected,
        draft: o.state.toLowerCase() === "draft",
        rid: o.rid,
        doc: await orderDocument(p.books.decl, p.books.info, o.key, p.books.business),
      });
    } catch (e) {
      p.host.say(errorText(e));
    }
  };
  const groupOf = (o: SimpleRow) => (p.kind === "orders" ? orderGroup(o) : o.posted ? "done" : "open");
  const list: ListRow[] = rows.map((o) => {
    const g = groupOf(o);
    const actions: ListAction[] = [];
    if (p.kind === "orders" && g === "open") {
      if (o.state.toLowerCase() === "draft")
        actions.push({
          label: "Placed",
          primary: true,
          title: "You've now ordered it from them",
          onClick: () => void setState(o, "Sent"),
        });
      else
        actions.push({
          label: "Their bill came",
          primary: true,
          title: "Enter their bill, filled in from this order",
          onClick: () =>
            setBillFrom({
              key: o.key,
              rid: o.rid,
              vendor: (p.data.rows.find((r) => r.rid === o.rid)?.v[role(t, "vendor")] ?? "").trim(),
              account: o.account,
              total: o.total,
            }),
        });
      actions.push({
        label: "Paper",
        title: "Open it, save it as a PDF, or email it to the vendor",
        onClick: () => void openPaper(o),
      });
      actions.push({
        label: "Cancel",
        title: "Called off — it won't arrive, and no bill is coming",
        onClick: () => void setState(o, "Cancelled"),
      });
    } else if (p.kind === "orders" && g === "done")
      actions.push({ label: "Paper", title: "The order as it was sent", onClick: () => void openPaper(o) });
    const n = p.data.files[o.key] ?? 0;
    actions.push({
      label: n ? `Files · ${n}` : "Files",
      title: "Anything kept against this document — a receipt, a signed copy, an email",
      onClick: () => setFiles(files === o.key ? "" : o.key),
    });
    const fact =
      p.kind === "orders"
        ? o.became
          ? { text: `became ${o.became}`, tone: "good" }
          : g === "off"
            ? { text: "cancelled", tone: "" }
            : o.state.toLowerCase() === "draft"
              ? { text: "not placed yet", tone: "warn" }
              : { text: "placed", tone: "" }
        : o.posted
          ? { text: `posted as ${o.posted}`, tone: "good" }
          : { text: "not in the books yet", tone: "warn" };
    const meta =
      p.kind === "orders"
        ? [o.key, o.what, g === "open" && o.expected ? `expected ${o.expected}` : o.date]
        : p.kind === "expenses"
          ? [o.key, o.date, o.account, o.department, o.reimburse ? `owed back to ${o.paidBy || "them"}` : ""]
          : [o.key, o.date];
    const headline = p.kind === "expenses" ? o.what : o.party || o.what || o.key;
    return {
      key: o.key,
      party: o.party,
      headline,
      fact,
      meta: meta.filter(Boolean).join(" · "),
      total: o.total,
      group: g,
      actions,
    };
  });
  const sum = (xs: SimpleRow[]) => xs.reduce((s, o) => s + o.total, 0n);
  const open = rows.filter((o) => groupOf(o) === "open");
  const figures =
    p.kind === "orders"
      ? [
          { value: grouped(sum(open)), caption: `on order · ${open.length} order${open.length === 1 ? "" : "s"}` },
          { value: grouped(sum(rows.filter((o) => o.became))), caption: "received" },
          { value: String(rows.length), caption: "in all" },
        ]
      : p.kind === "credits"
        ? [
            { value: grouped(sum(rows)), caption: "credited in all" },
            { value: String(open.length), caption: "not in the books", bad: open.length > 0 },
            { value: String(rows.length), caption: "credit notes" },
          ]
        : [
            { value: grouped(sum(rows)), caption: "spent in all" },
            { value: grouped(sum(open)), caption: "not in the books", bad: open.length > 0 },
            { value: String(rows.filter((o) => o.reimburse).length), caption: "owed back to somebody" },
          ];
  const title = !rows.length
    ? k.empty
    : p.kind === "orders"
      ? ordersTitle(rows)
      : p.kind === "credits"
        ? open.length
          ? `${open.length} credit note${open.length === 1 ? "" : "s"} not in the books yet.`
          : "Every credit note is in the books."
        : open.length
          ? `${grouped(sum(open))} of spending isn't in the books yet.`
          : `${grouped(sum(rows))} recorded, all of it in the books.`;
  const byAccount = new Map<string, bigint>();
  for (const o of rows) byAccount.set(o.account || "Unsaid", (byAccount.get(o.account || "Unsaid") ?? 0n) + o.total);
  const depts = [...new Set(rows.map((o) => o.department))];
  const keyOfRow = new Map(rows.map((o) => [o.key, o]));
  const business = emptyBusiness(p.books.business as Partial<Business>);
  if (billFrom)
    return (
      <BillForm
        books={p.books}
        host={p.host}
        from={billFrom}
        done={() => (setBillFrom(null), p.reload())}
        close={() => setBillFrom(null)}
      />
    );
  return (
    <>
      <DocList
        crumbs={["Kelvra", "Accounting", k.title]}
        kicker={`${k.title} · ${p.data.count.toLocaleString("en-US")} in all`}
        title={title}
        figures={figures}
        actions={[
          { label: "Open as a table", onClick: () => p.host.openTable(info.name) },
          { label: `+ New ${k.noun}`, primary: true, onClick: p.add },
        ]}
        rows={list}
        groups={GROUPS[p.kind]!}
        states={STATES[p.kind]!}
        open={(key) => setFiles(files === key ? "" : key)}
        under={(key) =>
          files === key ? (
            <section className="acct-card" aria-label={`Files on ${key}`}>
              <h3>Files on {key}</h3>
              <AttachedFiles table={info.name} row={key} say={p.host.say} />
            </section>
          ) : null
        }
        filter={dept === null ? undefined : (key) => (keyOfRow.get(key)?.department ?? "") === dept}
        above={
          p.kind === "expenses" && info.columns.some((c) => c.name === "department") && rows.length ? (
            <div className="acct-buttons" aria-label="What it went on">
              {depts.map((d) => {
                const n = rows.filter((o) => o.department === d).length;
                return (
                  <button
                    key={d || "-"}
                    type="button"
                    className={dept === d ? "is-on" : ""}
                    onClick={() => setDept(dept === d ? null : d)}
                  >
                    {d || "Not assigned"} · {n} expense{n === 1 ? "" : "s"}
                  </button>
                );
              })}
              <button type="button" className={dept === null ? "is-on" : ""} onClick={() => setDept(null)}>
                Everything
              </button>
            </div>
          ) : null
        }
        empty={
          <div className="acct-card">
            <h3>{k.empty}</h3>
          </div>
        }
        noun={k.search}
        resetKey={p.kind}
        seek={p.seek}
        side={
          <>
            <KindCard kind={p.kind} />
            {p.kind === "expenses" && (
              <section className="acct-card">
                <h3>
                  Where it went <small>by account</small>
                </h3>
                <ul className="acct-queue">
                  {[...byAccount.entries()]
                    .sort((a, b) => (a[1] < b[1] ? 1 : -1))
                    .slice(0, 8)
                    .map(([a, v]) => (
                      <li key={a}>
                        <span>{a === "Unsaid" ? a : `${a} ${p.data.accounts.get(a) ?? ""}`}</span>
                        <span>{grouped(v)}</span>
                      </li>
                    ))}
                  <li>
                    <b>All of it</b>
                    <b>{grouped(sum(rows))}</b>
                  </li>
                </ul>
              </section>
            )}
          </>
        }
      />
      {paper && (
        <SendDialog
          doc={paper.doc}
          layout={ORDER_LAYOUT}
          noun="purchase order"
          party="vendor"
          message={orderMessage(paper.key, paper.expected, business.name)}
          email={paper.doc.email}
          business={business}
          saveBusiness={(b) => api.businessSet(b)}
          close={() => setPaper(null)}
          say={p.host.say}
          sent={() => {
            if (paper.draft && stateCol)
              void setCell(info, paper.rid, stateCol, "Sent").then(p.reload, (e: unknown) => p.host.say(errorText(e)));
          }}
        />
      )}
    </>
  );
}
