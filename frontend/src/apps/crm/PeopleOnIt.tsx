// The ticket page's "People on it" card: whose it is, the crew and the watchers, and the picker that puts somebody on it.
import { bestEffort } from "../../api/bestEffort";
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import { FormInput } from "../../rowform/FormInput";
import { firstName } from "../frame/pieces/marks";
import { type Crm } from "./crm";
import {
  type HelperRow,
  type OnIt,
  type Pickable,
  type Role,
  findPeople,
  jobsOn,
  peopleOn,
  pickMark,
  readHelpers,
  readStaffList,
  setRole,
  takeOff,
  unlinkedNote,
} from "./peopleOn";
import type { CrmSettings } from "./settings";
import { useHourloom } from "./useHourloom";

interface Props {
  crm: Crm;
  table: string;
  ticket: string;
  values: Record<string, string>;
  assigneeColumn: string;
  hasAssignee: boolean;
  def: FieldDef | undefined;
  closed: boolean;
  settings: CrmSettings;
  today: string;
  commit: (column: string, value: string) => void;
  say: (t: string) => void;
}

const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export function PeopleOnIt(p: Props): ReactElement {
  const [rows, setRows] = useState<HelperRow[]>([]);
  const [staff, setStaff] = useState<Pickable[]>([]);
  const [picking, setPicking] = useState<Role | null>(null);
  const [round, setRound] = useState(0);
  const link = useHourloom();
  const { crm, ticket } = p;
  useEffect(() => {
    let live = true;
    void Promise.all([
      bestEffort("read the people on it", readHelpers(crm, ticket)),
      bestEffort("read the staff list", readStaffList(crm)),
    ]).then(([h, s]) => live && (setRows(h ?? []), setStaff(s ?? [])));
    return () => {
      live = false;
    };
  }, [crm, ticket, round]);
  const again = useCallback(() => setRound((r) => r + 1), []);
  const v = (c: string) => (p.values[c] ?? "").trim();
  const assignee = v(p.assigneeColumn);
  const on = peopleOn(rows, assignee);
  const crew = on.filter((x) => x.role === "crew");
  const watching = on.filter((x) => x.role === "watching");
  const field = v("queue") === "Field";
  const shared = !!obj(link)["workShared"];
  const linked = new Set(Object.values(obj(obj(link)["paired"])).map(String));
  const sent = ticket in obj(obj(link)["workSent"]);
  const nameOf = (k: string) => staff.find((s) => s.key === k)?.name || k;
  const showCrew = field || p.settings.crewOn === "all" || crew.length > 0;
  const toHourloom = field && shared;

  const put = async (who: string, role: Role) => {
    try {
      await setRole(crm, ticket, who, on.find((x) => x.who === who)?.rows ?? [], role, p.today);
    } catch (e) {
      p.say(`Couldn't change who's on it — ${errorText(e)}`);
    }
    setPicking(null);
    again();
  };
  const off = async (x: OnIt) => {
    try {
      await takeOff(crm, x.rows);
    } catch (e) {
      p.say(`Couldn't take them off — ${errorText(e)}`);
    }
    again();
  };
  const chips = (list: OnIt[]) =>
    list.map((x) => (
      <span key={x.who} className="crm-chip">
        {nameOf(x.who)}
        {x.approving && <small className="muted"> approving</small>}
        {!p.closed && (
          <button
            type="button"
            className="link"
            aria-label={`Take ${nameOf(x.who)} off this ticket`}
            title={`Take ${nameOf(x.who)} off this ticket`}
            onClick={() => void off(x)}
          >
            ×
          </button>
        )}
      </span>
    ));
  const unlinked = crew.filter((x) => !linked.has(x.who)).map((x) => firstName(nameOf(x.who)));
  const owner = firstName(nameOf(assignee));
  return (
    <section className="crm-card" aria-label="People on it">
      <h4>
        People on it <small className="muted">one place per person</small>
      </h4>
      <div className="tk-field">
        <span>
          Whose <small className="muted">does the job, signs it off</small>
        </span>
        {!p.hasAssignee ? (
          <small className="muted">This Tickets table has no Assigned to column.</small>
        ) : p.def ? (
          <FormInput
            def={p.def}
            value={assignee}
            readOnly={false}
            save={(x) => p.commit(p.assigneeColumn, x)}
            label="Whose"
            link={{
              api,
              fromTable: p.table,
              fromColumn: p.assigneeColumn,
              toTable:
                crm.links.find((l) => l.from_table === p.table && l.from_column === p.assigneeColumn)?.to_table ??
                "Employees",
            }}
          />
        ) : null}
      </div>
      {showCrew && (
        <div className="crm-pills" role="group" aria-label="Crew">
          <small className="muted">Crew · go along on the visit{toHourloom ? " · goes to Hourloom" : ""}</small>
          {chips(crew)}
          {!p.closed && (
            <button type="button" onClick={() => setPicking(picking === "crew" ? null : "crew")}>
              + Add to the crew
            </button>
          )}
        </div>
      )}
      {showCrew &&
        (!field
          ? crew.length > 0 && (
              <small className="muted">Helping on this ticket. Nothing goes to Hourloom: only Field tickets do.</small>
            )
          : shared && (
              <>
                {unlinked.length > 0 && <small className="muted">{unlinkedNote(unlinked)}</small>}
                {sent && crew.length > 0 && (
                  <small className="muted">Sent to Hourloom with the job, on {owner || "their"}'s visit.</small>
                )}
              </>
            ))}
      <div className="crm-pills" role="group" aria-label="Watching">
        <small className="muted">
          Watching · kept told here, not sent anywhere{toHourloom ? " · goes to Hourloom" : ""}
        </small>
        {chips(watching)}
        {!p.closed && (
          <button type="button" onClick={() => setPicking(picking === "watching" ? null : "watching")}>
            + Watch
          </button>
        )}
      </div>
      {picking && (
        <Picker
          crm={crm}
          ticket={ticket}
          due={v("due").slice(0, 10)}
          staff={staff}
          on={on}
          assignee={assignee}
          picking={picking}
          shared={shared}
          linked={linked}
          pick={(k) => void put(k, picking)}
          close={() => setPicking(null)}
        />
      )}
    </section>
  );
}

function Picker(p: {
  crm: Crm;
  ticket: string;
  due: string;
  staff: Pickable[];
  on: OnIt[];
  assignee: string;
  picking: Role;
  shared: boolean;
  linked: ReadonlySet<string>;
  pick: (key: string) => void;
  close: () => void;
}): ReactElement {
  const [text, setText] = useState("");
  const [jobs, setJobs] = useState<Map<string, number> | null>(null);
  const { crm, due, ticket, picking } = p;
  useEffect(() => {
    if (picking !== "crew" || !due) return setJobs(null);
    let live = true;
    jobsOn(crm, due, ticket).then(
      (m) => live && setJobs(m),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [crm, due, ticket, picking]);
  const found = findPeople(p.staff, text);
  return (
    <div className="tk-picker" role="dialog" aria-label={picking === "crew" ? "Add to the crew" : "Watch"}>
      <input
        aria-label="Find somebody…"
        placeholder="Find somebody…"
        autoFocus
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => e.key === "Escape" && p.close()}
      />
      {!found.length && <p className="muted">Nobody by that name in Employees.</p>}
      <ul>
        {found.slice(0, 12).map((s) => {
          const mark = pickMark({
            person: s.key,
            assignee: p.assignee,
            on: p.on.find((x) => x.who === s.key),
            picking,
            jobsThatDay: jobs ? (jobs.get(s.key) ?? 0) : null,
          });
          return (
            <li key={s.key}>
              <button type="button" disabled={!mark.can} onClick={() => p.pick(s.key)}>
                {s.name}{" "}
                <small className="muted">
                  {[mark.text, p.shared ? (p.linked.has(s.key) ? "In Hourloom" : "Not in Hourloom") : ""]
                    .filter(Boolean)
                    .join(" · ")}
                </small>
              </button>
            </li>
          );
        })}
      </ul>
      {p.shared && picking === "crew" && (
        <small className="muted">
          Somebody not in Hourloom can still be on the crew: they go on the job by name only, with no app and no hours,
          until they're linked.
        </small>
      )}
    </div>
  );
}
