// Adjusting one draft payslip: earnings and reimbursements added or taken off, the tax worked out again on the new gross.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import { centsGrouped } from "../../money/cents";
import { type NewLine, type SlipLine, adjustPlan, newLineRefusal, readSlipLine, slipFigures } from "./adjust";
import { saveAdjusted, takeLinesAsRight } from "./actions";
import { runCents } from "./decimal";
import { SHAPES } from "./declaration";
import { gatherRun } from "./gather";
import { periodsPerYear } from "./periods";
import { readPerson } from "./read";
import type { Workspace } from "../frame/workspace";
import { type Row } from "./tables";
import { type TaxContext, type TaxPerson, type YtdWages, chooseTaxRows } from "./taxes";

interface Ctx {
  lines: SlipLine[];
  name: string;
  person: TaxPerson;
  ytd: YtdWages;
  taxes: TaxContext;
  refusal: string;
  /** Departments a line can be put on: key and name. */
  depts: [string, string][];
}

export function AdjustDialog({
  w,
  run,
  slip,
  today,
  done,
}: {
  w: Workspace;
  run: Row;
  slip: Row;
  today: string;
  done: (said: string) => void;
}): ReactElement {
  const [c, setC] = useState<Ctx | string | null>(null);
  const [off, setOff] = useState<Set<number>>(new Set());
  const [added, setAdded] = useState<NewLine[]>([]);
  const [draft, setDraft] = useState<NewLine>({ kind: "Earning", code: "", amount: "", department: "", note: "" });
  const [why, setWhy] = useState("");
  const [busy, setBusy] = useState(false);
  const key = (slip["slip_no"] ?? "").trim();
  useEffect(() => {
    let live = true;
    (async () => {
      if (!key) return "That payslip has no number, so its lines can't be found.";
      const linesT = w.byShape(SHAPES.line);
      if (!linesT) return "The Payslip lines table isn't in this workspace — run setup again to add it.";
      const lines = (await linesT.read([{ column: "slip_no", op: "is", value: key }]))
        .filter((l) => (l["slip_no"] ?? "").trim() === key)
        .map((l) => readSlipLine(l, Number(l.__rid)));
      const emp = (slip["emp_no"] ?? "").trim();
      const empT = w.byShape(SHAPES.employee);
      const row = empT ? (await empT.read()).find((r) => (r["emp_no"] ?? "").trim() === emp) : undefined;
      if (!row) return `${emp} isn't on the Employees table any more, so their tax can't be recomputed.`;
      const p = readPerson(row);
      const payDate = (run["pay_date"] ?? "").trim() || today;
      const g = await gatherRun(w, { from: payDate, to: payDate, payDate, schedule: null }, today);
      const tables = !!p.filingStatus && !p.contractor;
      const chosen = tables ? chooseTaxRows(g.taxRows ?? [], payDate) : { rows: [], refusal: "", stamp: "" };
      const frequency = (run["frequency"] ?? "").trim();
      const dT = w.byShape(SHAPES.department);
      const depts = (dT ? await dT.read().catch(() => []) : []).flatMap((d): [string, string][] => {
        const k = (d["dept_no"] ?? "").trim();
        return k ? [[k, (d["name"] ?? "").trim() || k]] : [];
      });
      return {
        depts,
        lines,
        name: p.name,
        person: p,
        ytd: g.ytd.wages.get(p.key) ?? { fica: 0n, futa: 0n },
        taxes: { rows: chosen.rows, brackets: g.brackets, payDate, periods: periodsPerYear(frequency), frequency },
        refusal: chosen.refusal,
      };
    })().then(
      (v) => live && setC(v),
      (e: unknown) => live && setC(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [w, run, slip, key, today]);
  if (c === null) return <p className="muted">Reading {key}…</p>;
  if (typeof c === "string")
    return (
      <section className="pay-dialog">
        <p className="pay-refusal">{c}</p>
        <button onClick={() => done("")}>Close</button>
      </section>
    );
  const before = slipFigures(c.lines, c.person, c.ytd, c.taxes);
  const plan = adjustPlan(key, c.lines, off, added, c.person, c.ytd, c.taxes);
  const after = plan.after;
  const recorded = runCents(slip["gross"]);
  const earningLines = c.lines.filter((l) => l.kind === "Earning");
  const mismatch = before.gross !== recorded;
  const changedAny = off.size > 0 || added.length > 0;
  const add = () => {
    const r = newLineRefusal(draft);
    setWhy(r);
    if (r) return;
    setAdded((a) => [...a, draft]);
    setDraft({ ...draft, code: "", amount: "", note: "" });
  };
  // The slip as its own lines have it, nothing taken off or added.
  const asIs = adjustPlan(key, c.lines, new Set(), [], c.person, c.ytd, c.taxes);
  const asRight = async () => {
    setBusy(true);
    try {
      done(await takeLinesAsRight(w, Number(slip.__rid), asIs));
    } catch (e) {
      setWhy(errorText(e));
      setBusy(false);
    }
  };
  const save = async () => {
    setBusy(true);
    try {
      done(await saveAdjusted(w, Number(slip.__rid), c.name, before.net, plan));
    } catch (e) {
      setWhy(errorText(e));
      setBusy(false);
    }
  };
  const fig = (label: string, b: bigint, a: bigint) => (
    <div key={label}>
      {label}: {a !== b && <s>{centsGrouped(b)}</s>} <b>{centsGrouped(a)}</b>
    </div>
  );
  return (
    <section className="pay-dialog" aria-label={`Adjust ${key}`}>
      <p>
        What this person is paid for on this run. Change the earnings and the tax is worked out again on the new gross —
        you don't set the withholding here, and it can't be left behind.
      </p>
      {mismatch && (
        <p className="pay-refusal">
          This one can't be adjusted here.{" "}
          {earningLines.length === 0
            ? "This payslip records a gross that isn't made up of any lines — it was written before payroll itemized them. Adjusting it here would replace that figure with the lines beneath it, which would change what the person is paid. Void the run and build it again."
            : "This payslip's earning lines don't add up to the gross it records, so something has been changed by hand. Put that right in the Payslip lines table first — adjusting from here would take the lines as the truth and rewrite the gross."}{" "}
          It records {centsGrouped(recorded)}; the lines below come to {centsGrouped(before.gross)}.
        </p>
      )}
      {mismatch && earningLines.length > 0 && (
        <button disabled={busy} onClick={() => void asRight()}>
          Take the lines as right: set it to {centsGrouped(asIs.after.gross)} gross,{" "}
          {centsGrouped(asIs.after.withholding)} withheld, {centsGrouped(asIs.after.net)} net
        </button>
      )}
      {c.refusal && <p className="pay-refusal">{c.refusal}</p>}
      <ul>
        {c.lines
          .filter((l) => l.kind === "Earning" || l.kind === "Reimbursement")
          .map((l) => (
            <li key={l.rid}>
              {off.has(l.rid) ? <s>{l.code}</s> : l.code} {centsGrouped(l.amount)}{" "}
              <button
                onClick={() =>
                  setOff((s) => (s.has(l.rid) ? new Set([...s].filter((x) => x !== l.rid)) : new Set([...s, l.rid])))
                }
              >
                {off.has(l.rid) ? "Put back" : "Take off"}
              </button>
            </li>
          ))}
        {added.map((l, i) => (
          <li key={`a${i}`}>
            + {l.code} {l.amount}
            {l.department ? ` · ${c.depts.find(([k]) => k === l.department)?.[1] ?? l.department}` : ""}
          </li>
        ))}
      </ul>
      <div className="pay-actions">
        <select
          aria-label="Kind of line"
          value={draft.kind}
          onChange={(e) => setDraft({ ...draft, kind: e.target.value as NewLine["kind"] })}
        >
          <option value="Earning">Pay — taxed</option>
          <option value="Reimbursement">Paying them back — not taxed</option>
        </select>
        <input
          aria-label="What for"
          list="pay-codes"
          placeholder="What for"
          value={draft.code}
          onChange={(e) => setDraft({ ...draft, code: e.target.value })}
        />
        <datalist id="pay-codes">
          {(draft.kind === "Earning"
            ? ["Bonus", "Commission", "Retro pay", "Holiday pay", "Severance", "Tips"]
            : ["Mileage", "Travel", "Meals", "Supplies", "Phone", "Tools"]
          ).map((x) => (
            <option key={x} value={x} />
          ))}
        </datalist>
        <input
          aria-label="Amount"
          placeholder="Amount"
          value={draft.amount}
          onChange={(e) => setDraft({ ...draft, amount: e.target.value })}
        />
        {c.depts.length > 0 && (
          <select
            aria-label="Department"
            value={draft.department}
            onChange={(e) => setDraft({ ...draft, department: e.target.value })}
          >
            <option value="">No department</option>
            {c.depts.map(([k, name]) => (
              <option key={k} value={k}>
                {name}
              </option>
            ))}
          </select>
        )}
        <input
          aria-label="Note"
          placeholder="Note"
          value={draft.note}
          onChange={(e) => setDraft({ ...draft, note: e.target.value })}
        />
        <button onClick={add}>Add</button>
      </div>
      {why && <p className="pay-refusal">{why}</p>}
      <div className="pay-figures">
        {fig("Gross", before.gross, after.gross)}
        {(before.reimbursed !== 0n || after.reimbursed !== 0n) && fig("Paid back", before.reimbursed, after.reimbursed)}
        {fig("Withheld", before.withholding, after.withholding)}
        {fig("Employer taxes", before.employer, after.employer)}
        {fig("Net pay", before.net, after.net)}
      </div>
      <div className="pay-actions">
        <button
          className="primary"
          disabled={busy || !changedAny || !!c.refusal || mismatch}
          onClick={() => void save()}
        >
          Save this payslip
        </button>
        <button onClick={() => done("")}>Cancel</button>
      </div>
    </section>
  );
}
