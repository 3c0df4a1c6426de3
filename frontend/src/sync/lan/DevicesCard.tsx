// The sync screen's "Devices on this network" card: being findable, how devices pair, the devices heard, pairing views,
// paired devices, and sending or bringing workspaces between paired ones.
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { Ask } from "../../ui/ask";
import {
  asLanState,
  deviceIcon,
  deviceLine,
  incomingToShow,
  pairedLine,
  phaseFlash,
  type LanDevice,
  type LanState,
  type PairView,
} from "./lanView";
import { TransferPick, type Pick } from "./TransferPick";
import { arrivalFlash, jobLine, jobPercent, newArrivals, offerSentence } from "./transferView";
import "./devices.css";

const STATE_MS = 1500;
const PAIR_MS = 1000;

interface Props {
  say: (t: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
  /** "Open it" switched this window to an arrived workspace: its tables. */
  opened?: (tables: unknown) => void;
  /** A workspace arrived, so the workspace list has another entry. */
  workspacesChanged?: () => void;
}

export function DevicesCard({ say, askYesNo, opened, workspacesChanged }: Props): ReactElement {
  const [lan, setLan] = useState<LanState | null>(null);
  const [mine, setMine] = useState<PairView | null>(null);
  const [answering, setAnswering] = useState<PairView | null>(null);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [switched, setSwitched] = useState(false);
  const [pick, setPick] = useState<Pick | null>(null);
  const alive = useRef(true);
  const announced = useRef(new Set<string>());
  // The latest callbacks, so a parent that passes new ones each render doesn't restart the polling.
  const tell = useRef({ say, workspacesChanged });
  tell.current = { say, workspacesChanged };

  const reload = useCallback(async () => {
    try {
      const s = asLanState(await api.lanDevices());
      if (!alive.current) return;
      setLan(s);
      const fresh = newArrivals(s.jobs, announced.current);
      for (const j of fresh) {
        announced.current.add(j.id);
        tell.current.say(arrivalFlash(j));
      }
      if (fresh.length > 0) tell.current.workspacesChanged?.();
    } catch {
      // the last state stays
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void reload();
    const t = window.setInterval(() => void reload(), STATE_MS);
    return () => {
      alive.current = false;
      window.clearInterval(t);
    };
  }, [reload]);

  // Follows one pairing every second while it waits; its end is flashed once.
  const follow = useCallback(
    (start: PairView, set: (v: PairView | null) => void) => {
      const t = window.setInterval(async () => {
        try {
          const v = (await api.lanPairPoll(start.id)) as PairView;
          if (!alive.current) return window.clearInterval(t);
          const flash = phaseFlash(v);
          if (flash === null) return set(v);
          window.clearInterval(t);
          set(null);
          say(flash);
          void reload();
        } catch (e) {
          window.clearInterval(t);
          set(null);
          say(errorText(e));
        }
      }, PAIR_MS);
    },
    [reload, say],
  );

  const findable = async (on: boolean) => {
    setSwitched(true);
    try {
      if (on) await api.lanShare("");
      else await api.lanQuiet();
      say(on ? "This computer can be found on this network." : "This computer is no longer answering.");
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const setAuto = async (on: boolean) => {
    try {
      await api.lanAuto(on);
      say(
        on
          ? "This computer now pairs automatically with your other devices."
          : "This computer now pairs only when you choose.",
      );
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const connect = async (d: LanDevice) => {
    setConnecting(d.host);
    try {
      setMine((await api.lanPairBegin(d.host, d.port)) as PairView);
    } catch (e) {
      say(errorText(e));
    } finally {
      setConnecting(null);
    }
  };

  const decide = async (v: PairView, yes: boolean, set: (v: PairView | null) => void) => {
    try {
      const after = (await api.lanPairDecide(v.id, yes)) as PairView;
      if (yes) {
        set(after);
        follow(after, set);
        return;
      }
      say("Not paired.");
      set(null);
      // The side that started it tells the other one with one more poll.
      if (v.role === "asking") await api.lanPairPoll(v.id).catch(() => undefined);
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const forget = async (id: string, name: string) => {
    const ok = await askYesNo({
      title: `Forget ${name}`,
      body: `Forget ${name}? It won't pair again automatically — to have it back, press Connect on it.`,
      ok: "Forget",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.lanForget(id);
      say(`Forgot ${name}.`);
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const answerOffer = async (id: string, yes: boolean) => {
    try {
      await api.lanXAnswer(id, yes);
    } catch (e) {
      say(errorText(e));
    }
    void reload();
  };

  const openIt = async (id: string) => {
    try {
      opened?.(await api.workspaceSwitch(id));
    } catch (e) {
      say(errorText(e));
    }
  };

  const s = lan;
  const asked = s && !answering ? incomingToShow(s.incoming) : null;
  const pairedIds = new Set((s?.paired ?? []).map((p) => p.id));
  const trouble = s?.sharing ? s.pair_trouble : "";

  return (
    <section className="devices-card">
      <h3>Devices on this network</h3>
      <label className="switch">
        <input type="checkbox" checked={s?.sharing ?? false} onChange={(e) => void findable(e.target.checked)} />
        <b>Let this computer be found</b>
        <span className="note">
          {s?.sharing ? `Answering as “${s.name}”` : "Nothing is announced while this is off"} · only devices signed in
          to your account can see it
        </span>
      </label>
      {trouble && <p className="trouble">{trouble}</p>}
      {s?.sharing && (
        <div className="pair-choice">
          <p>How should your devices pair?</p>
          <label>
            <input type="radio" name="lan-auto" checked={!s.auto} onChange={() => void setAuto(false)} />
            <b>Let me choose each device</b>
            <span className="note">
              Press Connect on a device, check the same four digits on both screens, and say yes on each.
            </span>
          </label>
          <label>
            <input type="radio" name="lan-auto" checked={s.auto} onChange={() => void setAuto(true)} />
            <b>Pair automatically with my devices</b>
            <span className="note">
              Any device signed in to this account, on this network, with this also on, pairs by itself. No digits.
            </span>
          </label>
          {s.auto && !s.auto_ready && (
            <p className="note">
              Automatic pairing starts once this computer has checked in online since signing in. Until then, use
              Connect.
            </p>
          )}
        </div>
      )}
      {mine && (
        <div className="pairing mine">
          {mine.answered ? (
            <p>Waiting for somebody to say yes on {mine.peer_name} too.</p>
          ) : (
            <p>Does {mine.peer_name} show these four digits?</p>
          )}
          <p className="digits">{mine.code}</p>
          {!mine.answered && (
            <div className="row">
              <button className="primary" onClick={() => void decide(mine, true, setMine)}>
                Yes, that’s my device
              </button>
              <button onClick={() => void decide(mine, false, setMine)}>No</button>
            </div>
          )}
        </div>
      )}
      {answering && (
        <div className="pairing asked">
          <p>Pairing with {answering.peer_name}…</p>
          <p>Waiting for somebody to say yes on {answering.peer_name} too.</p>
        </div>
      )}
      {asked && (
        <div className="pairing asked">
          <p>{asked.peer_name} wants to pair with this computer</p>
          <p>Does it show these four digits?</p>
          <p className="digits">{asked.code}</p>
          <div className="row">
            <button className="primary" onClick={() => void decide(asked, true, setAnswering)}>
              Yes, pair them
            </button>
            <button onClick={() => void decide(asked, false, setAnswering)}>No</button>
          </div>
        </div>
      )}
      {s?.sharing && s.devices.length > 0 && (
        <ul className="devices">
          {s.devices.map((d) => (
            <li key={`${d.id ?? ""}${d.host}:${d.port}`}>
              <span className="icon">{deviceIcon(d.name)}</span>
              <b>{d.name}</b>
              <span className="detail">{deviceLine(d)}</span>
              {!d.id ? (
                <span className="tag" title="That device needs Kelvra 1.6.2 or later to pair">
                  Update Kelvra there to pair
                </span>
              ) : pairedIds.has(d.id) ? (
                <span className="row">
                  <button onClick={() => setPick({ peer: d.id ?? "", peerName: d.name, mode: "send" })}>Send…</button>
                  <button onClick={() => setPick({ peer: d.id ?? "", peerName: d.name, mode: "bring" })}>
                    Bring from…
                  </button>
                </span>
              ) : s.auto_busy.includes(d.id) ? (
                <span className="tag">Pairing…</span>
              ) : (
                <button
                  disabled={connecting !== null || mine !== null || trouble !== ""}
                  onClick={() => void connect(d)}
                >
                  {connecting === d.host ? "Connecting…" : "Connect"}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {pick && (
        <TransferPick
          key={`${pick.mode}:${pick.peer}`}
          pick={pick}
          say={say}
          done={() => {
            setPick(null);
            void reload();
          }}
        />
      )}
      {s?.offers.map((o) => (
        <div className="offer" key={o.id}>
          <p>{offerSentence(o)}</p>
          <div className="row">
            <button className="primary" onClick={() => void answerOffer(o.id, true)}>
              Accept
            </button>
            <button onClick={() => void answerOffer(o.id, false)}>Not now</button>
          </div>
        </div>
      ))}
      {s && s.jobs.length > 0 && (
        <ul className="jobs">
          {s.jobs.map((j) => (
            <li key={j.id} className={`job ${j.phase}`}>
              <b>{j.name}</b> <span className="detail">{jobLine(j)}</span>
              {j.phase === "fetching" && (
                <span className="bar">
                  <span style={{ width: `${jobPercent(j)}%` }} />
                </span>
              )}
              {j.phase === "arrived" && (
                <button className="link" onClick={() => void openIt(j.arrived)}>
                  Open it
                </button>
              )}
              {j.phase === "failed" && <span className="tag">Didn’t arrive</span>}
            </li>
          ))}
        </ul>
      )}
      {s?.sharing && s.devices.length === 0 && (
        <div className="no-devices">
          <p>To pair another device</p>
          <ol>
            <li className="done">This computer is signed in and can be found</li>
            <li>Open Kelvra on the other device and sign in to the same account</li>
            <li>Connect it to this same Wi-Fi or network</li>
            <li>There, go to Sync and turn on “Let this computer be found”</li>
          </ol>
          <p className="note">
            It appears here within a few seconds. Guest and hotel Wi-Fi usually keep devices apart on purpose — if
            nothing ever appears, that is usually why, and syncing through your own server or GitHub is the way across.
          </p>
        </div>
      )}
      {s && !s.sharing && switched && <p className="note">Turn it on to see what else is here.</p>}
      {s && s.paired.length > 0 && (
        <div className="paired">
          <h4>Paired</h4>
          <ul>
            {s.paired.map((p) => (
              <li key={p.id}>
                <b>{p.name}</b> <span className="detail">{pairedLine(p)}</span>{" "}
                <button className="link" onClick={() => void forget(p.id, p.name)}>
                  Forget
                </button>
              </li>
            ))}
          </ul>
          {s.auto && (
            <p className="note">
              A device you Forget is not paired again automatically. To have it back, press Connect on it.
            </p>
          )}
        </div>
      )}
      <p className="note">
        Paired devices can send each other workspaces, encrypted with their pairing key. Whatever arrives comes in as a
        new workspace — nothing already on a device is replaced.
      </p>
    </section>
  );
}
