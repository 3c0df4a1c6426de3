// Choosing workspaces to bring from a paired device, or to send to it.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { asPickItems, countText, pickDetail, whatText, type PickItem } from "./transferView";

export interface Pick {
  peer: string;
  peerName: string;
  mode: "send" | "bring";
}

interface Props {
  pick: Pick;
  say: (t: string) => void;
  /** The pick closes (sent, brought, cancelled or failed to load). */
  done: () => void;
}

export function TransferPick({ pick, say, done }: Props): ReactElement {
  const [items, setItems] = useState<PickItem[] | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const bring = pick.mode === "bring";

  useEffect(() => {
    // A pick mounts once per peer and mode; an answer after it closed is dropped.
    let current = true;
    (async () => {
      try {
        const list = asPickItems(bring ? await api.lanXList(pick.peer) : await api.workspaceList());
        if (current) setItems(list);
      } catch (e) {
        if (!current) return;
        say(errorText(e));
        done();
      }
    })();
    return () => {
      current = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it opens: the list is read for the peer picked then

  const toggle = (id: string) =>
    setChosen((c) => {
      const n = new Set(c);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  const go = async () => {
    const list = (items ?? []).filter((w) => chosen.has(w.id));
    try {
      if (bring) {
        await api.lanXBring(
          pick.peer,
          list.map((w) => [w.id, w.name]),
        );
        say(`Bringing ${whatText(list.map((w) => w.name))} from ${pick.peerName}.`);
      } else {
        await api.lanXOffer(
          pick.peer,
          list.map((w) => w.id),
        );
        say(`Sent to ${pick.peerName} — it arrives once somebody there accepts.`);
      }
    } catch (e) {
      say(errorText(e));
    }
    done();
  };

  const all = items !== null && items.length > 0 && items.every((w) => chosen.has(w.id));
  return (
    <div className="transfer-pick">
      <h4>{bring ? `Bring from ${pick.peerName}` : `Send to ${pick.peerName}`}</h4>
      {items === null ? (
        <p className="note">Asking {bring ? pick.peerName : "this computer"} what it holds…</p>
      ) : items.length === 0 ? (
        <p className="note">No workspaces there.</p>
      ) : (
        <ul>
          <li>
            <label>
              <input
                type="checkbox"
                checked={all}
                onChange={() => setChosen(all ? new Set() : new Set(items.map((w) => w.id)))}
              />
              <b>Everything</b> <span className="detail">{countText(items.length)}</span>
            </label>
          </li>
          {items.map((w) => (
            <li key={w.id}>
              <label>
                <input type="checkbox" checked={chosen.has(w.id)} onChange={() => toggle(w.id)} />
                <b>{w.name}</b> <span className="detail">{pickDetail(w)}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      <p className="note">
        {bring
          ? "They arrive here as new workspaces, with their attached files. Nothing already here is replaced."
          : `${pick.peerName} is asked first, and they arrive there as new workspaces. Nothing there is replaced.`}
      </p>
      <div className="row">
        <button className="primary" disabled={chosen.size === 0} onClick={() => void go()}>
          {bring ? "Bring" : "Send"} {countText(chosen.size)}
        </button>
        <button onClick={done}>Cancel</button>
      </div>
    </div>
  );
}
