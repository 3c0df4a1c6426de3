// Sales' Overview: the month's pipeline in a sentence, four figures, what to do, the steps lists, open value by stage, this month.
import { useMemo, type ReactElement } from "react";
import type { Book, Stage } from "./book";
import { finishStep } from "./changes";
import { Crumbs, StepRow } from "./pieces";
import {
  daysInStage,
  forecast,
  isOpen,
  money,
  monthName,
  monthOf,
  openStages,
  outcomeOfDeal,
  plural,
  laneOf,
  stepsBoard,
  targetFor,
  targetNote,
  wonRate,
} from "./rules";
import type { SalesScreen } from "./screen";

export interface MonthSums {
  openSum: bigint;
  openCount: number;
  likely: bigint;
  won: bigint;
  wonCount: number;
  lost: bigint;
  lostCount: number;
}

export function monthSums(b: Book, today: string, f = forecast(b, [monthOf(today)], today)[0]!): MonthSums {
  const m = monthOf(today);
  const out: MonthSums = { openSum: 0n, openCount: 0, likely: f.likely, won: 0n, wonCount: 0, lost: 0n, lostCount: 0 };
  for (const d of b.deals) {
    const o = outcomeOfDeal(b, d);
    if (o === "Open") {
      out.openSum += d.value;
      out.openCount++;
    } else if (monthOf(d.closedOn) === m) {
      if (o === "Won") ((out.won += d.value), out.wonCount++);
      else ((out.lost += d.value), out.lostCount++);
    }
  }
  return out;
}

export function overviewTitle(s: MonthSums): string {
  if (s.openCount > 0)
    return `${money(s.openSum)} open across ${plural(s.openCount, "deal")}. ${money(s.likely)} is likely to close this month.`;
  if (s.wonCount > 0) return `Nothing open. ${money(s.won)} won this month.`;
  return "Nothing open yet — add the first deal.";
}

export function Overview(p: SalesScreen): ReactElement {
  const { book, today } = p;
  const month = monthOf(today);
  // Worked out once per book: the screen draws again on every busy flag and message.
  const { sums, board, f, target, rate, byStage } = useMemo(() => {
    const f = forecast(book, [month], today)[0]!;
    const lanes = openStages(book);
    const open = new Map<Stage, bigint>(lanes.map((s) => [s, 0n]));
    for (const d of book.deals) {
      const lane = isOpen(book, d) ? laneOf(book, d) : null;
      if (lane) open.set(lane, (open.get(lane) ?? 0n) + d.value);
    }
    return {
      sums: monthSums(book, today, f),
      board: stepsBoard(book, today),
      f,
      target: targetFor(book, month),
      rate: wonRate(book, today),
      byStage: lanes.map((s) => ({ s, sum: open.get(s) ?? 0n })),
    };
  }, [book, today, month]);
  const hasOpen = sums.openCount > 0;
  const top = byStage.reduce((m, x) => (x.sum > m ? x.sum : m), 0n);
  const done = (step: Parameters<typeof finishStep>[1]) => {
    void p.act((ctx) => finishStep(ctx, step, undefined, true)).then(() => p.openDeal(step.deal));
  };
  const rows = (list: typeof board.overdue) =>
    list.map((x) => (
      <StepRow
        key={x.step.key || x.step.rid}
        book={book}
        deal={x.deal}
        step={x.step}
        today={today}
        done={() => done(x.step)}
        open={() => p.openDeal(x.deal.key)}
      />
    ));
  return (
    <section className="sales-screen">
      <Crumbs screen="Overview" />
      <p className="sales-kicker">Your pipeline · {monthName(month)}</p>
      <h2 className="sales-title">{overviewTitle(sums)}</h2>
      <p className="muted">Likely is each deal’s value times its chance of closing.{targetNote(f)}</p>
      <div className="sales-figures">
        <button type="button" className="sales-figure" onClick={() => p.go("pipeline")}>
          <b>{money(sums.openSum)}</b>
          <small>open · {plural(sums.openCount, "deal")}</small>
        </button>
        <div className="sales-figure">
          <b>{money(sums.won)}</b>
          <small>won this month</small>
        </div>
        <button
          type="button"
          className={`sales-figure${board.overdue.length ? " bad" : ""}`}
          onClick={() => p.go("steps")}
        >
          <b>{board.overdue.length.toLocaleString("en-US")}</b>
          <small>{board.overdue.length === 1 ? "step" : "steps"} overdue</small>
        </button>
        <div className={`sales-figure${board.none.length ? " warn" : ""}`}>
          <b>{board.none.length.toLocaleString("en-US")}</b>
          <small>{board.none.length === 1 ? "deal" : "deals"} with no next step</small>
        </div>
      </div>
      <div className="sales-tiles">
        <button type="button" className="tile" onClick={() => p.newDeal()}>
          <span>New deal</span>
          <small>for a customer or a prospect</small>
        </button>
        <button
          type="button"
          className="tile"
          disabled={!hasOpen}
          onClick={() => p.pick("Log a call on which deal?", (d) => p.openDeal(d.key, "call"))}
        >
          <span>Log a call</span>
          <small>on a deal, with its next step</small>
        </button>
        <button
          type="button"
          className="tile"
          disabled={!hasOpen || !!p.quoteBlock}
          title={p.quoteBlock || undefined}
          onClick={() => p.pick("Make a quote for which deal?", (d) => p.makeQuote(d))}
        >
          <span>Make a quote</span>
          <small>{p.quoteBlock ? "needs Accounting" : "on Accounting’s quote page"}</small>
        </button>
        <button type="button" className="tile" onClick={() => p.go("pipeline")}>
          <span>Open the pipeline</span>
          <small>every deal by stage</small>
        </button>
      </div>
      {!hasOpen ? (
        <div className="sales-card">
          <h3>No open deals</h3>
          <p className="muted">
            A deal is money somebody might pay you: who it’s with, what it’s worth, and the next thing you’ll do about
            it. Start one with New deal — for a customer you already have, or a prospect you’re only talking to.
          </p>
        </div>
      ) : (
        <div className="sales-lists">
          {board.overdue.length > 0 && (
            <div className="sales-card">
              <h3>Overdue</h3>
              <ul>{rows(board.overdue.slice(0, 60))}</ul>
            </div>
          )}
          {board.today.length > 0 && (
            <div className="sales-card">
              <h3>Today</h3>
              <ul>{rows(board.today.slice(0, 60))}</ul>
            </div>
          )}
          {board.none.length > 0 && (
            <div className="sales-card">
              <h3>No next step</h3>
              <ul>
                {board.none.slice(0, 60).map((d) => {
                  const n = daysInStage(d, today);
                  return (
                    <li key={d.key} className="sales-step">
                      <button type="button" className="link" onClick={() => p.openDeal(d.key)}>
                        {d.title}
                      </button>
                      <small className="muted">
                        {d.stage}
                        {n !== null && n > 0 ? ` · quiet for ${plural(n, "day")}` : ""}
                      </small>
                      <button type="button" onClick={() => p.openDeal(d.key)}>
                        Add a step
                      </button>
                    </li>
                  );
                })}
              </ul>
            </div>
          )}
          {board.coming.length > 0 && (
            <div className="sales-card">
              <h3>Coming up</h3>
              <ul>{rows(board.coming.slice(0, 6))}</ul>
              {board.coming.length > 6 && (
                <button type="button" className="link" onClick={() => p.go("steps")}>
                  {(board.coming.length - 6).toLocaleString("en-US")} more on Next steps
                </button>
              )}
            </div>
          )}
        </div>
      )}
      <div className="sales-card">
        <h3>By stage</h3>
        {byStage.map(({ s, sum }) => (
          <div key={s.name} className="sales-bar">
            <span>{s.name}</span>
            <span className="sales-bar-track">
              <span className="sales-bar-fill" style={{ width: top > 0n ? `${Number((sum * 100n) / top)}%` : "0%" }} />
            </span>
            <span>{money(sum)}</span>
          </div>
        ))}
      </div>
      <div className="sales-card" aria-label="This month">
        <h3>This month</h3>
        <dl className="sales-facts">
          <dt>Won</dt>
          <dd>
            {money(sums.won)} · {sums.wonCount}
          </dd>
          <dt>Lost</dt>
          <dd>
            {money(sums.lost)} · {sums.lostCount}
          </dd>
          <dt>Target</dt>
          <dd>{target === null ? "none set" : money(target)}</dd>
          <dt>Won rate, last 90 days</dt>
          <dd>{rate === null ? "nothing decided yet" : `${rate}%`}</dd>
        </dl>
      </div>
    </section>
  );
}
