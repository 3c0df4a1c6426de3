// The payroll app: its set-up gate, header with find, New and Settings menus, and the screen picked from its navigation.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { AppShell } from "../frame/AppShell";
import type { Host } from "../frame/catalogue";
import { todayIso } from "../frame/dates";
import type { FindSource } from "../frame/find";
import type { StatusPill } from "../frame/PluginHead";
import type { SetUpGateProps } from "../frame/SetUpGate";
import { reviewOf } from "./codes";
import { micro, microText, roundHours } from "./decimal";
import { readRuns } from "./gather";
import { overviewFigures } from "./overview";
import { ScheduleScreen } from "../shared/schedule";
import { askNewRecord, NewRecordIn, NewRecordSlot } from "../shared/newrecord";
import { useTablesLoaded } from "../frame/useTablesLoaded";
import { ConnectScreen } from "../shared/timeclock";
import { scheduleOf } from "./timeclock/people";
import { loadState, saveState } from "../shared/timeclock";
import { useLink } from "../shared/timeclock";
import { ledgerReady } from "./actions";
import { PAYROLL_APP, PAYROLL_DECL, PAYROLL_NAME, SHAPES } from "./declaration";
import { HoursScreen } from "./HoursScreen";
import { Overview } from "./Overview";
import { PeopleScreen } from "./PeopleScreen";
import { ReportsScreen } from "./ReportsScreen";
import { RunsScreen } from "./RunsScreen";
import { setUpPayroll, setUpPayrollRoutine } from "./setUp";
import type { Workspace } from "../frame/workspace";
import { loadPayroll } from "./tables";
import { bestEffort } from "../../api/bestEffort";
import type { ScreenProps } from "./types";
import "./payroll.css";

/** What Payroll brings to its shell. */
const OWN = { id: PAYROLL_APP, name: PAYROLL_NAME, declaration: PAYROLL_DECL, setUp: setUpPayrollRoutine };

function gate(host: Host, done: () => void): SetUpGateProps {
  return {
    title: "No payroll here yet",
    intro:
      "Set it up and you get pay runs, payslips, and employees with their own pay settings. With the CRM installed it uses its people and the hours on its tickets; with Accounting, an approved run posts straight into the ledger. On its own it still keeps every record — the plugins add doors, not walls.",
    labels: ["Set up payroll", "Set up with an example pay run"],
    run: async (withExamples) => {
      const r = await setUpPayroll({ tables: host.tables, withExamples, today: todayIso() });
      const said = [r.added.length ? `Added ${r.added.join(", ")}.` : "", ...r.skipped].filter(Boolean).join(" ");
      host.say(said || "Payroll is ready.");
      done();
      host.changed();
    },
    say: host.say,
    look: { box: "plugin-area", buttons: "pay-actions", centred: true },
    notes: (
      <p className="pay-note">
        Either way the federal withholding brackets and the payroll tax rates come filled in, dated and editable, and
        every payslip line shows the figure it used. Kelvra works the numbers out; it doesn't file anything or move any
        money.
      </p>
    ),
  };
}

const SETTINGS: [string, string, string][] = [
  [SHAPES.schedule, "Pay schedules", "how often people are paid, and when payday falls"],
  [SHAPES.plan, "Benefit plans", "company deductions, defined once"],
  [SHAPES.taxTable, "Payroll tax tables", "FICA and unemployment rates, by year"],
  [SHAPES.bracket, "Withholding brackets", "federal income tax, from Publication 15-T"],
  [SHAPES.ach, "ACH settings", "your bank's details for the ACH file"],
];

/** The header's pills: the soonest payday, and hours nobody has reviewed. */
function usePills(w: Workspace | null, today: string, stamp: number, go: (s: string) => void): StatusPill[] {
  const [pills, setPills] = useState<StatusPill[]>([]);
  // The screen's own reads share the bridge with these: a new `go` each render mustn't start another read.
  const goRef = useRef(go);
  goRef.current = go;
  useEffect(() => {
    if (!w) return;
    let live = true;
    (async () => {
      const runs = await readRuns(w);
      const st = w.byShape(SHAPES.schedule);
      const next = overviewFigures(runs, st ? await st.read().catch(() => []) : [], today).nextPayday;
      if (!live) return;
      const te = w.byShape(SHAPES.entry);
      // Only entries nobody has reviewed count, so the reviewed ones are left out natively.
      const unreviewed = [
        { column: "approved", op: "is_not", value: "approved" },
        { column: "approved", op: "is_not", value: "rejected" },
      ];
      const entries = te ? await te.read(unreviewed).catch(() => []) : [];
      const open = roundHours(
        entries.filter((r) => reviewOf(r["approved"]) === "pending").reduce((s, r) => s + micro(r["hours"]), 0n),
      );
      const out: StatusPill[] = [];
      if (next) out.push({ label: `Next payday ${next}`, title: "The soonest payday across every pay schedule" });
      if (open > 0n)
        out.push({
          label: `${microText(open)} ${open === 1_000_000n ? "hour" : "hours"} not approved`,
          tone: "warn",
          title: "Unreviewed hours are still paid — approve or reject them on Hours",
          onPick: () => goRef.current("hours"),
        });
      if (live) setPills(out);
    })();
    return () => {
      live = false;
    };
  }, [w, today, stamp]);
  return pills;
}

/** Keeps the pay schedule Hourloom is sent in step with the schedules, while people are shared. */
function useHourloomSchedule(w: Workspace | null, stamp: number): void {
  const { link } = useLink(stamp);
  const on = !!link?.hasKey && !!link.s.peopleShared;
  useEffect(() => {
    const t = w?.byShape(SHAPES.schedule);
    if (!on || !t) return;
    void bestEffort("keeping the time clock's pay schedule in step", async () => {
      const next = scheduleOf(await t.read());
      const s = await loadState();
      if (JSON.stringify(next) === JSON.stringify(s.schedule)) return;
      s.schedule = next;
      await saveState(s);
    });
  }, [w, stamp, on]);
}

export function PayrollApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  const [w, reload] = useTablesLoaded(host.tables, loadPayroll);
  const [stamp, setStamp] = useState(0);
  const [wish, setWish] = useState("");
  const [addingPerson] = useState(() => new NewRecordSlot());
  const [addingHours] = useState(() => new NewRecordSlot());
  const today = todayIso();
  const decl = w?.decl ?? PAYROLL_DECL;
  const changed = useCallback(() => {
    setStamp((s) => s + 1);
    host.changed();
  }, [host]);
  const go = useCallback((s: string) => host.goTo(s), [host]);
  const pills = usePills(w, today, stamp, go);
  useHourloomSchedule(w, stamp);
  const runs = w?.byShape(SHAPES.run);
  const people = w?.byShape(SHAPES.employee);
  const personDecl = w?.decl?.tables.find((t) => t.shape === SHAPES.employee);
  const entries = w?.byShape(SHAPES.entry);
  const entryDecl = w?.decl?.tables.find((t) => t.shape === SHAPES.entry);
  const addPerson =
    people && personDecl
      ? () => void addingPerson.start(askNewRecord({ t: personDecl, info: people.info }))
      : undefined;
  const logHours =
    entries && entryDecl ? () => void addingHours.start(askNewRecord({ t: entryDecl, info: entries.info })) : undefined;
  // Tabs are made afresh each render; the payroll object is what stays the same.
  const sources = useMemo<FindSource[]>(() => {
    const e = w?.byShape(SHAPES.employee);
    const r = w?.byShape(SHAPES.run);
    return [
      ...(e ? [{ table: e.info, kind: "Person", key: e.col("emp_no"), label: e.col("full_name") }] : []),
      ...(r
        ? [
            {
              table: r.info,
              kind: "Pay run",
              key: r.key,
              label: r.key,
              sub: [r.col("pay_date"), r.col("total_net")],
              money: [r.col("total_net")],
            },
          ]
        : []),
    ];
  }, [w]);
  const base = screen.split("/")[0] ?? "";
  const gated = !w || !runs || !w.byShape(SHAPES.slip);
  const props: ScreenProps | null = w ? { host, w, today, stamp, changed, go, addPerson, logHours } : null;
  return (
    <AppShell
      app={OWN}
      host={host}
      className="pay-app proof-app"
      screen={screen}
      bound={decl}
      status={pills}
      find={{
        placeholder: "Find a person or a pay run…",
        sources,
        onPick: (h) => {
          if (h.kind === "Pay run") go(`runs/${h.key}`);
          else {
            setWish(h.key);
            go("people");
          }
        },
      }}
      make={[
        { label: "Pay run", hint: "from the day after the last one", onPick: () => go("runs/new") },
        ...(people
          ? [
              {
                label: "Person",
                hint: "somebody to pay",
                waits: !!personDecl,
                onPick: () =>
                  personDecl
                    ? addingPerson.start(askNewRecord({ t: personDecl, info: people.info }))
                    : host.openTable(people.info.name),
              },
            ]
          : []),
        ...(entries && entryDecl
          ? [
              {
                label: "Hours",
                hint: "time somebody worked",
                waits: true,
                onPick: () => addingHours.start(askNewRecord({ t: entryDecl, info: entries.info })),
              },
            ]
          : []),
      ]}
      settings={[
        SETTINGS.flatMap(([shape, label, hint]) => {
          const t = w?.byShape(shape as (typeof SHAPES)[keyof typeof SHAPES]);
          return t ? [{ label, hint, onPick: () => host.openTable(t.info.name) }] : [];
        }),
      ]}
      reading={!w && "Reading payroll…"}
      gate={!!w && gated && gate(host, reload)}
      beside={
        <>
          {people && personDecl && (
            <NewRecordIn
              slot={addingPerson}
              rec={{ t: personDecl, info: people.info }}
              title="person"
              say={host.say}
              saved={(key) => {
                changed();
                setWish(key);
                go("people");
              }}
            />
          )}
          {entries && entryDecl && (
            <NewRecordIn
              slot={addingHours}
              rec={{ t: entryDecl, info: entries.info }}
              title="hours"
              say={host.say}
              saved={() => {
                changed();
                go("hours");
              }}
            />
          )}
        </>
      }
    >
      {w && (
        <>
          {!ledgerReady(w) && (
            <p className="pay-note">
              Runs and payslips record fine on their own. Posting them into the books needs the Accounting plugin's
              ledger set up in this workspace.
            </p>
          )}
          {base === "runs" ? (
            <RunsScreen {...props!} screen={screen} />
          ) : base === "people" ? (
            <PeopleScreen {...props!} wish={wish} clearWish={() => setWish("")} />
          ) : base === "hours" ? (
            <HoursScreen {...props!} />
          ) : base === "reports" ? (
            <ReportsScreen {...props!} />
          ) : base === "hourloom" ? (
            <ConnectScreen say={host.say} changed={changed} go={go} />
          ) : base === "schedule" ? (
            <ScheduleScreen host={host} appName={PAYROLL_NAME} />
          ) : (
            <Overview {...props!} />
          )}
        </>
      )}
    </AppShell>
  );
}
