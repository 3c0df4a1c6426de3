// The send dialog: the paper as they'll get it, printed, saved as a PDF or e-mailed; business details asked first.
import { useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { useModalKeys } from "../../../ui/modalKeys";
import { api } from "../../../api";
import { errorText, shellCall, SHELL } from "../../../api/bridge";
import { longDate } from "../render";
import type { Business, DocData, Layout } from "../render";
import { emptyBusiness } from "./business";
import { BusinessForm, type PaperChoice } from "./BusinessDetails";
import { drawPaper } from "./drawn";
import { inBrowser, printHtml } from "./print";
import { PaperPreview } from "./Preview";
import { canSendTo, mailBody, mailSubject, moneyOf, pdfFileName, sentCopyText } from "./sending";
import { BUILT_INS, defaultTemplate, loadStore, type Kind, type Store } from "./templates";
import "./papers.css";
import { bestEffort } from "../../../api/bestEffort";

export interface SendProps {
  doc: DocData;
  layout: Layout;
  noun?: string;
  party?: string;
  message?: string;
  email: string;
  business: Partial<Business>;
  sentOn?: string;
  busy?: boolean;
  saveBusiness: (b: Business) => Promise<unknown>;
  sent?: (to: string) => void;
  close: () => void;
  say: (text: string) => void;
  /** The record whose files go with the mail. */
  record?: { table: string; row: string };
  detailsOnly?: boolean;
  autoPrint?: boolean;
  /** The standard invoice's preview is a little shorter. */
  standard?: boolean;
  /** The stored templates, when the opener read them beside its own reads: the paper draws in the first render. */
  store?: Store;
}

interface Attachment {
  id: string;
  name: string;
}

export function SendDialog(p: SendProps): ReactElement {
  const noun = p.noun ?? "invoice";
  const party = p.party ?? "customer";
  const kind: Kind = noun === "quote" ? "quote" : "invoice";
  const number = String(p.doc.record[p.layout.reference] ?? "");
  const [business, setBusiness] = useState<Business>(emptyBusiness(p.business));
  const [asking, setAsking] = useState(p.detailsOnly || !business.name.trim());
  const [store, setStore] = useState<Store | null>(p.store ?? null);
  const [chosen, setChosen] = useState(() => (p.store ? defaultTemplate(p.store, kind).id : ""));
  const [mailing, setMailing] = useState(false);
  const [to, setTo] = useState(p.email);
  const [line, setLine] = useState("");
  const [files, setFiles] = useState<Attachment[]>([]);
  const [working, setWorking] = useState("");
  const [done, setDone] = useState<{ to: string; filing: string; folder: string } | null>(null);
  useEffect(() => {
    if (p.store) return;
    let live = true;
    loadStore({ [kind]: p.layout }).then(
      (s) => {
        if (!live) return;
        setStore(s);
        setChosen(defaultTemplate(s, kind).id);
      },
      () =>
        live &&
        (setStore({ templates: [...BUILT_INS], defaults: {} }),
        setChosen(defaultTemplate({ templates: [...BUILT_INS], defaults: {} }, kind).id)),
    );
    return () => {
      live = false;
    };
  }, [kind, p.layout]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p.store is read as it stands then
  useEffect(() => {
    if (!p.record?.row) return;
    let live = true;
    api.attachList(p.record.table, p.record.row).then(
      (v: unknown) => live && setFiles(Array.isArray(v) ? (v as Attachment[]) : []),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [p.record?.table, p.record?.row]);
  // Escape leaves the business details for the sheet when it came from there, else closes the sheet.
  const box = useRef<HTMLDivElement>(null);
  useModalKeys(box, () => (asking && !p.detailsOnly && business.name.trim() ? setAsking(false) : p.close()));
  const template = store?.templates.find((t) => t.id === chosen) ?? (store ? defaultTemplate(store, kind) : null);
  const htmlWith = (b: Business) => (template ? drawPaper(template, p.layout, p.doc, b) : null);
  // Drawn once per paper, not on every render of the sheet (a long invoice's page is a big string).
  const html = useMemo(() => htmlWith(business), [template, p.layout, p.doc, business]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: htmlWith is read as it stands then
  const print = async () => {
    if (!html) return;
    setWorking("print");
    const r = await printHtml(html);
    setWorking("");
    // Printing gave the focus to the page's print frame; the sheet takes it back, so its keys still work.
    box.current?.focus();
    if (r === "use-browser") {
      try {
        await api.openDocument(number || noun, html);
        p.say(inBrowser(noun, number));
      } catch (e) {
        p.say(errorText(e));
      }
    }
  };
  const [printedOnce, setPrintedOnce] = useState(false);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- after every render on purpose: printedOnce stops it after the first print
  useEffect(() => {
    if (p.autoPrint && !asking && html && !printedOnce) {
      setPrintedOnce(true);
      void print();
    }
  });
  const savePdf = async () => {
    if (!html) return;
    const path: unknown = await shellCall(SHELL.save, {
      title: "Save as a PDF",
      defaultPath: pdfFileName(number || noun),
      filters: [{ name: "PDF", extensions: ["pdf"] }],
    }).catch((e: unknown) => (p.say(errorText(e)), null));
    if (typeof path !== "string" || !path) return;
    setWorking("pdf");
    try {
      await api.savePdf(path, html);
      p.say(`Saved ${path}`);
    } catch (e) {
      p.say(errorText(e));
    }
    setWorking("");
  };
  const send = async () => {
    if (!html) return;
    setWorking("mail");
    try {
      const path = String(await api.pdfPath(number || noun, html));
      const message = {
        to: to.trim(),
        subject: mailSubject(business, noun, number),
        body: mailBody({
          business,
          noun,
          number,
          total: String(p.doc.record["total"] ?? ""),
          due: String(p.doc.record["dueDate"] ?? ""),
          line,
          message: p.message,
        }),
        attach: path,
        attach_ids: files.map((f) => f.id),
      };
      const r = (await api.mailSend(message)) as { filing_failed?: string } | null;
      p.sent?.(to.trim());
      // A copy is filed only where the settings name a Sent folder on an incoming server.
      const m = ((await bestEffort("reading the mail settings", api.mailGet())) ?? {}) as {
        sent_folder?: unknown;
        imap_host?: unknown;
      };
      const folder =
        typeof m.sent_folder === "string" && typeof m.imap_host === "string" && m.imap_host.trim()
          ? m.sent_folder.trim()
          : "";
      setDone({ to: to.trim(), filing: r?.filing_failed ?? "", folder });
    } catch (e) {
      p.say(errorText(e));
    }
    setWorking("");
  };
  const kindTemplates = store?.templates.filter((t) => t.of === kind) ?? [];
  const choice: PaperChoice | undefined =
    store && kindTemplates.some((t) => !t.builtIn)
      ? {
          kind,
          value: chosen,
          pick: setChosen,
          options: kindTemplates.map((t) => ({
            id: t.id,
            name: t.name,
            isDefault: defaultTemplate(store, kind).id === t.id,
          })),
        }
      : undefined;
  const first = String(p.doc.record["billTo"] ?? "").split("\n")[0] ?? "";
  const Noun = noun.charAt(0).toUpperCase() + noun.slice(1);
  const names = files.map((f) => f.name).join(", ");
  let view: ReactElement;
  if (asking)
    view = (
      <BusinessForm
        business={business}
        choice={choice}
        busy={p.busy}
        cancel={() => (p.detailsOnly || !business.name.trim() ? p.close() : setAsking(false))}
        preview={(b) => {
          const h = htmlWith(b);
          if (h) api.openDocument("letterhead-preview", h).catch((e: unknown) => p.say(errorText(e)));
        }}
        save={async (b) => {
          try {
            await p.saveBusiness(b);
            setBusiness(b);
            if (p.detailsOnly) p.close();
            else setAsking(false);
          } catch (e) {
            p.say(errorText(e));
          }
        }}
      />
    );
  else if (done)
    view = (
      <div className="papers-sent">
        <h2>✓ Sent to {done.to}</h2>
        <p>{sentCopyText({ noun, names, folder: done.folder, filing: done.filing })}</p>
        {done.filing && <p className="papers-error">No copy went to your Sent folder: {done.filing}</p>}
        <h3>Anything else with it?</h3>
        <div className="papers-bar">
          <button type="button" className="btn" onClick={() => void print()}>
            Print a copy too
          </button>
          <button type="button" className="btn" onClick={() => void savePdf()}>
            Save the PDF
          </button>
          <button type="button" className="btn primary" onClick={p.close}>
            Done
          </button>
        </div>
      </div>
    );
  else
    view = (
      <div className="papers-send">
        <div className="papers-kicker">
          {Noun} {number}
          {first ? ` · ${first}` : ""}
        </div>
        <h2>{p.sentOn?.trim() ? `Went out ${longDate(p.sentOn.trim())}.` : "Ready to go out."}</h2>
        <dl className="papers-facts">
          <div>
            <dt>Total</dt>
            <dd>{moneyOf(business, String(p.doc.record["total"] ?? ""))}</dd>
          </div>
          <div>
            <dt>Due</dt>
            <dd>{longDate(String(p.doc.record["dueDate"] ?? "")) || "—"}</dd>
          </div>
          <div>
            <dt>To</dt>
            <dd>{p.email.trim() || `no email for this ${party} yet`}</dd>
          </div>
        </dl>
        <div className="papers-send-body">
          <div>
            <h3>What they'll get</h3>
            <p className="muted">The same page whichever way it goes out.</p>
            <PaperPreview
              html={html}
              tall={p.standard}
              caption={`${Noun} ${number}, as ${first || `the ${party}`} gets it`}
            />
          </div>
          <div className="papers-ways">
            <button type="button" className="papers-way" disabled={!html || !!working} onClick={() => void print()}>
              <b>{working === "print" ? "Printing…" : "Print it"}</b>
              <small>
                On your printer — the page exactly as it looks here. For handing over in person, or the file drawer.
              </small>
            </button>
            <button type="button" className="papers-way" disabled={!html || !!working} onClick={() => void savePdf()}>
              <b>Save as a PDF</b>
              <small>You choose where. For attaching to your own email, or your accountant.</small>
            </button>
            <button
              type="button"
              className="papers-way"
              aria-pressed={mailing}
              disabled={!html}
              onClick={() => setMailing(!mailing)}
            >
              <b>Email it</b>
              <small>Sent from your own address with the PDF attached. Nothing opens — it just goes.</small>
            </button>
            {mailing && (
              <div className="papers-mail">
                <label className="papers-field">
                  <span>To</span>
                  <input
                    aria-label="To"
                    value={to}
                    placeholder={`the ${party}'s email address`}
                    onChange={(e) => setTo(e.target.value)}
                  />
                </label>
                <label className="papers-field">
                  <span>A line to go with it (optional)</span>
                  <textarea
                    aria-label="A line to go with it (optional)"
                    value={line}
                    placeholder="Thanks for having us out — here's the invoice."
                    onChange={(e) => setLine(e.target.value)}
                  />
                </label>
                {names && <p className="muted">Goes with it: {names}</p>}
                <button
                  type="button"
                  className="btn primary"
                  disabled={!canSendTo(to) || !!working || !!p.busy}
                  onClick={() => void send()}
                >
                  {working === "mail" ? "Sending…" : `Send ${number}`}
                </button>
              </div>
            )}
          </div>
        </div>
        <div className="papers-bar">
          <button type="button" className="link" onClick={() => setAsking(true)}>
            Change your business details
          </button>
          <span className="muted">· the name and address at the top of every {noun}</span>
          <button
            type="button"
            className="btn"
            disabled={!html}
            onClick={() => html && api.openDocument(number || noun, html).catch((e: unknown) => p.say(errorText(e)))}
          >
            Open in your browser
          </button>
          <button type="button" className="btn primary" onClick={p.close}>
            Done
          </button>
        </div>
      </div>
    );
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div
        ref={box}
        tabIndex={-1}
        className="dialog papers-dialog papers-wide"
        role="dialog"
        aria-modal="true"
        aria-label={asking ? "Business details" : `${Noun} ${number}`}
      >
        {view}
      </div>
    </div>
  );
}
