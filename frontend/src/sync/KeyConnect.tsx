// A place's connect form: the relay's address or GitHub's repository, and a key (chosen or pasted); then connect and test, or bring the back-up here.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import { defaultRepo } from "./github/ghConnect";
import { addedKey, dataCount, hostOf, keyLabel, presetKey, type KeyInfo } from "./ownServer";
import { placeTitle, placeWord, type Kind } from "./syncScreen";

interface Props {
  workspace: string;
  /** The place being connected; the relay when not given. */
  kind?: Kind;
  /** The relay place's address or the GitHub place's repository, when the place is set up. */
  existing: string | null;
  /** The place's key, when it names one. */
  existingKey: string | null;
  /** The other kind of place is set up too. */
  otherSetUp: boolean;
  restoring: boolean;
  done: () => void;
  restored: (tables: DatasetInfo[]) => void;
  cancel: () => void;
  say: (t: string) => void;
}

const ADD = "+add";

export function KeyConnect({
  workspace,
  kind = "relay",
  existing,
  existingKey,
  otherSetUp,
  restoring,
  done,
  restored,
  cancel,
  say,
}: Props): ReactElement {
  const relay = kind === "relay";
  const place = placeWord(kind);
  const title = placeTitle(kind);
  const [address, setAddress] = useState(existing ?? (relay ? "" : defaultRepo(workspace)));
  const [keys, setKeys] = useState<KeyInfo[]>([]);
  const [chosen, setChosen] = useState("");
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const [secret, setSecret] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    api.tokenList().then(
      (v: unknown) => {
        const mine = (Array.isArray(v) ? (v as KeyInfo[]) : []).filter((k) => k.kind === kind);
        setKeys(mine);
        setChosen(presetKey(mine, existingKey));
      },
      () => setKeys([]),
    );
  }, [existingKey, kind]);

  const pasting = adding || keys.length === 0;
  const ready = address.trim() !== "" && (pasting ? secret.trim() !== "" : chosen !== "");

  const connect = async () => {
    if (busy) return;
    const url = address.trim();
    if (pasting && !secret.trim()) {
      setError(relay ? "Paste the access key your server gave you." : "Paste a GitHub token, or sign in with GitHub.");
      return;
    }
    setBusy(true);
    setError("");
    try {
      let tokenId = chosen;
      if (pasting) {
        // Read again just before: the new key is the one no key of any kind had.
        const before = (await api.tokenList()) as KeyInfo[];
        const fallback = relay ? hostOf(url) || "My server" : "GitHub";
        const after = (await api.tokenAdd(name.trim() || fallback, secret.trim(), kind)) as KeyInfo[];
        tokenId = addedKey(Array.isArray(before) ? before : [], Array.isArray(after) ? after : []);
      }
      await api.syncPlaceConnect(kind, relay ? url : null, relay ? "" : url, tokenId || null);
      const test = String(await api.syncPlaceTest(kind));
      if (restoring) {
        const tables = (await api.ghPull(false, kind)) as DatasetInfo[];
        say(`Brought back from ${place} — ${dataCount(tables)} tables. It keeps backing up there.`);
        restored(Array.isArray(tables) ? tables : []);
      } else {
        say(test);
        done();
      }
    } catch (e) {
      setError(errorText(e).replace(/^Error: /, ""));
    } finally {
      setBusy(false);
    }
  };

  const kicker = restoring ? `Bring it back from ${place}` : existing ? `Change ${title}` : `Connect ${title}`;
  const other = placeWord(relay ? "github" : "relay");
  const bar = restoring
    ? `Brought here, “${workspace}” keeps backing up to ${place}.`
    : otherSetUp
      ? `Saved, every back-up goes to ${other} and ${place}. Nothing already there moves.`
      : `Saved, back-ups go to ${place}. Nothing is sent until you back up.`;
  const note = restoring
    ? "The access key opens the space your back-up is in. It's brought here, and nothing on the server changes."
    : relay
      ? "A small program you run on a server you control. Your back-ups never touch GitHub or us."
      : "A private repository on your GitHub account — made for you on the first back-up if it isn't there yet.";

  return (
    <div className="own-server key-connect app-look">
      <div className="crumbs">
        Kelvra › {workspace} › Sync › {title}
        <button onClick={cancel}>Cancel</button>
      </div>
      <div className="kicker">{kicker}</div>
      <h2>{relay ? "Where is your Kelvra relay?" : "Which repository keeps it?"}</h2>
      <p className="note">{note}</p>
      <div className="link-block">
        <label>
          {relay ? "Address" : "Repository"}
          <input
            value={address}
            placeholder={relay ? "https://sync.yourcompany.com" : "flow-data"}
            onChange={(e) => setAddress(e.target.value)}
          />
        </label>
        <p className="note">
          {relay ? (
            <>
              Where the relay was set up. On your own network without HTTPS, type it in full — <b>http://</b> and the
              port.
            </>
          ) : (
            "One per workspace. A bare name means one on your own account."
          )}
        </p>
        <label>
          {relay ? "Access key" : "GitHub key"}
          {!pasting && (
            <select
              value={chosen}
              onChange={(e) => {
                if (e.target.value === ADD) setAdding(true);
                else setChosen(e.target.value);
              }}
            >
              {keys.map((k) => (
                <option key={k.id} value={k.id}>
                  {keyLabel(k)}
                </option>
              ))}
              <option value={ADD}>+ Add another key…</option>
            </select>
          )}
        </label>
        {pasting && (
          <>
            <input
              value={name}
              placeholder={relay ? "A name for it, e.g. Office relay" : "A name for it, e.g. Personal GitHub"}
              onChange={(e) => setName(e.target.value)}
            />
            <input
              type="password"
              value={secret}
              placeholder={relay ? "rly_… (paste here)" : "github_pat_… (paste here)"}
              autoComplete="off"
              onChange={(e) => setSecret(e.target.value)}
            />
            {keys.length > 0 && (
              <button className="link" onClick={() => (setAdding(false), setSecret(""))}>
                Use a key already on this computer
              </button>
            )}
          </>
        )}
        <p className="note">
          {relay
            ? "Made on the server with kelvra-relay token-add — one per person, so their changes carry their name."
            : "Kept on this computer, never in the workspace file."}
        </p>
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </div>
      <p className="bar">{bar}</p>
      <button className="primary" disabled={!ready || busy} onClick={() => void connect()}>
        {restoring ? (busy ? "Bringing it here…" : "Bring it here") : busy ? "Connecting…" : "Connect"}
      </button>
    </div>
  );
}
