// The record cards: what a payment or credit did to its invoice, and what has happened to a record.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { asEntries } from "../../../audit/audit";
import type { DatasetInfo } from "../../../base/table";
import { centsGrouped, centsOf } from "../../../money/cents";
import { recordValues } from "../../frame/records";
import { bindingsOf, roleColumn, tableByShape } from "../../frame/shapes";
import { eventTime, historyEvents, whatItDid, type Event } from "./history";
import "./papers.css";
import { bestEffort } from "../../../api/bestEffort";

const SHORT = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
const shortDate = (iso: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso.trim());
  return m ? SHORT.format(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : iso;
};

export function WhatItDidCard({
  invoiceKey,
  amount,
  word,
}: {
  invoiceKey: string;
  amount: bigint;
  word: string;
}): ReactElement | null {
  const [got, setGot] = useState<{
    head: string;
    total: bigint;
    paid: bigint;
    credited: bigint;
    outstanding: bigint | null;
  } | null>(null);
  useEffect(() => {
    let live = true;
    void bestEffort("reading the invoice for its card", async () => {
      const b = bindingsOf(await api.bindingsGet());
      const table = tableByShape(b, "core.invoice");
      if (!table) return;
      const r = (key: string, d: string) => roleColumn(b, table, key, d);
      const inv = recordValues(await api.recordGet(table, r("key", "invoice_no"), invoiceKey));
      const custCol = r("customer", "customer_id");
      const cust = inv[custCol]
        ? (((await api.linkResolve(table, custCol, [inv[custCol]])) ?? {}) as Record<string, string>)[inv[custCol]!]
        : "";
      const parts = [
        invoiceKey,
        cust || inv[custCol] || "",
        inv[r("date", "invoice_date")] ? `issued ${shortDate(inv[r("date", "invoice_date")]!)}` : "",
        inv["due_date"] ? `due ${shortDate(inv["due_date"])}` : "",
      ];
      if (live)
        setGot({
          head: parts.filter((x) => x).join(" · "),
          total: centsOf(inv[r("total", "total")] ?? ""),
          paid: centsOf(inv["paid"] ?? ""),
          credited: centsOf(inv["credited"] ?? ""),
          outstanding:
            "outstanding" in inv && (inv["outstanding"] ?? "").trim() !== "" ? centsOf(inv["outstanding"] ?? "") : null,
        });
    });
    return () => {
      live = false;
    };
  }, [invoiceKey]);
  if (!got) return null;
  const d = whatItDid({ ...got, mine: amount, word });
  const pct = (v: bigint) => (got.total > 0n ? `${Number((v * 10000n) / got.total) / 100}%` : "0%");
  return (
    <section className="papers-card" aria-label="What it did">
      <h3>What it did</h3>
      <p className="muted">{got.head}</p>
      <div className="papers-tiles">
        <div>
          <b>{centsGrouped(got.total)}</b> invoiced
        </div>
        <div>
          <b>− {centsGrouped(amount)}</b> {word}
        </div>
        {d.others > 0n && (
          <div>
            <b>{centsGrouped(d.others)}</b> {d.othersWord}
          </div>
        )}
        <div>
          <b>{centsGrouped(d.owed)}</b> {d.owed > 0n ? "still owed" : "nothing owed"}
        </div>
      </div>
      <div className="papers-shares" aria-hidden="true">
        <i style={{ width: pct(amount) }} />
        <i style={{ width: pct(d.others) }} />
        <i style={{ width: pct(d.owed) }} />
      </div>
    </section>
  );
}

export function HistoryCard({
  table,
  rid,
  label,
  made,
  cols,
}: {
  table: DatasetInfo;
  rid: number;
  label: (col: string) => string;
  made?: Event;
  cols?: { posted?: string; sent?: string };
}): ReactElement {
  const [events, setEvents] = useState<Event[] | null>(null);
  const [all, setAll] = useState(false);
  useEffect(() => {
    let live = true;
    api.auditLog([table.id], null, 2000).then(
      (v: unknown) => live && setEvents([...historyEvents(asEntries(v), rid, label, cols), ...(made ? [made] : [])]),
      () => live && setEvents([]),
    );
    return () => {
      live = false;
    };
  }, [table.id, rid]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: cols, label, made are read as they stand then
  const list = events ?? [];
  const shown = all ? list : list.slice(0, 8);
  return (
    <section className="papers-card" aria-label="What has happened to it">
      <h3>
        What has happened to it <small className="muted">from Kelvra's own history</small>
      </h3>
      {events !== null && list.length === 0 && <p className="muted">Nothing has changed since it was made.</p>}
      <ul className="papers-history">
        {shown.map((e, i) => (
          <li key={i} className={e.tone === "good" ? "is-good" : ""}>
            <span className="muted">{eventTime(e.ts)}</span> {e.text}
          </li>
        ))}
      </ul>
      {list.length > 8 && (
        <button type="button" className="link" onClick={() => setAll(!all)}>
          {all ? "Show fewer" : `Show all ${list.length}`}
        </button>
      )}
    </section>
  );
}
