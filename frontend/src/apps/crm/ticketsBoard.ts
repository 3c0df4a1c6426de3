// The tickets board: read to the end of what it counts (open tickets, the last 30 days), each ticket once, then worked into its cards.
import { plural } from "../../base/words";
import { readRows, rowsWithKeys } from "../shared/schedule";
import { type DoneNotBilled } from "./billing";
import { type Board, type BoardRow, ageSlice, ageSlices, ageText, amount } from "./boards";
import { daysBefore, shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { type CrmSettings, promiseOf } from "./settings";
import { closedStatus, typicalClose } from "./ticketRules";

export interface BoardTicket {
  key: string;
  subject: string;
  customer: string;
  customerName: string;
  tier: string;
  status: string;
  opened: string;
  due: string;
  assignee: string;
  lastUpdate: string;
  source: string;
}

export interface TicketsData {
  tickets: BoardTicket[];
  answered: Set<string>;
}

export async function readTicketsBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<TicketsData> {
  const T = byDeclared(crm, "Tickets");
  const out: TicketsData = { tickets: [], answered: new Set() };
  if (!T?.info) return out;
  const k = keyColumn(crm, T.info);
  const cols = new Set(T.info.columns.map((c) => c.name));
  const opened = T.t.opened ?? "opened_on";
  const since = shiftDay(today, -31);
  // Open tickets, and closed ones opened or updated in the last 31 days, in three reads that share no row: each
  // ticket is read once, in the order the three overlapping windows found them.
  const closed = [{ column: "status", op: "is", value: "Closed" }];
  const inWindow = [
    ...(cols.has(opened) ? [[...closed, { column: opened, op: "after", value: since }]] : []),
    ...(cols.has("last_update")
      ? [
          [
            ...closed,
            ...(cols.has(opened) ? [{ column: opened, op: "not_after", value: since }] : []),
            { column: "last_update", op: "after", value: since },
          ],
        ]
      : []),
  ];
  const info = T.info;
  const rows = cols.has("status")
    ? (
        await Promise.all([
          readRows(T.info, [{ column: "status", op: "is_not", value: "Closed" }], signal),
          ...inWindow.map((c) => readRows(info, c, signal)),
        ])
      ).flat()
    : await readRows(T.info, [], signal);
  out.tickets = rows.map(({ cells: c }) => ({
    key: c[k] ?? "",
    subject: c["subject"] ?? "",
    customer: c["customer_id"] ?? "",
    customerName: "",
    tier: "",
    status: c["status"] ?? "",
    opened: c[opened] ?? "",
    due: c["due"] ?? "",
    assignee: c[T.t.assignee ?? "assigned_to"] ?? "",
    lastUpdate: c["last_update"] ?? "",
    source: c["source"] ?? "",
  }));
  const C = byDeclared(crm, "Customers");
  if (C?.info) {
    const ck = keyColumn(crm, C.info);
    const got = new Map(
      (
        await rowsWithKeys(
          C.info,
          ck,
          out.tickets.map((t) => t.customer),
          [],
          signal,
        )
      ).map((r) => [r.cells[ck] ?? "", r.cells]),
    );
    for (const t of out.tickets) {
      const c = got.get(t.customer);
      t.customerName = c?.[C.t.display ?? "account_name"] || t.customer;
      t.tier = c?.["tier"] ?? "";
    }
  }
  const N = byDeclared(crm, "Ticket notes");
  if (N?.info) {
    const s = N.t.said;
    const keys = out.tickets.filter((t) => !closedStatus(t.status)).map((t) => t.key);
    const ncols = new Set(N.info.columns.map((c) => c.name));
    const answers = [
      ...(s?.sent && ncols.has(s.sent)
        ? await rowsWithKeys(N.info, "ticket_no", keys, [{ column: s.sent, op: "filled", value: "" }], signal)
        : []),
      ...(s?.inbound && ncols.has(s.inbound.column)
        ? await rowsWithKeys(
            N.info,
            "ticket_no",
            keys,
            [
              { column: s.inbound.column, op: "filled", value: "" },
              { column: s.inbound.column, op: "is_not", value: s.inbound.them },
            ],
            signal,
          )
        : []),
    ];
    for (const r of answers) out.answered.add(r.cells["ticket_no"] ?? "");
  }
  return out;
}

const days = (n: number) => plural(n, "day");

export function doneCard(list: readonly DoneNotBilled[], section: string): Board["grid"][number][number] {
  const total = list.reduce((n, x) => n + x.cents, 0n);
  const notMonthly = list.filter((x) => !x.monthly).length;
  return {
    id: "unbilled",
    title: "Done but not billed",
    sub: list.length
      ? `${plural(list.length, "closed ticket")} · about ${amount(total)} no invoice covers yet`
      : "closed tickets with work no invoice covers",
    empty: "Every finished job is on an invoice.",
    rows: [...list]
      .sort((a, b) => (b.cents > a.cents ? 1 : b.cents < a.cents ? -1 : 0))
      .slice(0, 5)
      .map((x) => ({
        name: x.customerName,
        detail: [x.key, x.monthly ? "waits for Bill the month" : ""].filter(Boolean).join(" · "),
        tag: { text: amount(x.cents), tone: x.monthly ? "plain" : "warn" },
        open: { section, key: x.key, label: x.subject || x.key },
        action: x.monthly ? "Open" : "Invoice it",
      })),
    ...(notMonthly && notMonthly < list.length
      ? { note: `${notMonthly} of them aren't on a monthly customer — those are the ones to catch.` }
      : {}),
  };
}

export function ticketsBoard(
  d: TicketsData,
  s: CrmSettings,
  today: string,
  section: string,
  done: readonly DoneNotBilled[],
): Board {
  const open = d.tickets.filter((t) => !closedStatus(t.status));
  const age = (t: BoardTicket) => daysBefore(t.opened, today) ?? -1;
  const held = (t: BoardTicket) => t.status.trim().toLowerCase() === "on hold";
  const waiting = (t: BoardTicket) => /waiting/i.test(t.status);
  const late = open.filter((t) => !held(t) && t.due.trim() && t.due.slice(0, 10) < today);
  const noAnswer = open.filter(
    (t) => !waiting(t) && !held(t) && !d.answered.has(t.key) && age(t) > promiseOf(s, t.tier).answer,
  );
  const quiet = open.filter(
    (t) =>
      !waiting(t) &&
      !held(t) &&
      d.answered.has(t.key) &&
      (daysBefore(t.lastUpdate || t.opened, today) ?? 0) > promiseOf(s, t.tier).touch,
  );
  const detail = (t: BoardTicket) =>
    [t.customerName, t.key, t.source ? `came in by ${t.source.toLowerCase()}` : ""].filter(Boolean).join(" · ");
  const row = (t: BoardTicket, tag: BoardRow["tag"], action: string): BoardRow => ({
    name: t.subject || t.key,
    detail: detail(t),
    ...(tag ? { tag } : {}),
    open: { section, key: t.key, label: t.subject || t.key },
    action,
  });
  const byOpened = (a: BoardTicket, b: BoardTicket) => (a.opened < b.opened ? -1 : a.opened > b.opened ? 1 : 0);
  const past = [...new Set([...late, ...noAnswer, ...quiet])].sort(byOpened);
  const pastRows = past.map((t) =>
    late.includes(t)
      ? row(t, { text: `due ${ageText(daysBefore(t.due, today) ?? 0)}`, tone: "bad" }, "Reply")
      : noAnswer.includes(t)
        ? row(t, { text: `no answer for ${days(age(t))}`, tone: "bad" }, "Reply")
        : row(
            t,
            { text: `quiet for ${days(daysBefore(t.lastUpdate || t.opened, today) ?? 0)}`, tone: "warn" },
            "Reply",
          ),
  );
  const nobody = open.filter((t) => !t.assignee.trim()).sort(byOpened);
  const wait = open.filter(waiting).sort((a, b) => ((a.lastUpdate || a.opened) < (b.lastUpdate || b.opened) ? -1 : 1));
  const month = shiftDay(today, -30);
  const closed = d.tickets.filter((t) => closedStatus(t.status) && (t.lastUpdate || "") >= month);
  const closeDays = closed.map((t) => daysBefore(t.opened, t.lastUpdate || t.opened) ?? -1);
  const fresh = d.tickets.filter((t) => t.opened.slice(0, 10) >= month);
  const bySource = new Map<string, number>();
  for (const t of fresh)
    bySource.set(t.source.trim() || "Not recorded", (bySource.get(t.source.trim() || "Not recorded") ?? 0) + 1);
  const sources = [...bySource.entries()].sort((a, b) => b[1] - a[1]).slice(0, 5);
  const top = Math.max(1, ...sources.map((x) => x[1]));
  const counts = [0, 0, 0, 0];
  for (const t of open) if (age(t) >= 0) counts[ageSlice(age(t))]! += 1;
  const grid: Board["grid"] = [
    [
      {
        id: "past",
        title: "Past the promise",
        sub: "your answer times, by their tier, and due dates gone by",
        empty: "Nothing is past what you promised.",
        rows: pastRows.slice(0, 4),
        more: Math.max(0, pastRows.length - 4),
      },
      {
        id: "nobody",
        title: "Nobody has these",
        sub: "not assigned to anyone",
        empty: "Every open ticket has somebody.",
        rows: nobody.slice(0, 4).map((t) => row(t, { text: ageText(age(t)), tone: "plain" }, "Pick it up")),
        more: Math.max(0, nobody.length - 4),
      },
    ],
    [
      {
        id: "waiting",
        title: "Waiting on the customer",
        empty: "Nothing is waiting on a customer.",
        rows: wait
          .slice(0, 3)
          .map((t) =>
            row(t, { text: days(daysBefore(t.lastUpdate || t.opened, today) ?? 0), tone: "plain" }, "Nudge them"),
          ),
      },
      {
        id: "closed",
        title: "Closed",
        sub: "last 30 days",
        empty: "",
        figs: [{ big: String(closed.length), small: `typical time to close: ${typicalClose(closeDays)}` }],
      },
      {
        id: "sources",
        title: "How they come in",
        sub: "last 30 days",
        empty: "No tickets in the last 30 days.",
        bars: sources.map(([label, n]) => ({ label, value: n / top, text: String(n) })),
      },
    ],
  ];
  if (done.length) grid.push([doneCard(done, section)]);
  return {
    eyebrow: "Open tickets",
    big: String(open.length),
    sub: [
      `${past.length} past what you promised`,
      `${nobody.length} nobody has yet`,
      `${wait.length} waiting on the customer`,
    ].join(" · "),
    slices: {
      title: "How old",
      sub: "since they came in — press a slice to show just those",
      items: ageSlices(today, counts),
    },
    grid,
  };
}
