// The tickets list's own part of the list panel: Mine, the order menu, the tabs by state, and rows grouped in the Open tab.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import { tierColor } from "../shared/papers";
import { firstName, initials } from "../frame/pieces/marks";
import type { Cond } from "../frame/shapes";
import type { Crm, CrmTable } from "./crm";
import {
  TICKET_ORDERS,
  TICKET_TABS,
  type TicketListRead,
  type TicketOrder,
  type TicketRow,
  type TicketTab,
  emptyText,
  groupOpen,
  readTicketList,
  rowFact,
} from "./ticketList";
import { listState } from "./ticketRules";
import { MailSettingsButton } from "./mailOpening";

interface Props {
  crm: Crm;
  t: CrmTable;
  keyCol: string;
  search: string;
  conds: Cond[];
  today: string;
  stamp: number;
  /** Tickets done in the field, waiting for sign-off. */
  field: ReadonlySet<string>;
  /** The signed-in person's employee key; Mine shows only when it is known. */
  myKey: string;
  openKey: string;
  /** Bumped when a board narrows the list: it shows All. */
  narrowed: number;
  limit: number;
  open: (key: string, label: string) => void;
  counted: (n: number) => void;
}

export function TicketList(p: Props): ReactElement {
  const [tab, setTab] = useState<TicketTab>("Open");
  const [order, setOrder] = useState<TicketOrder>("oldest first");
  const [mine, setMine] = useState(false);
  const [got, setGot] = useState<TicketListRead | null>(null);
  const [error, setError] = useState("");
  const { crm, t, search, conds, stamp, limit, counted } = p;
  const me = mine ? p.myKey : "";
  useEffect(() => {
    if (p.narrowed) setTab("All");
  }, [p.narrowed]);
  useEffect(() => {
    let live = true;
    readTicketList({ crm, t, search, conds, tab, order, mine: me, limit }).then(
      (r) => {
        if (!live) return;
        setGot(r);
        setError("");
        counted(r.count);
      },
      (e: unknown) => live && (setGot(null), setError(errorText(e)), counted(0)),
    );
    return () => {
      live = false;
    };
  }, [crm, t, search, conds, tab, order, me, limit, stamp, counted]);

  const now = new Date();
  const assignee = t.t.assignee ?? "assigned_to";
  const stateOf = (r: TicketRow) =>
    listState(
      { status: r.values["status"] ?? "", due: r.values["due"] ?? "", key: (r.values[p.keyCol] ?? "").trim() },
      p.field,
      p.today,
    );
  const rows = got?.rows ?? [];
  const row = (r: TicketRow) => {
    const v = (c: string) => (r.values[c] ?? "").trim();
    const k = v(p.keyCol);
    const subject = v("subject") || k;
    const cust = v("customer_id");
    const custName = cust ? (got?.names["customer_id"]?.[cust] ?? cust) : "";
    const tier = got?.tiers[cust] ?? "";
    const who = v(assignee);
    const whoName = who ? (got?.names[assignee]?.[who] ?? who) : "";
    const fact = rowFact(stateOf(r), v("due"), v(t.t.opened ?? "opened_on"), now);
    return (
      <li key={r.rid}>
        <button
          type="button"
          className={`crm-row tl-row${k === p.openKey ? " is-open" : ""}`}
          onClick={() => p.open(k, subject)}
        >
          <small className="crm-row-head">{v("priority") || "—"}</small>
          <span className="crm-row-name">{subject}</span>
          {custName && (
            <small className="crm-row-who">
              <span className="crm-avatar" style={{ background: tierColor(tier) || "#64748b" }}>
                {initials(custName)}
              </span>
              {custName}
              {tier && <span className="crm-tier"> {tier}</span>}
            </small>
          )}
          <small className={`tl-fact${fact.tone ? ` is-${fact.tone}` : ""}`}>{fact.text}</small>
          <small className="muted tl-who">{firstName(whoName) || "nobody's"}</small>
        </button>
      </li>
    );
  };
  const grouped = tab === "Open" && order === "oldest first";
  const tabs = TICKET_TABS.filter((x) => x !== "On hold" || tab === x || (got?.tabs["On hold"] ?? 0) > 0);
  return (
    <div className="tl">
      <div className="tl-bar">
        {p.myKey && (
          <button
            type="button"
            aria-pressed={mine}
            title="Only the ones with your name on them"
            onClick={() => setMine(!mine)}
          >
            Mine
          </button>
        )}
        <select aria-label="Order" value={order} onChange={(e) => setOrder(e.target.value as TicketOrder)}>
          {TICKET_ORDERS.map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </select>
        <MailSettingsButton className="tl-mail" />
      </div>
      <div className="crm-tabs" role="tablist">
        {tabs.map((x) => (
          <button type="button" role="tab" key={x} aria-selected={x === tab} onClick={() => setTab(x)}>
            {x} <span className="crm-tab-n">{(got?.tabs[x] ?? 0).toLocaleString("en-US")}</span>
          </button>
        ))}
      </div>
      {error && <p className="crm-error">{error}</p>}
      {grouped ? (
        groupOpen(rows, stateOf).map((g) => (
          <section key={g.label} aria-label={g.label}>
            <h4 className="tl-group">{g.label}</h4>
            <ul className="crm-rows">{g.rows.map(row)}</ul>
          </section>
        ))
      ) : (
        <ul className="crm-rows">{rows.map(row)}</ul>
      )}
      {got && !rows.length && !error && (
        <p className="muted crm-empty">{emptyText(got.tabs.All > 0 || !!search.trim() || conds.length > 0, tab)}</p>
      )}
      {got && got.tabs[tab] > rows.length && (
        <p className="muted crm-more">Showing the first {rows.length.toLocaleString("en-US")}. Search to see others.</p>
      )}
    </div>
  );
}
