// What's due next: the calendar counted down in bands, with Done, the tiles and the side cards.
import { useState, type ReactElement } from "react";
import { SHAPE, TABLE } from "./declaration";
import { markDone } from "./actions";
import { type Band, bandOf, calendarOf, countdown, headline, repeatsStep } from "./deadlines";
import { readDeadlines } from "./gather";
import { FILES_NOTHING, ScreenHead, type ScreenProps, useAction, useRead } from "./pieces";

const TILES: [string, string, string][] = [
  ["collected", "What you collected", "sales tax, by state and rate"],
  ["employment", "Payroll taxes", "the 941 and the W-2 figures"],
  ["contractors", "The 1099s", "who will want one"],
  ["estimates", "Estimate the quarter", "at your own rate"],
  ["yearend", "Year-end folder", "everything they ask for"],
];

const BANDS: Band[] = ["Overdue", "Next fortnight", "Next three months", "Later in the year"];

export function DueScreen({ host, w, today, stamp, changed, go }: ScreenProps): ReactElement {
  const rows = useRead(() => readDeadlines(w), [w, stamp, today], host.say);
  const [all, setAll] = useState(false);
  const [busy, act] = useAction(host.say, changed);
  if (rows === undefined) return <p className="muted">Reading the calendar…</p>;
  const cal = calendarOf(rows ?? [], today);
  const shown = all ? cal.dated : cal.dated.slice(0, 7);
  const overdue = cal.dated.filter((d) => d.days < 0).length;
  const next = cal.dated.find((d) => d.days >= 0);
  const fortnight = cal.dated.filter((d) => d.days >= 0 && d.days <= 14).length;
  const agencies = new Map<string, number>();
  for (const d of [...cal.dated, ...cal.undated])
    agencies.set(d.agency.trim() || "Unsaid", (agencies.get(d.agency.trim() || "Unsaid") ?? 0) + 1);
  const done = (d: (typeof cal.dated)[number]) => act(() => markDone(w, d));
  const openDeadlines = () => host.openTable(w.byName(TABLE.deadlines)?.info.name ?? TABLE.deadlines);
  return (
    <section aria-label="What's due next">
      <ScreenHead
        name="What's due next"
        kicker={`The calendar · ${cal.dated.length.toLocaleString("en-US")} coming up`}
        title={headline(cal)}
      />
      <p className="tax-note">Written from the deadlines table, every time you open this.</p>
      <div className="tax-figures">
        <div>
          <b>{overdue}</b>overdue
        </div>
        <div>
          <b>{next ? next.days : "—"}</b>
          {next ? (next.days === 1 ? "day to the next" : "days to the next") : "nothing ahead"}
        </div>
        <div>
          <b>{fortnight}</b>in the next fortnight
        </div>
        <div>
          <b>{cal.dated.length}</b>on the calendar
        </div>
      </div>
      <div className="tax-tiles">
        {TILES.map(([id, label, hint]) => (
          <button key={id} type="button" onClick={() => go(id)}>
            <b>{label}</b>
            <small>{hint}</small>
          </button>
        ))}
      </div>
      <h3>What's due</h3>
      <p className="tax-note">soonest first · Done moves a repeating one to its next date</p>
      {cal.dated.length === 0 && cal.undated.length === 0 ? (
        <>
          <p>
            <b>Nothing on the calendar.</b>
          </p>
          <p>
            Deadlines are ordinary rows in the Tax deadlines table. Setting Taxes up puts the federal ones there at
            their next dates; add your own, or put back any that were deleted.
          </p>
        </>
      ) : (
        BANDS.map((band) => {
          const list = shown.filter((d) => bandOf(d.days) === band);
          if (!list.length) return null;
          return (
            <div key={band}>
              <h4 className="tax-band">{band}</h4>
              {list.map((d) => {
                const repeats = repeatsStep(d.repeats) > 0;
                return (
                  <div className="tax-due" key={`${d.rid}-${d.key}`}>
                    <span className="when">{countdown(d.days)}</span>
                    <span>{d.due}</span>
                    <span className="what">
                      <b>{d.what}</b>
                      {d.agency.trim() && <> · {d.agency}</>}
                      {d.notes.trim() && <small className="tax-note"> — {d.notes}</small>}
                    </span>
                    <button
                      type="button"
                      disabled={busy}
                      title={repeats ? "Moves it to the next date" : "Crosses it off"}
                      onClick={() => void done(d)}
                    >
                      {repeats ? "Done — next one" : "Done"}
                    </button>
                  </div>
                );
              })}
            </div>
          );
        })
      )}
      {cal.dated.length > 7 && (
        <button type="button" onClick={() => setAll(!all)}>
          {all ? "Just the next seven" : `All ${cal.dated.length} coming up`}
        </button>
      )}
      {cal.undated.map((d) => (
        <p key={`u-${d.rid}`} className="tax-note">
          {d.what} has no date, so there's nothing to count down to. Give it one in the deadlines table and it joins the
          list.
        </p>
      ))}
      <div className="tax-side">
        <h4>Where Kelvra stops</h4>
        <p>{FILES_NOTHING}</p>
        <p>Worksheets, not forms: computed, traceable to the runs and invoices that produced them, handed over.</p>
      </div>
      <div className="tax-side">
        <h4>Who they're owed to</h4>
        {[...agencies.entries()]
          .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
          .map(([a, n]) => (
            <div key={a}>
              {a} · {n}
            </div>
          ))}
      </div>
      <div className="tax-side">
        <h4>The deadlines are yours</h4>
        <button type="button" onClick={openDeadlines}>
          Open the deadlines
        </button>
      </div>
      <div className="tax-actions">
        <button
          type="button"
          onClick={() => host.openTable((w.byShape(SHAPE.rate) ?? w.byName(TABLE.rates))?.info.name ?? TABLE.rates)}
        >
          Rates as a table
        </button>
        <button type="button" onClick={openDeadlines}>
          All deadlines
        </button>
      </div>
    </section>
  );
}
