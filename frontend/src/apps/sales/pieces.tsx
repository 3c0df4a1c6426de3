// Small pieces the Sales screens share: the person badge, a step row, a deal's customer line, the deal picker.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { initials, personColor } from "../frame/pieces/marks";
import type { Book, Deal, Step } from "./book";
import { customerName, personName } from "./book";
import { dueLabel, isOpen, money } from "./rules";

export { customerName, isProspect, personName } from "./book";

export function Badge({ name }: { name: string }): ReactElement | null {
  if (!name) return null;
  return (
    <span className="sales-badge" title={name} style={{ background: personColor(name) }}>
      {initials(name)}
    </span>
  );
}

export function Crumbs({ screen }: { screen: string }): ReactElement {
  return <small className="crumbs">Kelvra · Sales › {screen}</small>;
}

/** "Everyone" and "Mine", for a user who is on the Employees table. */
export function MineToggle({ mine, set }: { mine: boolean; set: (mine: boolean) => void }): ReactElement {
  return (
    <>
      <button type="button" aria-pressed={!mine} onClick={() => set(false)}>
        Everyone
      </button>
      <button type="button" aria-pressed={mine} onClick={() => set(true)}>
        Mine
      </button>
    </>
  );
}

export function StepRow(p: {
  book: Book;
  deal: Deal;
  step: Step;
  today: string;
  done: () => void;
  open: () => void;
}): ReactElement {
  const l = dueLabel(p.step.due, p.today, p.step.dueAt);
  const who = personName(p.book, p.step.whose || p.deal.owner);
  return (
    <li className="sales-step">
      <span className={`sales-due tone-${l.tone}`}>{l.text}</span>
      <button type="button" className="link sales-step-what" onClick={p.open}>
        {p.step.what}
      </button>
      <small className="muted">
        {customerName(p.book, p.deal.customer)} · {p.deal.title} · {money(p.deal.value)} · {p.deal.stage}
      </small>
      <button type="button" title="Mark it done — the deal then asks what's next" onClick={p.done}>
        Done
      </button>
      <Badge name={who} />
    </li>
  );
}

/** The deal picker: a search over the open deals' titles, customers and keys. */
export function DealPicker({
  book,
  title,
  pick,
  close,
}: {
  book: Book;
  title: string;
  pick: (d: Deal) => void;
  close: () => void;
}): ReactElement {
  const [q, setQ] = useState("");
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const press = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && close();
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
  }, [close]);
  const s = q.trim().toLowerCase();
  const open = book.deals.filter((d) => isOpen(book, d));
  const hits = open.filter(
    (d) => !s || [d.title, customerName(book, d.customer), d.key].some((x) => x.toLowerCase().includes(s)),
  );
  return (
    <div className="sched-overlay">
      <div className="sales-picker" role="dialog" aria-label={title} ref={box}>
        <header>
          <h3>{title}</h3>
          <button type="button" onClick={close}>
            Cancel
          </button>
        </header>
        <input
          autoFocus
          aria-label="Which deal?"
          placeholder="Which deal?"
          value={q}
          onChange={(e) => setQ(e.target.value)}
        />
        <ul>
          {hits.slice(0, 200).map((d) => (
            <li key={d.key}>
              <button type="button" onClick={() => pick(d)}>
                <b>{d.title}</b>
                <small>
                  {customerName(book, d.customer)} · {d.stage}
                </small>
                <span>{money(d.value)}</span>
              </button>
            </li>
          ))}
        </ul>
        {hits.length === 0 && <p className="muted">No open deal matches.</p>}
      </div>
    </div>
  );
}

/** How many cards or rows to draw first, and how many more each time the list is scrolled near its end. */
export const WINDOW = 60;

/** A window over a long list: the first rows, growing as the user scrolls to its end. */
export function useWindow(total: number): [number, (e: React.UIEvent<HTMLElement>) => void] {
  const [shown, setShown] = useState(WINDOW);
  const onScroll = (e: React.UIEvent<HTMLElement>) => {
    const el = e.currentTarget;
    if (shown < total && el.scrollTop + el.clientHeight >= el.scrollHeight - 200)
      setShown((n) => Math.min(total, n + WINDOW));
  };
  return [Math.min(shown, total), onScroll];
}
