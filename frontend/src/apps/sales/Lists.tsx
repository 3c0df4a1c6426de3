// The Deals list (open, won, lost, all, with a search) and the Next steps screen (overdue, today, coming up, lately done).
import { useState, type ReactElement } from "react";
import type { Deal } from "./book";
import { finishStep } from "./changes";
import { Badge, Crumbs, MineToggle, StepRow, customerName, personName, useWindow } from "./pieces";
import { daysBetween } from "../../base/dates";
import { dueLabel, isOpen, money, nextStepOf, outcomeOfDeal, plural, shortDate, stepsByDeal } from "./rules";
import type { SalesScreen } from "./screen";

type Tab = "Open" | "Won" | "Lost" | "All";

export function sortDeals(list: Deal[], open: (d: Deal) => boolean): Deal[] {
  const closeKey = (d: Deal) => d.expectedClose.slice(0, 10);
  const doneKey = (d: Deal) => (d.closedOn || d.openedOn).slice(0, 10);
  return [...list].sort((a, b) => {
    const oa = open(a);
    const ob = open(b);
    if (oa !== ob) return oa ? -1 : 1;
    if (oa) {
      const x = closeKey(a);
      const y = closeKey(b);
      if (!x !== !y) return x ? -1 : 1;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    const x = doneKey(a);
    const y = doneKey(b);
    return x > y ? -1 : x < y ? 1 : 0;
  });
}

export function DealsScreen(p: SalesScreen): ReactElement {
  const { book, today } = p;
  const [tab, setTab] = useState<Tab>("Open");
  const [q, setQ] = useState("");
  const by = stepsByDeal(book);
  const of = (t: Tab) => book.deals.filter((d) => t === "All" || outcomeOfDeal(book, d) === t);
  const s = q.trim().toLowerCase();
  const hits = sortDeals(
    of(tab).filter(
      (d) =>
        !s ||
        [d.key, d.title, customerName(book, d.customer), d.contact, personName(book, d.owner)].some((x) =>
          x.toLowerCase().includes(s),
        ),
    ),
    (d) => isOpen(book, d),
  );
  const [shown, onScroll] = useWindow(hits.length);
  return (
    <section className="sales-screen">
      <Crumbs screen="Deals" />
      <div className="sales-filters" role="tablist">
        {(["Open", "Won", "Lost"] as const).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
            {t} · {of(t).length.toLocaleString("en-US")}
          </button>
        ))}
        <button type="button" role="tab" aria-selected={tab === "All"} onClick={() => setTab("All")}>
          All
        </button>
        <input
          aria-label="Find a deal"
          placeholder="Find a deal, a customer, a person…"
          value={q}
          onChange={(e) => setQ(e.target.value)}
        />
      </div>
      <h2 className="sales-title">
        {plural(hits.length, "deal")}, {money(hits.reduce((t, d) => t + d.value, 0n))}.
      </h2>
      <div className="sales-actions">
        <button type="button" onClick={() => p.host.openTable(p.tables.byShape("sales.deal")!.info.name)}>
          Open as a table
        </button>
      </div>
      <ul className="sales-rows" onScroll={onScroll}>
        {hits.slice(0, shown).map((d) => {
          const o = outcomeOfDeal(book, d);
          const st = nextStepOf(by.get(d.key));
          return (
            <li key={d.key}>
              <button type="button" className="sales-row" onClick={() => p.openDeal(d.key)}>
                <b>{d.title}</b>
                <small className="muted">
                  {customerName(book, d.customer)} · {d.contact} · {d.key}
                </small>
                <span className="sales-tag">{d.stage}</span>
                <small>
                  {o === "Won"
                    ? `Won ${shortDate(d.closedOn)}`
                    : o === "Lost"
                      ? `Lost ${shortDate(d.closedOn)} · ${d.whyLost}`
                      : st
                        ? `${dueLabel(st.due, today, st.dueAt).text} · ${st.what}`
                        : "No next step"}
                </small>
                <span>{money(d.value)}</span>
                <Badge name={personName(book, d.owner)} />
              </button>
            </li>
          );
        })}
      </ul>
      {hits.length === 0 && (
        <p className="muted">
          {book.deals.length ? "Nothing here matches." : "No deals yet — New deal starts the first."}
        </p>
      )}
    </section>
  );
}

export function stepsTitle(overdue: number, today: number): string {
  if (overdue > 0) return `${overdue.toLocaleString("en-US")} overdue, ${today.toLocaleString("en-US")} today.`;
  if (today > 0) return `${today.toLocaleString("en-US")} today, nothing overdue.`;
  return "Nothing due today.";
}

export function StepsScreen(p: SalesScreen): ReactElement {
  const { book, today } = p;
  const [mine, setMine] = useState(false);
  const ownerOf = new Map(book.deals.map((d) => [d.key, d.owner]));
  const isMine = (whose: string, deal: string) =>
    !!p.myKey && (whose || ownerOf.get(deal) || "").toLowerCase() === p.myKey.toLowerCase();
  const open = book.deals.filter((d) => isOpen(book, d));
  const openKeys = new Set(open.map((d) => d.key));
  const all = book.steps.filter((s) => !s.done && openKeys.has(s.deal) && (!mine || isMine(s.whose, s.deal)));
  const deals = new Map(book.deals.map((d) => [d.key, d]));
  const items = all.map((step) => ({ step, deal: deals.get(step.deal)! }));
  // Every step still to do, not only each deal's next one.
  const group = (f: (n: number | null) => boolean) => items.filter((x) => f(daysBetween(today, x.step.due)));
  const overdue = sortItems(group((n) => n !== null && n < 0));
  const todays = sortItems(group((n) => n === 0));
  const coming = sortItems(group((n) => n === null || n > 0));
  const lately = book.steps
    .filter((s) => s.done && (!mine || isMine(s.whose, s.deal)))
    .filter((s) => {
      const n = daysBetween(s.doneOn, today);
      return n !== null && n >= 0 && n <= 14;
    })
    .sort((a, b) => (a.doneOn > b.doneOn ? -1 : a.doneOn < b.doneOn ? 1 : 0));
  const done = (step: (typeof all)[number]) => void p.act((ctx) => finishStep(ctx, step, undefined, true));
  const list = (title: string, l: typeof items) =>
    l.length > 0 && (
      <div className="sales-card">
        <h3>{title}</h3>
        <ul>
          {l.slice(0, 200).map((x) => (
            <StepRow
              key={x.step.key || x.step.rid}
              book={book}
              deal={x.deal}
              step={x.step}
              today={today}
              done={() => done(x.step)}
              open={() => p.openDeal(x.deal.key)}
            />
          ))}
        </ul>
        {l.length > 200 && <p className="muted">and {(l.length - 200).toLocaleString("en-US")} more</p>}
      </div>
    );
  return (
    <section className="sales-screen">
      <Crumbs screen="Next steps" />
      {p.myKey && (
        <div className="sales-filters">
          <MineToggle mine={mine} set={setMine} />
        </div>
      )}
      <h2 className="sales-title">{stepsTitle(overdue.length, todays.length)}</h2>
      <p className="muted">Finishing a step asks for the next one, on the deal.</p>
      {items.length === 0 && (
        <p className="muted">No steps waiting. A deal with nothing planned shows on the Overview.</p>
      )}
      {list("Overdue", overdue)}
      {list("Today", todays)}
      {list("Coming up", coming)}
      {lately.length > 0 && (
        <div className="sales-card">
          <h3>Done in the last two weeks</h3>
          <ul>
            {lately.slice(0, 200).map((s) => (
              <li key={s.key || s.rid} className="sales-step">
                <span className="sales-due">{shortDate(s.doneOn)}</span>
                <span>{s.what}</span>
                <small className="muted">{deals.get(s.deal)?.title ?? s.deal}</small>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function sortItems<T extends { step: { due: string; dueAt: string } }>(l: T[]): T[] {
  return l.sort((a, b) => {
    const x = a.step.due.slice(0, 10);
    const y = b.step.due.slice(0, 10);
    if (!x !== !y) return x ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : a.step.dueAt.localeCompare(b.step.dueAt);
  });
}
