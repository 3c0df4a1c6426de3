// The Connect screen's Field work card: the dry run's stops and waiting tickets, the confirmation, and the link while shared.
import type { ReactElement } from "react";
import { CheckActions, Confirm, useDryRun } from "../../shared/timeclock";
import { readWs } from "../../shared/timeclock";
import { type FieldDryRun, fieldDryRun, fieldFigures, fieldQuestion, shareField } from "./fieldSection";
import { mapOf } from "../../shared/timeclock";
import { shareThenLook } from "../../shared/timeclock";
import { loadState, plural } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";

interface Props {
  link: Link;
  changed: () => void;
}

export function FieldWorkCard({ link, changed }: Props): ReactElement {
  const { s } = link;
  const org = s.org || "Hourloom";
  const shared = s["workShared"] === true;
  const { dry, setDry, asking, setAsking, busy, setBusy, message, setMessage, check } = useDryRun(async () =>
    fieldDryRun({ s: await loadState(), w: await readWs() }),
  );
  const share = async () => {
    setBusy(true);
    try {
      const said = await shareThenLook((r) => shareField(r), `Field work sent to ${org}.`, changed);
      setMessage(said);
      if (said.startsWith("Field work sent")) {
        setDry(null);
        setAsking(false);
      }
    } finally {
      setBusy(false);
    }
  };
  const f = fieldFigures(s);
  const refused = Object.entries(mapOf<string>(s, "workRefused"));
  const waiting = Object.entries(mapOf<{ why?: string; title?: string }>(s, "workWaiting"));
  const q = dry ? fieldQuestion(dry, s.org) : null;
  return (
    <div className="hl-card" aria-label="Field work">
      <h3>Send your field work to Hourloom</h3>
      {shared ? (
        <>
          <p>
            sent to Hourloom · {plural(f.jobs, "job")} · {f.done.toLocaleString()} done · changes cross on every look
          </p>
          {refused.length > 0 && (
            <p className="hl-warn">
              Hourloom refused {refused.map(([k, m]) => `${k} (${m})`).join("; ")}. Tried again on every look.
            </p>
          )}
          {waiting.length > 0 && (
            <>
              <h4>Field tickets held back here; each goes on the next look after it’s fixed</h4>
              <ul>
                {waiting.map(([k, v]) => (
                  <li key={k}>
                    {v.title || k} · {v.why}
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      ) : (
        <p>
          Field tickets with a due time and somebody assigned become stops on that person’s day, and what the crew did
          comes back to the ticket. Kelvra asks Hourloom what it would do first, and you see its answer.
        </p>
      )}
      {dry && (
        <div className="hl-dry">
          {dry.stops.length > 0 && (
            <>
              <h4>Become stops</h4>
              <p className="muted">on the assignee’s day, in the business’s time zone</p>
              <ul>
                {dry.stops.map((x) => (
                  <li key={x.key}>
                    {x.title} · {x.customer} · {x.when} · {x.key} · {x.assignee}
                    {x.helpers.length ? ` with ${x.helpers.join(", ")}` : ""}
                    {x.steps ? ` · ${plural(x.steps, "step")}` : ""}
                    {x.service ? ` · ${x.service}` : ""}
                    {x.off ? ` · off ${x.off}` : ""}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.waiting.length > 0 && (
            <>
              <h4>Can’t go yet</h4>
              <p className="muted">held back until it’s fixed here; they go on the next look after</p>
              <ul>
                {dry.waiting.map((x) => (
                  <li key={x.key}>
                    {x.title} · {x.why}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.refused.length > 0 && <p className="hl-warn">Hourloom would refuse: {dry.refused.join("; ")}</p>}
          {dry.notField > 0 && (
            <p className="muted">
              {dry.notField === 1 ? "1 ticket isn't" : `${dry.notField.toLocaleString()} tickets aren't`} field work
              (another queue, or closed), and stay in Kelvra.
            </p>
          )}
          {dry.stops.length === 0 && dry.waiting.length === 0 && (
            <p>
              No Field tickets are open yet. Put a ticket in the Field queue with a due time and somebody assigned, and
              it goes to their day.
            </p>
          )}
        </div>
      )}
      <dl>
        <dt>The customer, the day and time, who’s on it</dt>
        <dd>
          From the ticket: its customer, its due time, the person assigned and its helpers. The stop ends at due +
          estimated hours.
        </dd>
        <dt>What to do</dt>
        <dd>
          The subject is the stop’s title, and the First steps — one per line, or a task list — become its checklist.
        </dd>
        <dt>Back from the crew</dt>
        <dd>
          Arrival and time on site, who worked, the checklist, who signed, the proof PDF with the ticket’s files, and
          the crew’s notes as internal replies. A job done in Hourloom never closes its ticket; that stays yours.
        </dd>
      </dl>
      <CheckActions
        shared={shared}
        dry={!!dry}
        busy={busy}
        check={() => void check()}
        shareLabel="Send field work"
        share={() => setAsking(true)}
      />
      {asking && q && (
        <Confirm
          label="Send field work"
          q={q}
          yes={q.yes}
          busy={busy}
          onYes={() => void share()}
          onBack={() => setAsking(false)}
        />
      )}
      {message && <p className="hl-message">{message}</p>}
    </div>
  );
}
