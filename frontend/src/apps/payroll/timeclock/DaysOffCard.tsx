// The Connect screen's Time off card: its state, the switch, and the days that would go from today on.
import { useEffect, useState, type ReactElement } from "react";
import { todayIso } from "../../frame/dates";
import { readWs } from "../../shared/timeclock";
import { addLog, loadState, saveState } from "../../shared/timeclock";
import { type DayOff, daysOff, readTaken } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";

export function DaysOffCard({ link, say }: { link: Link; say: (text: string) => void }): ReactElement {
  const { s } = link;
  const [days, setDays] = useState<DayOff[] | null>(null);
  const on = s.peopleShared && s.offOn;
  useEffect(() => {
    if (!on) return;
    let live = true;
    void readWs()
      .then((w) => readTaken(w, todayIso()))
      .then(
        (t) => live && setDays(daysOff(t, todayIso())),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [on]);
  const flip = async (v: boolean) => {
    const st = await loadState();
    st.offOn = v;
    addLog(
      st,
      v
        ? "Days off go to Hourloom's planner."
        : "Days off stop going to Hourloom; its planner is cleared of them on the next look.",
    );
    await saveState(st);
    say(
      v
        ? "Days off go to Hourloom's planner on the next look."
        : "Days off stop going to Hourloom; its planner is cleared of them on the next look.",
    );
  };
  const paired = new Set(Object.values(s.paired));
  const skipped = (Array.isArray(s["offSkipped"]) ? s["offSkipped"] : []) as {
    person_ref?: string;
    date?: string;
    message?: string;
  }[];
  return (
    <div className="hl-card" aria-label="Time off">
      <h3>Time off</h3>
      <p>
        {!s.offOn
          ? "switched off"
          : s.peopleShared
            ? "days off show as Off on Hourloom's planner"
            : "goes once people are shared"}
      </p>
      <label>
        <input type="checkbox" checked={s.offOn} onChange={(e) => void flip(e.target.checked)} />{" "}
        <b>Share days off with Hourloom</b> From Payroll: Taken rows in Time off, and Vacation or Sick hours, from today
        on. Who, the date and the hours go — never why. A year-end forfeit isn’t a day off. Switched off, Hourloom’s
        planner is cleared of them.
      </label>
      {on && days && (
        <ul>
          {days.length === 0 && <li>Nobody has a day off booked from today on.</li>}
          {days.map((d) => (
            <li key={`${d.person_ref} ${d.date}`}>
              {d.person_ref} · {d.date} · {d.hours === undefined ? "Whole day" : `${d.hours} h`}
              {!paired.has(d.person_ref) && " · not in Hourloom yet, so not sent"}
            </li>
          ))}
        </ul>
      )}
      {skipped.length > 0 && (
        <p className="hl-warn">
          Hourloom skipped {skipped.map((k) => `${k.person_ref} on ${k.date} (${k.message})`).join("; ")}.
        </p>
      )}
      <p className="muted">Why somebody is off, sick or vacation, balances and pay never leave Kelvra.</p>
    </div>
  );
}
