// The Sales app: the book read afresh after every change, its header, the start screen, the screens, and the dialogs they open.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { IDENTITY_EVENT, readIdentity } from "../../account/identity";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { onChanged } from "../../api/wrapper";
import type { FieldDef } from "../../fields/kinds";
import { asRelationships, type Link } from "../../relations/relations";
import { AppShell } from "../frame/AppShell";
import type { Host } from "../frame/catalogue";
import { todayIso } from "../frame/dates";
import type { FindSource } from "../frame/find";
import { NewRecordDialog } from "../shared/newrecord";
import type { HeadItem, StatusPill } from "../frame/PluginHead";
import type { SetUpGateProps } from "../frame/SetUpGate";
import { ScheduleScreen } from "../shared/schedule";
import { type Book, type Deal, loadBook, quoteTable } from "./book";
import { type Ctx, type Mode, type TakeBack, attempt, followQuotes, quoteSaved, takeBackWin } from "./changes";
import { isTyping } from "../../shortcuts/shortcuts";
import { SALES_APP, SALES_DECL, SALES_NAME, SHAPES } from "./declaration";
import { DealPage } from "./DealPage";
import { DealsScreen, StepsScreen } from "./Lists";
import { CommissionScreen, ForecastScreen } from "./Numbers";
import { Overview } from "./Overview";
import { DealPicker } from "./pieces";
import { Pipeline } from "./Pipeline";
import { QuoteOn } from "./QuoteOn";
import { isOpen, quoteStanding, stepsBoard } from "./rules";
import type { SalesScreen } from "./screen";
import { setUpMessage, setUpSales, setUpSalesRoutine } from "./setUp";
import { StagesScreen } from "./Stages";
import type { BoundTable, Workspace } from "../frame/workspace";
import { readBindings, tablesOf } from "./tables";
import "./sales.css";

/** What Sales brings to its shell. */
const OWN = { id: SALES_APP, name: SALES_NAME, declaration: SALES_DECL, setUp: setUpSalesRoutine };

function gate(host: Host, done: () => void): SetUpGateProps {
  return {
    title: "No sales here yet",
    intro:
      "Set it up and you get a pipeline: deals from first contact to won, each with its stage, its chance, and the next thing somebody will do about it. It uses the customers and people the CRM or Payroll already keep, makes its quotes on Accounting’s quote page, and sends commission to Payroll — and on its own it still keeps every deal.",
    labels: ["Set up sales", "Set up with an example pipeline"],
    run: async (withExamples) => {
      host.say(
        setUpMessage(
          await setUpSales({ tables: host.tables.filter((t) => t.kind === "data"), withExamples, today: todayIso() }),
        ),
      );
      done();
      host.changed();
    },
    say: host.say,
    look: { box: "plugin-area", buttons: "sales-actions" },
    notes: (
      <p className="muted">
        Either way the six standard stages come filled in — New, Qualified, Proposal, Quoted, Won and Lost — each with
        its chance, and all of them yours to change.
      </p>
    ),
  };
}

interface NewOn {
  tab: BoundTable;
  title: string;
  fixed?: Record<string, string>;
  fixedLabels?: Record<string, string>;
  prospect?: boolean;
  starts?: Record<string, string>;
  then?: (key: string, values: Record<string, string>) => void;
}

function NewRecord({
  on,
  me,
  myKey,
  say,
  close,
  extra,
}: {
  on: NewOn;
  me: string;
  myKey: string;
  say: (t: string) => void;
  close: () => void;
  extra?: { label: string; onPick: () => void };
}): ReactElement | null {
  const [ready, setReady] = useState<{ defs: FieldDef[]; links: Link[] } | null>(null);
  useEffect(() => {
    let live = true;
    Promise.all([api.fieldsGet(on.tab.info.name) as Promise<FieldDef[] | null>, api.relationshipsGet()]).then(
      ([defs, rel]) => live && setReady({ defs: defs ?? [], links: asRelationships(rel).links }),
      (e: unknown) => {
        if (!live) return;
        say(errorText(e));
        close();
      },
    );
    return () => {
      live = false;
    };
  }, [on, say, close]);
  if (!ready) return null;
  const t = on.tab.decl!;
  const today = todayIso();
  const employees = (c: string) =>
    ready.links.some(
      (l) => l.from_table === on.tab.info.name && l.from_column === c && !l.broken && /employee/i.test(l.to_table),
    );
  const defaults: Record<string, string> = { ...(t.startsAt ?? {}) };
  for (const c of t.startsToday ?? []) defaults[c] = today;
  for (const c of t.startsWithMe ?? []) defaults[c] = employees(c) ? myKey : me;
  Object.assign(defaults, on.starts ?? {});
  if (on.prospect) defaults[on.tab.col("status")] = "Prospect";
  const hints = Object.fromEntries(t.fields.filter((f) => f.hint).map((f) => [f.column, f.hint!]));
  return (
    <NewRecordDialog
      table={on.tab.info}
      defs={ready.defs}
      links={ready.links}
      keyColumn={t.key ?? ""}
      title={on.title}
      place={on.tab.info.name}
      {...(on.fixed ? { fixed: on.fixed } : {})}
      {...(on.fixedLabels ? { fixedLabels: on.fixedLabels } : {})}
      {...(t.keyFormat ? { keyFormat: t.keyFormat } : {})}
      hints={hints}
      defaults={defaults}
      {...(extra ? { extra } : {})}
      saved={(key, values) => {
        say(`${key} added.`);
        close();
        on.then?.(key, values);
      }}
      close={close}
    />
  );
}

function useUser(): string {
  const [me, setMe] = useState("");
  useEffect(() => {
    const read = () =>
      readIdentity().then(
        (i) => setMe(i.name || i.resolved),
        () => undefined,
      );
    void read();
    window.addEventListener(IDENTITY_EVENT, read);
    return () => window.removeEventListener(IDENTITY_EVENT, read);
  }, []);
  return me;
}

export function SalesApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  const [state, setState] = useState<{ tables: Workspace; book: Book | null } | null>(null);
  const [round, setRound] = useState(0);
  const [busy, setBusy] = useState(false);
  const [deal, setDeal] = useState<{ key: string; mode: Mode } | null>(null);
  const [adding, setAdding] = useState<NewOn | null>(null);
  const [picking, setPicking] = useState<{ title: string; then: (d: Deal) => void } | null>(null);
  const [quoting, setQuoting] = useState<Deal | null>(null);
  const checked = useRef(new Set<string>());
  const me = useUser();
  const today = todayIso();
  // Row counts too: another window's change to a table comes in as its new count.
  const names = host.tables.map((t) => `${t.id}:${t.name}:${t.columns.length}:${t.rows}`).join("|");
  const reload = useCallback(() => setRound((r) => r + 1), []);
  const hostRef = useRef(host);
  hostRef.current = host;

  useEffect(() => {
    let live = true;
    (async () => {
      const tables = tablesOf(await readBindings(), host.tables);
      if (!tables.byShape(SHAPES.deal)) return live && setState({ tables, book: null });
      let book: Book | null = null;
      try {
        book = await loadBook(tables, host.tables);
      } catch (e) {
        hostRef.current.say(errorText(e));
      }
      if (!live) return;
      setState({ tables, book });
      if (book?.quotes) {
        const quotes = book.quotes;
        const ctx: Ctx = { tables, open: host.tables, book, today: todayIso(), me, myKey: myKeyOf(book, me) };
        const said = await attempt(() => followQuotes(ctx, checked.current, (k) => quoteStanding(quotes, k)));
        if (said && live) {
          hostRef.current.say(said);
          reload();
          hostRef.current.changed();
        }
      }
    })();
    return () => {
      live = false;
    };
  }, [names, round]); // eslint-disable-line react-hooks/exhaustive-deps -- reads again for a new table list or round; the host is read through its ref

  useEffect(() => setDeal(null), [screen]);
  const book = state?.book ?? null;
  const tables = state?.tables ?? null;
  const myKey = book ? myKeyOf(book, me) : "";
  const decl = tables?.decl ?? SALES_DECL;

  // The last change Ctrl+Z can take back; any other change leaves nothing to take back.
  const lastWin = useRef<TakeBack | null>(null);
  const act = useCallback(
    async (run: (ctx: Ctx) => Promise<string>) => {
      if (!tables || !book) return;
      setBusy(true);
      let took: TakeBack | null = null;
      const said = await attempt(() =>
        run({ tables, open: hostRef.current.tables, book, today: todayIso(), me, myKey, undoable: (u) => (took = u) }),
      );
      lastWin.current = took;
      if (said) hostRef.current.say(said);
      setBusy(false);
      reload();
      hostRef.current.changed();
    },
    [tables, book, me, myKey, reload],
  );
  const actRef = useRef(act);
  actRef.current = act;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (
        !(e.ctrlKey || e.metaKey) ||
        e.altKey ||
        e.shiftKey ||
        e.key.toLowerCase() !== "z" ||
        isTyping(e.target as Element | null)
      )
        return;
      const u = lastWin.current;
      if (!u) return;
      // Sales' own change: the grid's table behind the app is not what Ctrl+Z should touch.
      e.preventDefault();
      e.stopPropagation();
      lastWin.current = null;
      void actRef.current((ctx) => takeBackWin(ctx, u));
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, []);
  const go = useCallback((s: string) => host.goTo(s), [host]);
  const openDeal = useCallback((key: string, mode: Mode = "note") => setDeal({ key, mode }), []);
  const q = tables ? quoteTable(tables.bindings, host.tables) : null;
  // Another window's cell edit leaves the table list as it was; its event alone says the book is stale.
  const ours = useRef(new Set<string>());
  const read = new Set([...decl.tables.map((t) => t.name), ...(q ? [q.info.name] : [])]);
  ours.current = new Set(host.tables.filter((t) => read.has(t.name)).map((t) => t.id));
  useEffect(() => onChanged((ids) => (ids === null || ids.some((id) => ours.current.has(id))) && reload()), [reload]);
  const quoteBlock = !q
    ? "Quotes are made on Accounting’s quote page, and Accounting isn’t set up in this workspace."
    : !q.key || !q.customer
      ? "Accounting’s Estimates table is missing its number or customer column."
      : "";

  const missingTable = (name: string) =>
    host.say(`This workspace has no ${name} for that yet — take the offer at the top of Sales to add it.`);
  const newDeal = useCallback(
    (fixed?: Record<string, string>, shown?: Record<string, string>) => {
      const t = tables?.byShape(SHAPES.deal);
      if (!t) return missingTable("Deals");
      const labels: Record<string, string> = { ...(shown ?? {}) };
      for (const [c, v] of Object.entries(fixed ?? {}))
        if (c === t.col("customer_id") && !labels[c]) labels[c] = book?.customers.find((x) => x.key === v)?.name || v;
      setAdding({
        tab: t,
        title: "deal",
        ...(fixed ? { fixed, fixedLabels: labels } : {}),
        then: (key) => {
          reload();
          host.changed();
          setDeal({ key, mode: "note" });
        },
      });
    },
    [tables, book, host, reload], // eslint-disable-line react-hooks/exhaustive-deps -- the deal's callbacks read the latest state when they run
  );
  const newProspect = useCallback(() => {
    const t = tables?.byShape(SHAPES.customer);
    if (!t) return missingTable("Customers");
    setAdding({
      tab: t,
      title: "prospect",
      prospect: true,
      then: (key, values) => {
        reload();
        host.changed();
        const d = tables?.byShape(SHAPES.deal);
        if (d)
          newDeal({ [d.col("customer_id")]: key }, { [d.col("customer_id")]: values[t.col("account_name")] || key });
      },
    });
  }, [tables, host, reload, newDeal]); // eslint-disable-line react-hooks/exhaustive-deps -- the prospect's callbacks read the latest state when they run
  const simple = (shape: string, name: string, title: string) => () => {
    const t = tables?.byShape(shape);
    if (!t) return missingTable(name);
    setAdding({ tab: t, title, then: () => (reload(), host.changed()) });
  };
  const newTarget = () => {
    const t = tables?.byShape(SHAPES.target);
    if (!t) return missingTable("Sales targets");
    setAdding({
      tab: t,
      title: "target",
      starts: { [t.col("month")]: `${todayIso().slice(0, 8)}01` },
      then: () => (reload(), host.changed()),
    });
  };

  const sources = useMemo<FindSource[]>(() => {
    const d = tables?.byShape(SHAPES.deal);
    const c = tables?.byShape(SHAPES.customer);
    return [
      ...(d
        ? [
            {
              table: d.info,
              kind: "Deal",
              key: d.col("deal_no"),
              label: d.col("title"),
              sub: [d.col("stage"), d.col("value")],
              money: [d.col("value")],
            },
          ]
        : []),
      ...(c
        ? [
            {
              table: c.info,
              kind: "Customer",
              key: c.col("customer_id"),
              label: c.col("account_name"),
              sub: [c.col("status")],
            },
          ]
        : []),
    ];
  }, [tables]);

  const overdue = useMemo(() => (book ? stepsBoard(book, today).overdue.length : 0), [book, today]);
  const pills: StatusPill[] = overdue
    ? [
        {
          label: `${overdue} next step${overdue === 1 ? "" : "s"} overdue`,
          tone: "warn",
          title: "Steps whose day has passed, on open deals",
          onPick: () => go("steps"),
        },
      ]
    : [];
  const make: HeadItem[] = [
    { label: "Deal", hint: "for a customer or a prospect", onPick: () => newDeal() },
    ...(tables?.byShape(SHAPES.customer)
      ? [{ label: "Prospect", hint: "somebody you're only talking to", onPick: newProspect }]
      : []),
  ];
  const settings: HeadItem[] = (
    [
      [SHAPES.stage, "Stages", "the stages a deal moves through"],
      [SHAPES.target, "Sales targets", "what you're aiming for, per month"],
      [SHAPES.commission, "Commissions", "commission sent to Payroll"],
    ] as const
  ).flatMap(([shape, label, hint]) => {
    const t = tables?.byShape(shape);
    return t ? [{ label, hint, onPick: () => host.openTable(t.info.name) }] : [];
  });

  const base = screen.split("/")[0] ?? "";
  const props: SalesScreen | null =
    book && tables
      ? {
          host,
          book,
          tables,
          today,
          me,
          myKey,
          busy,
          act,
          openDeal,
          go,
          newDeal,
          newTarget,
          newStage: simple(SHAPES.stage, "Stages", "stage"),
          pick: (title, then) => setPicking({ title, then }),
          quoteBlock,
          makeQuote: (d) => (quoteBlock ? host.say(quoteBlock) : setQuoting(d)),
        }
      : null;
  const gated = !!state && !tables?.byShape(SHAPES.deal);
  const body = (): ReactElement | null => {
    if (!props || !tables) return null;
    if (quoting && q)
      return (
        <QuoteOn
          q={q}
          bindings={tables.bindings}
          tables={host.tables}
          deal={quoting}
          say={host.say}
          close={() => setQuoting(null)}
          saved={(key) => {
            const d = quoting;
            setQuoting(null);
            void act((ctx) => quoteSaved(ctx, d, key));
            setDeal({ key: d.key, mode: "note" });
          }}
        />
      );
    if (deal) {
      const d = book!.deals.find((x) => x.key === deal.key);
      if (d) return <DealPage {...props} deal={d} mode={deal.mode} close={() => setDeal(null)} round={round} />;
    }
    switch (base) {
      case "pipeline":
        return <Pipeline {...props} />;
      case "deals":
        return <DealsScreen {...props} />;
      case "steps":
        return <StepsScreen {...props} />;
      case "schedule":
        return <ScheduleScreen host={host} appName={SALES_NAME} ticketsInCrm />;
      case "forecast":
        return <ForecastScreen {...props} />;
      case "commission":
        return <CommissionScreen {...props} />;
      case "stages":
        return <StagesScreen {...props} />;
      default:
        return <Overview {...props} />;
    }
  };
  return (
    <AppShell
      app={OWN}
      host={host}
      className="sales-app proof-app"
      screen={screen}
      bound={decl}
      status={pills}
      find={{
        placeholder: "Find a deal or a customer…",
        sources,
        onPick: (h) => {
          if (h.kind === "Deal") return openDeal(h.key);
          if (!book) return;
          const k = h.key.toLowerCase();
          const theirs = book.deals.filter((d) => d.customer.toLowerCase() === k);
          const open = theirs.find((d) => isOpen(book, d));
          const pick = open ?? theirs[0];
          if (pick) openDeal(pick.key);
          else {
            const t = tables?.byShape(SHAPES.deal);
            if (t) newDeal({ [t.col("customer_id")]: h.key }, { [t.col("customer_id")]: h.label });
          }
        },
      }}
      make={make}
      settings={[settings]}
      reading={(!state || (!gated && !props)) && "Reading the pipeline…"}
      gate={gated && gate(host, reload)}
      dialogs={
        <>
          {adding && (
            <NewRecord
              on={adding}
              me={me}
              myKey={myKey}
              say={host.say}
              close={() => setAdding(null)}
              {...(adding.title === "deal" && tables?.byShape(SHAPES.customer)
                ? { extra: { label: "Someone new — a prospect", onPick: () => (setAdding(null), newProspect()) } }
                : {})}
            />
          )}
          {picking && book && (
            <DealPicker
              book={book}
              title={picking.title}
              close={() => setPicking(null)}
              pick={(d) => {
                setPicking(null);
                picking.then(d);
              }}
            />
          )}
        </>
      }
    >
      {props && body()}
    </AppShell>
  );
}

/** The user's employee key: the employee whose name is theirs, ignoring case. */
export function myKeyOf(b: Book, me: string): string {
  const n = me.trim().toLowerCase();
  return n ? (b.people.find((p) => p.name.toLowerCase() === n)?.key ?? "") : "";
}
