// The detail area when no record is open: the board of the list's table, read afresh when the workspace changes.
import { useEffect, useState, type ReactElement } from "react";
import type { DatasetInfo } from "../../main/types";
import type { Cond } from "../frame/shapes";
import { type DoneNotBilled, doneNotBilled, readBilling } from "./billing";
import { type Board, sliceConds } from "./boards";
import { BoardView } from "./BoardView";
import { type Crm, type CrmTable, byDeclared } from "./crm";
import { InvoicesBoard } from "./InvoicesBoard";
import type { CrmSettings } from "./settings";
import { doneCard, readTicketsBoard, ticketsBoard } from "./ticketsBoard";
import { customersBoard, readCustomersBoard } from "./customersBoard";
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
  stamp: number;
  narrow: (conds: Cond[], view?: string) => void;
  open: (table: string, key: string, label: string) => void;
  say: (t: string) => void;
  bindings: Bindings;
}

/** Whether the table has a board of its own. */
export const hasBoard = (t: CrmTable): boolean => ["Tickets", "Invoices", "Customers", "Contacts", "Assets", "Products", "Employees"].includes(t.declared);

export function Boards(p: Props): ReactElement | null {
  const [done, setDone] = useState<DoneNotBilled[]>([]);
  const [board, setBoard] = useState<Board | null>(null);
  const [staff, setStaff] = useState<StaffData | null>(null);
  const tickets = byDeclared(p.crm, "Tickets");
  useEffect(() => {
    if (p.t.declared !== "Tickets" && p.t.declared !== "Invoices" && p.t.declared !== "Employees") return;
    let live = true;
    readBilling(p.crm, p.settings, {}).then(
      (d) => live && setDone(doneNotBilled(d, p.settings, p.today)),
      () => live && setDone([]),
    );
    return () => {
      live = false;
    };
  }, [p.crm, p.t, p.settings, p.today, p.stamp]);
  useEffect(() => {
    let live = true;
    if (p.t.declared === "Tickets")
      readTicketsBoard(p.crm, p.today).then(
        (d) => live && setBoard(ticketsBoard(d, p.settings, p.today, p.t.t.name, [])),
        () => live && setBoard(null),
      );
    const other = { Contacts: contactsBoard, Assets: assetsBoard, Products: productsBoard }[p.t.declared as "Contacts" | "Assets" | "Products"];
    if (other)
      other(p.crm, p.today).then(
        (b) => live && setBoard(b),
        () => live && setBoard(null),
      );
    if (p.t.declared === "Employees")
      readStaffBoard(p.crm, p.bindings, p.tables, p.today).then(
        (d) => live && setStaff(d),
        () => live && setStaff(null),
      );
    if (p.t.declared === "Customers")
      readCustomersBoard(p.crm, p.today).then(
        (d) => live && setBoard(customersBoard(d, p.settings, p.today, p.t.t.name)),
        () => live && setBoard(null),
      );
    return () => {
      live = false;
    };
  }, [p.crm, p.t, p.settings, p.today, p.stamp, p.bindings, p.tables]);
  const openIn = (section: string, key: string, label: string) => p.open(section, key, label);
  if (p.t.declared === "Invoices")
    return <InvoicesBoard crm={p.crm} tables={p.tables} today={p.today} stamp={p.stamp} done={done} ticketsSection={tickets?.t.name ?? "Tickets"} narrow={p.narrow} open={openIn} say={p.say} />;
  if (p.t.declared === "Employees") {
    if (!staff) return <p className="muted">Adding it up…</p>;
    return <BoardView board={staffBoard(staff, p.settings, p.today, p.t.t.name, done, tickets?.t.name ?? "Tickets")} slice={(x) => p.narrow(sliceConds(x.where))} open={openIn} />;
  }
  if (!board) return <p className="muted">Adding it up…</p>;
  const withDone = done.length && p.t.declared === "Tickets" ? { ...board, grid: [...board.grid, [doneCard(done, p.t.t.name)]] } : board;
  return <BoardView board={withDone} slice={(x) => p.narrow(sliceConds(x.where))} open={openIn} extra={p.t.declared === "Tickets" ? <MailSettingsButton className="bd-mail" /> : null} />;
}
