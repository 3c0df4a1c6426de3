// A deal's quote, made on Accounting's quote page over the tables bound as its estimates and their lines.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { asRelationships, type Link } from "../../relations/relations";
import { emptyBusiness, type Business } from "../shared/papers";
import { QuotePage } from "../shared/papers";
import type { LineSpec } from "../frame/pieces/lines";
import type { Bindings } from "../frame/shapes";
import { workspaceOf } from "../frame/workspace";
import type { Deal } from "./book";
import type { QuoteTable } from "./book";
import { bestEffort } from "../../api/bestEffort";

interface Ready {
  defs: Record<string, FieldDef>;
  links: Link[];
  business: Business;
  lines?: LineSpec;
}

const has = (info: DatasetInfo, c: string) => info.columns.some((x) => x.name === c);

async function lineSpecOf(b: Bindings, tables: readonly DatasetInfo[]): Promise<LineSpec | undefined> {
  const t = workspaceOf(b, tables).byShape("acct.estimate_line");
  if (!t) return undefined;
  const { info } = t;
  const name = info.name;
  const defs = ((await api.fieldsGet(name).catch(() => [])) ?? []) as FieldDef[];
  const startsAt: Record<string, string> = {};
  if (has(info, "quantity")) startsAt["quantity"] = "1";
  if (has(info, "offer")) startsAt["offer"] = "Included";
  const copy = ["unit_price", "unit", "cost"].filter((c) => has(info, c)).map((c) => ({ from: c, into: c }));
  return {
    info,
    defs,
    keyColumn: t.role("key", "line_no"),
    via: t.role("estimate", "estimate_no"),
    label: "Lines",
    add: "Add a line",
    ...(has(info, "quantity") && has(info, "unit_price")
      ? { each: ["quantity", "unit_price"] as [string, string] }
      : {}),
    ...(has(info, "sku") ? { prefill: { sku: copy } } : {}),
    startsAt,
  };
}

export function QuoteOn(p: {
  q: QuoteTable;
  bindings: Bindings;
  tables: DatasetInfo[];
  deal: Deal;
  say: (t: string) => void;
  saved: (key: string) => void;
  close: () => void;
}): ReactElement | null {
  const [ready, setReady] = useState<Ready | null>(null);
  useEffect(() => {
    let live = true;
    (async () => {
      const [defs, rel, business, lines] = await Promise.all([
        api.fieldsGet(p.q.info.name).catch(() => []) as Promise<FieldDef[] | null>,
        bestEffort("reading the links for the quote page", api.relationshipsGet()),
        api.businessGet().catch(() => ({})) as Promise<Partial<Business> | null>,
        lineSpecOf(p.bindings, p.tables),
      ]);
      if (live)
        setReady({
          defs: Object.fromEntries((defs ?? []).map((d) => [d.column, d])),
          links: asRelationships(rel).links,
          business: emptyBusiness(business ?? {}),
          ...(lines ? { lines } : {}),
        });
    })().catch((e: unknown) => {
      if (!live) return;
      p.say(errorText(e));
      p.close();
    });
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: p is read as it stands then
  if (!ready) return <p className="muted">Opening the quote page…</p>;
  const name = p.q.info.name;
  const est = workspaceOf(p.bindings, p.tables).byName(name);
  const r = (role: string, fallback: string) => est?.role(role, fallback) ?? fallback;
  return (
    <QuotePage
      table={p.q.info}
      defs={ready.defs}
      links={ready.links}
      keyColumn={p.q.key}
      keyFormat={{ style: "dated", prefix: "EST" }}
      roles={{
        customer: p.q.customer,
        date: r("date", "estimate_date"),
        validUntil: "expires_on",
        title: "title",
        state: p.q.state || "state",
        subtotal: r("subtotal", "subtotal"),
        tax: r("tax", "tax"),
        total: p.q.total || "total",
        optionGroup: "option_group",
        optionLabel: "option_label",
      }}
      {...(ready.lines ? { lineSpec: ready.lines } : {})}
      business={ready.business}
      tables={p.tables}
      say={p.say}
      saved={(key) => p.saved(key)}
      close={p.close}
      saveBusiness={(b) => api.businessSet(b)}
      initial={{ vals: { [p.q.customer]: p.deal.customer, ...(p.q.title ? { [p.q.title]: p.deal.title } : {}) } }}
    />
  );
}
