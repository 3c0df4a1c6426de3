// The Pay runs screen: the list, the New pay run dialog with its worked-out preview, and one run's view and actions.
import { memo, useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import { centsGrouped } from "../../money/cents";
import { api } from "../../api";
import {
  approveRun,
  createRun,
  ledgerReady,
  NO_LEDGER,
  postRun,
  reverseQuestion,
  reverseRun,
  voidRun,
} from "./actions";
import { ask } from "../../api/shell";
import { AdjustDialog } from "./AdjustDialog";
import { type Built, type Draft, type PreviewRow, type Schedule, buildRun, paysLeave } from "./build";
import { addDays } from "./dates";
import { microText, runCents } from "./decimal";
import { SHAPES } from "./declaration";
import { commissionNote } from "./commissions";
import { bankFile, employeeNames, runSlips, saveReport } from "./files";
import { saveStub } from "./stub";
import { gatherRun, readRuns, runFacts, scheduleOf } from "./gather";
import { actionRunner } from "./act";
import type { ScreenProps } from "./types";
import { payday, periodContaining } from "./periods";
import { type Row } from "./tables";
import { useDrawnRows } from "../frame/pieces/useDrawnRows";
import { bestEffort } from "../../api/bestEffort";

const stageOf = (r: Row) => {
  if ((r["state"] ?? "").trim() === "Voided") return "voided";
  if ((r["posted_as"] ?? "").trim()) return "posted";
  return (r["state"] ?? "").trim() === "Approved" ? "approved" : "draft";
};

function newDefaults(runs: readonly Row[], today: string): Draft {
  const ends = runs
    .filter((r) => stageOf(r) !== "voided")
    .map((r) => (r["period_end"] ?? "").trim())
    .filter(Boolean)
    .sort();
  const monthStart = `${today.slice(0, 8)}01`;
  const after = ends.length ? addDays(ends[ends.length - 1]!, 1) : "";
  const from = after > monthStart ? after : monthStart;
  const to = today > from ? today : from;
  return { from, to, payDate: to, schedule: null };
}

// Drawn again only when its rows change, and only as far as it is seen: thousands of rows cost far more to draw than to work out.
const PreviewTable = memo(function PreviewTable({
  rows,
  anyOther,
  anyImputed,
}: {
  rows: readonly PreviewRow[];
  anyOther: boolean;
  anyImputed: boolean;
}): ReactElement {
  const { drawn, end } = useDrawnRows(rows.length, -1, rows);
  return (
    <table className="pay-table" aria-label="Preview">
      <thead>
        <tr>
          <th>Employee</th>
          <th className="num">Hours</th>
          <th className="num">of which OT</th>
          <th className="num">Gross</th>
          <th className="num">Withheld</th>
          {anyOther && <th className="num">Other</th>}
          {anyImputed && <th className="num">Imputed</th>}
          <th className="num">Employer</th>
          <th className="num">Net</th>
        </tr>
      </thead>
      <tbody>
        {rows.slice(0, drawn).map((r) => (
          <tr key={r.key}>
            <td>
              {r.name}
              {r.contractor ? " contractor — nothing withheld, 1099 not W-2" : ""}
            </td>
            <td className="num">{r.hours ? microText(r.hours) : ""}</td>
            <td className="num">{r.overtimeHours ? microText(r.overtimeHours) : ""}</td>
            <td className="num">{centsGrouped(r.gross)}</td>
            <td className="num">{centsGrouped(r.withholding)}</td>
            {anyOther && (
              <td className="num">
                {centsGrouped(r.applied.filter((a) => !a.imputed).reduce((s, a) => s + a.amount, 0n))}
              </td>
            )}
            {anyImputed && (
              <td className="num">
                {centsGrouped(r.applied.filter((a) => a.imputed).reduce((s, a) => s + a.amount, 0n))}
              </td>
            )}
            <td className="num">{centsGrouped(r.employer)}</td>
            <td className="num">{centsGrouped(r.net)}</td>
          </tr>
        ))}
        {drawn < rows.length && (
          <tr ref={end} className="pay-more" aria-hidden="true">
            <td colSpan={9} />
          </tr>
        )}
      </tbody>
    </table>
  );
});

function NewRun({
  w,
  today,
  host,
  runs,
  done,
}: ScreenProps & { runs: Row[]; done: (run: string) => void }): ReactElement {
  const [draft, setDraft] = useState<Draft>(() => newDefaults(runs, today));
  const [schedules, setSchedules] = useState<(Schedule & { row: Row })[]>([]);
  const [built, setBuilt] = useState<Built | null>(null);
  const [busy, setBusy] = useState(false);
  const [msg, setMsg] = useState("");
  useEffect(() => {
    const t = w.byShape(SHAPES.schedule);
    if (t)
      t.read().then(
        (rs) =>
          setSchedules(
            rs
              .filter((r) => (r["active"] ?? "").trim().toLowerCase() !== "no")
              .map((r) => ({ ...scheduleOf(r), row: r })),
          ),
        () => undefined,
      );
  }, [w]);
  const dates = (d: Partial<Draft>) => {
    setDraft((x) => ({ ...x, ...d }));
    setBuilt(null);
  };
  const pick = (key: string) => {
    const s = schedules.find((x) => x.key === key);
    if (!s) return dates({ schedule: null });
    const ends = runs
      .filter((r) => (r["schedule_no"] ?? "").trim() === s.key && stageOf(r) !== "voided")
      .map((r) => (r["period_end"] ?? "").trim())
      .sort();
    const start = ends.length ? addDays(ends[ends.length - 1]!, 1) : today;
    const p = periodContaining(s.frequency, s.row["anchor"] ?? "", start);
    if (!p) {
      setMsg(`${s.name}: the anchor date doesn't reach ${start} within a sensible walk — check it.`);
      return dates({ schedule: s });
    }
    dates({ schedule: s, from: p.start, to: p.end, payDate: payday(p.end, s.row["pay_lag"] ?? "") });
  };
  const work = async () => {
    setBusy(true);
    try {
      setBuilt(buildRun(await gatherRun(w, draft, today)));
    } catch (e) {
      setMsg(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const create = async () => {
    if (!built || "refusal" in built || !built.rows.length) return;
    setBusy(true);
    try {
      const r = await createRun(w, draft, draft.payDate || today, built.rows);
      host.say(r.message);
      done(r.run);
    } catch (e) {
      setMsg(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const rows = built && !("refusal" in built) ? built.rows : [];
  const anyOther = rows.some((r) => r.applied.some((a) => !a.imputed));
  const anyImputed = rows.some((r) => r.applied.some((a) => a.imputed));
  return (
    <section className="pay-dialog" aria-label="New pay run">
      <h3>New pay run</h3>
      <label>
        Schedule
        <select aria-label="Schedule" value={draft.schedule?.key ?? ""} onChange={(e) => pick(e.target.value)}>
          <option value="">Ad-hoc dates</option>
          {schedules.map((s) => (
            <option key={s.key} value={s.key}>
              {s.name}
            </option>
          ))}
        </select>
        <small className="pay-note">
          Picking one fills in the next period and its payday — every date stays yours to edit.
        </small>
      </label>
      <label>
        From{" "}
        <input aria-label="From" type="date" value={draft.from} onChange={(e) => dates({ from: e.target.value })} />
      </label>
      <label>
        To <input aria-label="To" type="date" value={draft.to} onChange={(e) => dates({ to: e.target.value })} />
      </label>
      <label>
        Pay date{" "}
        <input
          aria-label="Pay date"
          type="date"
          value={draft.payDate}
          onChange={(e) => dates({ payDate: e.target.value })}
        />
      </label>
      {!built && <p className="pay-note">Nothing is written until you press the button.</p>}
      {built && "refusal" in built && <p className="pay-refusal">This run can't be worked out yet. {built.refusal}</p>}
      {built && !("refusal" in built) && rows.length === 0 && (
        <p className="pay-refusal">
          {built.skipped.length
            ? `Nobody to pay in this run: ${built.skipped.map((s) => `${s.name} — ${s.why}`).join("; ")}.`
            : "Nobody to pay: no active employees with a pay rate, and no hours recorded in this period for the hourly ones."}
        </p>
      )}
      {rows.length > 0 && built && !("refusal" in built) && (
        <>
          <PreviewTable rows={rows} anyOther={anyOther} anyImputed={anyImputed} />
          <p>
            Gross {centsGrouped(rows.reduce((s, r) => s + r.gross, 0n))} · net pay{" "}
            {centsGrouped(rows.reduce((s, r) => s + r.net, 0n))}
          </p>
          {built.skipped.length > 0 && (
            <p className="pay-note">
              Not paid by this run: {built.skipped.map((s) => `${s.name} — ${s.why}`).join("; ")}. Nobody is dropped
              quietly; fix the cause and work it out again.
            </p>
          )}
          {commissionNote(rows) && <p className="pay-note">{commissionNote(rows)}</p>}
          {rows.some((r) => r.overtimeHours > 0n) && (
            <p className="pay-note">
              Overtime is hours past 40 in a workweek —{" "}
              {draft.schedule?.firstDay === 1 ? "Monday to Sunday, as this schedule counts them" : "Sunday to Saturday"}{" "}
              — at time-and-a-half, for anyone not marked exempt. It lands on the payslip as its own line.
            </p>
          )}
          {built.stamp && (
            <p className="pay-note">
              Computed from the tax tables dated {built.stamp} — the run is stamped with them, and every tax line
              carries its working in its note.
            </p>
          )}
          {paysLeave(rows) && (
            <p className="pay-note">
              Paid leave is on its own line at the ordinary rate and doesn't count toward the forty hours — 32 worked
              plus 8 of vacation is forty hours’ pay and no premium. Vacation and Sick hours write a Taken row in Time
              off when the run is created.
            </p>
          )}
          {rows.some((r) => r.rejected > 0n) && (
            <p className="pay-note">
              Not paid, because somebody rejected the hours:{" "}
              {rows
                .filter((r) => r.rejected > 0n)
                .map((r) => `${r.name}, ${microText(r.rejected)}h`)
                .join("; ")}
              . Change the entry to Approved and work it out again if that was wrong.
            </p>
          )}
          {rows.some((r) => r.unreviewed > 0n) && (
            <p className="pay-note">
              Being paid without having been approved:{" "}
              {rows
                .filter((r) => r.unreviewed > 0n)
                .map((r) => `${r.name}, ${microText(r.unreviewed)}h`)
                .join("; ")}
              . Blank hours are paid on purpose — an hour somebody worked and nobody got round to approving is still an
              hour they worked. Reject the ones that shouldn’t be paid.
            </p>
          )}
          {rows.some((r) => r.undated > 0n) && (
            <p className="pay-note">
              {rows
                .filter((r) => r.undated > 0n)
                .map((r) => `${r.name} has ${microText(r.undated)} undated hour${r.undated === 1_000_000n ? "" : "s"}`)
                .join("; ")}
              — an hour with no date can't be placed in a workweek, so it's paid as regular time. Date the entries and
              work it out again if any belong to a heavy week.
            </p>
          )}
        </>
      )}
      {msg && <p className="pay-refusal">{msg}</p>}
      <div className="pay-actions">
        <button disabled={busy} onClick={() => void work()}>
          Work it out
        </button>
        <button className="primary" disabled={busy || rows.length === 0} onClick={() => void create()}>
          Create the run
        </button>
        <button onClick={() => done("")}>Cancel</button>
      </div>
    </section>
  );
}

interface SlipTableProps {
  slips: readonly Row[];
  names: ReadonlyMap<string, string>;
  draft: boolean;
  stub: (slip: Row) => void;
  adjust: (slip: Row) => void;
}

// Its callbacks stay the same across renders, so a re-read run, a new stamp or a busy toggle doesn't restyle and lay out
// every payslip again: a stub asked for while busy is ignored instead of its button being disabled.
const SlipTable = memo(function SlipTable({ slips, names, draft, stub, adjust }: SlipTableProps): ReactElement {
  const { drawn, end } = useDrawnRows(slips.length, -1, slips);
  return (
    <table className="pay-table" aria-label="Payslips">
      <thead>
        <tr>
          <th>Payslip</th>
          <th>Employee</th>
          <th className="num">Gross</th>
          <th className="num">Withheld</th>
          <th className="num">Net</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {slips.slice(0, drawn).map((s) => (
          <tr key={s.__rid}>
            <td>{s["slip_no"]}</td>
            <td>{names.get((s["emp_no"] ?? "").trim()) || s["emp_no"]}</td>
            <td className="num">{centsGrouped(runCents(s["gross"]))}</td>
            <td className="num">{centsGrouped(runCents(s["withholding"]))}</td>
            <td className="num">{centsGrouped(runCents(s["net"]))}</td>
            <td>
              <button onClick={() => stub(s)}>Stub</button>
              {draft && <button onClick={() => adjust(s)}>Adjust</button>}
            </td>
          </tr>
        ))}
        {drawn < slips.length && (
          <tr ref={end} className="pay-more" aria-hidden="true">
            <td colSpan={6} />
          </tr>
        )}
      </tbody>
    </table>
  );
});

// A CSV has no heading, so the workspace's name isn't asked for first.
const NO_HEADING = "";

function RunView({ w, host, run, changed, today }: ScreenProps & { run: Row }): ReactElement {
  const [slips, setSlips] = useState<Row[]>([]);
  const [busy, setBusy] = useState(false);
  const [adjusting, setAdjusting] = useState<Row | null>(null);
  const [scheduleName, setScheduleName] = useState("");
  const key = (run["run_no"] ?? "").trim();
  const scheduleKey = (run["schedule_no"] ?? "").trim();
  useEffect(() => {
    const t = w.byShape(SHAPES.schedule);
    if (!t || !scheduleKey) return setScheduleName("");
    t.read([{ column: "schedule_no", op: "is", value: scheduleKey }]).then(
      (rs) => setScheduleName((rs[0]?.["name"] ?? "").trim() || scheduleKey),
      () => setScheduleName(scheduleKey),
    );
  }, [w, scheduleKey]);
  const stage = stageOf(run);
  const [names, setNames] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    runSlips(w, key).then(setSlips, () => setSlips([]));
  }, [w, key, run]);
  useEffect(() => {
    let live = true;
    employeeNames(w).then(
      (n) => live && setNames(n),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [w]);
  const act = actionRunner(setBusy, host.say, changed);
  // A file saved changes nothing in the workspace: nothing is announced, so nothing is read again after it.
  const save = actionRunner(setBusy, host.say, () => undefined);
  const latest = useRef({ run, save, busy });
  latest.current = { run, save, busy };
  const stub = useCallback(
    (s: Row) => {
      if (!latest.current.busy) void latest.current.save(() => saveStub(w, latest.current.run, s))();
    },
    [w],
  );
  const ledger = ledgerReady(w);
  const net = runCents(run["total_net"]);
  const people = `${slips.length.toLocaleString()} ${slips.length === 1 ? "person" : "people"}`;
  const posted = (run["posted_as"] ?? "").trim();
  const reversed = (run["reversed_as"] ?? "").trim();
  const headline =
    stage === "voided"
      ? reversed
        ? `Reversed as ${reversed}. The mistake stays visible.`
        : "Voided — off the year-to-date bases, and out of the books."
      : stage === "posted"
        ? `${people} paid, and in the books as ${posted}.`
        : stage === "approved"
          ? `${people}, ${centsGrouped(net)} to pay out. Approved, not yet in the books.`
          : `${people}, ${centsGrouped(net)} to pay out.`;
  const books = async () =>
    String(
      ((await bestEffort("reading the workspace's name", api.workspaceList())) as { current?: string } | undefined)
        ?.current ?? "Workspace",
    );
  return (
    <section aria-label={key}>
      <p className="pay-kicker">
        {scheduleKey ? scheduleName || scheduleKey : "Ad-hoc dates"} · {(run["period_start"] ?? "").trim()} →{" "}
        {(run["period_end"] ?? "").trim()} · Paid {(run["pay_date"] ?? "").trim()}
      </p>
      <h2 className="pay-title">{headline}</h2>
      <ol className="pay-stages">
        <li className="done">Built</li>
        <li className={stage !== "draft" ? "done" : ""}>Approved{stage === "voided" ? " — voided instead" : ""}</li>
        <li className={stage === "posted" || reversed ? "done" : ""}>
          In the books{reversed ? ` — reversed as ${reversed}` : stage === "voided" ? " — not posted" : ""}
        </li>
      </ol>
      <div className="pay-figures">
        {(
          [
            ["gross", "total_gross"],
            ["withheld", "total_withheld"],
            ["employer taxes", "total_employer"],
            ["net pay", "total_net"],
          ] as const
        ).map(([label, c]) => (
          <div key={c}>
            <b>{centsGrouped(runCents(run[c]))}</b>
            {label}
          </div>
        ))}
      </div>
      <SlipTable slips={slips} names={names} draft={stage === "draft"} stub={stub} adjust={setAdjusting} />
      <p className="pay-note">
        {stage === "posted"
          ? `This run is in the books as ${posted}. Reverse the posting first, or put the adjustment on the next run.`
          : stage === "voided"
            ? "This run is voided. Build the corrected run instead."
            : stage === "approved"
              ? "This run is approved — someone has signed these figures off. Void it and build it again, or put the adjustment on the next run."
              : "Adjust adds a bonus, a commission or a correction — the tax is worked out again on the new gross"}
      </p>
      {adjusting && (
        <AdjustDialog
          w={w}
          run={run}
          slip={adjusting}
          today={today}
          done={(said) => (setAdjusting(null), said && (host.say(said), changed()))}
        />
      )}
      <div className="pay-actions">
        {stage === "draft" && (
          <button
            className="primary"
            disabled={busy}
            title="A draft can still be edited — approving says the figures are right. After that it can only be voided, so nothing quietly changes under a payslip somebody has been given."
            onClick={act(() => approveRun(w, key))}
          >
            Approve this run
          </button>
        )}
        {stage === "approved" && (
          <button
            className="primary"
            disabled={busy || !ledger}
            title={ledger ? "" : NO_LEDGER}
            onClick={act(() => postRun(w, key))}
          >
            Post to the ledger
          </button>
        )}
        {stage === "posted" && !reversed && ledger && (
          <button
            disabled={busy}
            onClick={act(async () => {
              const q = reverseQuestion(key, posted);
              return (await ask(q.title, q.message)) ? reverseRun(w, key, today) : "";
            })}
          >
            Reverse the posting
          </button>
        )}
        {(stage === "draft" || stage === "approved") && (
          <button
            disabled={busy}
            title="Keeps the run and its slips on the record, drops them from the year-to-date bases"
            onClick={act(() => voidRun(w, key))}
          >
            Void
          </button>
        )}
        <button disabled={busy || !slips.length} onClick={save(() => bankFile(w, run))}>
          Bank file (ACH)
        </button>
        <button
          disabled={busy || !slips.length}
          onClick={save(async () => saveReport(w, run, "register", "pdf", await books()))}
        >
          Register (PDF)
        </button>
        <button
          disabled={busy || !slips.length}
          onClick={save(() => saveReport(w, run, "register", "csv", NO_HEADING))}
        >
          Register (CSV)
        </button>
        <button
          disabled={busy || !slips.length}
          onClick={save(async () => saveReport(w, run, "labor", "pdf", await books()))}
        >
          Labor (PDF)
        </button>
        <button disabled={busy || !slips.length} onClick={save(() => saveReport(w, run, "labor", "csv", NO_HEADING))}>
          Labor (CSV)
        </button>
      </div>
      {!ledger && <p className="pay-note">{NO_LEDGER}</p>}
      <p className="pay-note">
        Files are written to a folder — Kelvra sends nothing. The bank file is a NACHA file for your own bank to
        transmit, which Kelvra writes and never sends: the same line as filing.
      </p>
      <dl>
        <dt>Frequency</dt>
        <dd>{(run["frequency"] ?? "").trim() || "—"}</dd>
        <dt>Tax tables</dt>
        <dd>{(run["tax_tables"] ?? "").trim() || "flat rates"}</dd>
      </dl>
    </section>
  );
}

export function RunsScreen(p: ScreenProps & { screen: string }): ReactElement {
  const [runs, setRuns] = useState<Row[] | null>(null);
  useEffect(() => {
    let live = true;
    readRuns(p.w).then((r) => live && setRuns(r));
    return () => {
      live = false;
    };
  }, [p.w, p.stamp]);
  const wanted = p.screen.split("/")[1] ?? "";
  if (!runs) return <p className="muted">Reading the runs…</p>;
  if (wanted === "new")
    return <NewRun {...p} runs={runs} done={(run) => (p.changed(), p.go(run ? `runs/${run}` : "runs"))} />;
  const run = runs.find((r) => (r["run_no"] ?? "").trim() === wanted);
  if (run) return <RunView {...p} run={run} />;
  return (
    <section aria-label="Pay runs">
      <div className="pay-actions">
        <button className="primary" onClick={() => p.go("runs/new")}>
          + New run
        </button>
      </div>
      <p>{runs.length ? "Pick a run to see who it pays." : "No pay runs yet."}</p>
      <table className="pay-table">
        <tbody>
          {[...runs].reverse().map((r) => {
            const f = runFacts(r);
            return (
              <tr key={r.__rid}>
                <td>
                  <button className="link" onClick={() => p.go(`runs/${f.key}`)}>
                    {f.key}
                  </button>
                </td>
                <td>
                  {f.start} → {f.end}
                </td>
                <td>{stageOf(r) === "posted" ? "posted" : f.state || "Draft"}</td>
                <td className="num">{centsGrouped(runCents(r["total_net"]))}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
