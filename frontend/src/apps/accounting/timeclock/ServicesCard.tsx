// The Connect screen's Services card: the dry run, sharing, the services added in Hourloom waiting here, and the two switches.
import { useState, type ReactElement } from "react";
import { CheckActions, Confirm, useDryRun } from "../../shared/timeclock";
import { readWs } from "../../shared/timeclock";
import { type HlService, readProducts } from "../../shared/timeclock";
import { mapOf } from "../../shared/timeclock";
import {
  type ServiceDryRun,
  addToProducts,
  leaveThere,
  serviceQuestion,
  servicesDryRun,
  servicesWaiting,
  shareServices,
} from "./services";
import { setSwitch, shareThenLook, underLease } from "../../shared/timeclock";
import { loadState } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";

interface Props {
  link: Link;
  say: (text: string) => void;
  changed: () => void;
}

export function ServicesCard({ link, say, changed }: Props): ReactElement {
  const { s } = link;
  const org = s.org || "Hourloom";
  const shared = s["servicesShared"] === true;
  const [waiting, setWaiting] = useState<HlService[] | null>(null);
  const { dry, setDry, asking, setAsking, busy, setBusy, message, setMessage, check } = useDryRun(async () =>
    servicesDryRun(await readWs(), await loadState()),
  );
  const share = async () => {
    setBusy(true);
    try {
      const said = await shareThenLook((r) => shareServices(r), `Services shared with ${org}.`, changed);
      setMessage(said);
      if (said.startsWith("Services shared")) {
        setDry(null);
        setAsking(false);
      }
    } finally {
      setBusy(false);
    }
  };
  const listWaiting = async () => {
    setWaiting(servicesWaiting(await loadState(), await readProducts(await readWs())));
  };
  const act = async (id: string, add: boolean) => {
    setBusy(true);
    const r = await underLease(async (run) => (add ? addToProducts(run.s, run.w, id) : leaveThere(run.s, id)));
    setBusy(false);
    if (add) changed();
    say(r.error || r.text);
    await listWaiting();
  };
  const auto = async (on: boolean) => {
    await setSwitch(
      "svcAuto",
      on,
      on
        ? "Hourloom manages services: ones added there go onto Products."
        : "Services added in Hourloom wait for you again.",
    );
  };
  const totals = async (on: boolean) => {
    await setSwitch(
      "sendTotals",
      on,
      on ? "Issued invoices' totals go to Hourloom for job costing." : "Invoice totals stop going to Hourloom.",
    );
    say(on ? "Issued invoices' totals go to Hourloom on the next look." : "Invoice totals stop going to Hourloom.");
  };
  const linked = Object.values(mapOf<string>(s, "svcPaired")).filter((k) => k !== "-").length;
  const q = dry ? serviceQuestion(dry, s.org) : null;
  const n = dry?.onlyThere.length ?? 0;
  return (
    <div className="hl-card" aria-label="Services">
      <h3>Services</h3>
      {shared && <p>shared with Hourloom · {linked.toLocaleString()} linked · changes cross on every look</p>}
      <p>
        <b>Name, unit, price, in use</b> From Products. Once linked, Hourloom shows them read-only. Not in use archives
        it there; stops that used it keep it.
      </p>
      <label>
        <b>Services added in Hourloom</b>{" "}
        <select
          aria-label="Services added in Hourloom"
          value={s.svcAuto ? "Add them" : "Ask me"}
          onChange={(e) => void auto(e.target.value === "Add them")}
        >
          <option>Ask me</option>
          <option>Add them</option>
        </select>{" "}
        <small>
          Only Hourloom administrators can add or change them. Ask me: each waits here for Add to Products or Leave
          here. Or let Hourloom manage them, and they go onto Products as they arrive.
        </small>
      </label>
      <label>
        <input type="checkbox" checked={s.sendTotals} onChange={(e) => void totals(e.target.checked)} />{" "}
        <b>Invoice totals, for job costing</b> Off unless you turn it on. Each issued invoice’s number, customer, date
        and subtotal, so Hourloom’s job costing uses what you actually charged. Never lines, payments, tax or balances;
        never drafts.
      </label>
      {shared && !s.svcAuto && (
        <div>
          <h4>Added in Hourloom</h4>
          <p className="muted">by a Hourloom administrator; it’s only in the books once it’s in Products</p>
          {waiting === null ? (
            <button onClick={() => void listWaiting()}>Show what's waiting</button>
          ) : waiting.length === 0 ? (
            <p className="muted">Nothing is waiting.</p>
          ) : (
            <ul>
              {waiting.map((w) => (
                <li key={String(w.id)}>
                  {w.name} {w.unit ? `· ${w.unit} ` : ""}·{" "}
                  {typeof w.price === "number" ? w.price.toFixed(2) : "no price"}{" "}
                  <button disabled={busy} onClick={() => void act(String(w.id), true)}>
                    Add to Products
                  </button>{" "}
                  <button disabled={busy} onClick={() => void act(String(w.id), false)}>
                    Leave here
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {dry && (
        <div className="hl-dry">
          {dry.linking.length > 0 && (
            <>
              <h4>Linked</h4>
              <ul>
                {dry.linking.map((l) => (
                  <li key={l.key}>
                    {l.name} · {l.key} · {l.unit || "no unit"} · {l.price.toFixed(2)}
                    {l.had ? ` · ${l.had}` : ""}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.adding.length > 0 && (
            <>
              <h4>Added to Hourloom</h4>
              <ul>
                {dry.adding.map((a) => (
                  <li key={a.key}>
                    {a.name} · {a.key}
                  </li>
                ))}
              </ul>
            </>
          )}
          {n > 0 && (
            <p>
              {n === 1 ? "1 service was" : `${n.toLocaleString()} services were`} added in Hourloom and{" "}
              {n === 1 ? "isn't" : "aren't"} in Products. Once you’ve shared, each waits for Add to Products or Leave
              here.
            </p>
          )}
          {dry.refused.length > 0 && <p className="hl-warn">Hourloom would refuse: {dry.refused.join("; ")}</p>}
          {dry.notInUse > 0 && (
            <p className="muted">
              {dry.notInUse === 1 ? "1 product isn't" : `${dry.notInUse.toLocaleString()} products aren't`} in use, and
              stay in Kelvra.
            </p>
          )}
        </div>
      )}
      <CheckActions
        shared={shared}
        dry={!!dry}
        busy={busy}
        check={() => void check()}
        shareLabel="Share services"
        share={() => setAsking(true)}
      />
      {asking && q && (
        <Confirm
          label="Share services"
          q={q}
          yes={`Yes, share with ${org}`}
          busy={busy}
          onYes={() => void share()}
          onBack={() => setAsking(false)}
        />
      )}
      {message && <p className="hl-message">{message}</p>}
    </div>
  );
}
