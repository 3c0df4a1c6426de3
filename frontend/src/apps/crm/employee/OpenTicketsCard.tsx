// The employee page's "Open tickets": what is assigned to them, late first, with how late or where it waits.
import type { ReactElement } from "react";
import { daysBefore } from "../conds";
import type { Theirs } from "./useEmployee";

export function OpenTicketsCard(p: {
  tickets: Theirs["tickets"];
  late: number;
  left: boolean;
  today: string;
  open: (key: string, label: string) => void;
}): ReactElement {
  return (
    <section className="crm-card" aria-label="Open tickets">
      <h4>
        Open tickets <small className="muted">{p.late ? `late first · ${p.late} late` : "soonest due first"}</small>
      </h4>
      {!p.tickets.length && (
        <p className="muted">
          {p.left ? "They've left — nothing is assigned to them." : "Nothing open is assigned to them."}
        </p>
      )}
      <ul className="bd-rows">
        {p.tickets.slice(0, 8).map((t) => {
          const days = t.due.trim() ? (daysBefore(t.due, p.today) ?? 0) : null;
          const tag =
            t.status.trim().toLowerCase() === "on hold"
              ? "On hold"
              : /waiting/i.test(t.status)
                ? "Waiting"
                : days !== null && days > 0
                  ? `${days} ${days === 1 ? "day" : "days"} late`
                  : days === 0
                    ? "due today"
                    : t.status;
          return (
            <li key={t.key}>
              <button type="button" className="link" onClick={() => p.open(t.key, t.subject || t.key)}>
                {t.subject || t.key}
              </button>{" "}
              <small className={`crm-note-tag${days !== null && days > 0 ? " bad" : ""}`}>{tag}</small>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
