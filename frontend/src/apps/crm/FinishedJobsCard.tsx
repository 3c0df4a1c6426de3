// The invoices board's card of jobs finished in Hourloom and not invoiced yet: tick them, draft one invoice per customer.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import { readWs } from "../shared/timeclock";
import { type CustomerJobs, draftFromJobs, finishedJobs } from "./timeclock/finishedJobs";
import { readState } from "../shared/timeclock";
import {
  CARD_FOOT,
  CARD_TITLE,
  NOTHING_PRICED,
  draftedText,
  finishedHead,
  jobText,
  jobUnit,
  tickedJobs,
  tickedText,
} from "./finishedCard";
import { useHourloom } from "./useHourloom";

interface Props {
  stamp: number;
  invoices: string;
  open: (section: string, key: string, label: string) => void;
  say: (t: string) => void;
}

export function FinishedJobsCard(p: Props): ReactElement | null {
  const link = useHourloom();
  const shared = link?.["workShared"] === true;
  const [groups, setGroups] = useState<CustomerJobs[]>([]);
  const [unticked, setUnticked] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState("");
  useEffect(() => {
    if (!shared || !link) {
      setGroups([]);
      return;
    }
    let live = true;
    readWs()
      .then((w) => finishedJobs(w, readState(link)))
      .then(
        (g) => live && setGroups(g),
        () => live && setGroups([]),
      );
    return () => {
      live = false;
    };
  }, [link, shared, p.stamp]);
  if (!shared || !groups.length) return null;
  const tick = (job: string) =>
    setUnticked((u) => (u.has(job) ? new Set([...u].filter((x) => x !== job)) : new Set([...u, job])));
  const draft = async (g: CustomerJobs) => {
    setBusy(g.customer);
    try {
      const key = await draftFromJobs(await readWs(), g.customer, tickedJobs(g, unticked));
      if (!key) return p.say(NOTHING_PRICED);
      p.say(draftedText(key, g.name));
      p.open(p.invoices, key, key);
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy("");
    }
  };
  return (
    <section className="crm-card" aria-label={CARD_TITLE}>
      <h4>
        {CARD_TITLE} <small className="muted">{finishedHead(groups)}</small>
      </h4>
      {groups.map((g) => (
        <div key={g.customer} className="bd-jobs" role="group" aria-label={g.name}>
          <strong>{g.name}</strong>
          <ul className="bd-rows">
            {g.lines.map((l) => (
              <li key={l.job}>
                <label className="bd-row-name">
                  <input
                    type="checkbox"
                    disabled={l.price === null}
                    checked={l.price !== null && !unticked.has(l.job)}
                    onChange={() => tick(l.job)}
                  />{" "}
                  {jobText(l)}
                </label>
                <small className="muted">{jobUnit(l)}</small> <span className="num">{l.price ?? ""}</span>
              </li>
            ))}
          </ul>
          <small className="muted">{tickedText(g, unticked)}</small>{" "}
          <button type="button" disabled={busy !== ""} onClick={() => void draft(g)}>
            {busy === g.customer ? "Drafting…" : "Draft an invoice"}
          </button>
        </div>
      ))}
      <small className="muted">{CARD_FOOT}</small>
    </section>
  );
}
