// The CRM's screen entry: which screen shows, the CRM's view of the workspace, the head bar, list and record, and the timer.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { readIdentity } from "../../account/identity";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { asList } from "../../base/types";
import type { DatasetInfo } from "../../base/table";
import { asRelationships } from "../../relations/relations";
import { amPrimary } from "../../windows/descriptors";
import type { Host } from "../frame/catalogue";
import { todayIso } from "../frame/dates";
import type { FindSource } from "../frame/find";
import { GettingStarted } from "../shared/papers";
import { AppShell, type AppShellProps } from "../frame/AppShell";
import type { HeadItem, StatusPill } from "../frame/PluginHead";
import { ScheduleScreen } from "../shared/schedule";
import { resyncRollups } from "../frame/setup";
import type { Bindings } from "../frame/shapes";
import { readBindings } from "../frame/workspace";
import {
  type Crm,
  type CrmTable,
  byDeclared,
  byId,
  byName,
  crmOf,
  keyColumn,
  pollMinutes,
  readDefs,
  waitingText,
} from "./crm";
import { CRM_APP, CRM_DECL, CRM_NAME } from "./declaration";
import { InvoiceSheet } from "./InvoiceSheet";
import { StarterProducts } from "../shared/papers";
import { ListPanel } from "./ListPanel";
import { meFor as meForColumn, myEmployee } from "./me";
import { NewRecord, type NewRequest } from "./NewRecord";
import { Overview } from "./Overview";
import { RecordPage } from "./record/RecordPage";
import type { Timer, TrailEntry } from "./types";
import { CrmContext, type CrmPages } from "./context";
import { type CrmSettings, defaultSettings, doneInField, readSettings, settingsText } from "./settings";
import { setUpCrm, setUpCrmRoutine } from "./setUp";
import { StartScreen } from "./StartScreen";
import { startingTaxRate } from "./taxRate";
import { singular, starterSaid, timerHours } from "./texts";
import "./crm.css";
// The mailbox, mail settings, appointments and company choices.
import { Appointments } from "./Appointments";
import { CompanyDialog } from "./CompanyDialog";
import { Mailbox } from "./Mailbox";
import { MailSettings } from "./MailSettings";
import { MailSettingsOpener } from "./mailOpening";
import { Boards, hasBoard } from "./Boards";
import { CustomerPage } from "./customer/CustomerPage";
import { NewTicket, type TicketPreset } from "./NewTicket";
import { TicketPage } from "./ticket/TicketPage";
import { EmployeePage } from "./employee/EmployeePage";
import type { Cond } from "../frame/shapes";
import "./tickets.css";

/** What the CRM brings to its shell. */
const OWN = { id: CRM_APP, name: CRM_NAME, declaration: CRM_DECL, setUp: setUpCrmRoutine };

const WHOLE = new Set(["crm:overview", "crm:schedule"]);
const PLACES: Record<string, string> = { setup: "Set up", "crm:overview": "Overview", "crm:schedule": "Team schedule" };
for (const [id, label] of [
  ["crm:mailbox", "Mailbox"],
  ["crm:appointments", "Appointments"],
] as const) {
  WHOLE.add(id);
  PLACES[id] = label;
}

/** The table a workspace opens on when nothing says which: most pointed at, else one named like customers. */
function defaultTable(crm: Crm, tables: readonly DatasetInfo[]): string {
  const data = tables.filter((t) => t.kind === "data");
  const counts = new Map<string, number>();
  for (const l of crm.links)
    if (data.some((t) => t.name === l.to_table)) counts.set(l.to_table, (counts.get(l.to_table) ?? 0) + 1);
  const most = [...counts.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
  if (most) return most;
  return (
    data.find((t) => /customer|client|contact/i.test(t.name))?.name ??
    data.find((t) => /account/i.test(t.name))?.name ??
    ""
  );
}

export function CrmApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  const [bindings, setBindings] = useState<Bindings | null>(null);
  const [rel, setRel] = useState(asRelationships(null));
  const [settings, setSettingsState] = useState<CrmSettings>(defaultSettings);
  const [me, setMe] = useState("");
  const [myKey, setMyKey] = useState("");
  const [timer, setTimer] = useState<Timer | null>(null);
  const [now, setNow] = useState(Date.now());
  const [waiting, setWaiting] = useState(0);
  const [field, setField] = useState<Set<string>>(new Set());
  const [trail, setTrail] = useState<TrailEntry[]>([]);
  const [current, setCurrent] = useState("");
  const [stamp, setStamp] = useState(0);
  const [making, setMaking] = useState<NewRequest | null>(null);
  // The invoice sheet: "" for a new invoice, else the invoice being changed.
  const [sheet, setSheet] = useState<string | null>(null);
  const [starter, setStarter] = useState(false);
  const [workspace, setWorkspace] = useState("");
  const [payDays, setPayDays] = useState(0);
  const [adding, setAdding] = useState(false);
  // Which of the head bar's dialogs is open; closing the mail settings (or entering the mailbox) recounts waiting mail.
  const [headDialog, setHeadDialog] = useState<"mail" | "company" | null>(null);
  const openMail = useCallback(() => setHeadDialog("mail"), []);
  const [mailStamp, setMailStamp] = useState(0);
  // The tickets' own screens: the new-ticket form, and the list narrowed from a board.
  const [ticketForm, setTicketForm] = useState<TicketPreset | null>(null);
  const [narrow, setNarrow] = useState<{ conds: Cond[]; view?: string; n: number } | null>(null);
  const handledKey = useRef("");
  const detail = useRef<HTMLDivElement | null>(null);
  const openRecord = trail.length ? `${trail[trail.length - 1]!.table}/${trail[trail.length - 1]!.key}` : "";
  // Another record starts at its top, whichever of the boxes around it scrolls.
  useEffect(() => {
    for (let el: HTMLElement | null = detail.current, i = 0; el && i < 4; el = el.parentElement, i++) el.scrollTop = 0;
  }, [openRecord]);
  const today = todayIso();
  const say = host.say;
  const ids = host.tables.map((t) => `${t.id}:${t.name}:${t.columns.length}`).join("|");

  const rebind = useCallback(async () => setBindings(await readBindings()), []);
  useEffect(() => {
    void rebind();
    api.relationshipsGet().then(
      (r: unknown) => setRel(asRelationships(r)),
      () => undefined,
    );
  }, [ids, rebind]);
  const crm = useMemo(() => crmOf(bindings ?? {}, rel.links, host.tables), [bindings, rel, host.tables]);

  // Settings, the business's payment days, the workspace, the time-clock state.
  useEffect(() => {
    api.crmSettingsGet().then(
      (t: unknown) => setSettingsState(readSettings(t)),
      () => undefined,
    );
  }, [stamp]);
  useEffect(() => {
    api.businessGet().then(
      (b: unknown) => setPayDays(Number((b as { pay_days?: unknown } | null)?.pay_days ?? 0) || 0),
      () => undefined,
    );
    api.workspaceList().then(
      (l: unknown) => setWorkspace(asList<{ id: string; current?: boolean }>(l).find((w) => w.current)?.id ?? ""),
      () => undefined,
    );
    const readField = () =>
      void api.hourloomStateGet().then(
        (s: unknown) => setField(doneInField(typeof s === "string" ? safeJson(s) : s)),
        () => undefined,
      );
    readField();
    window.addEventListener("kelvra:hourloom", readField);
    return () => window.removeEventListener("kelvra:hourloom", readField);
  }, []);
  const setSettings = useCallback(
    (s: CrmSettings) => {
      setSettingsState(s);
      api.crmSettingsSet(settingsText(s)).catch((e: unknown) => say(errorText(e)));
    },
    [say],
  );

  // Me, and my employee record.
  useEffect(() => {
    const read = () =>
      void readIdentity().then(
        (i) => setMe(i.resolved),
        () => undefined,
      );
    read();
    window.addEventListener("kelvra:identity", read);
    return () => window.removeEventListener("kelvra:identity", read);
  }, []);
  const emp = byDeclared(crm, "Employees");
  useEffect(() => {
    if (!emp?.info || !me) return;
    let live = true;
    void myEmployee(emp.info, emp.t, me, { primary: () => amPrimary(workspace) }).then((k) => live && setMyKey(k));
    return () => {
      live = false;
    };
  }, [emp?.info, emp?.t, me, workspace]);
  const meFor = useCallback(
    (table: string, column: string) => {
      const toEmployees =
        !!emp && crm.links.some((l) => l.from_table === table && l.from_column === column && l.to_table === emp.t.name);
      return meForColumn(toEmployees, me, myKey);
    },
    [crm, emp, me, myKey],
  );

  // The timer, ticking while it runs.
  useEffect(() => {
    api.timerGet().then(
      (t: unknown) => setTimer((t as Timer | null) ?? null),
      () => undefined,
    );
  }, []);
  useEffect(() => {
    if (!timer) return;
    const h = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(h);
  }, [timer]);

  // Mail waiting, counted every few minutes when the inbox is set up.
  useEffect(() => {
    let handle: ReturnType<typeof setInterval> | null = null;
    let live = true;
    const count = () =>
      void api.inboxWaiting().then(
        (n: unknown) => live && setWaiting(Number(n) || 0),
        () => undefined,
      );
    api.mailGet().then(
      (m: unknown) => {
        const every = pollMinutes(m);
        if (!live || every === null) return;
        count();
        handle = setInterval(count, every * 60_000);
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (handle) clearInterval(handle);
    };
  }, [mailStamp]);

  // Keeping the workspace in step.
  const resynced = useRef("");
  useEffect(() => {
    if (!bindings || resynced.current === ids) return;
    resynced.current = ids;
    void resyncRollups(crm.decl, host.tables).then((n) => n > 0 && host.changed());
  }, [bindings, ids, crm, host]);

  // Routing.
  const slash = screen.indexOf("/");
  const base = slash < 0 ? screen : screen.slice(0, slash);
  const wantKey = slash < 0 ? "" : screen.slice(slash + 1);
  const named = byId(crm, base);
  const customers = byDeclared(crm, "Customers");
  // Other apps bind customers too; the CRM counts as set up once it has bound a table of its own.
  const setUpDone = !!bindings && Object.values(bindings).some((b) => b.app === CRM_APP);
  // A screen naming a table shows it from its first drawing, not one drawing later once `current` follows.
  const currentT = named?.info ? named : byName(crm, current);
  useEffect(() => {
    if (base === "crm:mailbox") setMailStamp((n) => n + 1);
  }, [base]);
  useEffect(() => {
    if (named?.info && named.t.name !== current) {
      setCurrent(named.t.name);
      setTrail([]);
    }
  }, [named?.info, named?.t.name]); // eslint-disable-line react-hooks/exhaustive-deps -- follows the named table only; current is what it sets
  useEffect(() => {
    if (!bindings || current) return;
    const d = defaultTable(crm, host.tables);
    if (d && !named) setCurrent(d);
  }, [bindings, crm, host.tables, current, named]);
  useEffect(() => {
    if (!wantKey || !named?.info || !bindings || screen === handledKey.current) return;
    handledKey.current = screen;
    setTrail([{ table: named.t.name, keyColumn: keyColumn(crm, named.info), key: wantKey, label: wantKey }]);
  }, [screen, wantKey, named, bindings, crm]);
  // A screen that names no table follows the current one; one that names a table makes it current instead.
  useEffect(() => {
    if (!currentT || WHOLE.has(base) || base === "setup" || named) return;
    if (base !== currentT.id) host.goTo(currentT.id);
  }, [currentT, base, named, host]);

  const open = useCallback(
    (table: string, key: string, label: string) => {
      const info = host.tables.find((t) => t.name === table);
      if (!info) return;
      const col = keyColumn(crm, info);
      const t = byName(crm, table);
      setTrail((tr) =>
        WHOLE.has(base) || !tr.length
          ? [{ table, keyColumn: col, key, label }]
          : [...tr, { table, keyColumn: col, key, label }],
      );
      if (WHOLE.has(base)) {
        setCurrent(table);
        if (t) host.goTo(t.id);
      }
    },
    [host, crm, base],
  );
  const changed = useCallback(() => {
    setStamp((s) => s + 1);
    host.changed();
  }, [host]);

  const make = (t: CrmTable | undefined, more?: Partial<NewRequest>) => {
    if (!t?.info) return;
    // A new invoice is written on its own sheet, unless something fixes its customer from elsewhere.
    if (t.declared === "Invoices" && !more) return setSheet("");
    if (t.declared === "Tickets" && !more) return setTicketForm({});
    setMaking({ t, ...more });
  };
  const startTimer = (table: string, key: string, label: string) =>
    void api.timerStart({ table, key, started_at: new Date().toISOString(), label }).then(
      (other: unknown) => {
        const o = other as Timer | null;
        if (o) return say(`Still timing ${o.label || o.key}. Stop that one first.`);
        setTimer({ table, key, started_at: new Date().toISOString(), label });
      },
      (e: unknown) => say(errorText(e)),
    );
  const stopTimer = () => {
    if (!timer) return;
    const entries = byDeclared(crm, "Time entries");
    if (!entries?.info) return say("There's nowhere to record time yet — run setup to add Time entries.");
    const hours = timerHours(Date.now() - Date.parse(timer.started_at));
    const via = (entries.t.links ?? []).find((l) => l.to === byName(crm, timer.table)?.t.name)?.column ?? "ticket_no";
    make(entries, {
      fixed: { [via]: timer.key },
      extra: { worked_on: today, hours: String(hours) },
      saved: () =>
        void api.timerClear().then(
          () => setTimer(null),
          () => setTimer(null),
        ),
      closed: () => say("Still timing — nothing recorded yet."),
    });
  };

  const makeWhat = (what: "Customer" | "Invoice" | "Ticket" | "Log hours") => {
    const t = byDeclared(
      crm,
      what === "Log hours"
        ? "Time entries"
        : what === "Customer"
          ? "Customers"
          : what === "Invoice"
            ? "Invoices"
            : "Tickets",
    );
    if (!t?.info) return;
    setCurrent(t.t.name);
    host.goTo(t.id);
    make(t);
  };
  // A find pick opens the record on its own, leaving whatever sheet or form was in front of the list.
  const found = (table: string, key: string, label: string) => {
    const info = host.tables.find((x) => x.name === table);
    if (!info) return;
    setSheet(null);
    setTicketForm(null);
    setStarter(false);
    setTrail([{ table, keyColumn: keyColumn(crm, info), key, label }]);
    setCurrent(table);
    const t = byName(crm, table);
    if (t) host.goTo(t.id);
  };
  const head = useHead({
    crm,
    place: PLACES[base] ?? currentT?.t.name ?? named?.t.name ?? "",
    waiting,
    make: makeWhat,
    openTable: host.openTable,
    again: () => {
      setTrail([]);
      host.goTo("setup");
    },
    open: found,
    mailbox: () => host.goTo("crm:mailbox"),
    mailSettings: openMail,
    company: () => setHeadDialog("company"),
  });
  const card = (body: ReactElement | null, reading?: string) => (
    <AppShell
      app={OWN}
      host={host}
      className="crm-app proof-app"
      bound={crm.decl}
      {...head}
      reading={reading}
      dialogs={
        <>
          {headDialog === "mail" && <MailSettings close={() => (setHeadDialog(null), setMailStamp((n) => n + 1))} />}
          {headDialog === "company" && (
            <CompanyDialog settings={settings} setSettings={setSettings} close={() => setHeadDialog(null)} />
          )}
          {making && (
            <NewRecord
              crm={crm}
              req={making}
              today={today}
              meFor={meFor}
              payDays={payDays}
              say={say}
              done={(k) => (setMaking(null), k && changed())}
            />
          )}
        </>
      }
    >
      <MailSettingsOpener.Provider value={openMail}>{body}</MailSettingsOpener.Provider>
    </AppShell>
  );
  if (!bindings) return card(null, "Reading the CRM…");
  const setUp = (withExamples: boolean, day: string) => setUpCrm({ tables: host.tables, withExamples, today: day });
  if (base === "setup" || !setUpDone || (!currentT?.info && !WHOLE.has(base) && !(named && !named.info)))
    return card(
      <StartScreen
        tables={host.tables}
        current={currentT?.info ? currentT.t.name : ""}
        setUp={setUp}
        done={(m) => {
          setTrail([]);
          setCurrent("");
          say(m);
          host.goTo("core.customer");
          host.changed();
          void rebind();
        }}
        bound={(table, m) => {
          say(m);
          setCurrent(table);
          void rebind();
          host.changed();
        }}
        back={() => currentT && host.goTo(currentT.id)}
        say={say}
      />,
    );
  if (named && !named.info)
    return card(
      <section className="crm-start">
        <h2>{named.declared} isn’t set up in this workspace yet.</h2>
        <p>
          This workspace was set up before the CRM had it. Adding it creates the table and leaves everything you have
          already typed exactly as it is.
        </p>
        <button
          type="button"
          className="primary"
          disabled={adding}
          onClick={() => {
            setAdding(true);
            setUp(false, today)
              .then(
                () => host.changed(),
                (e: unknown) => say(errorText(e)),
              )
              .finally(() => setAdding(false));
          }}
        >
          {adding ? "Setting up…" : `Add ${named.declared}`}
        </button>
      </section>,
    );
  const products = byDeclared(crm, "Products");
  if (starter && products?.info)
    return card(
      <StarterProducts
        table={products.info}
        columns={{
          key: products.t.key ?? "sku",
          name: products.t.display ?? "product_name",
          price: products.t.fields.find((f) => f.core === "price")?.column ?? "unit_price",
          unit: "unit",
          category: "category",
          active: ["active", "Yes"],
        }}
        trail={[products.t.name, "Start from a list"]}
        done={(n, already) => {
          setStarter(false);
          changed();
          say(starterSaid(n, already));
        }}
        cancel={() => setStarter(false)}
      />,
    );
  if (sheet !== null)
    return card(
      <InvoiceSheet
        key={sheet}
        crm={crm}
        tables={host.tables}
        {...(sheet ? { editKey: sheet } : {})}
        say={say}
        saved={(key, message) => {
          const inv = byDeclared(crm, "Invoices");
          setSheet(null);
          changed();
          say(message);
          if (inv?.info) {
            setCurrent(inv.t.name);
            setTrail([{ table: inv.t.name, keyColumn: keyColumn(crm, inv.info), key, label: key }]);
            host.goTo(inv.id);
          }
        }}
        close={() => setSheet(null)}
      />,
    );
  const newIn = (table: string, column: string, key: string, label: string, fromCustomer: boolean) => {
    const into = byName(crm, table);
    const more = { fixed: { [column]: key }, fixedLabels: { [column]: `${label} (${key})` } };
    const rate = into?.t.fields.find((f) => f.column === "tax_rate" || f.core === "tax_rate")?.column;
    // An invoice started from a customer starts at the rate their state suggests.
    if (into?.declared !== "Invoices" || !rate || !fromCustomer) return make(into, more);
    void startingTaxRate(crm, host.tables, key, today).then((r) =>
      make(into, {
        ...more,
        extra: r.rate ? { [rate]: r.rate } : {},
        ...(r.note ? { notes: { [rate]: r.note } } : {}),
      }),
    );
  };
  // A record's page names its place on the trail once it has read the record.
  const rename = (label: string) =>
    setTrail((tr) =>
      tr.length && tr[tr.length - 1]!.label !== label ? [...tr.slice(0, -1), { ...tr[tr.length - 1]!, label }] : tr,
    );
  const ticketsT = byDeclared(crm, "Tickets");
  const drafted = (key: string) => {
    const inv = byDeclared(crm, "Invoices");
    changed();
    if (!inv?.info) return;
    setCurrent(inv.t.name);
    setTrail([{ table: inv.t.name, keyColumn: keyColumn(crm, inv.info), key, label: key }]);
    host.goTo(inv.id);
    setSheet(key);
  };
  // What every record page takes, provided once.
  const pages: CrmPages = {
    crm,
    bindings,
    tables: host.tables,
    today,
    me,
    meFor,
    settings,
    setSettings,
    field,
    timer,
    now,
    payDays,
    startTimer,
    stopTimer,
    open,
    named: rename,
    back: () => setTrail([]),
    openTable: host.openTable,
    openPlugin: host.openPlugin,
    changed,
    drafted,
    newIn,
    newTicket: (preset) => setTicketForm(preset),
    say,
  };
  if (ticketForm && ticketsT?.info)
    return card(
      <NewTicket
        crm={crm}
        settings={settings}
        today={today}
        me={me}
        myKey={myKey}
        preset={ticketForm}
        say={say}
        done={(r) => {
          setTicketForm(null);
          if (!r) return;
          if (r.timer) setTimer(r.timer);
          changed();
          const k = r.open ?? r.key;
          setCurrent(ticketsT.t.name);
          setTrail([{ table: ticketsT.t.name, keyColumn: keyColumn(crm, ticketsT.info!), key: k, label: k }]);
          host.goTo(ticketsT.id);
        }}
      />,
    );
  if (base === "crm:overview")
    return card(
      <Overview
        crm={crm}
        settings={settings}
        setSettings={setSettings}
        field={field}
        today={today}
        stamp={stamp}
        workspace={workspace}
        make={makeWhat}
        open={open}
      />,
    );
  if (base === "crm:schedule")
    return card(
      <ScheduleScreen
        host={host}
        appName={CRM_NAME}
        {...(ticketsT ? { openTicket: (k: string) => open(ticketsT.t.name, k, k) } : {})}
      />,
    );
  if (base === "crm:mailbox")
    return card(
      <Mailbox
        crm={crm}
        bindings={bindings}
        tables={host.tables}
        today={today}
        openSettings={openMail}
        open={open}
        openPlugin={host.openPlugin}
        changed={() => (changed(), setMailStamp((n) => n + 1))}
      />,
    );
  if (base === "crm:appointments")
    return card(
      <Appointments
        bindings={bindings}
        tables={host.tables}
        today={today}
        openCustomer={(k, l) => customers && open(customers.t.name, k, l)}
        openTicket={(k, l) => ticketsT && open(ticketsT.t.name, k, l)}
        newTicket={(due, who) => setTicketForm({ due, ...(who ? { assignee: who } : {}) })}
        changed={changed}
        say={say}
      />,
    );
  const t = currentT!;
  const last = trail[trail.length - 1];
  const worked = (table: string) =>
    new Set([
      ...rel.rollups.filter((r) => r.table === table).map((r) => r.column),
      ...rel.derived.filter((d) => d.table === table).map((d) => d.column),
    ]);
  return card(
    <CrmContext.Provider value={pages}>
      <div className="crm-main">
        <ListDefs t={t} stamp={stamp}>
          {(defs) => (
            <ListPanel
              key={t.t.name}
              crm={crm}
              t={t}
              tables={host.tables}
              defs={defs}
              today={today}
              stamp={stamp}
              openKey={last?.table === t.t.name ? last.key : ""}
              open={(k, l) => setTrail([{ table: t.t.name, keyColumn: keyColumn(crm, t.info!), key: k, label: l }])}
              make={() => make(t)}
              {...(t.declared === "Products" ? { starter: () => setStarter(true) } : {})}
              {...(narrow ? { narrow } : {})}
              say={say}
              field={field}
              myKey={myKey}
            />
          )}
        </ListDefs>
        <div className="crm-detail" ref={detail}>
          {trail.length > 1 && (
            <nav className="crm-trail" aria-label="How you got here">
              {trail.map((e, i) =>
                i < trail.length - 1 ? (
                  <span key={i}>
                    <button type="button" onClick={() => setTrail(trail.slice(0, i + 1))}>
                      {e.label}
                    </button>{" "}
                    ›{" "}
                  </span>
                ) : (
                  <span key={i}>{e.label}</span>
                ),
              )}
            </nav>
          )}
          {last && last.table === ticketsT?.t.name ? (
            <TicketPage key={`${last.table}/${last.key}`} entry={last} />
          ) : last && last.table === customers?.t.name ? (
            <CustomerPage key={`${last.table}/${last.key}`} entry={last} />
          ) : last && last.table === emp?.t.name ? (
            <EmployeePage key={`${last.table}/${last.key}`} entry={last} />
          ) : last ? (
            <RecordPage
              key={`${last.table}/${last.key}`}
              entry={last}
              listTable={t.t.name}
              worked={worked}
              {...(last.table === t.t.name && t.declared === "Invoices"
                ? { editInvoice: (k: string) => setSheet(k) }
                : {})}
              deleted={() => {
                setTrail((tr) => tr.slice(0, -1));
                changed();
              }}
            />
          ) : hasBoard(t) ? (
            <>
              <Steps crm={crm} go={(d) => (d === "Products" ? setStarter(true) : make(byDeclared(crm, d)))} />
              <Boards
                crm={crm}
                t={t}
                tables={host.tables}
                settings={settings}
                today={today}
                narrow={(conds, view) => setNarrow((x) => ({ conds, ...(view ? { view } : {}), n: (x?.n ?? 0) + 1 }))}
                open={open}
                say={say}
                bindings={bindings}
              />
            </>
          ) : (
            <>
              <Steps crm={crm} go={(d) => (d === "Products" ? setStarter(true) : make(byDeclared(crm, d)))} />
              <p className="muted">Pick one on the left.</p>
            </>
          )}
        </div>
      </div>
    </CrmContext.Provider>,
  );
}

function safeJson(s: string): unknown {
  try {
    return JSON.parse(s);
  } catch {
    return null;
  }
}

/** The list's field definitions, read when its table changes. */
function ListDefs({
  t,
  stamp,
  children,
}: {
  t: CrmTable;
  stamp: number;
  children: (defs: Record<string, import("../../fields/kinds").FieldDef>) => ReactElement;
}): ReactElement {
  const [defs, setDefs] = useState<Record<string, import("../../fields/kinds").FieldDef> | null>(null);
  useEffect(() => {
    let live = true;
    void readDefs(t.t.name).then((d) => live && setDefs(d));
    return () => {
      live = false;
    };
  }, [t.t.name, stamp]);
  return defs ? children(defs) : <aside className="crm-list muted">…</aside>;
}

const STEPS: [string, string, string][] = [
  [
    "Customers",
    "Add a customer",
    "Everything else hangs off who you work for — invoices, tickets, the hours you book.",
  ],
  [
    "Products",
    "Add what you sell",
    "An invoice is lines of things you sell. Start from a list of what businesses like yours usually charge for, with your own prices.",
  ],
  [
    "Invoices",
    "Raise an invoice",
    "What somebody owes you for work done. If you have Accounting, posting it puts it in your books.",
  ],
  [
    "Tickets",
    "Open a ticket",
    "A job, a request or a fault — anything with a beginning and an end that you want to keep track of.",
  ],
  [
    "Time entries",
    "Book time against it",
    "Hours recorded here are the same hours an invoice bills and Payroll pays. It is where the plugins meet.",
  ],
];

function Steps({ crm, go }: { crm: Crm; go: (declared: string) => void }): ReactElement | null {
  const steps = STEPS.flatMap(([d, what, why]) => {
    const t = byDeclared(crm, d);
    return t?.info ? [{ id: d, what, why, done: t.info.rows > 0 }] : [];
  });
  return <GettingStarted steps={steps} go={go} />;
}

interface HeadProps {
  crm: Crm;
  place: string;
  waiting: number;
  make: (what: "Customer" | "Invoice" | "Ticket" | "Log hours") => void;
  openTable: (name: string) => void;
  again: () => void;
  open: (table: string, key: string, label: string) => void;
  mailbox: () => void;
  mailSettings: () => void;
  company: () => void;
}

/** The header's parts: the place, the mailbox pill, find over every record, and the New and Settings menus. */
function useHead(p: HeadProps): Pick<AppShellProps, "where" | "status" | "find" | "make" | "settings"> {
  const sources = useMemo<FindSource[]>(
    () =>
      p.crm.tables.flatMap((x) =>
        x.info && x.t.display && x.info.columns.some((c) => c.name === x.t.display)
          ? [{ table: x.info, kind: singular(x.t.name), key: keyColumn(p.crm, x.info), label: x.t.display }]
          : [],
      ),
    [p.crm],
  );
  const has = (d: string) => !!byDeclared(p.crm, d)?.info;
  const makeItems: HeadItem[] = [
    ...(has("Tickets") ? [{ label: "Ticket", hint: "who, what, how urgent", onPick: () => p.make("Ticket") }] : []),
    ...(has("Customers") ? [{ label: "Customer", hint: "or a contact at one", onPick: () => p.make("Customer") }] : []),
    ...(has("Invoices")
      ? [{ label: "Invoice", hint: "the page is the invoice", onPick: () => p.make("Invoice") }]
      : []),
    ...(has("Time entries")
      ? [{ label: "Log hours", hint: "against a ticket or a job", onPick: () => p.make("Log hours") }]
      : []),
  ];
  const current = p.crm.tables.find((x) => x.t.name === p.place && x.info);
  const status: StatusPill[] = [
    {
      label: p.waiting > 0 ? `Mailbox ${waitingText(p.waiting)}` : "Mailbox",
      title: "Messages waiting in the inbox",
      onPick: p.mailbox,
    },
  ];
  return {
    where: p.place,
    status,
    find: {
      placeholder: "Find a customer, ticket or invoice…",
      sources,
      onPick: (h) => p.open(h.table, h.key, h.label),
    },
    make: makeItems,
    settings: [
      [
        { label: "Mail settings", hint: "the address invoices and replies are sent from", onPick: p.mailSettings },
        { label: "How your company works", hint: "who gets the credit, where the crew shows", onPick: p.company },
      ],
      [
        ...(current
          ? [
              {
                label: `Open ${current.t.name} as a table`,
                hint: "every record, in the grid",
                onPick: () => p.openTable(current.t.name),
              },
            ]
          : []),
        { label: "Set up the CRM again…", hint: "if your customers were guessed wrong", onPick: p.again },
      ],
    ],
  };
}
