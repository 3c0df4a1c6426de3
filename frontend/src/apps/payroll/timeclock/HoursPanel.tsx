// The Hours screen's Hourloom panel (people to pair, shifts changed after approval, who is clocked in) and a shift's details in its entry.
import { useState, type ReactElement } from "react";
import { openUrl } from "../../../api/shell";
import { NamePromptBar } from "../../frame/pieces/NamePrompt";
import { pair, resolveChanged } from "../../shared/timeclock";
import { flagLabels, onSite, shiftHours, time12 } from "../../shared/timeclock";
import { type LinkState, type ShiftRecord, plural, signer } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";
import "../../shared/timeclock/hourloom.css";

interface Props {
  link: Link | null;
  employees: readonly { key: string; name: string }[];
  say: (text: string) => void;
  changed: () => void;
}

const since = (r: ShiftRecord) => time12(r.at) || r.on;

function Unmatched({
  s,
  emp,
  recs,
  employees,
  busy,
  act,
}: {
  s: LinkState;
  emp: string;
  recs: ShiftRecord[];
  employees: Props["employees"];
  busy: boolean;
  act: (f: () => Promise<string>) => void;
}) {
  const [pick, setPick] = useState("");
  const who = s.people.find((p) => String(p.id) === emp);
  const held = recs.map((r) => r.held!);
  const hours = Math.round(held.reduce((a, x) => a + shiftHours(x), 0) * 100) / 100;
  const first = held[0]?.employee;
  const number = String(who?.number ?? first?.number ?? "");
  const mail = String(who?.email ?? first?.email ?? "");
  return (
    <li className="hl-held">
      <b>{recs[0]?.name || who?.name || "Somebody"}</b>
      {number && <span>Hourloom number {number}</span>}
      <span>{mail || "no email"}</span>
      <span>
        {plural(recs.length, "shift")}, {hours} h, waiting
      </span>
      <select aria-label={`Pair ${recs[0]?.name || emp}`} value={pick} onChange={(e) => setPick(e.target.value)}>
        <option value="">Choose an employee…</option>
        {employees.map((e) => (
          <option key={e.key} value={e.key}>
            {e.name ? `${e.name} (${e.key})` : e.key}
          </option>
        ))}
      </select>
      <button disabled={busy || !pick} onClick={() => act(async () => (await pair(emp, pick)).message)}>
        Pair
      </button>
      <button
        disabled={busy}
        title="Their shifts are never brought in"
        onClick={() => act(async () => (await pair(emp, "-")).message)}
      >
        Not one of ours
      </button>
    </li>
  );
}

export function HoursPanel({ link, employees, say, changed }: Props): ReactElement | null {
  const [busy, setBusy] = useState(false);
  if (!link) return null;
  const { s } = link;
  const recs = Object.entries(s.shifts);
  const held = recs.filter(([, r]) => r.held);
  if (!link.hasKey && !held.length) return null;
  const act = (f: () => Promise<string>) => {
    setBusy(true);
    void f()
      .then(
        (m) => (say(m), changed()),
        (e: unknown) => say(e instanceof Error ? e.message : String(e)),
      )
      .finally(() => setBusy(false));
  };
  const unmatched = new Map<string, ShiftRecord[]>();
  for (const [, r] of held) if (r.why === "unmatched") unmatched.set(r.emp, [...(unmatched.get(r.emp) ?? []), r]);
  const changedAfter = held.filter(([, r]) => r.why === "changed");
  const open = recs.filter(([, r]) => r.st === "open" && !r.held);
  return (
    <section className="hl-panel" aria-label="Hourloom">
      {!link.hasKey ? (
        <p>Hourloom isn’t connected any more, but these were waiting from before.</p>
      ) : (
        <NamePromptBar show say={say} lead="Approvals go to Hourloom signed as" fallback="" />
      )}
      {link.hasKey && s.halted && <p className="hl-warn">Hourloom refused the key. {s.halted}</p>}
      {unmatched.size > 0 && (
        <div>
          <h3>Somebody Hourloom knows and Kelvra doesn’t</h3>
          <p className="muted">
            Matched by email, then employee number — never by a guess at the name. Pair them once and Kelvra remembers.
          </p>
          <ul>
            {[...unmatched].map(([emp, rs]) => (
              <Unmatched key={emp} s={s} emp={emp} recs={rs} employees={employees} busy={busy} act={act} />
            ))}
          </ul>
          <p className="muted">Their shifts wait here rather than landing on the wrong person.</p>
        </div>
      )}
      {changedAfter.length > 0 && (
        <div>
          <h3>Changed in Hourloom after you approved it</h3>
          <p className="muted">Approved hours are never changed quietly. You decide which stands.</p>
          <ul>
            {changedAfter.map(([id, r]) => (
              <li key={id} className="hl-held">
                <b>
                  {r.name || "Somebody"} · {r.on}
                </b>
                <span>Hourloom now says: {r.diff?.length ? r.diff.join("; ") : "something changed"}.</span>
                <button disabled={busy} onClick={() => act(async () => resolveChanged(id, true, await signer()))}>
                  Take Hourloom’s version
                </button>
                <button disabled={busy} onClick={() => act(async () => resolveChanged(id, false, await signer()))}>
                  Keep what I approved
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {open.length > 0 && (
        <div>
          <h3>Clocked in now</h3>
          <ul>
            {open.map(([id, r]) => (
              <li key={id}>
                {r.name || "Somebody"} since {since(r)}
                {r.ip ? ` · ${r.ip}` : ""} {r.route.startsWith("https://") && <RouteLink url={r.route} />}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function RouteLink({ url }: { url: string }) {
  return (
    <button className="link" onClick={() => void openUrl(url)}>
      Route ↗
    </button>
  );
}

/** What an entry that came from a known shift shows in its "What" cell. */
export function ShiftDetails({
  rec,
  customers,
  openCustomer,
}: {
  rec: ShiftRecord;
  customers?: ReadonlyMap<string, string>;
  openCustomer?: (key: string) => void;
}): ReactElement {
  const out = rec.out ?? "";
  const places = [rec.ip, rec.op].filter(Boolean).join(" → ");
  return (
    <span className="hl-shift">
      <span>Hourloom</span>
      <span>
        {time12(rec.at) || rec.on} – {rec.st === "open" ? "still in" : time12(out) || "—"}
      </span>
      {places && <span>{places}</span>}
      {rec.mi !== null && <span>{rec.mi} mi</span>}
      {rec.vis.map((v, i) => {
        const name = (v.r && customers?.get(v.r)) || v.r || v.c;
        const text = [name, v.s, v.m ? onSite(v.m) : ""].filter(Boolean).join(" · ");
        return v.r && customers?.has(v.r) && openCustomer ? (
          <button key={i} className="link" onClick={() => openCustomer(v.r)}>
            {text}
          </button>
        ) : (
          <span key={i}>{text}</span>
        );
      })}
      {rec.rev && <span>Reviewed in Hourloom by {rec.rev}</span>}
      {flagLabels(rec.flags).map((f) => (
        <span key={f.label} className={f.attention ? "hl-flag" : ""}>
          {f.label}
        </span>
      ))}
      {rec.route.startsWith("https://") && <RouteLink url={rec.route} />}
    </span>
  );
}
