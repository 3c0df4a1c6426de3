// The Hours screen: the hours runs will pay, by person and entry, and approving or rejecting them.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { isPaid, reviewOf } from "./codes";
import { type Micro, micro, microText, roundHours } from "./decimal";
import { SHAPES } from "./declaration";
import { actionRunner } from "./act";
import type { ScreenProps } from "./types";
import { type ShareState, fetchShared, sendShared, shareState, startSharing, stopSharing } from "./sharing";
import { type Row } from "./tables";
import { ask } from "../../api/shell";
import { approvalsSaid, tellApprovals } from "../shared/timeclock";
import { HoursPanel, ShiftDetails } from "./timeclock/HoursPanel";
import { signer } from "../shared/timeclock";
import { useLink } from "../shared/timeclock";

function Sharing({ w, host, stamp, changed }: ScreenProps): ReactElement | null {
  const t = w.byShape(SHAPES.entry);
  const [s, setS] = useState<ShareState | null>(null);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const table = t?.info.name ?? "";
  useEffect(() => {
    if (table) shareState(table).then(setS, () => setS(null));
  }, [table, stamp]);
  if (!t || !s) return null;
  const act = actionRunner(setBusy, host.say, changed);
  if (!s.token)
    return (
      <p className="pay-note">
        You can let people enter their own hours and review them here. It needs this workspace connected to GitHub first
        — that's “Sync &amp; history” in the sidebar, under Keep it safe.
      </p>
    );
  if (!s.shared)
    return (
      <section aria-label="Letting people log their own hours">
        <p className="pay-note">
          Optional, and off unless you turn it on. Kelvra makes a <b>private</b> repository holding {table} and nothing
          else — not your employees, not their pay, not your books — and the people you invite to it can log their own
          hours from their own copy of Kelvra. You approve them here, and nobody can approve their own.
        </p>
        <div className="pay-actions">
          <input
            aria-label="Repository name"
            placeholder="repository name, e.g. acme-hours"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button disabled={busy} onClick={act(() => startSharing(table, name))}>
            Set it up
          </button>
        </div>
        <p className="pay-note">
          Everyone you invite will need a free GitHub account, which is the part worth knowing before you promise it to
          a crew.
        </p>
      </section>
    );
  return (
    <section aria-label="Letting people log their own hours">
      <p className="pay-note">
        Sharing {table} with {s.repo} — a private repository holding that one table and nothing else. Whoever you invite
        to it can add and correct their own hours; approving stays here, and anything they send arrives unreviewed
        however it was marked.
      </p>
      <div className="pay-actions">
        <button disabled={busy} onClick={act(() => fetchShared(w))}>
          Fetch what they've sent
        </button>
        <button disabled={busy} onClick={act(sendShared)}>
          Send this list over
        </button>
        <button
          disabled={busy}
          onClick={act(async () =>
            (await ask(
              "Stop sharing",
              "Stop sharing hours? The repository stays where it is; this workspace just stops sending to it.",
            ))
              ? stopSharing()
              : "",
          )}
        >
          Stop sharing
        </button>
      </div>
    </section>
  );
}

const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const monthName = (m: string) => `${MONTHS[Number(m.slice(5, 7)) - 1] ?? m} ${m.slice(0, 4)}`;
const h = (x: Micro) => microText(roundHours(x));

/** The notice under the figures: what is refused, what waits, and what no run will reach. */
export function hoursNotice(unreviewed: string, pending: number, undated: number, monthChosen: boolean): string {
  let t = "An entry left blank is still paid. Only Rejected";
  if (unreviewed)
    t += ` is refused, so the ${unreviewed} nobody has reviewed will go out with the next run that covers them.`;
  else if (pending)
    t += ` is refused. ${pending === 1 ? "One entry has" : `${pending.toLocaleString()} entries have`} no hours yet — a shift still open — and ${pending === 1 ? "is" : "are"} still to review.`;
  else t += " is refused — and everything logged has been looked at.";
  if (undated) {
    const one = undated === 1;
    t += ` ${undated.toLocaleString()} ${one ? "entry has" : "entries have"} no date, so no run will ever reach ${one ? "it" : "them"}.`;
    if (monthChosen)
      t += ` ${undated.toLocaleString()} undated ${one ? "entry is" : "entries are"} not in this period — ${one ? "it belongs" : "they belong"} to no period at all. Choose “Everything logged” to see ${one ? "it" : "them"}.`;
  }
  return t;
}

export function HoursScreen(props: ScreenProps): ReactElement {
  const { w, host, stamp, changed } = props;
  const [rows, setRows] = useState<Row[] | null>(null);
  const [names, setNames] = useState<Map<string, string>>(new Map());
  const [month, setMonth] = useState("");
  const [state, setState] = useState("");
  const { link } = useLink(stamp);
  useEffect(() => {
    let live = true;
    (async () => {
      const t = w.byShape(SHAPES.entry);
      const e = w.byShape(SHAPES.employee);
      const all = t ? await t.read().catch(() => []) : [];
      const people = e ? await e.read().catch(() => []) : [];
      if (!live) return;
      setRows(all);
      setNames(
        new Map(
          people.map((p) => [(p["emp_no"] ?? "").trim(), (p["full_name"] ?? "").trim() || (p["emp_no"] ?? "").trim()]),
        ),
      );
    })();
    return () => {
      live = false;
    };
  }, [w, stamp]);
  if (!rows) return <p className="muted">Reading hours…</p>;
  const t = w.byShape(SHAPES.entry);
  const date = (r: Row) => (r["worked_on"] ?? "").trim().slice(0, 10);
  const months = [...new Set(rows.map((r) => date(r).slice(0, 7)).filter((m) => m.length === 7))].sort().reverse();
  const shown = rows.filter((r) => !month || date(r).startsWith(month));
  const review = (r: Row) => reviewOf(r["approved"]);
  const hours = (r: Row) => micro(r["hours"]);
  const total = (rs: Row[]) => rs.reduce((s, r) => s + hours(r), 0n);
  const paid = total(shown.filter((r) => review(r) !== "rejected" && isPaid(r["pay_code"])));
  const pending = shown.filter((r) => review(r) === "pending");
  const unreviewed = total(pending);
  const rejected = total(shown.filter((r) => review(r) === "rejected"));
  const undated = rows.filter((r) => !date(r)).length;
  const listed = shown
    .filter((r) => !state || review(r) === state)
    .sort((a, b) => (date(a) && date(b) ? (date(a) < date(b) ? 1 : -1) : date(a) ? -1 : 1));
  const mark = async (rs: Row[], value: string) => {
    if (!t) return;
    const col = t.index(t.col("approved"));
    if (col < 0) return host.say("These time entries have no approved column — run the payroll setup again to add it.");
    try {
      await api.setCells({ id: t.info.id, edits: rs.map((r) => [Number(r.__rid), col, value]) });
      const n = rs.length;
      const e = `${n.toLocaleString()} ${n === 1 ? "entry" : "entries"}`;
      // Hourloom hears of approvals made or withdrawn here, by the shift each entry came from.
      const shifts = rs
        .filter((r) => (r["source"] ?? "").trim() === "Hourloom" && (r["source_ref"] ?? "").trim())
        .map((r) => (r["source_ref"] ?? "").trim());
      const told = shifts.length
        ? approvalsSaid(await tellApprovals(shifts, value === "Approved", await signer()))
        : "";
      host.say((value ? `${e} marked ${value.toLowerCase()}.` : `${e} put back to unreviewed.`) + told);
      changed();
    } catch (err) {
      host.say(errorText(err));
    }
  };
  const byPerson = new Map<string, Row[]>();
  for (const r of shown) byPerson.set((r["who"] ?? "").trim(), [...(byPerson.get((r["who"] ?? "").trim()) ?? []), r]);
  const people = [...byPerson].map(([who, rs]) => ({
    who,
    name: names.get(who) ?? who,
    rs,
    paid: total(rs.filter((r) => review(r) !== "rejected" && isPaid(r["pay_code"]))),
    unreviewed: total(rs.filter((r) => review(r) === "pending")),
    rejected: total(rs.filter((r) => review(r) === "rejected")),
  }));
  people.sort((a, b) =>
    a.unreviewed !== b.unreviewed
      ? a.unreviewed > b.unreviewed
        ? -1
        : 1
      : a.paid !== b.paid
        ? a.paid > b.paid
          ? -1
          : 1
        : a.name.localeCompare(b.name),
  );
  const title = !rows.length
    ? "No hours logged."
    : unreviewed > 0n
      ? `${h(paid)} hours will be paid, and ${h(unreviewed)} of them nobody has reviewed.`
      : pending.length
        ? `${h(paid)} hours will be paid, and ${pending.length === 1 ? "1 entry" : `${pending.length} entries`} with no hours yet ${pending.length === 1 ? "is" : "are"} still to review.`
        : `${h(paid)} hours will be paid. Everything logged has been looked at.`;
  return (
    <section aria-label="Hours">
      <div className="pay-actions">
        {props.logHours && (
          <button className="primary" onClick={props.logHours}>
            Log hours…
          </button>
        )}
        {t && <button onClick={() => host.openTable(t.info.name)}>Edit as a table</button>}
        <button onClick={() => props.go("hourloom")}>
          {link?.hasKey ? `Hourloom · ${link.s.org || "connected"}` : "Hourloom"}
        </button>
      </div>
      <HoursPanel
        link={link}
        employees={[...names].map(([key, name]) => ({ key, name: name === key ? "" : name }))}
        say={host.say}
        changed={changed}
      />
      <p className="pay-kicker">
        Hours · {rows.length.toLocaleString()} {rows.length === 1 ? "entry" : "entries"} logged
      </p>
      <h2 className="pay-title">{title}</h2>
      {months.length > 0 && (
        <select aria-label="Period" value={month} onChange={(e) => (setMonth(e.target.value), setState(""))}>
          <option value="">Everything logged</option>
          {months.map((m) => (
            <option key={m} value={m}>
              {monthName(m)}
            </option>
          ))}
        </select>
      )}
      <div className="pay-figures">
        <div>
          <b>{h(paid)}</b>will be paid
        </div>
        <div>
          <b>{h(unreviewed)}</b>nobody reviewed
        </div>
        <div>
          <b>{h(rejected)}</b>rejected
        </div>
        {undated > 0 && (
          <div>
            <b>{undated}</b>with no date
          </div>
        )}
      </div>
      <p className="pay-note">{hoursNotice(unreviewed > 0n ? h(unreviewed) : "", pending.length, undated, !!month)}</p>
      <div className="pay-actions" role="group" aria-label="Filter these hours">
        {(
          [
            ["", "All"],
            ["approved", "Approved"],
            ["pending", "Needs review"],
            ["rejected", "Rejected"],
          ] as const
        ).map(([k, label]) => (
          <button key={k} aria-pressed={state === k} onClick={() => setState(state === k ? "" : k)}>
            {label}
          </button>
        ))}
        {state === "pending" && listed.length > 0 && (
          <button onClick={() => void mark(listed, "Approved")}>Approve these {listed.length}</button>
        )}
      </div>
      <table className="pay-table" aria-label="By person">
        <tbody>
          {people.map((p) => (
            <tr key={p.who}>
              <td>
                {p.name} <small>{p.rs.length} entries</small>
              </td>
              <td className="num">{h(p.paid)}</td>
              <td className="num">{p.unreviewed ? h(p.unreviewed) : "—"}</td>
              <td className="num">{p.rejected ? h(p.rejected) : "—"}</td>
              <td>
                <button
                  disabled={p.unreviewed === 0n}
                  onClick={() =>
                    void mark(
                      p.rs.filter((r) => !(r["approved"] ?? "").trim()),
                      "Approved",
                    )
                  }
                >
                  Approve
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <Sharing {...props} />
      <h3>{state || month ? `${listed.length} entries` : "Every entry"}</h3>
      {listed.length === 0 && <p>Nothing in this period is in that state.</p>}
      <table className="pay-table" aria-label="Entries">
        <tbody>
          {listed.map((r) => (
            <tr key={r.__rid}>
              <td>{date(r) || "no date"}</td>
              <td>{names.get((r["who"] ?? "").trim()) ?? r["who"]}</td>
              <td className="num">{microText(hours(r))}</td>
              <td>
                {(r["pay_code"] ?? "").trim() || "Worked"}
                {(r["department"] ?? "").trim() ? ` · ${(r["department"] ?? "").trim()}` : ""}
                {(r["source"] ?? "").trim() === "Hourloom" && link?.s.shifts[(r["source_ref"] ?? "").trim()] && (
                  <ShiftDetails rec={link.s.shifts[(r["source_ref"] ?? "").trim()]!} />
                )}
              </td>
              <td>{(r["approved"] ?? "").trim() || "not reviewed — will be paid"}</td>
              <td>
                <button onClick={() => void mark([r], "Approved")}>Approve</button>{" "}
                <button onClick={() => void mark([r], "Rejected")}>Reject</button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
