// "Comes off every period" in a person's pay settings: their running deductions, moving one onto a plan,
// stopping one, adding one.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { todayIso } from "../frame/dates";
import { SHAPES } from "./declaration";
import {
  type DeductionDraft,
  NO_PLAN_COLUMN,
  PRESETS,
  deductionLine,
  deductionRefusal,
  deductionRow,
  planMove,
  planMoveRefusal,
} from "./deductionForm";
import { codesTakenThisYear } from "./gather";
import { type Deduction, resolveDeduction, type Plan } from "./pay";
import { readDeduction, readPlan } from "./read";
import type { Workspace } from "../frame/workspace";
import { type Row } from "./tables";

export function DeductionsBlock({
  w,
  emp,
  say,
}: {
  w: Workspace;
  emp: string;
  say: (t: string) => void;
}): ReactElement | null {
  const t = w.byShape(SHAPES.deduction);
  const [rows, setRows] = useState<Row[]>([]);
  const [plans, setPlans] = useState<Plan[]>([]);
  const [n, setN] = useState(0);
  const [adding, setAdding] = useState<DeductionDraft | null>(null);
  const [why, setWhy] = useState("");
  // The row whose plans are offered, and the codes this person already had taken this year.
  const [moving, setMoving] = useState<{ rid: string; taken: Set<string> | null } | null>(null);
  // Tabs are made afresh each render; the payroll object is what stays the same.
  useEffect(() => {
    const dt = w.byShape(SHAPES.deduction);
    if (!dt) return;
    dt.read([{ column: "emp_no", op: "is", value: emp }]).then(setRows, () => setRows([]));
    const pt = w.byShape(SHAPES.plan);
    if (pt)
      pt.read().then(
        (rs) => setPlans(rs.flatMap((r) => readPlan(r) ?? [])),
        () => setPlans([]),
      );
  }, [w, emp, n]);
  if (!t) return null;
  const active = plans.filter((p) => p.active);
  const running = rows.flatMap((r) => {
    const d = readDeduction(r);
    return d && d.active ? [{ r, d }] : [];
  });
  const stop = async (r: Row, code: string) => {
    try {
      await t.write(Number(r.__rid), { active: "No" });
      say(`${code} stopped. What already came off stays on the record.`);
      setN((x) => x + 1);
    } catch (e) {
      say(errorText(e));
    }
  };
  const offerPlans = (r: Row) => {
    setMoving({ rid: r.__rid, taken: null });
    codesTakenThisYear(w, emp, todayIso().slice(0, 4)).then(
      (taken) => setMoving((m) => (m && m.rid === r.__rid ? { ...m, taken } : m)),
      () => setMoving((m) => (m && m.rid === r.__rid ? { ...m, taken: new Set() } : m)),
    );
  };
  const follow = async (r: Row, d: Deduction, plan: Plan) => {
    if (!t.has(t.col("plan"))) return say(NO_PLAN_COLUMN);
    const { cells, said } = planMove(d, plan);
    try {
      await t.write(Number(r.__rid), cells);
      say(said);
      setMoving(null);
      setN((x) => x + 1);
    } catch (e) {
      say(errorText(e));
    }
  };
  const add = async () => {
    if (!adding) return;
    const refusal = deductionRefusal(adding, active);
    setWhy(refusal);
    if (refusal) return;
    try {
      const key = String(await api.nextKey(t.info.name, t.key, null, "DED-"));
      const { row, said } = deductionRow(key, emp, adding, active);
      await t.append([row]);
      say(said);
      setAdding(null);
      setN((x) => x + 1);
    } catch (e) {
      setWhy(errorText(e));
    }
  };
  const preset = PRESETS.find((x) => x.label === adding?.preset);
  return (
    <section aria-label="Comes off every period">
      <h4>Comes off every period</h4>
      {running.length === 0 && <p className="pay-note">Nothing yet — no premium, no retirement, no court order.</p>}
      <ul>
        {running.map(({ r, d }) => {
          const res = resolveDeduction(d, plans);
          const x = res.ok ? res.deduction : d;
          const open = moving?.rid === r.__rid;
          const refusals =
            open && moving.taken ? active.map((p) => planMoveRefusal(d.code, p, moving.taken!.has(d.code.trim()))) : [];
          return (
            <li key={r.__rid}>
              {res.ok ? x.code : res.why} {deductionLine(d, x)}{" "}
              {!d.plan.trim() && active.length > 0 && !open && (
                <button onClick={() => offerPlans(r)}>On a plan…</button>
              )}{" "}
              <button onClick={() => void stop(r, x.code || d.plan)}>Stop</button>
              {open && (
                <div className="pay-actions" aria-label="Move onto a plan">
                  {!moving.taken && <small className="pay-note">Looking at this year's payslips…</small>}
                  {moving.taken &&
                    active.map((p, i) => (
                      <button
                        key={p.key}
                        disabled={!!refusals[i]}
                        title={refusals[i] ?? ""}
                        onClick={() => void follow(r, d, p)}
                      >
                        {p.code}
                      </button>
                    ))}
                  <button onClick={() => setMoving(null)}>Cancel</button>
                  {[...new Set(refusals.filter(Boolean))].map((why) => (
                    <small key={why} className="pay-refusal">
                      {why}
                    </small>
                  ))}
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {!adding ? (
        <button
          onClick={() =>
            setAdding({
              plan: active[0]?.key ?? "",
              preset: PRESETS[0]!.label,
              code: "",
              amount: "",
              percent: "",
              match: "",
            })
          }
        >
          Add a deduction
        </button>
      ) : (
        <div className="pay-actions">
          <select
            aria-label="Plan"
            value={adding.plan}
            onChange={(e) => setAdding({ ...adding, plan: e.target.value })}
          >
            {active.map((p) => (
              <option key={p.key} value={p.key}>
                {p.code}
              </option>
            ))}
            <option value="">Just this person…</option>
          </select>
          {!adding.plan && (
            <>
              <select
                aria-label="Preset"
                value={adding.preset}
                onChange={(e) => setAdding({ ...adding, preset: e.target.value })}
              >
                {PRESETS.map((x) => (
                  <option key={x.label}>{x.label}</option>
                ))}
              </select>
              <input
                aria-label="What to call it"
                placeholder="What to call it"
                value={adding.code}
                onChange={(e) => setAdding({ ...adding, code: e.target.value })}
              />
            </>
          )}
          <input
            aria-label="Amount each period"
            placeholder={adding.plan ? "or leave the plan's" : "each period"}
            value={adding.amount}
            onChange={(e) => setAdding({ ...adding, amount: e.target.value, percent: "" })}
          />
          <input
            aria-label="Or percent"
            placeholder="or percent"
            value={adding.percent}
            onChange={(e) => setAdding({ ...adding, percent: e.target.value, amount: "" })}
          />
          {!adding.plan && !preset?.imputed && (
            <input
              aria-label="You match"
              placeholder="you match %"
              value={adding.match}
              onChange={(e) => setAdding({ ...adding, match: e.target.value })}
            />
          )}
          <button onClick={() => void add()}>Add</button>
          {!adding.plan && preset && <small className="pay-note">{preset.note}</small>}
        </div>
      )}
      {why && <p className="pay-refusal">{why}</p>}
    </section>
  );
}
