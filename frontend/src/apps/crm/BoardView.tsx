// The board frame: headline, the slices bar that narrows the list, and cards of bars, rows, figures and month bars.
import type { ReactElement } from "react";
import { initials, personColor } from "../frame/pieces/marks";
import type { Board, Card, SliceItem } from "./boards";

interface Props {
  board: Board;
  slice: (item: SliceItem) => void;
  open: (section: string, key: string, label: string) => void;
  /** A row's action button, when it does more than open the record. */
  act?: (card: string, row: number) => void;
  extra?: ReactElement | null;
}

const Avatar = ({ who }: { who: string }) => (
  <span className="crm-avatar" style={{ background: personColor(who) }} aria-hidden="true">
    {initials(who)}
  </span>
);

function CardView({ c, open, act }: { c: Card; open: Props["open"]; act: Props["act"] }): ReactElement {
  const months = (c.months ?? []).filter((m) => m.value !== 0);
  const nothing = !c.rows?.length && !c.bars?.length && !c.figs?.length && !months.length;
  const top = Math.max(1, ...(c.months ?? []).map((m) => m.value));
  return (
    <section className="crm-card bd-card" aria-label={c.title}>
      <h4>
        {c.title} {c.sub && <small className="muted">{c.sub}</small>}
      </h4>
      {nothing && <p className="muted">{c.empty}</p>}
      {c.figs?.map((f, i) => (
        <div key={i} className="bd-fig">
          <strong>{f.big}</strong> <small className="muted">{f.small}</small>
        </div>
      ))}
      {c.bars?.map((b, i) => (
        <div key={i} className="bd-bar">
          {b.who && <Avatar who={b.who} />}
          <span className="bd-bar-label">
            {b.open ? (
              <button type="button" onClick={() => open(b.open!.section, b.open!.key, b.open!.label)}>
                {b.label}
              </button>
            ) : (
              b.label
            )}
          </span>
          <span className="bd-track">
            {b.segs ? (
              b.segs.map((s, j) => (
                <span key={j} style={{ width: `${Math.round(s.value * 100)}%`, background: s.color }} />
              ))
            ) : (
              <span style={{ width: `${Math.max(2, Math.round(b.value * 100))}%` }} />
            )}
          </span>
          {b.tag ? (
            <small className={`crm-note-tag ${b.tag.tone}`}>{b.tag.text}</small>
          ) : (
            <small className="muted">{b.text}</small>
          )}
        </div>
      ))}
      {!!c.rows?.length && (
        <ul className="bd-rows">
          {c.rows.map((r, i) => (
            <li key={i}>
              {r.who && <Avatar who={r.who} />}
              <span className="bd-row-name">
                {r.open ? (
                  <button
                    type="button"
                    className="link"
                    onClick={() => open(r.open!.section, r.open!.key, r.open!.label)}
                  >
                    {r.name}
                  </button>
                ) : (
                  r.name
                )}
                {r.detail && <small className="muted"> {r.detail}</small>}
              </span>
              {r.tag && <small className={`crm-note-tag ${r.tag.tone}`}>{r.tag.text}</small>}
              {r.action && (
                <button
                  type="button"
                  onClick={() => (act ? act(c.id, i) : r.open && open(r.open.section, r.open.key, r.open.label))}
                >
                  {r.action}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {!!c.more && <small className="muted">and {c.more.toLocaleString("en-US")} more</small>}
      {months.length > 0 && (
        <div className="bd-months">
          {(c.months ?? []).map((m) => (
            <span
              key={m.label}
              title={`${m.label} ${(m.value / 100).toFixed(2)}`}
              style={{ height: `${Math.round((m.value / top) * 60)}px` }}
            >
              <em className="sr-only">
                {m.label} {(m.value / 100).toFixed(2)}
              </em>
            </span>
          ))}
        </div>
      )}
      {c.note && <p className="muted">{c.note}</p>}
    </section>
  );
}

export function BoardView({ board, slice, open, act, extra }: Props): ReactElement {
  const total = board.slices ? board.slices.items.reduce((n, x) => n + x.count, 0) : 0;
  return (
    <div className="bd">
      <header className="bd-head">
        <small className="muted">{board.eyebrow}</small>
        <strong className="bd-big">{board.big}</strong>
        <span className="muted">{board.sub}</span>
      </header>
      {board.slices && (
        <section className="crm-card bd-slices" aria-label={board.slices.title}>
          <h4>
            {board.slices.title} <small className="muted">{board.slices.sub}</small>
          </h4>
          <div className="bd-track bd-slice-bar">
            {board.slices.items
              .filter((x) => x.count > 0)
              .map((x) => (
                <button
                  type="button"
                  key={x.id}
                  title={`${x.label}: ${x.count} — show them`}
                  style={{ width: `${total ? (x.count / total) * 100 : 0}%`, background: x.color }}
                  onClick={() => slice(x)}
                />
              ))}
          </div>
          <div className="crm-pills">
            {board.slices.items.map((x) => (
              <button type="button" key={x.id} disabled={!x.count || !x.where.length} onClick={() => slice(x)}>
                <span className="bd-dot" style={{ background: x.color }} /> {x.label} {x.count}
              </button>
            ))}
          </div>
        </section>
      )}
      {extra}
      {board.grid.map((row, i) => (
        <div key={i} className="bd-grid">
          {row.map((c) => (
            <CardView key={c.id} c={c} open={open} act={act} />
          ))}
        </div>
      ))}
    </div>
  );
}
