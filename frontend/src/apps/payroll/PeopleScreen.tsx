// The People screen: who is on the payroll and what a run would make of them, and each person's pay settings.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { pairedIds, standing } from "./timeclock/people";
import { useLink } from "../shared/timeclock";
import { errorText } from "../../api/bridge";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import { centsText } from "../../money/cents";
import { DeductionsBlock } from "./DeductionsBlock";
import { SHAPES } from "./declaration";
import { PAY_FIELDS, changedFields, fieldCheck, payLabel, payWarnings, taxLabel } from "./paySettings";
import type { ScreenProps } from "./types";
import { type Person, hasPaySetUp, readPerson } from "./read";
import { type Row } from "./tables";

const NOTHING_ON_FILE =
  "Nothing on file. The signed W-4, an I-9, a contract — Kelvra keeps the file and doesn't try to read it.";
const PAPERWORK_HINT =
  "Kept in a folder beside this workspace, under their own names, and never synced — sharing a workspace over GitHub sends the tables and none of these files. They aren't encrypted, so anything else on this machine can read them; for an I-9 or a W-4 that is worth knowing before you put one here.";

function PaySettings({
  w,
  row,
  depts,
  done,
  say,
}: Pick<ScreenProps, "w"> & {
  row: Row;
  depts: Row[];
  done: (said: string) => void;
  say: (t: string) => void;
}): ReactElement {
  const emp = w.byShape(SHAPES.employee)!;
  const fields = PAY_FIELDS.filter((f) => emp.has(emp.col(f.column)));
  const [v, setV] = useState<Record<string, string>>(() =>
    Object.fromEntries(fields.map((f) => [f.column, (row[f.column] ?? "").trim()])),
  );
  const [err, setErr] = useState("");
  if (!fields.length)
    return (
      <p className="pay-refusal">
        This workspace's Employees table doesn't have payroll's columns yet. Use “Set up payroll here” at the top of
        this screen and they'll be added.
      </p>
    );
  const checks = fields.map((f) => fieldCheck(f, v[f.column] ?? ""));
  const p = readPerson({ ...row, ...v });
  const warnings = payWarnings(p, true);
  const name = (row["full_name"] ?? "").trim() || (row["emp_no"] ?? "").trim();
  const save = async () => {
    const changed = changedFields(row, v);
    const n = Object.keys(changed).length;
    if (!n) return done("");
    try {
      const fresh = (await emp.read()).find((r) => r.__rid === row.__rid);
      if (!fresh) return setErr(`${name} isn't in ${emp.info.name} any more — this list is out of date.`);
      await emp.write(Number(row.__rid), changed);
      done(
        `${name}: ${n} setting${n === 1 ? "" : "s"} changed. Runs you've already built keep the old figures; the next one you build uses these.`,
      );
    } catch (e) {
      setErr(errorText(e));
    }
  };
  return (
    <section className="pay-dialog" aria-label={`Pay for ${name}`}>
      <h3>{name}</h3>
      {fields.map((f, i) => (
        <label key={f.column}>
          {f.label}
          {f.kind === "choice" || f.kind === "department" ? (
            <select
              aria-label={f.label}
              value={v[f.column] ?? ""}
              onChange={(e) => setV({ ...v, [f.column]: e.target.value })}
            >
              <option value="">{f.kind === "department" ? "Not set" : (f.blank ?? "Not set")}</option>
              {(f.kind === "department"
                ? depts.map((d) => [(d["dept_no"] ?? "").trim(), (d["name"] ?? "").trim()])
                : (f.options ?? []).map((o) => [o, o])
              ).map(([k, l]) => (
                <option key={k} value={k}>
                  {l}
                </option>
              ))}
              {f.kind === "department" &&
                v[f.column] &&
                !depts.some((d) => (d["dept_no"] ?? "").trim() === v[f.column]) && (
                  <option value={v[f.column]}>{v[f.column]}</option>
                )}
            </select>
          ) : (
            <input
              aria-label={f.label}
              value={v[f.column] ?? ""}
              placeholder={f.kind === "money" ? "$" : f.kind === "percent" ? "%" : "hours"}
              onChange={(e) => setV({ ...v, [f.column]: e.target.value })}
            />
          )}
          {checks[i] ? (
            <small className="pay-refusal">{checks[i]}</small>
          ) : f.kind !== "choice" && f.blank ? (
            <small className="pay-note">{f.blank}</small>
          ) : null}
        </label>
      ))}
      <p className="pay-note">
        {warnings.length
          ? warnings.map((x) => x.text).join(" ")
          : `${payLabel(p)} · ${taxLabel(p)} · paid by ${p.payMethod || "check"}.`}
      </p>
      {err && <p className="pay-refusal">{err}</p>}
      <DeductionsBlock w={w} emp={(row["emp_no"] ?? "").trim()} say={say} />
      <section aria-label="Their paperwork">
        <h4>Their paperwork</h4>
        <AttachedFiles table={emp.info.name} row={(row["emp_no"] ?? "").trim()} say={say} empty={NOTHING_ON_FILE} />
        <p className="pay-note">{PAPERWORK_HINT}</p>
      </section>
      <div className="pay-actions">
        <button className="primary" disabled={checks.some(Boolean)} onClick={() => void save()}>
          Save
        </button>
        <button onClick={() => done("")}>Cancel</button>
      </div>
      <p className="pay-note">Takes effect on the next run you build.</p>
    </section>
  );
}

export function PeopleScreen({
  w,
  host,
  stamp,
  changed,
  wish,
  clearWish,
  addPerson,
}: ScreenProps & { wish: string; clearWish: () => void }): ReactElement {
  const [rows, setRows] = useState<Row[] | null>(null);
  const [depts, setDepts] = useState<Row[]>([]);
  const [deposits, setDeposits] = useState<Set<string>>(new Set());
  const [editing, setEditing] = useState<Row | null>(null);
  const { link } = useLink(stamp);
  const hl = link?.s.peopleShared ? link.s : null;
  const hlIds = useMemo(
    () => (hl ? { ids: pairedIds(hl), byId: new Map(hl.people.map((x) => [String(x.id), x])) } : null),
    [hl],
  );
  useEffect(() => {
    let live = true;
    (async () => {
      const e = w.byShape(SHAPES.employee);
      const d = w.byShape(SHAPES.department);
      const dep = w.byShape(SHAPES.deposit);
      const all = e ? await e.read().catch(() => []) : [];
      if (!live) return;
      setRows(all);
      setDepts(d ? await d.read().catch(() => []) : []);
      setDeposits(new Set((dep ? await dep.read().catch(() => []) : []).map((r) => (r["emp_no"] ?? "").trim())));
      if (wish) {
        const r = all.find((x) => (x["emp_no"] ?? "").trim() === wish);
        if (r) setEditing(r);
        clearWish();
      }
    })();
    return () => {
      live = false;
    };
  }, [w, stamp]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: clearWish, wish are read as they stand then
  if (!rows) return <p className="muted">Reading people…</p>;
  const people = rows.map((r) => ({ row: r, p: readPerson(r) })).filter((x) => x.p.key);
  const on = people.filter((x) => hasPaySetUp(x.p));
  const off = people.filter((x) => !hasPaySetUp(x.p));
  const judged = on.map((x) => ({ ...x, w: payWarnings(x.p, deposits.has(x.p.key)) }));
  const skipped = judged.filter((x) => x.w.some((y) => y.level === "stop")).length;
  const odd = judged.filter((x) => x.w.length && !x.w.some((y) => y.level === "stop")).length;
  const n = on.length;
  const deptName = (k: string) => (depts.find((d) => (d["dept_no"] ?? "").trim() === k)?.["name"] ?? k).trim();
  const title = !n
    ? "Nobody on the payroll yet."
    : skipped
      ? `${skipped} ${skipped === 1 ? "person would be" : "people would be"} skipped by a run.`
      : odd
        ? `Everybody would be paid. ${odd} not the way you might expect.`
        : "Everybody is ready to pay.";
  const done = (said: string) => {
    setEditing(null);
    if (said) {
      host.say(said);
      changed();
    }
  };
  const rate = (p: Person) => (p.rateCents > 0n ? centsText(p.rateCents) : "—");
  return (
    <section aria-label="People">
      <p className="pay-kicker">People · {n.toLocaleString()} on the payroll</p>
      <h2 className="pay-title">{title}</h2>
      <p className="pay-note">
        Payroll's own settings for each person. Their name, their email and whether they still work here live on the
        Employees table.
      </p>
      <div className="pay-figures">
        <div>
          <b>{n}</b>on the payroll
        </div>
        <div>
          <b>{skipped}</b>would be skipped
        </div>
        <div>
          <b>{odd}</b>worth a look
        </div>
        <div>
          <b>{Math.max(0, n - skipped - odd)}</b>ready to pay
        </div>
      </div>
      {editing && <PaySettings w={w} row={editing} depts={depts} done={done} say={host.say} />}
      {addPerson && (
        <div className="pay-actions">
          <button className="primary" onClick={addPerson}>
            Add a person…
          </button>
        </div>
      )}
      {!n && (
        <p>
          Add a person, or set up pay for somebody already on your staff list. People come from the Employees table —
          the CRM's, if you have it, so a person is one person across both plugins.
        </p>
      )}
      {n > 0 && (
        <table className="pay-table" aria-label="On the payroll">
          <thead>
            <tr>
              <th>Person</th>
              <th>Paid</th>
              <th className="num">Rate</th>
              <th>Tax</th>
              <th>By</th>
              <th>Worth knowing</th>
              {hl && <th>Hourloom</th>}
              <th />
            </tr>
          </thead>
          <tbody>
            {judged.map(({ row, p, w: warn }) => (
              <tr key={row.__rid}>
                <td>
                  {p.name} <small>{p.key}</small> <small>{deptName(p.department)}</small>
                </td>
                <td>{payLabel(p)}</td>
                <td className="num">{rate(p)}</td>
                <td>{taxLabel(p)}</td>
                <td>{p.payMethod || "Check"}</td>
                <td>{warn.length ? warn.map((x) => x.text).join(" ") : "Ready to pay"}</td>
                {hl && (
                  <td title={standing(hl, p.key, hlIds?.ids, hlIds?.byId).hint}>
                    {standing(hl, p.key, hlIds?.ids, hlIds?.byId).label}
                    {hl.arrived[p.key] ? <small> new from Hourloom</small> : null}
                  </td>
                )}
                <td>
                  <button onClick={() => setEditing(row)}>Change pay</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {off.length > 0 && (
        <>
          <h3>On your staff list, not paid through payroll</h3>
          <p className="pay-note">
            They're on the Employees table — the CRM adds whoever signs in, so tickets can be theirs — but nothing says
            how to pay them, so runs leave them out. An owner taking draws belongs here.
          </p>
          <ul>
            {off.map(({ row, p }) => (
              <li key={row.__rid}>
                {p.name} <button onClick={() => setEditing(row)}>Set up pay</button>
              </li>
            ))}
          </ul>
        </>
      )}
      {(skipped > 0 || odd > 0) && (
        <p className="pay-note">
          {skipped > 0
            ? `${skipped} ${skipped === 1 ? "person" : "people"} would be skipped by a run${odd ? " · " : ". "}`
            : ""}
          {odd > 0 ? `${odd} would be paid, but not the way you might expect. ` : ""}Fix any of it on the person
          themselves.
        </p>
      )}
    </section>
  );
}
