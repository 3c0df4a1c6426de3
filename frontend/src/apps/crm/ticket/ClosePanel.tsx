// Closing a ticket: what fixed it, whether to bill for it now, and whether to tell the customer it's done.
import { useEffect, useState, type ReactElement } from "react";
import { bestEffort } from "../../../api/bestEffort";
import { errorText } from "../../../api/bridge";
import type { DatasetInfo } from "../../../base/table";
import { centsGrouped } from "../../../money/cents";
import { firstName } from "../../frame/pieces/marks";
import { type Unbilled, draftInvoice } from "../billing";
import { type Crm, byDeclared } from "../crm";
import { reachAddress } from "../reach";
import { candidatesOf, startingRecipients } from "../ticketReads";
import { closedOption, doneMail } from "../ticketRules";

const TELL = "crm.tellDone";

export function ClosePanel(p: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  values: Record<string, string>;
  ticketKey: string;
  subject: string;
  today: string;
  payDays: number;
  unbilled: Unbilled | null;
  monthly: boolean;
  options: string[];
  commit: (c: string, v: string) => Promise<boolean>;
  tell: (text: string, to: string, cc: string[]) => Promise<string>;
  drafted: (key: string) => void;
  cancel: () => void;
  say: (t: string) => void;
  done: () => void;
}): ReactElement {
  const [resolution, setResolution] = useState(p.values["resolution"] ?? "");
  const billable = !!p.unbilled && p.unbilled.lines.length > 0 && !p.unbilled.notBillable;
  const [bill, setBill] = useState<"monthly" | "invoice" | "not" | "later">(p.monthly ? "monthly" : "invoice");
  const [tell, setTell] = useState(() => localStorage.getItem(TELL) !== "0");
  const [to, setTo] = useState<{ email: string; name: string } | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    void reachAddress(p.crm, byDeclared(p.crm, "Tickets")!.t.name, p.values).then(async (addr) => {
      const cands =
        (await bestEffort(
          "read who to tell",
          candidatesOf(p.crm, p.values["customer_id"] ?? "", p.values["contact_id"] ?? ""),
        )) ?? [];
      const first = startingRecipients(cands, addr)[0];
      if (live) setTo(first ? { email: first.email, name: first.name } : null);
    });
    return () => {
      live = false;
    };
  }, [p.crm, p.values]);
  const text = doneMail({ name: to?.name ?? "", subject: p.subject, key: p.ticketKey, resolution, crew: [] });
  const invoicing = billable && bill === "invoice";
  const close = async () => {
    setBusy(true);
    try {
      if (resolution.trim() && "resolution" in p.values) await p.commit("resolution", resolution.trim());
      await p.commit("status", closedOption(p.options));
      if (tell && to) {
        const said = await p.tell(text, to.email, []);
        if (said) p.say(said);
      }
      if (billable && bill === "not" && "billing" in p.values) await p.commit("billing", "Not billable");
      if (invoicing) {
        const r = await draftInvoice({
          crm: p.crm,
          tables: p.tables,
          customer: p.values["customer_id"] ?? "",
          lines: p.unbilled!.lines,
          reference: `From ${p.ticketKey}`,
          wording: `from ${p.ticketKey}`,
          today: p.today,
          payDays: p.payDays,
        });
        p.say(r.said);
        p.drafted(r.key);
      }
      p.done();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const choices: [typeof bill, string, string][] = p.monthly
    ? [
        ["monthly", "Add to their monthly invoice", "Waits for Bill the month on their page."],
        ["invoice", "Invoice it on its own", "Opens an invoice for just this, filled in."],
        ["not", "Not billable", "Warranty, goodwill, a mistake of ours."],
      ]
    : [
        ["invoice", "Invoice it now", "Opens the invoice, filled in. You check it and issue it."],
        ["not", "Not billable", "Warranty, goodwill, a mistake of ours."],
        ["later", "Not yet", "It stays on the ticket as not billed."],
      ];
  return (
    <section className="crm-card tk-panel" aria-label="Closing">
      <h4>What fixed it</h4>
      <input aria-label="What fixed it" value={resolution} onChange={(e) => setResolution(e.target.value)} />
      <small className="muted">One line — the answer, kept apart from the thread, for next time.</small>
      {billable && (
        <div role="radiogroup" aria-label="Bill for this now?">
          <p>
            Bill for this now?{" "}
            <small className="muted">On the ticket: about {centsGrouped(p.unbilled!.cents)} not billed yet.</small>
          </p>
          {choices.map(([c, label, hint]) => (
            <label key={c}>
              <input type="radio" checked={bill === c} onChange={() => setBill(c)} /> {label}{" "}
              <small className="muted">{hint}</small>
            </label>
          ))}
        </div>
      )}
      {to && (
        <label>
          <input
            type="checkbox"
            checked={tell}
            onChange={(e) => {
              setTell(e.target.checked);
              localStorage.setItem(TELL, e.target.checked ? "1" : "0");
            }}
          />{" "}
          Tell {firstName(to.name) || "them"} it's done <small className="muted">{text}</small>
        </label>
      )}
      <div>
        <button type="button" onClick={p.cancel}>
          Not yet
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void close()}>
          {invoicing ? "Close it and invoice" : "Close the ticket"}
        </button>
      </div>
    </section>
  );
}
