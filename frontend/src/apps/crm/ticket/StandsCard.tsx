// Where the ticket stands: reopen it, close it, send it back to the crew, hold it, or wait on the customer.
import type { ReactElement } from "react";
import { firstName } from "../../frame/pieces/marks";
import { useCrm } from "../context";
import { byName } from "../crm";
import { visitSummary } from "../fieldBack";
import type { holdOf } from "../ticketRules";
import { type Panel, type Ticket, low } from "./useTicket";

export function StandsCard(p: {
  t: Ticket;
  panel: Panel;
  setPanel: (p: Panel) => void;
  closed: boolean;
  onHold: boolean;
  inField: boolean;
  hold: ReturnType<typeof holdOf>;
}): ReactElement {
  const c = useCrm();
  const { t, panel, setPanel, closed, onHold, inField, hold } = p;
  const { key, v, commit, options, link, standing, unbilled, backToWork } = t;
  const status = v("status");
  const tk = byName(c.crm, t.info.name)!;
  return (
    <section className="crm-card" aria-label="Where it stands">
      {closed ? (
        <button type="button" onClick={() => void commit("status", options.find((o) => low(o) === "open") ?? "Open")}>
          Reopen
        </button>
      ) : inField && !onHold ? (
        <>
          <p>Done in the field · waiting for {firstName(v(tk.t.assignee ?? "assigned_to")) || "sign-off"}</p>
          {visitSummary(link, key) && <small className="muted tk-visit">{visitSummary(link, key)}</small>}
          <button type="button" onClick={() => setPanel("close")}>
            Close it
          </button>
          <button type="button" onClick={() => setPanel("back")}>
            Send back to the crew
          </button>
          <small className="muted">
            Close it asks what fixed it, whether to bill it and whether to tell them. Hourloom never closes a ticket.
          </small>
        </>
      ) : onHold ? (
        <>
          <p>On hold · waiting on {hold?.what ?? "something"}</p>
          {hold && (
            <small className="muted">
              Since {hold.since}, by {firstName(hold.by)}. {hold.note}
            </small>
          )}
          <p className="muted">
            Not counting as late while it's on hold.
            {v("queue") === "Field" ? " Off the Hourloom schedule until it's back to work." : ""}
          </p>
          <button type="button" onClick={() => void backToWork()}>
            Back to work
          </button>
          <button type="button" onClick={() => setPanel("close")}>
            Close it
          </button>
        </>
      ) : (
        <>
          <button type="button" onClick={() => setPanel("hold")}>
            Put on hold
          </button>
          {/waiting/i.test(status) ? (
            <button
              type="button"
              onClick={() => void commit("status", options.find((o) => low(o) === "open") ?? "Open")}
            >
              They're back — Open
            </button>
          ) : (
            <button
              type="button"
              onClick={() => void commit("status", options.find((o) => /waiting/i.test(o)) ?? "Waiting on customer")}
            >
              Waiting on {firstName(standing?.name ?? "") || "them"}
            </button>
          )}
          <button type="button" onClick={() => setPanel("close")}>
            Close it
          </button>
        </>
      )}
      {!panel && (
        <small className="muted">
          {closed
            ? `Closed · ${v("resolution") || "no resolution written"}`
            : unbilled && unbilled.lines.length
              ? "Closing asks what fixed it — and whether to bill for it."
              : "Closing asks what fixed it — one line, kept apart from the thread."}
        </small>
      )}
    </section>
  );
}
