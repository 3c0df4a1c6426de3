// Raising, editing and re-posting an invoice, and writing or revising a quote, on the frame's paper pages.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import { asRelationships, type Link } from "../../relations/relations";
import type { Host } from "../frame/catalogue";
import { emptyBusiness, type Business } from "../shared/papers";
import { InvoicePage, type InvoiceEdit } from "../shared/papers";
import { QuotePage } from "../shared/papers";
import { writtenRate, type QOption } from "../shared/papers";
import type { LineSpec } from "../frame/pieces/lines";
import { datedKey, readRecord, recordValues, type Values } from "../frame/records";
import { workedColumns, type TableDecl } from "../frame/shapes";
import { docsCtx } from "./accept";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { readNewest, readWhere } from "./docs";
import { today } from "./helpers";
import { quoteRow } from "./quotes";
import { supersede } from "./quoteWrites";
import { keyOf, role, tableOf } from "./specs";
import { repostInvoice } from "./writes";
import { bestEffort } from "../../api/bestEffort";

export type WorkshopAsk = { kind: "invoice"; edit?: string } | { kind: "quote"; revise?: string };

interface Read {
  links: Link[];
  defs: Record<string, Record<string, FieldDef>>;
}

const lineSpecOf = (
  owner: TableDecl,
  lines: TableDecl | undefined,
  books: Books,
  defs: Record<string, FieldDef>,
  label: string,
  each?: [string, string],
): LineSpec | undefined => {
  const info = lines ? books.info(lines.shape ?? "") : undefined;
  if (!owner.itemize || !lines || !info) return undefined;
  return {
    info,
    defs: Object.values(defs),
    keyColumn: keyOf(lines),
    via: owner.itemize.via,
    label: owner.itemize.label ?? label,
    add: owner.itemize.add ?? "Add a line",
    ...((owner.itemize.each ?? each) ? { each: owner.itemize.each ?? each! } : {}),
    prefill: Object.fromEntries(lines.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!])),
    startsAt: lines.startsAt ?? {},
  };
};

export function Workshop(p: {
  ask: WorkshopAsk;
  books: Books;
  host: Host;
  close: () => void;
  saved: (key: string, page: string) => void;
}): ReactElement {
  const [read, setRead] = useState<Read | null>(null);
  const [edit, setEdit] = useState<InvoiceEdit | null | "gone">(null);
  const [initial, setInitial] = useState<{ vals: Values; options: QOption[]; revising: string; rate?: string } | null>(
    null,
  );
  const quote = p.ask.kind === "quote";
  const owner = tableOf(p.books.decl, quote ? SHAPE.estimate : SHAPE.invoice);
  const lines = tableOf(p.books.decl, quote ? SHAPE.estimateLine : SHAPE.invoiceItem);
  const info = p.books.info(quote ? SHAPE.estimate : SHAPE.invoice);
  const business = emptyBusiness(p.books.business as Partial<Business>);
  const editKey = p.ask.kind === "invoice" ? (p.ask.edit ?? "") : "";
  const reviseKey = p.ask.kind === "quote" ? (p.ask.revise ?? "") : "";

  useEffect(() => {
    let live = true;
    void (async () => {
      const defs: Read["defs"] = {};
      for (const t of [owner, lines])
        if (t && p.books.info(t.shape ?? ""))
          defs[t.name] = Object.fromEntries(
            (((await api.fieldsGet(t.name).catch(() => [])) ?? []) as FieldDef[]).map((d) => [d.column, d]),
          );
      let links = asRelationships(await bestEffort("reading the links", api.relationshipsGet())).links.filter(
        (l) => !(l as { broken?: boolean }).broken,
      );
      // Quote lines pick products once the link exists.
      const pi = p.books.info(SHAPE.product);
      const pt = tableOf(p.books.decl, SHAPE.product);
      if (
        quote &&
        lines &&
        pi &&
        pt &&
        p.books.info(SHAPE.estimateLine) &&
        !links.some((l) => l.from_table === lines.name && l.from_column === "sku")
      ) {
        await bestEffort(
          "linking the lines' sku to the products",
          api.linkSet({
            from_table: lines.name,
            from_column: "sku",
            to_table: pi.name,
            to_column: keyOf(pt),
            display: pt.display || keyOf(pt),
            broken: false,
          }),
        );
        links = asRelationships(await bestEffort("reading the links", api.relationshipsGet())).links;
      }
      if (live) setRead({ links, defs });
      if (editKey && info && owner) {
        const spec =
          lines && p.books.info(SHAPE.invoiceItem)
            ? {
                info: p.books.info(SHAPE.invoiceItem)!,
                defs: defs[lines.name] ?? {},
                keyColumn: keyOf(lines),
                via: role(lines, "invoice") || "invoice_no",
              }
            : undefined;
        const r = await bestEffort(
          `reading ${editKey} to edit`,
          readRecord({ table: info, keyColumn: keyOf(owner), key: editKey, itemize: spec }),
        );
        if (!r) return live && setEdit("gone");
        const v = r.values;
        const posted = (v[role(owner, "posted")] ?? "").trim();
        const paid = (v["paid"] ?? "").trim();
        const credited = (v["credited"] ?? "").trim();
        const { cellCents } = await import("./helpers");
        const rule = p.books.rules.invoice;
        const spec2 = p.books.ledger;
        if (live)
          setEdit({
            values: v,
            lines: r.lines,
            rid: r.rid,
            facts: {
              stage: v[role(owner, "state") || "status"] ?? "",
              posted,
              canRepost: !!(rule && spec2),
              closedThrough: p.books.lock.closed_through,
              date: v[role(owner, "date")] ?? "",
              cardTaken: false,
              paidCents: cellCents(paid) + cellCents(credited),
              sent: v["sent_on"] ?? "",
            },
            ...(rule && spec2
              ? {
                  repost: (key: string) =>
                    repostInvoice({
                      spec: spec2,
                      rule,
                      info,
                      rid: r.rid,
                      key,
                      posted,
                      date: v[role(owner, "date")] ?? "",
                      today: today(),
                    }),
                }
              : {}),
          });
      }
      if (reviseKey && info && owner) {
        const q = recordValues(
          await bestEffort("reading the quote to revise", api.recordGet(info.name, keyOf(owner), reviseKey)),
        );
        const group = (q["option_group"] ?? "").trim();
        const members = group ? (await readWhere(info, "option_group", group, 100)).map((m) => m.v) : [q];
        members.sort((a, b) =>
          ((a["option_label"] ?? "") + (a[keyOf(owner)] ?? "")).localeCompare(
            (b["option_label"] ?? "") + (b[keyOf(owner)] ?? ""),
          ),
        );
        const li = p.books.info(SHAPE.estimateLine);
        const options: QOption[] = [];
        for (const m of members) {
          const got =
            li && lines
              ? (await readWhere(li, role(lines, "estimate") || "estimate_no", m[keyOf(owner)] ?? "")).map((l) => l.v)
              : [];
          const opt: QOption = { label: m["option_label"] ?? "", lines: [] };
          for (const l of got) {
            if (!(l["sku"] ?? "").trim() && Number(l["unit_price"] ?? "0") < 0) {
              opt.discount = {
                value: String(-Number(l["unit_price"])).replace(/^(\d+)$/, "$1.00"),
                reason: l["details"] ?? "",
              };
              continue;
            }
            const kept = Object.fromEntries(
              Object.entries(l).filter(
                ([c, x]) =>
                  x.trim() &&
                  c !== keyOf(lines) &&
                  c !== (role(lines, "estimate") || "estimate_no") &&
                  !c.startsWith("__") &&
                  c !== "chosen",
              ),
            );
            opt.lines.push(kept);
          }
          options.push(opt);
        }
        const vals: Values = { revises: group || reviseKey };
        for (const c of ["title", "customer_id", "notes", "deposit", "terms"]) if ((q[c] ?? "").trim()) vals[c] = q[c]!;
        const rate = writtenRate(q[role(owner, "tax") || "tax"] ?? "", q[role(owner, "total") || "total"] ?? "");
        if (live) setInitial({ vals, options, revising: reviseKey, ...(rate !== null ? { rate } : {}) });
      }
    })();
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: editKey, info, lines, owner, p.books, quote, reviseKey are read as they stand then

  if (!owner || !info)
    return (
      <p className="acct-screen">
        {quote ? "This workspace has no quotes table." : "This workspace has no invoices table."}
      </p>
    );
  if (!read || (editKey && !edit) || (reviseKey && !initial)) return <p className="acct-screen muted">Reading…</p>;
  if (edit === "gone") return <p className="acct-screen">{`${editKey} isn't in ${info.name} any more.`}</p>;
  const worked = [...workedColumns(p.books.decl, owner.name)];
  const defs = Object.fromEntries(Object.entries(read.defs[owner.name] ?? {}).filter(([c]) => !worked.includes(c)));
  const lineDefs = lines ? (read.defs[lines.name] ?? {}) : {};
  const hints = Object.fromEntries(owner.fields.filter((f) => f.hint).map((f) => [f.column, f.hint!]));
  if (quote)
    return (
      <QuotePage
        table={info}
        defs={defs}
        links={read.links}
        keyColumn={keyOf(owner)}
        {...(owner.keyFormat && !(reviseKey && !datedKey(reviseKey, owner.keyFormat))
          ? { keyFormat: owner.keyFormat }
          : {})}
        roles={{
          customer: role(owner, "customer") || "customer_id",
          date: role(owner, "date") || "estimate_date",
          validUntil: "expires_on",
          title: "title",
          state: role(owner, "state") || "state",
          subtotal: role(owner, "subtotal") || "subtotal",
          tax: role(owner, "tax") || "tax",
          total: role(owner, "total") || "total",
          ...(info.columns.some((c) => c.name === "option_group")
            ? { optionGroup: "option_group", optionLabel: "option_label" }
            : {}),
        }}
        hints={hints}
        lineSpec={lines ? lineSpecOf(owner, lines, p.books, lineDefs, "Lines", ["quantity", "unit_price"]) : undefined}
        business={business}
        leftOut={[...worked, role(owner, "became"), role(owner, "posted")].filter(Boolean)}
        tables={p.host.tables}
        say={p.host.say}
        {...(initial ? { initial } : {})}
        saved={(key, send) => {
          void (async () => {
            if (initial) {
              try {
                const cust = new Map<string, string>();
                const all = (await readNewest(info, owner)).map((r) => quoteRow(r, owner, cust, new Map()));
                await supersede(
                  docsCtx(p.books),
                  initial.revising,
                  all.filter((x) => x.key !== key),
                );
              } catch (e) {
                p.host.say(errorText(e));
              }
            }
            p.host.say(`${key} written.${send ? "" : " Print / send when it's ready."}`);
            p.host.changed();
            p.saved(key, "quotes");
          })();
        }}
        close={p.close}
        saveBusiness={(b) => api.businessSet(b)}
      />
    );
  const ed = edit ?? undefined;
  return (
    <InvoicePage
      table={info}
      defs={defs}
      links={read.links}
      keyColumn={keyOf(owner)}
      {...(owner.keyFormat ? { keyFormat: owner.keyFormat } : {})}
      roles={{
        customer: role(owner, "customer") || "customer_id",
        date: role(owner, "date") || "invoice_date",
        due: owner.dueDate?.column ?? "due_date",
        taxRate: info.columns.some((c) => c.name === (role(owner, "tax_rate") || "tax_rate"))
          ? role(owner, "tax_rate") || "tax_rate"
          : "",
        stage: role(owner, "state") || "status",
      }}
      hints={hints}
      lineSpec={lines ? lineSpecOf(owner, lines, p.books, lineDefs, "Items") : undefined}
      business={business}
      tables={p.host.tables}
      leftOut={[...worked, "sent_on", role(owner, "posted")].filter(Boolean)}
      {...(ed ? { edit: ed } : {})}
      say={p.host.say}
      saved={(key, message) => {
        p.host.changed();
        if (ed)
          p.host.say(
            `${key} saved.${message ? ` ${message}` : ""}${ed.facts.sent ? " They still have the old copy — send them this one." : ""}`,
          );
        else p.host.say(`${key} raised. It's in the posting queue on the Ledger when you're ready.`);
        p.saved(key, "invoices");
      }}
      close={p.close}
    />
  );
}
