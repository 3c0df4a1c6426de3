// The Connect screen's Customers card: the dry run's groups with the arrival choices, the confirmation, sharing, and the arrive-as switch.
import { useState, type ReactElement } from "react";
import { CheckActions, Confirm, useDryRun } from "../../shared/timeclock";
import { readWs } from "../../shared/timeclock";
import { type CustomerDryRun, customerQuestion, customersDryRun, shareCustomers } from "./customers";
import { listOf, mapOf } from "../../shared/timeclock";
import { setSwitch, shareThenLook } from "../../shared/timeclock";
import { loadState } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";

interface Props {
  link: Link;
  say: (text: string) => void;
  changed: () => void;
}

export function CustomersCard({ link, say, changed }: Props): ReactElement {
  const { s } = link;
  const org = s.org || "Hourloom";
  const shared = s["customersShared"] === true;
  const [choice, setChoice] = useState<Record<string, string>>({});
  const { dry, setDry, asking, setAsking, busy, setBusy, message, setMessage, check } = useDryRun(
    async () => customersDryRun(await readWs(), await loadState()),
    () => setChoice({}),
  );
  const share = async () => {
    if (!dry) return;
    setBusy(true);
    try {
      const said = await shareThenLook((r) => shareCustomers(r, dry, choice), `Customers shared with ${org}.`, changed);
      setMessage(said);
      if (said.startsWith("Customers shared")) {
        setDry(null);
        setAsking(false);
      }
    } finally {
      setBusy(false);
    }
  };
  const arriveAs = async (v: string) => {
    await setSwitch("arriveAs", v, `Customers added in Hourloom now arrive as ${v}.`);
    say(`Customers added in Hourloom from now on arrive as ${v}.`);
  };
  const linked = Object.values(mapOf<string>(s, "custPaired")).filter((k) => k !== "-").length;
  const held = listOf<string>(s, "custHeld");
  const refused = Object.entries(mapOf<string>(s, "custRefused"));
  const q = dry ? customerQuestion(dry, choice, s.org) : null;
  const unstaged = dry ? dry.onlyThere.filter((o) => !o.stage) : [];
  return (
    <div className="hl-card" aria-label="Customers">
      <h3>Customers</h3>
      {shared && (
        <>
          <p>shared with Hourloom · {linked.toLocaleString()} linked · changes cross on every look</p>
          {held.length > 0 && (
            <p className="hl-warn">
              Held back, not sent: {held.join(", ")} — Hourloom would link them onto a customer it already links to
              another here. Change one’s email, or its name or ZIP, then check again.
            </p>
          )}
          {refused.length > 0 && (
            <p className="hl-warn">
              Hourloom refused {refused.map(([k, m]) => `${k} (${m})`).join("; ")}. Tried again on every look.
            </p>
          )}
          <p className="muted">A customer added in Hourloom arrives on Customers, marked new, as {s.arriveAs}.</p>
        </>
      )}
      <p>
        <b>Name, main contact, mailing address, still a customer</b> Always. These are Kelvra’s, and Hourloom shows them
        as “Edit in Kelvra”. The mailing address is their main job site.
      </p>
      <p>
        <b>Other contacts, and equipment</b> From Contacts and Assets, so the crew knows who to ask and what’s on site.
        Hourloom’s lists for that customer are replaced by yours.
      </p>
      <label>
        <b>Customers added in Hourloom later arrive as</b>{" "}
        <select
          aria-label="Customers added in Hourloom later arrive as"
          value={s.arriveAs}
          onChange={(e) => void arriveAs(e.target.value)}
        >
          <option>Active</option>
          <option>Prospect</option>
        </select>{" "}
        <small>
          {s.salesOn
            ? "A lead in Hourloom's Sales tab arrives as a Prospect, and becomes Active when it's won. Anyone else added there arrives as this. Change any one of them on the customer afterwards."
            : "Hourloom has no prospects: everything there is a customer. Change any one of them on the customer afterwards."}
        </small>
      </label>
      {dry && (
        <div className="hl-dry">
          {dry.already.length > 0 && (
            <>
              <h4>Already in Hourloom</h4>
              <ul>
                {dry.already.map((a) => (
                  <li key={a.key}>
                    {a.name || a.key} · {a.how}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.added.length > 0 && (
            <>
              <h4>Added to Hourloom</h4>
              <ul>
                {dry.added.map((a) => (
                  <li key={a.key}>
                    {a.name} · {a.note}
                  </li>
                ))}
              </ul>
            </>
          )}
          {dry.onlyThere.length > 0 && (
            <>
              <h4>Only in Hourloom</h4>
              <ul>
                {dry.onlyThere.map((o) => {
                  const id = String(o.sc.id);
                  return (
                    <li key={id}>
                      {o.sc.name || id}
                      {o.where ? ` · ${o.where}` : ""}
                      {o.stage === "lead" ? (
                        " · A lead in Hourloom's Sales tab: arrives as a Prospect"
                      ) : o.stage === "won" ? (
                        " · Won in Hourloom: arrives as Active"
                      ) : (
                        <>
                          {o.stage ? ` · ${o.stage}` : ""} · Arrives as{" "}
                          <select
                            aria-label={`${o.sc.name || id} arrives as`}
                            value={choice[id] ?? "Active"}
                            onChange={(e) => setChoice({ ...choice, [id]: e.target.value })}
                          >
                            <option>Active</option>
                            <option>Prospect</option>
                          </select>
                        </>
                      )}
                    </li>
                  );
                })}
              </ul>
              {unstaged.length > 1 && (
                <button
                  onClick={() => setChoice(Object.fromEntries(unstaged.map((o) => [String(o.sc.id), "Prospect"])))}
                >
                  Mark all as Prospect
                </button>
              )}
            </>
          )}
          {dry.clashes.map((c) => (
            <div key={c.id}>
              <h4>Two here, one in Hourloom</h4>
              <p>
                {c.keys.join(", ")} · held back · Hourloom would link both to {c.name}
              </p>
              <p className="muted">
                They share a contact email, or a name and ZIP. Neither is sent until you change one of them — then Check
                again.
              </p>
            </div>
          ))}
          {dry.refused.length > 0 && <p className="hl-warn">Hourloom would refuse: {dry.refused.join("; ")}</p>}
          {dry.staying > 0 && (
            <p>
              {dry.staying === 1 ? "1 Prospect stays" : `${dry.staying.toLocaleString()} Prospects stay`} in Kelvra
              until they become customers.
            </p>
          )}
        </div>
      )}
      <p className="muted">
        Nobody is emailed from this. Invoices, balances, tickets, tier and mail settings never leave Kelvra.
      </p>
      <CheckActions
        shared={shared}
        dry={!!dry}
        busy={busy}
        check={() => void check()}
        shareLabel="Share customers"
        share={() => setAsking(true)}
      />
      {asking && q && (
        <Confirm
          label="Share customers"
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
