// The time on the ticket: the clock for it and the latest entries.
import type { ReactElement } from "react";
import { useCrm } from "../context";
import { hms } from "../texts";
import type { Ticket } from "./useTicket";

export function TimeCard(p: { t: Ticket; timing: boolean; closed: boolean }): ReactElement {
  const c = useCrm();
  const { t, timing, closed } = p;
  const { key, subject, standing, time } = t;
  const table = t.info.name;
  return (
    <section className="crm-card" aria-label="Time on it">
      <h4>
        Time on it <small className="muted">billable to {standing?.name || "the customer"}</small>
      </h4>
      {timing ? (
        <button type="button" onClick={c.stopTimer}>
          Stop · {hms((c.now - Date.parse(c.timer!.started_at)) / 1000).replace(/:\d\d$/, "")}
        </button>
      ) : (
        <button type="button" disabled={closed} onClick={() => c.startTimer(table, key, subject)}>
          Start
        </button>
      )}
      <small className="muted">
        {timing
          ? "Stopping asks what you did and logs the hours here."
          : "Time on it counts from the moment you press."}
      </small>
      <ul>
        {time.slice(0, 5).map((e, i) => (
          <li key={i}>
            {e.when} · {e.what || e.who || "—"} <span className="num">{e.hours} h</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
