// The Connect Hourloom screen: pasting a key, the connected link with its figures and log, where hours go, the key and what's shared.
import { Suspense, useEffect, useState, type ReactElement } from "react";
import { ask } from "../../../api/shell";
import { givenSections, sectionCards } from "./sections";
import { afterConnect, connect, disconnect } from "./actions";
import { look } from "./look";
import type { Link } from "./types";
import { linkFigures, lookedAgo, momentDay, useLink } from "./useLink";
import "./hourloom.css";

interface Props {
  say: (text: string) => void;
  /** Tells the app that tables were written. */
  changed: () => void;
  go: (screen: string) => void;
  /** The cards of the sharing steps, drawn under the log. */
  cards?: (link: Link, reread: () => void) => ReactElement | null;
}

function KeyField({ link, done }: { link: Link; done: (said: string) => void }): ReactElement {
  const [key, setKey] = useState("");
  const [address, setAddress] = useState(link.s.base);
  const [changing, setChanging] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const go = async () => {
    if (!key.trim() || busy) return;
    setBusy(true);
    setError("");
    try {
      const s = await connect(key, address);
      done(`Connected to ${s.org || "Hourloom"}. Looking for shifts now…`);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  const shown =
    (link.s.base || "").replace(/^https?:\/\//, "") || "none typed — the built-in one, if this build has one";
  return (
    <div className="hl-key">
      <input
        type="password"
        aria-label="Hourloom key"
        placeholder="Paste the key Hourloom showed you"
        value={key}
        onChange={(e) => setKey(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && void go()}
      />
      <button className="primary" disabled={busy || !key.trim()} onClick={() => void go()}>
        {busy ? "Checking…" : "Check it and connect"}
      </button>
      {error && <p className="hl-error">{error}</p>}
      <p className="muted">Kept in the desktop’s key ring. Never in this workspace, its back-ups, or GitHub.</p>
      <p className="muted">
        Hourloom’s address: {shown}{" "}
        <button className="link" onClick={() => setChanging(!changing)}>
          Change, for testing
        </button>
      </p>
      {changing && (
        <label className="hl-address">
          Hourloom’s address — change only to test against another server
          <input aria-label="Hourloom’s address" value={address} onChange={(e) => setAddress(e.target.value)} />
        </label>
      )}
    </div>
  );
}

export function ConnectScreen({ say, changed, go, cards }: Props): ReactElement {
  const { link, reread } = useLink();
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [newKey, setNewKey] = useState(false);
  const [, tick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => tick((n) => n + 1), 30_000);
    return () => clearInterval(t);
  }, []);
  if (!link) return <p className="muted">Reading the link…</p>;
  const { s } = link;
  const org = s.org || "Hourloom";
  const connected = async (said: string) => {
    setNewKey(false);
    setMessage(said);
    setBusy(true);
    const r = await look({ force: true });
    setBusy(false);
    if (r.changed) changed();
    setMessage(afterConnect(r));
    reread();
  };
  const lookNow = async () => {
    setBusy(true);
    const r = await look({ force: true });
    setBusy(false);
    if (r.changed) changed();
    setMessage(r.error ?? `Hourloom: ${r.text || "Nothing new."}`);
  };
  const drop = async () => {
    if (
      !(await ask(
        "Disconnect Hourloom",
        "Disconnect Hourloom? Kelvra stops fetching shifts. Every hour already brought in stays exactly as it is.",
      ))
    )
      return;
    try {
      setMessage(await disconnect());
    } catch (e) {
      say(e instanceof Error ? e.message : String(e));
    }
  };
  if (!link.hasKey)
    return (
      <section className="hl-screen" aria-label="Connect Hourloom">
        <p className="hl-kicker">Set up once · not connected</p>
        <h2>Bring your crew’s hours in from Hourloom.</h2>
        <p>
          The shifts they clock on their phones land on Hours, waiting for you to approve them. Nothing arrives
          approved.
        </p>
        {s.org && (
          <p className="hl-note">
            This workspace was connected to {s.org} before. Paste a key to carry on where it left off — nothing already
            brought in is fetched twice.
          </p>
        )}
        <h3>Two steps</h3>
        <ol>
          <li>
            <b>In Hourloom, make a key for Kelvra</b> Settings › Connect Kelvra › Make a key. Hourloom shows it once, so
            copy it straight away. You can revoke it there any time, and that stops the link at once.
          </li>
          <li>
            <b>Paste it here</b> Kelvra checks it with Hourloom before it keeps it, and says which business it belongs
            to.
          </li>
        </ol>
        <KeyField link={link} done={(said) => void connected(said)} />
        {message && <p className="hl-message">{message}</p>}
      </section>
    );
  const f = linkFigures(s);
  return (
    <section className="hl-screen" aria-label="Connect Hourloom">
      <p className="hl-kicker">Connected · {org}</p>
      <h2>Connected to {org}.</h2>
      <p>
        {s.keyLabel && (
          <>
            Key “{s.keyLabel}”{s.keyMade && momentDay(s.keyMade) ? `, made ${momentDay(s.keyMade)}` : ""}.{" "}
          </>
        )}
        Looked {lookedAgo(s.lastLook)}. Looks every 5 minutes while Kelvra is open.
      </p>
      <div className="hl-actions">
        <button onClick={() => go("hours")}>Hours</button>
        <button className="primary" disabled={busy} onClick={() => void lookNow()}>
          {busy ? "Looking…" : "Look now"}
        </button>
      </div>
      {message && <p className="hl-message">{message}</p>}
      <div className="hl-figures">
        <div>
          <b>{f.week}</b>brought in this week
        </div>
        <div>
          <b>{f.clockedIn}</b>clocked in now
        </div>
        <button className="hl-figure" onClick={() => go("hours")}>
          <b>{f.toPair}</b>people to pair
        </button>
        <button className="hl-figure" onClick={() => go("hours")}>
          <b>{f.changed}</b>changed after approval
        </button>
      </div>
      {s.halted ? (
        <div className="hl-card hl-warn">
          <p>Hourloom refused the key: {s.halted} Kelvra has stopped asking until a new one is pasted.</p>
          <h3>Paste a new key</h3>
          <KeyField link={link} done={(said) => void connected(said)} />
        </div>
      ) : (
        s.lastError && <p className="hl-warn">The last look didn’t finish: {s.lastError}</p>
      )}
      <h3>What the last looks brought in</h3>
      {s.log.length === 0 ? (
        <p className="muted">Nothing yet — the first look happens within a minute of connecting.</p>
      ) : (
        <ul className="hl-log">
          {s.log.map((l, i) => (
            <li key={i}>
              <span className="muted">{lookedAgo(l.at)}</span> {l.text}
            </li>
          ))}
        </ul>
      )}
      <p className="muted">
        If Hourloom can’t be reached, the next look tries again. If the key is revoked, fetching stops until a new one
        is pasted. Nothing already brought in is touched either way.
      </p>
      <Suspense fallback={null}>
        {sectionCards(givenSections()).map(({ Card }, i) => (
          <Card key={i} link={link} say={say} changed={changed} />
        ))}
      </Suspense>
      {cards?.(link, reread)}
      <div className="hl-card">
        <h3>Where they go</h3>
        <dl>
          <dt>Hours land on</dt>
          <dd>Time entries, unapproved</dd>
          <dt>Brought in this week</dt>
          <dd>{f.week}</dd>
          <dt>Miles this week</dt>
          <dd>{f.miles.toFixed(1)} mi</dd>
          <dt>Mileage rate</dt>
          <dd>{s.mileageRate === null ? "not set" : `${s.mileageRate.toFixed(2)} / mi`}</dd>
        </dl>
        <p className="muted">
          Miles are kept with each shift. Paying them as a reimbursement comes with the mileage step.
        </p>
      </div>
      <div className="hl-card">
        <h3>The key</h3>
        <p>Kept in the desktop’s key ring. Pasting a different one replaces it.</p>
        <div className="hl-actions">
          <button onClick={() => setNewKey(!newKey)}>Use a new key</button>
          <button onClick={() => void drop()}>Disconnect</button>
        </div>
        {newKey && <KeyField link={link} done={(said) => void connected(said)} />}
        <p className="muted">Disconnecting stops the link. Every hour already brought in stays exactly as it is.</p>
      </div>
      <div className="hl-card">
        <h3>What’s shared</h3>
        <ul className="hl-shared">
          {shared(link).map(([what, state, note]) => (
            <li key={what}>
              <b>{what}</b> <span>{state}</span>
              {note && <small> {note}</small>}
            </li>
          ))}
        </ul>
        <p className="muted">Tax, bank and withholding details never leave Kelvra.</p>
      </div>
    </section>
  );
}

function shared({ s }: Link): [string, string, string][] {
  const onOr = (on: boolean) => (on ? "On" : "Ready to share");
  return [
    ["Hours, from shifts", "On", ""],
    [
      "Your approvals",
      "On",
      "Approving hours here marks the shift “Approved in Kelvra” in Hourloom, and locks it against edits.",
    ],
    ["People", onOr(s.peopleShared), ""],
    ["Customers", onOr(s["customersShared"] === true), ""],
    ["Field work", onOr(s["workShared"] === true), ""],
    ["Time off", s.offOn ? onOr(s.peopleShared) : "Switched off", ""],
    ["Services", onOr(s["servicesShared"] === true), ""],
    ["Invoice totals", s.sendTotals ? onOr(s["servicesShared"] === true) : "Switched off", ""],
    ["Sales", s["salesOn"] === true ? "On" : "Later steps", ""],
  ];
}
