// The own server's access-key form: an address and a key (chosen or pasted), then connect and test, or bring the back-up here.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../main/types";
import { addedKey, dataCount, hostOf, keyLabel, NO_PULL, presetKey, SERVER_PULL_BUILT, type KeyInfo } from "./ownServer";

interface Props {
  workspace: string;
  /** The address of the workspace's relay place, when it has one. */
  existing: string | null;
  /** The relay place's key, when it names one. */
  existingKey: string | null;
  hasGithub: boolean;
  restoring: boolean;
  done: () => void;
  restored: (tables: DatasetInfo[]) => void;
  cancel: () => void;
  say: (t: string) => void;
}

const ADD = "+add";

export function KeyConnect({ workspace, existing, existingKey, hasGithub, restoring, done, restored, cancel, say }: Props): ReactElement {
  const [address, setAddress] = useState(existing ?? "");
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
        const relay = (Array.isArray(v) ? (v as KeyInfo[]) : []).filter((k) => k.kind === "relay");
        setKeys(relay);
        setChosen(presetKey(relay, existingKey));
      },
      () => setKeys([]),
    );
  }, [existingKey]);

  const pasting = adding || keys.length === 0;
  const ready = address.trim() !== "" && (pasting ? secret.trim() !== "" : chosen !== "");

  const connect = async () => {
    if (busy) return;
    const url = address.trim();
    if (pasting && !secret.trim()) {
      setError("Paste the access key your server gave you.");
      return;
    }
    setBusy(true);
    setError("");
    try {
      let tokenId = chosen;
      if (pasting) {
        // Read again just before: the new key is the one no key of any kind had.
        const before = (await api.tokenList()) as KeyInfo[];
        const after = (await api.tokenAdd(name.trim() || hostOf(url) || "My server", secret.trim(), "relay")) as KeyInfo[];
        tokenId = addedKey(Array.isArray(before) ? before : [], Array.isArray(after) ? after : []);
      }
      await api.syncPlaceConnect("relay", url, "", tokenId || null);
      const test = String(await api.syncPlaceTest("relay"));
      if (restoring && SERVER_PULL_BUILT) {
        const tables = (await api.ghPull(false, "relay")) as DatasetInfo[];
        say(`Brought back from your server — ${dataCount(tables)} tables. It keeps backing up there.`);
        restored(Array.isArray(tables) ? tables : []);
      } else {
        say(restoring ? `${test} Its tables stay on the server: this build cannot bring them back yet.` : test);
        done();
      }
    } catch (e) {
      setError(errorText(e).replace(/^Error: /, ""));
    } finally {
      setBusy(false);
    }
  };

  const kicker = restoring ? "Bring it back from your server" : existing ? "Change Your own server" : "Connect Your own server";
  const bar = restoring && SERVER_PULL_BUILT
    ? `Brought here, “${workspace}” keeps backing up to your server.`
    : hasGithub
      ? "Saved, every back-up goes to GitHub and your server. Nothing already there moves."
      : "Saved, back-ups go to your server. Nothing is sent until you back up.";

  return (
    <div className="own-server key-connect app-look">
      <div className="crumbs">
        Kelvra › {workspace} › Sync › Your own server
        <button onClick={cancel}>Cancel</button>
      </div>
      <div className="kicker">{kicker}</div>
      <h2>Where is your Kelvra relay?</h2>
      <p className="note">
        {restoring
          ? SERVER_PULL_BUILT
            ? "The access key opens the space your back-up is in. It's brought here, and nothing on the server changes."
            : NO_PULL
          : "A small program you run on a server you control. Your back-ups never touch GitHub or us."}
      </p>
      <div className="link-block">
        <label>
          Address
          <input value={address} placeholder="https://sync.yourcompany.com" onChange={(e) => setAddress(e.target.value)} />
        </label>
        <p className="note">
          Where the relay was set up. On your own network without HTTPS, type it in full — <b>http://</b> and the port.
        </p>
        <label>
          Access key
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
            <input value={name} placeholder="A name for it, e.g. Office relay" onChange={(e) => setName(e.target.value)} />
            <input type="password" value={secret} placeholder="rly_… (paste here)" autoComplete="off" onChange={(e) => setSecret(e.target.value)} />
            {keys.length > 0 && (
              <button className="link" onClick={() => (setAdding(false), setSecret(""))}>
                Use a key already on this computer
              </button>
            )}
          </>
        )}
        <p className="note">Made on the server with kelvra-relay token-add — one per person, so their changes carry their name.</p>
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </div>
      <p className="bar">{bar}</p>
      <button className="primary" disabled={!ready || busy} onClick={() => void connect()}>
        {restoring && SERVER_PULL_BUILT ? (busy ? "Bringing it here…" : "Bring it here") : busy ? "Connecting…" : "Connect"}
      </button>
    </div>
  );
}
