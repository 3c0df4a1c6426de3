// The Taxes app: its start screen, header with find, the nearest deadline's pill and Settings, and the screen picked.
import { useCallback, useEffect, useMemo, useState, type ReactElement } from "react";
import { AppShell } from "../frame/AppShell";
import type { Host } from "../frame/catalogue";
import { todayIso } from "../frame/dates";
import type { FindSource } from "../frame/find";
import type { StatusPill } from "../frame/PluginHead";
import type { SetUpGateProps } from "../frame/SetUpGate";
import { useTablesLoaded } from "../frame/useTablesLoaded";
import { SHAPE, TABLE, TAXES_APP, TAXES_DECL, TAXES_NAME } from "./declaration";
import { calendarOf, pillOf } from "./deadlines";
import { DueScreen } from "./DueScreen";
import { ContractorsScreen, EmploymentScreen, EstimatesScreen } from "./Federal";
import { readDeadlines } from "./gather";
import type { ScreenProps } from "./pieces";
import { type Books, filingsOf, loadBooks, setUpDone, vendorsOf } from "./read";
import { CollectedScreen, FiledScreen, StatesScreen } from "./SalesTax";
import { setUpSaid, setUpTaxes, setUpTaxesRoutine } from "./setUp";
import { YearEndScreen } from "./YearEnd";
import "./taxes.css";

/** What Taxes brings to its shell. */
const OWN = { id: TAXES_APP, name: TAXES_NAME, declaration: TAXES_DECL, setUp: setUpTaxesRoutine };

function gate(host: Host, done: () => void): SetUpGateProps {
  return {
    title: "No tax records here yet",
    intro:
      "Set it up and you get the tax calendar — what's due next, counted down — the rates you charge, a worksheet totaling what was collected by state and rate over any period, a watch on the states your sales are approaching, a January list of the contractors who'll want a 1099, and a record of what you filed. It reads the invoices, vendors and payments the CRM or Accounting already keep — Taxes doesn't keep a second copy of anything.",
    labels: ["Set up taxes", "Set up with examples"],
    run: async (withExamples) => {
      host.say(setUpSaid(await setUpTaxes({ tables: host.tables, withExamples, today: todayIso() })));
      done();
      host.changed();
    },
    say: host.say,
    look: { box: "plugin-area", buttons: "tax-actions", centred: true },
    notes: (
      <p className="tax-note">
        Kelvra totals what you charged and shows where every figure came from. The return itself — the form, the
        deadline, the e-file — stays with you or your accountant.
      </p>
    ),
  };
}

const SETTINGS: [string, string][] = [
  [TABLE.rates, "what you charge, by state and place"],
  [TABLE.deadlines, "the calendar What's due next counts down"],
  [TABLE.nexus, "when another state's sales tax starts to apply"],
  [TABLE.thresholds, "who needs a 1099 at year end"],
  [TABLE.estimates, "for the quarterly estimate"],
];

function usePill(w: Books | null, today: string, stamp: number, go: (s: string) => void): StatusPill[] {
  const [pills, setPills] = useState<StatusPill[]>([]);
  useEffect(() => {
    if (!w) return;
    let live = true;
    readDeadlines(w).then(
      (rows) => {
        const first = calendarOf(rows ?? [], today).dated[0];
        if (!live) return;
        if (!first) return setPills([]);
        const p = pillOf(first);
        setPills([{ label: p.label, title: p.title, ...(p.warn ? { tone: "warn" } : {}), onPick: () => go("due") }]);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [w, today, stamp, go]);
  return pills;
}

export function TaxesApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  const [w, reload] = useTablesLoaded(host.tables, loadBooks);
  const [stamp, setStamp] = useState(0);
  const today = todayIso();
  const changed = useCallback(() => {
    setStamp((s) => s + 1);
    host.changed();
  }, [host]);
  const go = useCallback((s: string) => host.goTo(s), [host]);
  const pills = usePill(w, today, stamp, go);
  const sources = useMemo<FindSource[]>(() => {
    if (!w) return [];
    const f = filingsOf(w);
    const v = vendorsOf(w);
    return [
      ...(f
        ? [
            {
              table: f.info,
              kind: "Filing",
              key: f.info.columns[0]?.name ?? "filing_no",
              label: f.info.columns[0]?.name ?? "filing_no",
              sub: ["period_end", f.role("total", "amount")],
              money: [f.role("total", "amount")],
            },
          ]
        : []),
      ...(v
        ? [{ table: v.info, kind: "Vendor", key: v.role("key", "vendor_id"), label: v.role("display", "vendor_name") }]
        : []),
    ];
  }, [w]);
  const base = screen.split("/")[0] ?? "";
  const props: ScreenProps | null = w ? { host, w, today, stamp, changed, go } : null;
  const screens: Record<string, (p: ScreenProps) => ReactElement> = {
    collected: CollectedScreen,
    states: StatesScreen,
    contractors: ContractorsScreen,
    estimates: EstimatesScreen,
    employment: EmploymentScreen,
    filed: FiledScreen,
    yearend: YearEndScreen,
  };
  const Screen = screens[base] ?? DueScreen;
  return (
    <AppShell
      app={OWN}
      host={host}
      className="tax-app proof-app"
      screen={screen}
      status={pills}
      find={{
        placeholder: "Find a filing or a vendor…",
        sources,
        onPick: (h) => go(h.kind === "Filing" ? "filed" : "contractors"),
      }}
      settings={[
        SETTINGS.flatMap(([name, hint]) => {
          const t = name === TABLE.rates ? (w?.byShape(SHAPE.rate) ?? w?.byName(name)) : w?.byName(name);
          return t ? [{ label: name, hint, onPick: () => host.openTable(t.info.name) }] : [];
        }),
      ]}
      reading={!w && "Reading the tax records…"}
      gate={!!w && !setUpDone(w) && gate(host, reload)}
    >
      <Screen {...props!} />
    </AppShell>
  );
}
