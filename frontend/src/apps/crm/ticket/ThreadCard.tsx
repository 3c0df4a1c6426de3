// The ticket's thread: every note, who wrote it and whether it went to the customer.
import type { ReactElement } from "react";
import { useCrm } from "../context";
import { byDeclared, byName } from "../crm";
import type { Ticket } from "./useTicket";

export function ThreadCard({ t }: { t: Ticket }): ReactElement {
  const c = useCrm();
  const { notes, v } = t;
  const tk = byName(c.crm, t.info.name)!;
  return (
    <section className="crm-card" aria-label="Thread">
      {!notes.length && <p className="muted">Nothing said yet.</p>}
      <ul>
        {notes.map((n) => (
          <li
            key={n.key}
            className="crm-note"
            title="Double-click to open the note"
            onDoubleClick={() => c.open(byDeclared(c.crm, "Ticket notes")!.t.name, n.key, n.key)}
          >
            <strong>{n.who || "Someone"}</strong> <small className="muted">{n.when}</small>{" "}
            <small className="crm-note-tag">
              {n.inbound
                ? " · they wrote this"
                : n.visible && n.sent
                  ? ` · emailed${n.sentTo ? ` to ${n.sentTo}` : ""}`
                  : n.visible
                    ? " · meant for them — not sent"
                    : " · just us"}
            </small>
            <p>{n.body}</p>
          </li>
        ))}
      </ul>
      <small className="muted">Opened {v(tk.t.opened ?? "opened_on") || "—"} · started as New</small>
    </section>
  );
}
