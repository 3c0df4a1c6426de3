// The customer page's "Who to talk to": the first six people of the table that links to them with names and emails.
import type { ReactElement } from "react";
import type { Backref } from "../Related";
import { loadedRows } from "../theirThings";

export function PeopleCard({ people }: { people: Backref }): ReactElement {
  return (
    <section className="crm-card" aria-label="Who to talk to">
      <h4>Who to talk to</h4>
      <ul>
        {loadedRows(people)
          .slice(0, 6)
          .map((x, i) => (
            <li key={i}>
              <strong>
                {x["full_name"] || [x["first_name"], x["last_name"]].filter(Boolean).join(" ") || x["contact_name"]}
              </strong>{" "}
              <small className="muted">
                {[x["job_title"] || x["role"], x["email"], x["phone"]].filter(Boolean).join(" · ")}
              </small>
            </li>
          ))}
      </ul>
    </section>
  );
}
