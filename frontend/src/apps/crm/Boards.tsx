// The detail area when no record is open: the board of the list's table, read again when what it reads changes.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import type { DatasetInfo } from "../../base/table";
import type { Cond } from "../frame/shapes";
import { type BillingData, doneNotBilled, readBilling } from "./billing";
import { boardReadKey } from "./boardReads";
import { type Board, sliceConds } from "./boards";
import { BoardView } from "./BoardView";
import { type Crm, type CrmTable, byDeclared } from "./crm";
import { InvoicesBoard } from "./InvoicesBoard";
import type { CrmSettings } from "./settings";
import { type TicketsData, doneCard, readTicketsBoard, ticketsBoard } from "./ticketsBoard";
import { type CustomersData, customersBoard, readCustomersBoard } from "./customersBoard";
import { assetsBoard, contactsBoard, productsBoard } from "./otherBoards";
import { type StaffData, readStaffBoard, staffBoard } from "./staffBoard";
import type { Bindings } from "../frame/shapes";
import { MailSettingsButton } from "./mailOpening";

interface Props {
  crm: Crm;
  t: CrmTable;
  tables: readonly DatasetInfo[];
  settings: CrmSettings;
  today: string;
  narrow: (conds: Cond[], view?: string) => void;
  open: (table: string, key: string, label: string) => void;
  say: (t: string) => void;
  bindings: Bindings;
}

/** Whether the table has a board of its own. */
export const hasBoard = (t: CrmTable): boolean =>
  ["Tickets", "Invoices", "Customers", "Contacts", "Assets", "Products", "Employees"].includes(t.declared);

type Read =
  | { kind: "tickets"; d: TicketsData }
  | { kind: "customers"; d: CustomersData }
  | { kind: "board"; b: Board }
  | { kind: "staff"; d: StaffData };

const BILLED = new Set(["Tickets", "Invoices", "Employees"]);

export function Boards(p: Props): ReactElement | null {
  const key = boardReadKey({ crm: p.crm, shown: p.t, tables: p.tables, today: p.today, bindings: p.bindings });
  // What the reads start from, taken afresh only when the key moves: new copies of the same tables read nothing.
  const held = useMemo(() => ({ crm: p.crm, t: p.t, tables: p.tables, today: p.today, bindings: p.bindings }), [key]); // eslint-disable-line react-hooks/exhaustive-deps -- the key stands for these values, so copies of the same tables read nothing
  // Of the settings only the way time is billed changes what billing reads; the rest only shapes the cards.
  const billTime = JSON.stringify(p.settings.billTime ?? null);
  const billWith = useMemo(
    (): Pick<CrmSettings, "billTime"> => (p.settings.billTime ? { billTime: p.settings.billTime } : {}),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- billTime's text stands for the setting, so an equal copy reads nothing
    [billTime],
  );
  const [billing, setBilling] = useState<BillingData | null>(null);
  const [read, setRead] = useState<{ shown: string; r: Read | null } | null>(null);
  useEffect(() => {
    if (!BILLED.has(held.t.declared)) return;
    let live = true;
    const stop = new AbortController();
    readBilling(held.crm, billWith, {}, stop.signal).then(
      (d) => live && setBilling(d),
      () => live && setBilling(null),
    );
    return () => {
      live = false;
      stop.abort();
    };
  }, [held, billWith]);
  useEffect(() => {
    let live = true;
    // A read whose board is gone stops at its next page rather than reading on into the next screen.
    const stop = new AbortController();
    const { signal } = stop;
    const { crm, t, today } = held;
    const shown = t.t.name;
    const got = (r: Read | null) => live && setRead({ shown, r });
    const failed = () => got(null);
    if (t.declared === "Tickets") readTicketsBoard(crm, today, signal).then((d) => got({ kind: "tickets", d }), failed);
    const other = { Contacts: contactsBoard, Assets: assetsBoard, Products: productsBoard }[
      t.declared as "Contacts" | "Assets" | "Products"
    ];
    if (other) other(crm, today, signal).then((b) => got({ kind: "board", b }), failed);
    if (t.declared === "Employees")
      readStaffBoard(crm, held.bindings, held.tables, today, signal).then((d) => got({ kind: "staff", d }), failed);
    if (t.declared === "Customers")
      readCustomersBoard(crm, today, signal).then((d) => got({ kind: "customers", d }), failed);
    return () => {
      live = false;
      stop.abort();
    };
  }, [held]);
  const done = useMemo(
    () => (billing ? doneNotBilled(billing, p.settings, p.today) : []),
    [billing, p.settings, p.today],
  );
  const mine = read && read.shown === p.t.t.name ? read.r : null;
  const name = p.t.t.name;
  const board = useMemo((): Board | null => {
    if (mine?.kind === "tickets") return ticketsBoard(mine.d, p.settings, p.today, name, []);
    if (mine?.kind === "customers") return customersBoard(mine.d, p.settings, p.today, name);
    return mine?.kind === "board" ? mine.b : null;
  }, [mine, p.settings, p.today, name]);
  const tickets = byDeclared(p.crm, "Tickets");
  const openIn = (section: string, key: string, label: string) => p.open(section, key, label);
  if (p.t.declared === "Invoices")
    return (
      <InvoicesBoard
        crm={held.crm}
        tables={held.tables}
        today={held.today}
        stamp={0}
        done={done}
        ticketsSection={tickets?.t.name ?? "Tickets"}
        narrow={p.narrow}
        open={openIn}
        say={p.say}
      />
    );
  if (p.t.declared === "Employees") {
    if (mine?.kind !== "staff") return <p className="muted">Adding it up…</p>;
    return (
      <BoardView
        board={staffBoard(mine.d, p.settings, p.today, name, done, tickets?.t.name ?? "Tickets")}
        slice={(x) => p.narrow(sliceConds(x.where))}
        open={openIn}
      />
    );
  }
  if (!board) return <p className="muted">Adding it up…</p>;
  const withDone =
    done.length && p.t.declared === "Tickets" ? { ...board, grid: [...board.grid, [doneCard(done, name)]] } : board;
  return (
    <BoardView
      board={withDone}
      slice={(x) => p.narrow(sliceConds(x.where))}
      open={openIn}
      extra={p.t.declared === "Tickets" ? <MailSettingsButton className="bd-mail" /> : null}
    />
  );
}
