// The employee page's "Today": what the schedule books for them today, and whether they are on the clock.
import type { ReactElement } from "react";
import { to12h, type ScheduleItem } from "../../shared/schedule";

export function TodayCard({ day, onClock }: { day: readonly ScheduleItem[]; onClock: boolean }): ReactElement {
  return (
    <section className="crm-card" aria-label="Today">
      <h4>Today</h4>
      {day.length ? (
        <ul className="bd-rows">
          {day.map((i, n) => (
            <li key={n}>
              {i.label}{" "}
              <small className="muted">
                {i.kind === "off" || i.kind === "sick" ? "all day" : i.time ? to12h(i.time) : "any time"}
              </small>
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">{onClock ? "Nothing booked — on the clock now." : "Nothing booked for them today."}</p>
      )}
      {day.length > 0 && onClock && <small className="muted">On the clock now.</small>}
    </section>
  );
}
