// The ticket's head: the way back, the clock and the menu, the chips for priority and the customer's standing, the subject.
import type { ReactElement } from "react";
import { centsGrouped } from "../../../money/cents";
import { MoreMenu } from "../../frame/pieces/MoreMenu";
import { dayWords, tierColor } from "../../shared/papers";
import { useCrm } from "../context";
import { byDeclared } from "../crm";
import { MAIL_SETTINGS_HINT, useMailSettings } from "../mailOpening";
import { RecordCrumb } from "../RecordCrumb";
import { hms } from "../texts";
import { monthDay } from "../../../base/dates";
import type { Ticket } from "./useTicket";

export function TicketHead(p: {
  t: Ticket;
  closed: boolean;
  timing: boolean;
  every: boolean;
  setEvery: (on: boolean) => void;
  addField: () => void;
}): ReactElement {
  const c = useCrm();
  const mailSettings = useMailSettings();
  const { t, closed, timing, every, setEvery } = p;
  const { key, subject, standing, v, print } = t;
  const late = standing && standing.late > 0n;
  return (
    <>
      <header className="rv-head">
        <RecordCrumb back={c.back} label="Tickets" recordKey={key} />
        <span className="rv-actions">
          {timing ? (
            <button type="button" title="Stop, and write down what you did" onClick={c.stopTimer}>
              {hms((c.now - Date.parse(c.timer!.started_at)) / 1000).replace(/:\d\d$/, "")} on the clock · stop
            </button>
          ) : (
            !closed && (
              <button
                type="button"
                title="Time on it counts from now"
                onClick={() => c.startTimer(t.info.name, key, subject)}
              >
                Start the clock
              </button>
            )
          )}
          <MoreMenu
            items={[
              { label: "Print the ticket", onPick: print },
              { label: "Open as a table", onPick: () => c.openTable(t.info.name) },
              { label: "Add a field", onPick: p.addField },
              { label: every ? "Hide every field" : "Every field", onPick: () => setEvery(!every) },
              ...(mailSettings ? [{ label: "Mail settings", hint: MAIL_SETTINGS_HINT, onPick: mailSettings }] : []),
            ]}
          />
        </span>
      </header>
      <div className="crm-pills tk-chips">
        {v("priority") && <span className="crm-chip">{v("priority")}</span>}
        {standing && (
          <>
            <span className="crm-chip">
              <span className="crm-avatar" style={{ background: tierColor(standing.tier) || "#64748b" }} />{" "}
              {standing.name}
              {standing.tier && <small> {standing.tier}</small>}
            </span>
            <button
              type="button"
              className={`crm-chip${late ? " bad" : ""}`}
              title={`Open ${standing.name} — their invoices and what's owed`}
              onClick={() => c.open(byDeclared(c.crm, "Customers")!.t.name, v("customer_id"), standing.name)}
            >
              {late
                ? `● Owes ${centsGrouped(standing.owed)} · ${dayWords(standing.mostLate).replace("same day", "0 days")} late`
                : standing.owed > 0n
                  ? `● Owes ${centsGrouped(standing.owed)}${standing.nextDue ? ` · due ${monthDay(standing.nextDue)}` : ""}`
                  : "✓ Up to date"}
            </button>
          </>
        )}
        <small className="muted">
          {[
            v("source") && `by ${v("source").toLowerCase()}`,
            [v("issue_type"), v("sub_issue")].filter(Boolean).join(" › "),
            v("config_item"),
          ]
            .filter(Boolean)
            .join(" · ")}
        </small>
      </div>
      <h2 className="rv-title">{subject}</h2>
    </>
  );
}
