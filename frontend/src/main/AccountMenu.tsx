// The account menu: who is signed in, the user's name, the tour, updates, signing out.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { readIdentity, setUserName } from "../account/identity";
import { Icon } from "../ui/icons";

interface Props {
  close: () => void;
  say: (t: string) => void;
  signOut: () => void;
  checkUpdates: () => void;
}

export function AccountMenu(p: Props): ReactElement {
  const [email, setEmail] = useState("");
  const [stored, setStored] = useState("");
  const [name, setName] = useState("");
  const [note, setNote] = useState<string | null>(null);

  useEffect(() => {
    api.authStatus().then(
      (a: { email?: string }) => setEmail(a?.email ?? ""),
      () => {},
    );
    readIdentity().then(
      (i) => (setStored(i.name), setName(i.name)),
      () => {},
    );
  }, []);

  const save = async () => {
    const n = name.trim();
    if (n === "" || n === stored) return;
    try {
      if (await setUserName(n)) {
        setStored(n);
        setNote(`Saved. Your notes and replies are signed “${n}” from now on.`);
      }
    } catch (e) {
      p.say(errorText(e));
    }
  };

  return (
    <>
      <div className="menu-backdrop" onMouseDown={p.close} />
      <div className="account" role="dialog" aria-label="Account">
        <div className="note">Signed in as</div>
        <div>
          <strong>{email}</strong>
        </div>
        <hr />
        <label className="note">
          Your name
          <input
            placeholder="What should Kelvra call you?"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => void save()}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
              if (e.key === "Escape") setName(stored);
            }}
          />
        </label>
        <p className="note">
          What Kelvra calls you on notes, replies, history and the staff list. Customers see your business’s name on
          emails; this goes in the sign-off.
        </p>
        {note && <p className="note">{note}</p>}
        <hr />
        <button className="item" onClick={() => (p.close(), window.dispatchEvent(new Event("kelvra:show-tour")))}>
          ➜ Show me around
        </button>
        <button className="item" onClick={() => (p.close(), p.checkUpdates())}>
          ⟳ Check for updates
        </button>
        <button className="item" onClick={() => (p.close(), p.signOut())}>
          <Icon name="power" /> Sign out
        </button>
      </div>
    </>
  );
}
