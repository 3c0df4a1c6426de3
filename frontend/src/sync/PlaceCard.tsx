// One place's card on the sync screen: its state, who this computer is there, its key, and what can be done with it.
import type { ReactElement } from "react";
import type { Access } from "./ownServer";
import { ago } from "../base/words";
import { cardState, hostOfUrl, placeTitle, repoText, type GhPublic, type SyncLog } from "./syncScreen";

interface Props {
  place: GhPublic;
  main: boolean;
  log: SyncLog;
  /** The login there: undefined while it is being read, null when unknown. */
  login: string | null | undefined;
  keyName: string | null;
  access: Access | null;
  nowSecs: number;
  busy: boolean;
  tryNow: () => void;
  linkAnother: () => void;
  seeComputers: () => void;
  history: () => void;
  test: () => void;
  change: () => void;
  disconnect: () => void;
}

function who(p: GhPublic, login: string | null | undefined, at: boolean): string {
  if (!p.has_token || login === null) return "—";
  if (login === undefined) return "checking…";
  return at ? `@${login}` : login;
}

export function PlaceCard(p: Props): ReactElement {
  const { place, log, busy } = p;
  const relay = place.kind === "relay";
  const last = log.last[place.kind];
  const failed = !!last && !last.ok;
  const good = log.last_ok[place.kind];
  return (
    <div className={`place-card ${place.kind}${failed ? " failed" : ""}`}>
      <div className="place-head">
        <span className="logo">{relay ? "Kv" : "GH"}</span>
        <b>{placeTitle(place.kind)}</b>
        {p.main && <span className="chip">main</span>}
        <span className="state">{cardState(place, log)}</span>
      </div>
      {failed && (
        <p className="detail">
          {last!.detail}
          {good ? ` Last good back-up ${ago(p.nowSecs - good.at)}.` : ""}
        </p>
      )}
      <dl>
        {relay ? (
          <>
            <dt>Address</dt>
            <dd>{hostOfUrl(place.url)}</dd>
            <dt>This computer is</dt>
            <dd>{who(place, p.login, false)}</dd>
            {p.access && (
              <>
                <dt>Computers linked</dt>
                <dd>
                  {p.access.people.length}{" "}
                  <button className="link" disabled={busy} onClick={p.seeComputers}>
                    see them
                  </button>
                </dd>
              </>
            )}
          </>
        ) : (
          <>
            <dt>Signed in as</dt>
            <dd>{who(place, p.login, true)}</dd>
            <dt>Repository</dt>
            <dd>{repoText(place)}</dd>
          </>
        )}
        <dt>Key</dt>
        <dd>{p.keyName ?? "none chosen"}</dd>
      </dl>
      <div className="row">
        {failed && (
          <button disabled={busy} onClick={p.tryNow}>
            Try it now
          </button>
        )}
        {relay && p.access && (
          <button disabled={busy} onClick={p.linkAnother}>
            Link another computer
          </button>
        )}
        {place.has_token && (
          <>
            <button disabled={busy} onClick={p.history}>
              History
            </button>
            <button disabled={busy} onClick={p.test}>
              Test
            </button>
          </>
        )}
        <button disabled={busy} onClick={p.change}>
          Change
        </button>
        <button disabled={busy} onClick={p.disconnect}>
          Disconnect
        </button>
      </div>
    </div>
  );
}
