// The pipeline board: a lane per open stage and one for this month's wins, cards dragged from lane to lane.
import { useMemo, useRef, useState, type ReactElement } from "react";
import type { Deal, Stage } from "./book";
import { moveTo, win } from "./changes";
import { Badge, Crumbs, MineToggle, customerName, isProspect, personName, useWindow } from "./pieces";
import {
  boardIndex,
  dueLabel,
  isOpen,
  laneOf,
  money,
  monthOf,
  openStages,
  outcomeOfDeal,
  plural,
  shortDate,
} from "./rules";
import type { SalesScreen } from "./screen";

/** How far the pointer moves, with the button down, before a press becomes a drag. */
export const DRAG_FROM_PX = 6;

type Filter = "month" | "none" | "overdue";

interface Drag {
  deal: Deal;
  x0: number;
  y0: number;
  on: boolean;
  x: number;
  y: number;
  lane: string | null;
}

const WON_LANE = "\u0000won";

function Lane(p: {
  id: string;
  title: string;
  sub: string[];
  deals: Deal[];
  empty?: string;
  add?: () => void;
  over: boolean;
  card: (d: Deal) => ReactElement;
}): ReactElement {
  const [shown, onScroll] = useWindow(p.deals.length);
  return (
    <div className={`sales-lane${p.over ? " over" : ""}`} data-lane={p.id} aria-label={p.title}>
      <header>
        <b>{p.title}</b>
        {p.sub.map((s) => (
          <small key={s}>{s}</small>
        ))}
      </header>
      <div className="sales-lane-cards" onScroll={onScroll}>
        {p.deals.slice(0, shown).map(p.card)}
        {p.deals.length === 0 && p.empty && <p className="muted">{p.empty}</p>}
      </div>
      {p.add && (
        <button type="button" className="link" onClick={p.add}>
          + Add a deal here
        </button>
      )}
    </div>
  );
}

export function Pipeline(p: SalesScreen): ReactElement {
  const { book, today } = p;
  const [mine, setMine] = useState(false);
  const [filter, setFilter] = useState<Filter | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const ended = useRef(false);
  const idx = boardIndex(book, today);
  const month = monthOf(today);
  const step = (d: Deal) => idx.next.get(d) ?? null;
  const isMine = (d: Deal) => !!p.myKey && d.owner.toLowerCase() === p.myKey.toLowerCase();
  const lanes = useMemo(() => openStages(book), [book]);
  // One pass over the deals for the filters' counts, what is shown and each lane's cards, kept while a card is dragged.
  const view = useMemo(() => {
    const byLane = new Map<Stage, Deal[]>(lanes.map((s) => [s, []]));
    const shown: Deal[] = [];
    const counts = { none: 0, overdue: 0 };
    for (const d of book.deals) {
      if (!isOpen(book, d) || (mine && !isMine(d))) continue;
      const s = idx.next.get(d);
      const late = idx.overdue.has(d);
      if (!s) counts.none++;
      else if (late) counts.overdue++;
      if (filter !== null && !(filter === "month" ? monthOf(d.expectedClose) === month : filter === "none" ? !s : late))
        continue;
      shown.push(d);
      const lane = laneOf(book, d);
      if (lane) byLane.get(lane)?.push(d);
    }
    const won = book.deals.filter(
      (d) => outcomeOfDeal(book, d) === "Won" && monthOf(d.closedOn) === month && (!mine || isMine(d)),
    );
    const sums = new Map<Deal[], bigint>(
      [shown, won, ...byLane.values()].map((l) => [l, l.reduce((t, d) => t + d.value, 0n)]),
    );
    return { byLane, shown, counts, won, sum: (l: Deal[]) => sums.get(l) ?? 0n };
  }, [book, lanes, idx, mine, filter, month, p.myKey]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: isMine is read as it stands then
  const { byLane, shown, counts, won, sum } = view;
  const toggle = (f: Filter) => setFilter((x) => (x === f ? null : f));
  const laneAt = (x: number, y: number): string | null => {
    const el = document.elementFromPoint?.(x, y)?.closest?.("[data-lane]");
    return el ? el.getAttribute("data-lane") : null;
  };
  const drop = (d: Deal, lane: string | null) => {
    if (lane === null) return;
    if (lane === WON_LANE) return void p.act((ctx) => win(ctx, d));
    if (laneOf(book, d)?.name === lane && isOpen(book, d)) return;
    void p.act((ctx) => moveTo(ctx, d, lane));
  };
  const card = (d: Deal): ReactElement => {
    const closed = !isOpen(book, d);
    const s = step(d);
    const label = closed ? `Won ${shortDate(d.closedOn)}` : s ? dueLabel(s.due, today, s.dueAt).text : "No next step";
    return (
      <div
        key={d.key}
        className={`sales-deal-card${drag?.on && drag.deal.key === d.key ? " dragging" : ""}`}
        role="button"
        tabIndex={0}
        data-deal={d.key}
        title={closed ? "Won — open it to see the deal" : "Drag to another stage, or open it"}
        onPointerDown={(e) => {
          if (closed || e.button !== 0) return;
          ended.current = false;
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          setDrag({ deal: d, x0: e.clientX, y0: e.clientY, on: false, x: e.clientX, y: e.clientY, lane: null });
        }}
        onPointerMove={(e) => {
          if (!drag || drag.deal.key !== d.key) return;
          const far = Math.hypot(e.clientX - drag.x0, e.clientY - drag.y0) >= DRAG_FROM_PX;
          if (!drag.on && !far) return;
          // A press that became a drag picks up no text on its way.
          if (!drag.on) window.getSelection()?.removeAllRanges();
          setDrag({ ...drag, on: true, x: e.clientX, y: e.clientY, lane: laneAt(e.clientX, e.clientY) });
        }}
        onPointerUp={(e) => {
          if (!drag || drag.deal.key !== d.key) return;
          const was = drag;
          setDrag(null);
          if (!was.on) return;
          window.getSelection()?.removeAllRanges();
          ended.current = true;
          drop(d, laneAt(e.clientX, e.clientY) ?? was.lane);
        }}
        onPointerCancel={() => setDrag(null)}
        onClick={() => {
          if (ended.current) {
            ended.current = false;
            return;
          }
          p.openDeal(d.key);
        }}
        onKeyDown={(e) => e.key === "Enter" && p.openDeal(d.key)}
      >
        <b>{d.title}</b>
        <span>{money(d.value)}</span>
        <small>
          {customerName(book, d.customer)}
          {isProspect(book, d.customer) ? " · prospect" : ""}
          {d.quote ? ` · ${d.quote}` : ""}
        </small>
        <small className="muted">{label}</small>
        <Badge name={personName(book, d.owner)} />
      </div>
    );
  };
  const laneName = (id: string | null) => (id === WON_LANE ? "Won" : id);
  const kicker = `Pipeline · ${mine ? "yours" : "everyone"} · ${filter === "month" ? "closing this month" : filter === "none" ? "no next step" : filter === "overdue" ? "overdue" : "closing any time"}`;
  return (
    <section className="sales-screen">
      <Crumbs screen="Pipeline" />
      <div className="sales-filters">
        {p.myKey && <MineToggle mine={mine} set={setMine} />}
        <button type="button" aria-pressed={filter === "month"} onClick={() => toggle("month")}>
          Closing this month
        </button>
        <button type="button" aria-pressed={filter === "none"} onClick={() => toggle("none")}>
          No next step · {counts.none.toLocaleString("en-US")}
        </button>
        <button type="button" aria-pressed={filter === "overdue"} onClick={() => toggle("overdue")}>
          Overdue · {counts.overdue.toLocaleString("en-US")}
        </button>
      </div>
      <p className="sales-kicker">{kicker}</p>
      <h2 className="sales-title">
        {plural(shown.length, "open deal")}, {money(sum(shown))}.
      </h2>
      <p className="muted">Drag a card to move it. Won shows this month only.</p>
      <div className="sales-actions">
        <button type="button" onClick={() => p.host.openTable(p.tables.byShape("sales.deal")!.info.name)}>
          Edit as a table
        </button>
        <button type="button" className="primary" onClick={() => p.newDeal()}>
          New deal
        </button>
      </div>
      <div className={`sales-board${drag?.on ? " dragging" : ""}`}>
        {lanes.map((s) => {
          const here = byLane.get(s) ?? [];
          const col = p.tables.byShape("sales.deal")?.col("stage") ?? "stage";
          return (
            <Lane
              key={s.name}
              id={s.name}
              title={s.name}
              sub={[`${s.chance}% chance`, `${here.length.toLocaleString("en-US")} · ${money(sum(here))}`]}
              deals={here}
              over={!!drag?.on && drag.lane === s.name}
              add={() => p.newDeal({ [col]: s.name })}
              card={card}
            />
          );
        })}
        <Lane
          id={WON_LANE}
          title="Won"
          sub={["this month", `${won.length.toLocaleString("en-US")} · ${money(sum(won))}`]}
          deals={won}
          empty="Drop a deal here when they say yes"
          over={!!drag?.on && drag.lane === WON_LANE}
          card={card}
        />
      </div>
      {drag?.on && (
        <div className="sales-drag-label" style={{ left: drag.x + 12, top: drag.y + 12 }}>
          {drag.deal.title} → {laneName(drag.lane) ?? "…"}
        </div>
      )}
    </section>
  );
}
