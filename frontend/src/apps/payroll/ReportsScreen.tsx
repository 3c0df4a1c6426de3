// The Reports screen: a run's register and labor distribution, time-off balances, and working back from a take-home.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { centsGrouped } from "../../money/cents";
import { micro, microText, runCents } from "./decimal";
import { SHAPES } from "./declaration";
import { saveReport } from "./files";
import { gatherRun, payablePeople, readRuns } from "./gather";
import { timeOffBalances } from "./hours";
import { grossForTakeHome } from "./pay";
import type { ScreenProps } from "./types";
import type { Person } from "./read";
import { type Row } from "./tables";
import { chooseTaxRows } from "./taxes";
import { bestEffort } from "../../api/bestEffort";

function TakeHome({ w, today, people }: Pick<ScreenProps, "w" | "today"> & { people: Person[] }): ReactElement {
  const [who, setWho] = useState("");
  const [amount, setAmount] = useState("");
  const [answer, setAnswer] = useState("");
  const work = async () => {
    const p = people.find((x) => x.key === who);
    if (!p) return;
    try {
      const g = await gatherRun(w, { from: today, to: today, payDate: today, schedule: null }, today);
      const tables = !!p.filingStatus && !p.contractor;
      if (tables && !g.taxRows)
        return setAnswer(
          "They have a filing status, but this workspace has no Payroll tax tables — run the payroll setup again, or blank the status to stay in flat mode.",
        );
      const chosen = tables ? chooseTaxRows(g.taxRows ?? [], today) : { rows: [], refusal: "" };
      if (chosen.refusal) return setAnswer(chosen.refusal);
      const r = grossForTakeHome(
        runCents(amount.replace("$", "")),
        {
          deductions: g.deductions.filter((d) => d.emp === p.key),
          payDate: today,
          ytdByCode: g.ytd.byCode.get(p.key) ?? new Map(),
          ytdWages: g.ytd.wages.get(p.key) ?? { fica: 0n, futa: 0n },
          person: p,
          taxes: { rows: chosen.rows, brackets: g.brackets, payDate: today, periods: 0, frequency: "" },
        },
        centsGrouped,
        (1_000_000).toLocaleString(),
      );
      if ("why" in r) return setAnswer(r.why);
      const ded = r.pay.deducted;
      setAnswer(
        `${r.answer} Out of it: ${centsGrouped(r.pay.taxed.withholding)} withheld${ded > 0n ? `, ${centsGrouped(ded)} in deductions` : ""}, and ${centsGrouped(r.pay.taxed.employer)} on top as the employer's own cost. Nothing has been written. Put the gross on a run and it will produce this net.`,
      );
    } catch (e) {
      setAnswer(errorText(e));
    }
  };
  return (
    <section aria-label="Work backwards from take-home">
      <h3>Work backwards from take-home</h3>
      <div className="pay-actions">
        <select aria-label="Who" value={who} onChange={(e) => (setWho(e.target.value), setAnswer(""))}>
          <option value="">Who…</option>
          {people.map((p) => (
            <option key={p.key} value={p.key}>
              {p.name}
            </option>
          ))}
        </select>
        should take home
        <input
          aria-label="Take-home"
          placeholder="500.00"
          value={amount}
          onChange={(e) => (setAmount(e.target.value), setAnswer(""))}
        />
        <button disabled={!who} onClick={() => void work()}>
          Work it out
        </button>
      </div>
      {answer && <p>{answer}</p>}
    </section>
  );
}

export function ReportsScreen({ w, host, today, stamp }: ScreenProps): ReactElement {
  const [runs, setRuns] = useState<Row[]>([]);
  const [pick, setPick] = useState("");
  const [people, setPeople] = useState<Person[]>([]);
  const [toff, setToff] = useState<Row[]>([]);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    readRuns(w).then(setRuns, () => setRuns([]));
    payablePeople(w).then(setPeople, () => setPeople([]));
    const t = w.byShape(SHAPES.timeOff);
    if (t) t.read().then(setToff, () => setToff([]));
  }, [w, stamp]);
  const run = runs.find((r) => (r["run_no"] ?? "").trim() === pick);
  const lines = !!w.byShape(SHAPES.line);
  const save = (which: "register" | "labor", as: "csv" | "pdf") => async () => {
    if (!run) return;
    setBusy(true);
    try {
      const books = String(
        ((await bestEffort("reading the workspace's name", api.workspaceList())) as { current?: string } | undefined)
          ?.current ?? "Workspace",
      );
      const said = await saveReport(w, run, which, as, books);
      if (said) host.say(said);
    } catch (e) {
      host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const balances = timeOffBalances(
    toff.map((r) => ({ person: (r["emp_no"] ?? "").trim(), kind: r["kind"] ?? "", hours: micro(r["hours"]) })),
    people.map((p) => ({
      key: p.key,
      name: p.name,
      accrual: p.accrual,
      cap: p.cap,
      hourlyCents: p.salaried ? 0n : p.rateCents,
    })),
  );
  return (
    <section aria-label="Reports">
      <p className="pay-kicker">Reports · about one run</p>
      <h2 className="pay-title">
        {run ? `What ${pick} came to, cut two ways.` : "Pick a run and its reports appear."}
      </h2>
      <select aria-label="Run" value={pick} onChange={(e) => setPick(e.target.value)}>
        <option value="">Pick a run…</option>
        {runs.map((r) => (
          <option key={r.__rid} value={(r["run_no"] ?? "").trim()}>
            {(r["run_no"] ?? "").trim()} · {(r["period_start"] ?? "").trim()} → {(r["period_end"] ?? "").trim()}
          </option>
        ))}
      </select>
      {!run ? (
        <p className="pay-note">
          Pick a run and its reports appear. These used to live inside the run itself, which meant knowing to click one
          before you could find them at all.
        </p>
      ) : !lines ? (
        <p className="pay-note">
          These reports read the individual earning and tax lines behind each payslip, and this workspace has no
          “Payslip lines” table — it was set up before payroll had one. Run the payroll setup again and it will be
          added; the runs you already have keep their totals either way.
        </p>
      ) : (
        <>
          <h3>Payroll register</h3>
          <p className="pay-note">
            Every person on the run, their hours, earnings, each tax and their net — the report an accountant asks for
            first.
          </p>
          <div className="pay-actions">
            <button disabled={busy} onClick={() => void save("register", "pdf")()}>
              PDF
            </button>
            <button disabled={busy} onClick={() => void save("register", "csv")()}>
              CSV
            </button>
          </div>
          <h3>Labor distribution</h3>
          <p className="pay-note">
            The same money cut the other way — what each department and job cost, employer taxes included.
          </p>
          <div className="pay-actions">
            <button disabled={busy} onClick={() => void save("labor", "pdf")()}>
              PDF
            </button>
            <button disabled={busy} onClick={() => void save("labor", "csv")()}>
              CSV
            </button>
          </div>
          <p className="pay-note">
            Individual payslips are on the run itself — one stub per person, since that is where you can see who you are
            printing for.
          </p>
        </>
      )}
      {balances.rows.length > 0 && (
        <>
          <h3>Time off</h3>
          <table className="pay-table" aria-label="Time off">
            <thead>
              <tr>
                <th>Employee</th>
                <th className="num">Accrued</th>
                <th className="num">Taken</th>
                <th className="num">Balance (hrs)</th>
                <th>Standing</th>
                <th className="num">Owed at their rate</th>
              </tr>
            </thead>
            <tbody>
              {balances.rows.map((b) => (
                <tr key={b.key}>
                  <td>{b.name}</td>
                  <td className="num">{microText(b.accrued)}</td>
                  <td className="num">{microText(b.taken)}</td>
                  <td className="num">{microText(b.balance)}</td>
                  <td>
                    {b.overCap > 0n
                      ? `${microText(b.overCap)} over the ${microText(b.cap)}-hour carryover cap — a year-end forfeit is a Taken row with a note, and writing it stays yours`
                      : b.cap > 0n
                        ? `cap ${microText(b.cap)}`
                        : ""}
                  </td>
                  <td className="num">{b.priced ? centsGrouped(b.owed) : b.balance > 0n ? "hours only" : ""}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="pay-note">
            The accrued liability the books want at year end: {centsGrouped(balances.liability)}
            {balances.unpriced > 0
              ? ` — plus ${balances.unpriced} salaried balance${balances.unpriced === 1 ? "" : "s"} shown in hours only, because pricing one needs an hourly equivalent nobody has typed, and inventing it is how a balance sheet grows a made-up number.`
              : "."}{" "}
            Every balance is the sum of the rows in Time off — runs write the accruals, days taken are typed, and a
            wrong balance leads back to its row.
          </p>
        </>
      )}
      <TakeHome w={w} today={today} people={people} />
    </section>
  );
}
