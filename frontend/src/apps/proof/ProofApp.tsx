// The proof app's screens: its header, a list of invoices or customers, and one record page with its lines.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { AppShell } from "../frame/AppShell";
import type { Host } from "../frame/catalogue";
import type { FindSource } from "../frame/find";
import { nextKey, readRecord, saveNewRecord, type ItemizeSpec, type Line, type Values } from "../frame/records";
import { renameDecl, type AppDecl, type TableDecl } from "../frame/shapes";
import { readBindings } from "../frame/workspace";
import { PROOF_APP, PROOF_NAME } from "./declaration";
import { PROOF_FULL_DECL as PROOF_DECL } from "./papersDecl";
import { isPapersScreen, PapersBar, PapersScreen } from "./PapersScreens";
import { setUpProof } from "./setUp";
import { askNewRecord, NewRecordIn, NewRecordSlot } from "../shared/newrecord";
import { ScheduleScreen } from "../shared/schedule";
import { printInvoice } from "./printInvoice";
import { InvoiceLines } from "./InvoiceLines";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { initials, personColor } from "../frame/pieces/marks";

const SHAPES = { invoice: "core.invoice", customer: "core.customer" } as const;
/** What the proof brings to its shell. */
const OWN = { id: PROOF_APP, name: PROOF_NAME, declaration: PROOF_DECL, setUp: setUpProof };

function useDecl(tables: readonly DatasetInfo[]): AppDecl {
  const [decl, setDecl] = useState<AppDecl>(PROOF_DECL);
  const names = tables.map((t) => t.name).join("|");
  useEffect(() => {
    let live = true;
    void readBindings(null).then((b) => live && b && setDecl(renameDecl(PROOF_DECL, b, PROOF_APP)));
    return () => {
      live = false;
    };
  }, [names]);
  return decl;
}

const declOf = (d: AppDecl, shape: string): TableDecl | undefined =>
  d.tables[PROOF_DECL.tables.findIndex((t) => t.shape === shape)];

function List({ host, t, info }: { host: Host; t: TableDecl; info: DatasetInfo }): ReactElement {
  const [rows, setRows] = useState<Values[] | null>(null);
  useEffect(() => {
    let live = true;
    const cols = info.columns.map((c) => c.name);
    (api.queryPage({ id: info.id, offset: 0, limit: 200 }) as Promise<Page>).then(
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
  }, [info, host]);
  if (rows === null) return <p className="muted">Reading {t.name}…</p>;
  if (rows.length === 0) return <p className="muted">Nothing in {t.name} yet.</p>;
  const key = t.key ?? "";
  const shape = PROOF_DECL.tables[PROOF_DECL.tables.findIndex((x) => x.name === t.name)]?.shape ?? t.shape ?? "";
  return (
    <ul className="proof-list">
      {rows.map((r) => (
        <li key={r[key]}>
          <button className="link" onClick={() => host.goTo(`${shape}/${r[key]}`)}>
            {r[key]}
          </button>{" "}
          {t.display && t.display !== key ? r[t.display] : ""}
        </li>
      ))}
    </ul>
  );
}

function RecordPage({
  host,
  t,
  info,
  recordKey,
  lines,
}: {
  host: Host;
  t: TableDecl;
  info: DatasetInfo;
  recordKey: string;
  lines?: { t: TableDecl; info: DatasetInfo };
}): ReactElement {
  const [got, setGot] = useState<{ rid: number; values: Values; lines: Line[]; itemize?: ItemizeSpec } | null | "none">(
    null,
  );
  const [editing, setEditing] = useState(false);
  const [reads, setReads] = useState(0);
  useEffect(() => {
    let live = true;
    (async () => {
      let itemize: ItemizeSpec | undefined;
      if (lines && t.itemize) {
        const defs: Record<string, FieldDef> = {};
        for (const d of ((await api.fieldsGet(lines.info.name).catch(() => [])) ?? []) as FieldDef[])
          defs[d.column] = d;
        const prefill = Object.fromEntries(
          lines.t.fields.filter((f) => f.prefill?.length).map((f) => [f.column, f.prefill!]),
        );
        itemize = {
          info: lines.info,
          defs,
          keyColumn: lines.t.key ?? "",
          via: t.itemize.via,
          prefill,
          ...(t.itemize.each ? { each: t.itemize.each } : {}),
        };
      }
      const r = await readRecord({ table: info, keyColumn: t.key ?? "", key: recordKey, itemize });
      if (live) setGot(r ? { ...r, ...(itemize ? { itemize } : {}) } : "none");
    })().catch((e: unknown) => live && (setGot("none"), host.say(errorText(e))));
    return () => {
      live = false;
    };
    // The pair is made afresh each render; its parts keep their identity.
  }, [info, lines?.info, lines?.t, t, recordKey, host, reads]); // eslint-disable-line react-hooks/exhaustive-deps -- the pair is made afresh each render; its parts keep their identity
  if (got === null) return <p className="muted">Reading {recordKey}…</p>;
  if (got === "none")
    return (
      <p>
        There's no {recordKey} in {t.name}.
      </p>
    );
  const lineCols = lines ? lines.t.fields.map((f) => f.column).filter((c) => c !== t.itemize?.via) : [];
  return (
    <article className="proof-record" aria-label={recordKey}>
      <h2>{recordKey}</h2>
      {lines && (
        <div className="proof-actions">
          <button
            type="button"
            className="btn"
            onClick={() =>
              void printInvoice(info.name, got.values, got.lines).catch((e: unknown) => host.say(errorText(e)))
            }
          >
            Print
          </button>
          <MoreMenu
            items={[
              {
                label: "Open the tables",
                hint: "This invoice among the others, as a grid",
                onPick: () => host.openTable(info.name),
              },
            ]}
          />
        </div>
      )}
      {(() => {
        const who = got.values[t.fields.find((f) => f.core === "customer")?.column ?? ""] ?? "";
        return who ? (
          <span className="proof-mark" title={who} style={{ background: personColor(who) }}>
            {initials(who)}
          </span>
        ) : null;
      })()}
      <dl>
        {t.fields.map((f) => (
          <div key={f.column}>
            <dt>{f.label ?? f.column}</dt>
            <dd>{got.values[f.column] ?? ""}</dd>
          </div>
        ))}
      </dl>
      {lines && !editing && (
        <button type="button" className="btn" onClick={() => setEditing(true)}>
          Edit lines
        </button>
      )}
      {lines && editing && got.itemize && (
        <InvoiceLines
          table={info}
          rid={got.rid}
          recordKey={recordKey}
          itemize={got.itemize}
          decl={{
            label: t.itemize?.label ?? "Lines",
            add: t.itemize?.add ?? "Add a line",
            ...(lines.t.startsAt ? { startsAt: lines.t.startsAt } : {}),
          }}
          tables={host.tables}
          linesBefore={got.lines}
          say={host.say}
          done={() => (setEditing(false), setReads((n) => n + 1), host.changed())}
          cancel={() => setEditing(false)}
        />
      )}
      {lines && !editing && (
        <table className="proof-lines" aria-label={t.itemize?.label ?? "Lines"}>
          <thead>
            <tr>
              {lineCols.map((c) => (
                <th key={c}>{lines.t.fields.find((f) => f.column === c)?.label ?? c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {got.lines.map((l) => (
              <tr key={l["__rid"]}>
                {lineCols.map((c) => (
                  <td key={c}>{l[c]}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <AttachedFiles table={info.name} row={recordKey} say={host.say} />
    </article>
  );
}

export function ProofApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  const decl = useDecl(host.tables);
  const found = (shape: string) => {
    const t = declOf(decl, shape);
    const info = t && host.tables.find((x) => x.name === t.name);
    return t && info ? { t, info } : undefined;
  };
  const inv = found(SHAPES.invoice);
  const cust = found(SHAPES.customer);
  const items = found("core.invoice_item");
  const sources = useMemo<FindSource[]>(
    () => [
      ...(inv
        ? [
            {
              table: inv.info,
              kind: "Invoice",
              key: inv.t.key ?? "",
              label: inv.t.display ?? "",
              sub: [inv.t.fields[1]?.column ?? "", "total"],
              money: ["total"],
            },
          ]
        : []),
      ...(cust ? [{ table: cust.info, kind: "Customer", key: cust.t.key ?? "", label: cust.t.display ?? "" }] : []),
    ],
    [inv?.info, inv?.t, cust?.info, cust?.t], // eslint-disable-line react-hooks/exhaustive-deps -- the finds are made afresh each render; their parts keep their identity
  );
  const makeNew = (which: typeof inv) => async () => {
    if (!which) return;
    try {
      const key = await nextKey(which.info.name, which.t.key ?? "", which.t.keyFormat);
      await saveNewRecord({
        table: which.info,
        keyColumn: which.t.key ?? "",
        values: { ...(which.t.startsAt ?? {}), [which.t.key ?? ""]: key },
      });
      host.changed();
      host.goTo(`${which === inv ? SHAPES.invoice : SHAPES.customer}/${key}`);
    } catch (e) {
      host.say(errorText(e));
    }
  };
  const slash = screen.indexOf("/");
  const base = slash < 0 ? screen : screen.slice(0, slash);
  const key = slash < 0 ? "" : screen.slice(slash + 1);
  const here = base === SHAPES.customer ? cust : inv;
  const [adding] = useState(() => new NewRecordSlot());
  return (
    <AppShell
      app={OWN}
      host={host}
      className="proof-app"
      screen={screen}
      bound={decl}
      find={{
        placeholder: "Find an invoice or a customer",
        sources,
        onPick: (h) => host.goTo(`${h.kind === "Customer" ? SHAPES.customer : SHAPES.invoice}/${h.key}`),
      }}
      make={[
        { label: "Invoice", waits: true, onPick: () => (inv ? adding.start(askNewRecord(inv, items)) : undefined) },
        { label: "Customer", onPick: () => void makeNew(cust)() },
      ]}
      settings={[
        [
          {
            label: "Open the tables",
            hint: "The same records, as a grid",
            onPick: () => host.openTable(inv?.t.name ?? "Invoices"),
          },
        ],
      ]}
      beside={here === inv && !isPapersScreen(screen) && <PapersBar host={host} decl={decl} recordKey={key} />}
    >
      {inv && (
        <NewRecordIn
          slot={adding}
          rec={inv}
          items={items}
          title="invoice"
          say={host.say}
          saved={(k) => (host.changed(), host.goTo(`${SHAPES.invoice}/${k}`))}
        />
      )}
      {base === "schedule" ? (
        <ScheduleScreen host={host} appName={PROOF_NAME} />
      ) : isPapersScreen(screen) ? (
        <PapersScreen key={screen} host={host} decl={decl} screen={screen} />
      ) : !here ? (
        <p className="muted">This workspace has no table for these records yet.</p>
      ) : key ? (
        <RecordPage host={host} t={here.t} info={here.info} recordKey={key} lines={here === inv ? items : undefined} />
      ) : (
        <List host={host} t={here.t} info={here.info} />
      )}
    </AppShell>
  );
}
