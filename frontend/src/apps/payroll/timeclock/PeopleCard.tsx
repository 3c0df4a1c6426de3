// The Connect screen's People card: the dry run's groups and questions, the confirmation, and sharing with its switch.
import { useState, type ReactElement } from "react";
import { CheckActions, Confirm, useDryRun } from "../../shared/timeclock";
import { readWs } from "../../shared/timeclock";
import { type DryRun, peopleDryRun, sharePeople, shareQuestion } from "./people";
import { shareThenLook } from "../../shared/timeclock";
import { addLog, loadState, plural, saveState } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";

interface Props {
  link: Link;
  say: (text: string) => void;
  changed: () => void;
}

export function PeopleCard({ link, say, changed }: Props): ReactElement {
  const { s } = link;
  const org = s.org || "Hourloom";
  const [answers, setAnswers] = useState<Record<string, "same" | "different">>({});
  const { dry, setDry, asking, setAsking, busy, setBusy, message, setMessage, check } = useDryRun(
    async () => peopleDryRun(await readWs(), await loadState()),
    () => setAnswers({}),
  );
  const share = async () => {
    if (!dry) return;
    setBusy(true);
    try {
      const said = await shareThenLook(
        async (r) => {
          try {
            await sharePeople(r, dry, answers);
          } catch (e) {
            r.s.peopleShared = false;
            throw e;
          }
          return "";
        },
        "People shared with Hourloom.",
        changed,
      );
      setMessage(said);
      if (said.startsWith("People shared")) {
        setDry(null);
        setAsking(false);
      }
    } finally {
      setBusy(false);
    }
  };
  const setCost = async (on: boolean) => {
    const st = await loadState();
    st.sendCost = on;
    addLog(st, on ? "Hourly costs will be sent for job costing." : "Hourly costs stop being sent.");
    await saveState(st);
    say(
      on
        ? "Hourly costs go to Hourloom on the next look — hourly people only, rate plus employer taxes."
        : "Hourly costs stop being sent.",
    );
  };
  const open = dry ? dry.alike.filter((a) => !answers[a.key]).length : 0;
  const linked = Object.values(s.paired).filter((k) => k !== "-").length;
  const sched = s.schedule as {
    workweek_start?: number;
    pay_period?: { frequency?: string; anchor?: string } | null;
  } | null;
  const q = dry ? shareQuestion(dry, answers, s.org) : null;
  return (
    <div className="hl-card" aria-label="People">
      <h3>People</h3>
      {s.peopleShared ? (
        <>
          <p>shared with Hourloom · {linked.toLocaleString()} linked · changes cross on every look</p>
          {s.peopleHeld.length > 0 && (
            <p className="hl-warn">
              Held back, not sent: {s.peopleHeld.join(", ")} — Hourloom would link them onto somebody it already links
              to another person here. Change their email or employee number, then check again.
            </p>
          )}
          <p className="muted">
            Somebody added in Hourloom arrives on Employees, marked new, with no pay set up. Pay rates, tax and bank
            details never leave Kelvra.
          </p>
        </>
      ) : null}
      <p>
        <b>Name, email, employee number, still working here</b> Always. These are Kelvra’s, and Hourloom shows them as
        “Edit in Kelvra”.
      </p>
      <label>
        <input type="checkbox" checked={s.sendCost} onChange={(e) => void setCost(e.target.checked)} />{" "}
        <b>An hourly cost, for job costing</b> For hourly people, their rate plus your employer taxes — so 32.00 at 9%
        goes as 34.88. Salaried people send nothing. Hourloom never sees the rate itself.
      </label>
      <p>
        <b>Your pay schedule</b>{" "}
        {sched?.pay_period
          ? `${sched.workweek_start === 1 ? "Monday" : "Sunday"} workweek · ${sched.pay_period.frequency} from ${sched.pay_period.anchor}`
          : "Set a pay schedule in Payroll and it goes too, so Hourloom's weeks match. None yet"}
      </p>
      {dry && (
        <div className="hl-dry">
          {dry.already.length > 0 && (
            <>
              <h4>Already in Hourloom</h4>
              <p className="muted">linked by email or employee number</p>
              <ul>
                {dry.already.map((a) => (
                  <li key={a.key}>
                    {a.name || a.key} · {a.how}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.added.length > 0 && (
            <>
              <h4>Added to Hourloom</h4>
              <p className="muted">without the app until you invite them there</p>
              <ul>
                {dry.added.map((a) => (
                  <li key={a.key}>
                    {a.name || a.key} · {a.email || "no email, so they can't be invited"}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.onlyThere.length > 0 && (
            <>
              <h4>Only in Hourloom</h4>
              <p className="muted">added to your Employees, with no pay set up</p>
              <ul>
                {dry.onlyThere.map((sp) => (
                  <li key={String(sp.id)}>
                    {sp.name || sp.id}
                    {sp.number ? ` · Hourloom number ${sp.number}` : ""} · {sp.email || "no email"}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.alike.length > 0 && (
            <>
              <h4>The same person?</h4>
              <p className="muted">the names are alike but nothing matches exactly</p>
              <ul>
                {dry.alike.map((a) => (
                  <li key={a.key}>
                    {a.name} · {a.sp.name}{" "}
                    <button
                      aria-pressed={answers[a.key] === "same"}
                      onClick={() => setAnswers({ ...answers, [a.key]: "same" })}
                    >
                      Same person, link them
                    </button>{" "}
                    <button
                      aria-pressed={answers[a.key] === "different"}
                      onClick={() => setAnswers({ ...answers, [a.key]: "different" })}
                    >
                      Different people
                    </button>
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.clashes.map((c) => (
            <div key={c.id}>
              <h4>Two here, one in Hourloom</h4>
              <p>
                {c.keys.join(", ")} · held back · Hourloom would link both to {c.name}
              </p>
              <p className="muted">
                One matches by email and the other by employee number, most likely. Neither is sent until you change one
                of them — then Check again.
              </p>
            </div>
          ))}
          {dry.refused.length > 0 && <p className="hl-warn">Hourloom would refuse: {dry.refused.join("; ")}</p>}
        </div>
      )}
      <p className="muted">Nobody gets an invitation from this. Pay rates, tax and bank details never leave Kelvra.</p>
      <CheckActions
        shared={s.peopleShared}
        dry={!!dry}
        busy={busy}
        blocked={open > 0}
        check={() => void check()}
        shareLabel="Share people"
        share={() => setAsking(true)}
      />
      {dry && open > 0 && <p>Answer {open === 1 ? "the question" : `the ${open} questions`} above first.</p>}
      {asking && q && (
        <Confirm
          label="Share people"
          q={q}
          yes={`Yes, share with ${org}`}
          busy={busy}
          onYes={() => void share()}
          onBack={() => setAsking(false)}
        />
      )}
      {message && <p className="hl-message">{message}</p>}
      {!s.peopleShared && !dry && (
        <p className="muted">{plural(s.people.length, "person", "people")} in Hourloom so far.</p>
      )}
    </div>
  );
}
