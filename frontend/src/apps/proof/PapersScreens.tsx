// The proof app's paper screens: new and edited invoices, their paper and sending, starter products and quotes.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { asRelationships, type Link } from "../../relations/relations";
import type { Host } from "../frame/catalogue";
import { emptyBusiness, type Business } from "../shared/papers";
import { defaultTemplate, drawPaper, invoiceDocument, STANDARD_INVOICE_LAYOUT } from "../shared/papers";
import type { InvoiceDocument } from "../shared/papers";
import { InvoicePage } from "../shared/papers";
import { QuotePage } from "../shared/papers";
import { SendDialog } from "../shared/papers";
import { loadStore, readStore, type Store } from "../shared/papers";
import { StarterProducts } from "../shared/papers";
import type { LineSpec } from "../frame/pieces/lines";
import { readRecord, type Values } from "../frame/records";
import type { AppDecl, TableDecl } from "../frame/shapes";
import { todayIso } from "../frame/dates";
import { ReadAhead } from "../frame/readAhead";
import { bestEffort } from "../../api/bestEffort";

interface Found {
  t: TableDecl;
  info: DatasetInfo;
  defs: Record<string, FieldDef>;
}

interface Data {
  business: Business;
  links: Link[];
  find: (shape: string) => Found | undefined;
}

function usePapersData(decl: AppDecl, tables: DatasetInfo[]): Data | null {
  const [got, setGot] = useState<{
    business: Business;
    links: Link[];
    defs: Record<string, Record<string, FieldDef>>;
  } | null>(null);
  const names = tables.map((t) => t.name).join("|");
  useEffect(() => {
    let live = true;
    // All asked at once: none depends on another, and one at a time the screen waits for each in turn.
    void bestEffort("reading the papers' fields and links", async () => {
      const open = decl.tables.filter((t) => tables.some((x) => x.name === t.name));
      const [b, r, ...lists] = await Promise.all([
        api.businessGet().catch(() => ({})),
        bestEffort("reading the links", api.relationshipsGet()),
        ...open.map((t) => api.fieldsGet(t.name).catch(() => [])),
      ]);
      const defs: Record<string, Record<string, FieldDef>> = {};
      open.forEach(
        (t, i) => (defs[t.name] = Object.fromEntries(((lists[i] ?? []) as FieldDef[]).map((d) => [d.column, d]))),
      );
      if (live)
        setGot({ business: emptyBusiness((b ?? {}) as Partial<Business>), links: asRelationships(r).links, defs });
    });
    return () => {
      live = false;
    };
  }, [decl, names]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: tables is read as it stands then
  if (!got) return null;
  const find = (shape: string) => {
    const t = decl.tables.find((x) => x.shape === shape);
    const info = t && tables.find((x) => x.name === t.name);
    return t && info ? { t, info, defs: got.defs[t.name] ?? {} } : undefined;
  };
  return { business: got.business, links: got.links, find };
}

const lineSpecOf = (owner: TableDecl, lines: Found | undefined): LineSpec | undefined =>
  owner.itemize && lines
    ? {
        info: lines.info,
        defs: Object.values(lines.defs),
        keyColumn: lines.t.key ?? "",
        via: owner.itemize.via,
        label: owner.itemize.label ?? "Lines",
        add: owner.itemize.add ?? "Add a line",
        ...(owner.itemize.each ? { each: owner.itemize.each } : {}),
        prefill: Object.fromEntries(lines.t.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!])),
        startsAt: lines.t.startsAt ?? {},
      }
    : undefined;

function List({ host, f, open }: { host: Host; f: Found; open?: (key: string) => void }): ReactElement {
  const [rows, setRows] = useState<Values[] | null>(null);
  useEffect(() => {
    let live = true;
    const cols = f.info.columns.map((c) => c.name);
    (api.queryPage({ id: f.info.id, offset: 0, limit: 200 }) as Promise<Page>).then(
      (p) =>
        live &&
        setRows(
          p.rows
            .filter((_, i) => p.rids[i] != null && !p.segs[i])
            .map((r) => Object.fromEntries(cols.map((c, i) => [c, r[i] ?? ""]))),
        ),
      (e: unknown) => live && (setRows([]), host.say(errorText(e))),
    );
    return () => {
      live = false;
    };
  }, [f.info, host]);
  if (rows === null) return <p className="muted">Reading {f.t.name}…</p>;
  if (rows.length === 0) return <p className="muted">Nothing in {f.t.name} yet.</p>;
  const key = f.t.key ?? "";
  const sub = f.t.display && f.t.display !== key ? f.t.display : "";
  return (
    <ul className="proof-list" aria-label={f.t.name}>
      {rows.map((r) => (
        <li key={r[key]}>
          {open ? (
            <button className="link" onClick={() => open(r[key] ?? "")}>
              {r[key]}
            </button>
          ) : (
            r[key]
          )}{" "}
          {sub ? r[sub] : ""} {r["option_label"] ?? ""} {r["total"] ?? ""}
        </li>
      ))}
    </ul>
  );
}

/** A table's list under the one button that starts its paper. */
function ListUnder({ host, f, label, go }: { host: Host; f: Found; label: string; go: () => void }): ReactElement {
  return (
    <div>
      <button type="button" className="btn primary" onClick={go}>
        {label}
      </button>
      <List host={host} f={f} />
    </div>
  );
}

/** What the send dialog draws from: the invoice's document, the stored templates, and the stamp they were read at. */
interface Paper {
  doc: InvoiceDocument;
  store: Store | null;
  stamp: string;
}

/** Every table's data version (each write moves it) and the stored templates' text: while the stamp holds, a paper
 *  read under it is what a read now would give. */
const stampOf = (tables: unknown, templates: unknown): string =>
  JSON.stringify([
    Array.isArray(tables) ? (tables as DatasetInfo[]).map((t) => [t.id, t.version ?? null, t.rows]) : null,
    typeof templates === "string" ? templates : null,
  ]);

/** The stamp as it is now; null when it can't be read. */
const stampNow = async (): Promise<string | null> => {
  try {
    const [tables, text] = await Promise.all([api.listDatasets(), api.docTemplatesGet()]);
    return stampOf(tables, text);
  } catch {
    return null;
  }
};

/** Which read ahead is wanted: the invoice, the day (its state may say "Overdue"), the business and the tables as
 *  this window last heard of them; null where a table has no version. */
function paperKey(recordKey: string, business: Business, tables: readonly DatasetInfo[]): string | null {
  if (!recordKey || tables.some((t) => typeof t.version !== "number")) return null;
  return JSON.stringify([recordKey, todayIso(), business, tables.map((t) => [t.id, t.version, t.rows])]);
}

/** The paper actions over the invoice list and an invoice's page, and the send dialog they open. */
export function PapersBar({
  host,
  decl,
  recordKey,
}: {
  host: Host;
  decl: AppDecl;
  recordKey: string;
}): ReactElement | null {
  const data = usePapersData(decl, host.tables);
  const [send, setSend] = useState<{ doc: InvoiceDocument; store: Store | null } | null>(null);
  // The paper is read, and its page drawn, once the invoice's page is quiet, so "Print / send" opens on it at once.
  const ahead = useRef<ReadAhead<Paper> | null>(null);
  ahead.current ??= new ReadAhead<Paper>();
  useEffect(() => () => ahead.current?.drop(), []);
  const readDoc = (business: Business) =>
    invoiceDocument({ decl, tables: host.tables, key: recordKey, business, today: todayIso() });
  const key = data ? paperKey(recordKey, data.business, host.tables) : null;
  useEffect(() => {
    // An open dialog has its paper; a read still waiting for quiet is not wanted then.
    if (send) return ahead.current!.cancel();
    if (!data || !key) return;
    const business = data.business;
    ahead.current!.want(key, async () => {
      // The stamp is taken before the reads: a write that lands during them moves it.
      const [tables, text] = await Promise.all([api.listDatasets(), api.docTemplatesGet()]);
      const doc = await readDoc(business);
      const store = readStore(typeof text === "string" ? text : "", { invoice: STANDARD_INVOICE_LAYOUT });
      // Drawn now as the dialog draws it first, so the press finds the page drawn.
      if (business.name.trim())
        drawPaper(defaultTemplate(store, "invoice"), STANDARD_INVOICE_LAYOUT, doc, emptyBusiness(business));
      return { doc, store, stamp: stampOf(tables, text) };
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key holds every input of the read
  }, [key, !!send]);
  if (!data) return null;
  const openSend = async () => {
    try {
      const k = paperKey(recordKey, data.business, host.tables);
      const kept = k ? await ahead.current!.for(k)?.read.catch(() => null) : null;
      // What was read ahead is shown only while nothing it was read from has been written since.
      if (kept && (await stampNow()) === kept.stamp) return setSend({ doc: kept.doc, store: kept.store });
      if (kept) ahead.current!.drop();
      // The paper's templates are read beside the invoice: the sheet needs both to draw.
      const [doc, store] = await Promise.all([
        readDoc(data.business),
        bestEffort("reading the saved paper layouts", loadStore({ invoice: STANDARD_INVOICE_LAYOUT })),
      ]);
      setSend({ doc, store: store ?? null });
    } catch (e) {
      host.say(errorText(e));
    }
  };
  return (
    <div className="proof-papers">
      {recordKey ? (
        <>
          <button type="button" className="btn" onClick={() => host.goTo(`papers:edit/${recordKey}`)}>
            Edit
          </button>
          <button type="button" className="btn" onClick={() => void openSend()}>
            Print / send
          </button>
          <button type="button" className="btn" onClick={() => host.goTo("papers:design")}>
            Design the paper
          </button>
        </>
      ) : (
        <button type="button" className="btn primary" onClick={() => host.goTo("papers:new-invoice")}>
          New invoice
        </button>
      )}
      {send && (
        <SendDialog
          doc={send.doc}
          {...(send.store ? { store: send.store } : {})}
          layout={STANDARD_INVOICE_LAYOUT}
          standard
          email={send.doc.email}
          business={data.business}
          saveBusiness={(b) => api.businessSet(b)}
          close={() => setSend(null)}
          say={host.say}
          sent={(to) => host.say(`Sent to ${to}`)}
        />
      )}
    </div>
  );
}

/** The screens of the papers, or null when the screen is another one. */
export function PapersScreen({
  host,
  decl,
  screen,
}: {
  host: Host;
  decl: AppDecl;
  screen: string;
}): ReactElement | null {
  const data = usePapersData(decl, host.tables);
  const [edit, setEdit] = useState<{ key: string; values: Values; lines: Values[]; rid: number } | null>(null);
  const [starter, setStarter] = useState(false);
  const [quote, setQuote] = useState(false);
  const editKey = screen.startsWith("papers:edit/") ? screen.slice("papers:edit/".length) : "";
  const inv = data?.find("core.invoice");
  const items = data?.find("core.invoice_item");
  useEffect(() => {
    if (!editKey || !inv) return;
    let live = true;
    const spec = lineSpecOf(inv.t, items);
    readRecord({
      table: inv.info,
      keyColumn: inv.t.key ?? "",
      key: editKey,
      itemize: spec ? { info: spec.info, defs: items!.defs, keyColumn: spec.keyColumn, via: spec.via } : undefined,
    }).then(
      (r) => live && r && setEdit({ key: editKey, values: r.values, lines: r.lines, rid: r.rid }),
      (e: unknown) => host.say(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [editKey, !!inv]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: host, inv, items are read as they stand then
  if (!data) return <p className="muted">Reading…</p>;
  const invoicePage = (designing: boolean) => {
    if (!inv) return <p className="muted">This workspace has no invoices table.</p>;
    const ed = editKey ? edit : null;
    if (editKey && !ed) return <p className="muted">Reading {editKey}…</p>;
    return (
      <InvoicePage
        key={screen}
        table={inv.info}
        defs={inv.defs}
        links={data.links}
        keyColumn={inv.t.key ?? ""}
        {...(inv.t.keyFormat ? { keyFormat: inv.t.keyFormat } : {})}
        roles={{ customer: "customer_id", date: "invoice_date", due: "due_date", taxRate: "tax_rate", stage: "status" }}
        lineSpec={lineSpecOf(inv.t, items)}
        business={data.business}
        tables={host.tables}
        designing={designing}
        {...(ed
          ? {
              edit: {
                values: ed.values,
                lines: ed.lines,
                rid: ed.rid,
                facts: {
                  stage: ed.values["status"] ?? "",
                  posted: "",
                  canRepost: false,
                  closedThrough: "",
                  date: ed.values["invoice_date"] ?? "",
                  cardTaken: false,
                  paidCents: 0n,
                  sent: "",
                },
              },
            }
          : {})}
        say={host.say}
        saved={(key, message) => {
          host.changed();
          if (message) host.say(message);
          host.goTo(`core.invoice/${key}`);
        }}
        close={() => host.goTo(editKey ? `core.invoice/${editKey}` : "core.invoice")}
      />
    );
  };
  if (screen === "papers:new-invoice" || editKey) return invoicePage(false);
  if (screen === "papers:design") return invoicePage(true);
  if (screen === "core.product") {
    const prod = data.find("core.product");
    if (!prod) return <p className="muted">This workspace has no products table.</p>;
    if (starter)
      return (
        <StarterProducts
          table={prod.info}
          columns={{
            key: prod.t.key ?? "sku",
            name: prod.t.display ?? "product_name",
            price: "unit_price",
            category: "category",
            unit: "unit",
            active: ["active", "Yes"],
          }}
          trail={["Products", "Start from a list"]}
          done={(n) => {
            setStarter(false);
            host.changed();
            host.say(n === 1 ? "Added 1 product." : `Added ${n} products.`);
          }}
          cancel={() => setStarter(false)}
        />
      );
    return <ListUnder host={host} f={prod} label="Start from a list" go={() => setStarter(true)} />;
  }
  if (screen === "acct.estimate") {
    const est = data.find("acct.estimate");
    if (!est) return <p className="muted">This workspace has no quotes table.</p>;
    if (quote)
      return (
        <QuotePage
          table={est.info}
          defs={est.defs}
          links={data.links}
          keyColumn={est.t.key ?? ""}
          {...(est.t.keyFormat ? { keyFormat: est.t.keyFormat } : {})}
          roles={{
            customer: "customer_id",
            date: "estimate_date",
            validUntil: "expires_on",
            title: "title",
            state: "state",
            subtotal: "subtotal",
            tax: "tax",
            total: "total",
            optionGroup: "option_group",
            optionLabel: "option_label",
          }}
          lineSpec={lineSpecOf(est.t, data.find("acct.estimate_line"))}
          business={data.business}
          tables={host.tables}
          say={host.say}
          saved={(key) => {
            setQuote(false);
            host.changed();
            host.say(`Saved ${key}.`);
          }}
          close={() => setQuote(false)}
          saveBusiness={(b) => api.businessSet(b)}
        />
      );
    return <ListUnder host={host} f={est} label="New quote" go={() => setQuote(true)} />;
  }
  return null;
}

/** Whether a screen is one of the papers'. */
export const isPapersScreen = (screen: string): boolean =>
  screen.startsWith("papers:") || screen === "core.product" || screen === "acct.estimate";
