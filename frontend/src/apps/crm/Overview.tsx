// The CRM's home: what needs doing in a sentence, the open tickets grouped, latest notes, tickets by week, money, and targets.
import { plural } from "../../base/words";
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../api";
import { centsGrouped } from "../../money/cents";
import { amPrimary } from "../../windows/descriptors";
import { firstName, personColor } from "../frame/pieces/marks";
import { TrendChart } from "../frame/pieces/TrendChart";
import { useDrawnRows } from "../frame/pieces/useDrawnRows";
import { type Crm, byDeclared } from "./crm";
import { daysBefore, shiftDay } from "./conds";
import {
  type TicketState,
  chartStart,
  daysAfter,
  groups,
  headline,
  isClosed,
  mostFirst,
  ticketLine,
  ticketStates,
  weeks,
} from "./overview";
import { type OverviewData, readOverview } from "./overviewReads";
import { sendReminders } from "./reminders";
import { type CrmSettings, typedDays } from "./settings";
import { ageWords } from "./texts";

interface Props {
  crm: Crm;
  settings: CrmSettings;
  setSettings: (s: CrmSettings) => void;
  field: ReadonlySet<string>;
  today: string;
  stamp: number;
  workspace: string;
  make: (what: "Customer" | "Invoice" | "Ticket" | "Log hours") => void;
  open: (table: string, key: string, label: string) => void;
}

function longDate(iso: string): string {
  const d = new Date(`${iso}T12:00:00`);
  return d.toLocaleDateString("en-US", { weekday: "long", day: "numeric", month: "long" });
}

export function Overview(p: Props): ReactElement {
  const [data, setData] = useState<OverviewData | null>(null);
  const [range, setRange] = useState(90);
  const [by, setBy] = useState<"needs" | "person" | "customer">("needs");
  const [targets, setTargets] = useState(false);
  const T = byDeclared(p.crm, "Tickets");
  const C = byDeclared(p.crm, "Customers");
  useEffect(() => {
    let live = true;
    readOverview(p.crm, range, p.today).then(
      (d) => live && setData(d),
      () => live && setData(null),
    );
    return () => {
      live = false;
    };
  }, [p.crm, range, p.today, p.stamp]);
  const states = useMemo(
    () => (data ? ticketStates(data.tickets, data.answered, p.field, p.settings, p.today) : null),
    [data, p.field, p.settings, p.today],
  );
  useEffect(() => {
    if (!states || !T?.info) return;
    void sendReminders({ states, tickets: T.info, today: p.today, primary: () => amPrimary(p.workspace) });
  }, [states, T?.info, p.today, p.workspace]);
  const open = states?.filter((x) => !x.closed) ?? [];
  const overdue = open.filter((x) => x.overdue).length;
  const past = open.filter((x) => x.pastPromise || x.goneQuiet).length;
  const waiting = open.filter((x) => x.waiting).length;
  const owing = mostFirst(data?.money ?? [], "owed").filter((m) => m.owed > 0n);
  const owed = data?.owedTotal ?? 0n;
  const owingCount = data?.owingCount ?? 0;
  const names = (emp: string) => data?.employees.get(emp) || emp;
  const custName = (key: string) => (data?.customers.get(key)?.[C?.t.display ?? "account_name"] ?? "").trim() || key;
  const gs = useMemo(
    () => (states ? groups(states, by, (emp) => data?.employees.get(emp) || emp) : []),
    [states, by, data],
  );
  // Thousands of open tickets cost far more to draw than to read: a screenful first, more as the end comes into view.
  const { drawn, end } = useDrawnRows(
    gs.reduce((n, g) => n + g.items.length, 0),
    -1,
    gs,
  );
  let budget = drawn;
  const shownGroups = gs.flatMap((g) => {
    const items = g.items.slice(0, Math.max(0, budget));
    budget -= g.items.length;
    return items.length ? [{ g, items }] : [];
  });
  const nobody = open.filter((x) => !x.t.assignee.trim()).length;
  const chart = useMemo(() => {
    if (!data) return [];
    const first = chartStart(range, p.today);
    const before = data.tickets.filter(
      (t) => !isClosed(t.status) && t.opened.trim() !== "" && t.opened.trim().slice(0, 10) < first,
    ).length;
    return weeks(data.days, before, range, p.today);
  }, [data, range, p.today]);
  const tierOf = (name: string) => p.settings.tiers.find((t) => t.name.toLowerCase() === name.trim().toLowerCase());
  const rangeStart = shiftDay(p.today, -range);
  const closedInRange = data ? daysAfter(data.days.closed, rangeStart) : 0;
  const openedInRange = data ? daysAfter(data.days.opened, rangeStart) : 0;
  const sinceCol = "customer_since";

  const row = (x: TicketState) => {
    const line = ticketLine(x, p.today, ageWords);
    const tier = tierOf(x.t.tier);
    const who = x.t.customerName || x.t.customer;
    return (
      <li key={x.t.rid}>
        <button
          type="button"
          className={`crm-ov-ticket tone-${line.tone || "plain"}`}
          onClick={() => T && p.open(T.t.name, x.t.key, x.t.subject || x.t.key)}
        >
          <span className={`crm-prio${/^(urgent|high)$/i.test(x.t.priority.trim()) ? " is-urgent" : ""}`}>
            {x.t.priority.trim() || "—"}
          </span>
          <span className="crm-ov-subject">
            {x.t.subject || x.t.key}
            <small>
              {line.text} · {x.t.key}
            </small>
          </span>
          <span className="crm-ov-who" title={tier ? `${tier.name} tier — open the customer` : "Open the customer"}>
            <span className="crm-avatar" style={{ background: tier?.color ?? personColor(who) }} />
            {who}
            {tier && <small className="crm-tier">{tier.name}</small>}
          </span>
          <small>{x.t.assignee.trim() ? firstName(names(x.t.assignee)) : "nobody's yet"}</small>
        </button>
      </li>
    );
  };
  const setDays = (k: "answerWithinDays" | "touchEveryDays", text: string) =>
    p.setSettings({ ...p.settings, [k]: typedDays(text, k === "answerWithinDays" ? 1 : 3) });
  return (
    <section className="crm-overview" aria-label="Overview">
      <p className="muted">{longDate(p.today)}</p>
      <h2 className="crm-ov-title">{headline(states)}</h2>
      <p className="muted">Written from the tickets every time you open this.</p>
      <div className="crm-figures">
        <div className={overdue ? "is-warn" : ""}>
          <strong>{open.length.toLocaleString("en-US")}</strong> open{overdue ? ` · ${overdue} overdue` : ""}
        </div>
        <div className={past ? "is-warn" : ""}>
          <strong>{past}</strong> past a target
        </div>
        <div>
          <strong>{waiting}</strong> waiting on a customer
        </div>
        <div>
          <strong>{centsGrouped(owed)}</strong> owed to you{owingCount ? ` · ${plural(owingCount, "customer")}` : ""}
        </div>
      </div>
      <div className="crm-quick">
        {(
          [
            ["Customer", "Add a customer", "or a contact at one"],
            ["Invoice", "Raise an invoice", "the page is the invoice"],
            ["Ticket", "Open a ticket", "who, what, how urgent"],
            ["Log hours", "Log hours", "against a ticket or a job"],
          ] as const
        ).map(([what, title, hint]) => (
          <button type="button" key={what} className={what === "Ticket" ? "primary" : ""} onClick={() => p.make(what)}>
            <strong>{title}</strong>
            <small>{hint}</small>
          </button>
        ))}
      </div>
      <div className="crm-ov-targets">
        <button
          type="button"
          title="How quickly a new ticket should be answered, and how long an open one may go quiet"
          aria-expanded={targets}
          onClick={() => setTargets(!targets)}
        >
          Targets: answer in {p.settings.answerWithinDays} {p.settings.answerWithinDays === 1 ? "day" : "days"} · touch
          every {p.settings.touchEveryDays}
        </button>
        {targets && (
          <div className="crm-card crm-targets" aria-label="Targets">
            <label>
              Answer a new ticket within
              <input
                aria-label="Answer a new ticket within"
                defaultValue={String(p.settings.answerWithinDays)}
                onBlur={(e) => setDays("answerWithinDays", e.target.value)}
              />
            </label>
            <label>
              Touch an open ticket every
              <input
                aria-label="Touch an open ticket every"
                defaultValue={String(p.settings.touchEveryDays)}
                onBlur={(e) => setDays("touchEveryDays", e.target.value)}
              />
            </label>
            <p className="muted">
              In days, because a ticket is opened on a date and a note is written on a date — an hourly target would be
              a promise the records can't check. "Answered" means a note went to the customer.
            </p>
            <h5>Tiers — what each promises</h5>
            <p className="muted">
              A customer on a tier gets its promise instead of the targets above, and wears its colour.
            </p>
            {p.settings.tiers.map((t, i) => {
              const set = (patch: Partial<typeof t>) =>
                p.setSettings({
                  ...p.settings,
                  tiers: p.settings.tiers.map((x, j) => (j === i ? { ...x, ...patch } : x)),
                });
              return (
                <div className="crm-tier-row" key={t.name}>
                  <input
                    type="color"
                    aria-label={`${t.name} colour`}
                    value={t.color}
                    onChange={(e) => set({ color: e.target.value })}
                  />
                  <span>{t.name}</span>
                  <input
                    aria-label={`${t.name}: answer within`}
                    defaultValue={String(t.answerDays)}
                    onBlur={(e) => set({ answerDays: typedDays(e.target.value, t.answerDays) })}
                  />
                  <input
                    aria-label={`${t.name}: touch every`}
                    defaultValue={String(t.touchDays)}
                    onBlur={(e) => set({ touchDays: typedDays(e.target.value, t.touchDays) })}
                  />
                </div>
              );
            })}
            <p className="muted">0 days means the same day.</p>
          </div>
        )}
      </div>
      <div className="crm-ov-grid">
        <section className="crm-card crm-ov-open" aria-label="Open tickets">
          <div className="crm-pills">
            {(
              [
                ["needs", `What needs doing ${open.length}`],
                ["person", "By person"],
                ["customer", "By customer"],
              ] as const
            ).map(([k, l]) => (
              <button type="button" key={k} aria-pressed={by === k} onClick={() => setBy(k)}>
                {l}
              </button>
            ))}
            <small className="muted">
              {!states
                ? "Looking…"
                : !open.length
                  ? "Nothing open."
                  : nobody
                    ? `${nobody} with nobody's name on ${nobody === 1 ? "it" : "them"}.`
                    : "Everything has a name on it."}
            </small>
          </div>
          {states && !open.length && (
            <p className="muted">
              No open tickets.{" "}
              <button type="button" onClick={() => p.make("Ticket")}>
                Open one
              </button>
            </p>
          )}
          {shownGroups.map(({ g, items }) => (
            <div key={g.label} className="crm-ov-group">
              <h5>
                {g.label} <small className="muted">{g.items.length}</small>
              </h5>
              <ul>{items.map(row)}</ul>
            </div>
          ))}
          {budget < 0 && <div ref={end} aria-hidden="true" className="crm-rows-end" />}
        </section>
        <section className="crm-card" aria-label="Latest on tickets">
          <h4>
            Latest on tickets <small className="muted">the customer's own words marked</small>
          </h4>
          <ul>
            {(data?.latest ?? []).map((n, i) => (
              <li key={i}>
                <button type="button" className="crm-ov-note" onClick={() => T && p.open(T.t.name, n.ticket, n.ticket)}>
                  <strong>{n.who || "Someone"}</strong> on {n.ticket} · {ageWords(daysBefore(n.when, p.today) ?? 0)} ·{" "}
                  {n.inbound ? "they wrote this" : "just us"}
                  <small>{n.body.split("\n")[0]}</small>
                </button>
              </li>
            ))}
          </ul>
        </section>
        <section className="crm-card" aria-label="Tickets, by week">
          <h4>
            Tickets, by week <small className="muted">opened · closed · still open</small>
          </h4>
          <div className="crm-pills">
            {(
              [
                [30, "30 days"],
                [90, "90 days"],
                [365, "A year"],
              ] as const
            ).map(([n, l]) => (
              <button type="button" key={n} aria-pressed={range === n} onClick={() => setRange(n)}>
                {l}
              </button>
            ))}
          </div>
          <TrendChart
            points={chart.map((w) => ({ label: w.start.slice(5), bars: [w.opened, w.closed], line: w.open }))}
            bars={[
              { label: "opened", color: "#3b6ef5" },
              { label: "closed", color: "#1a7f4b" },
            ]}
            line={{ label: "still open", color: "#b7791f" }}
            format={(v) => String(Math.round(v))}
            height={150}
            caption={`Tickets opened and closed by week, the last ${range} days, and how many were open.`}
          />
        </section>
        <section className="crm-card" aria-label="Who owes what">
          <h4>
            Who owes what{" "}
            <small className="muted">{owingCount ? `${centsGrouped(owed)} across ${owingCount}` : ""}</small>
          </h4>
          <ol>
            {owing.slice(0, 5).map((m, i) => (
              <li key={m.customer} className={i === 0 ? "is-top" : ""}>
                <button type="button" onClick={() => C && p.open(C.t.name, m.customer, custName(m.customer))}>
                  {custName(m.customer)}
                </button>{" "}
                <span className="crm-amount">{centsGrouped(m.owed)}</span>
              </li>
            ))}
          </ol>
        </section>
        <section className="crm-card" aria-label="Biggest accounts">
          <h4 title="Drafts and voids left out">
            Biggest accounts <small className="muted">invoiced, all time</small>
          </h4>
          <ol>
            {mostFirst(data?.money ?? [], "invoiced")
              .slice(0, 5)
              .map((m) => (
                <li key={m.customer}>
                  {custName(m.customer)} <span className="crm-amount">{centsGrouped(m.invoiced)}</span>
                </li>
              ))}
          </ol>
        </section>
        <section className="crm-card" aria-label="This week">
          <h4>This week</h4>
          <dl className="crm-week">
            <div>
              <dt>New customers</dt>
              <dd>{data?.newThisWeek ?? 0}</dd>
            </div>
            <div>
              <dt>Hours logged</dt>
              <dd>{Math.round((data?.hoursThisWeek ?? 0) * 10) / 10}</dd>
            </div>
            <div>
              <dt>Closed</dt>
              <dd>
                {closedInRange} · {openedInRange} opened, {range}d
              </dd>
            </div>
          </dl>
          <h5>New customers, last {range} days</h5>
          <ul>
            {(data?.newCustomers ?? []).slice(0, 4).map((c, i) => (
              <li key={i}>
                {(c[C?.t.display ?? "account_name"] ?? "").trim()} <small className="muted">since {c[sinceCol]}</small>
              </li>
            ))}
          </ul>
        </section>
      </div>
    </section>
  );
}
