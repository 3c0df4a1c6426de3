// Asks once for the name that signs the user's work, while the identity has none.
import { useEffect, useState } from "react";
import { IDENTITY_EVENT, type Identity, readIdentity, setUserName } from "../../../account/identity";
import { errorText } from "../../../api/bridge";
import "./pieces.css";

// Saying "later" holds for the page's life, on every record page.
let later = false;
export function resetNamePromptForTests(): void {
  later = false;
}

interface Props {
  show: boolean;
  say: (text: string) => void;
  lead?: string;
  fallback?: string;
}

export function NamePromptBar({ show, say, lead = "Sign this as", fallback }: Props) {
  const [who, setWho] = useState<Identity | null>(null);
  const [draft, setDraft] = useState("");
  const [dismissed, setDismissed] = useState(later);
  useEffect(() => {
    let live = true;
    const load = () =>
      readIdentity().then(
        (i) => live && setWho(i),
        () => live && setWho({ name: "", resolved: "", loaded: true }),
      );
    void load();
    window.addEventListener(IDENTITY_EVENT, load);
    return () => {
      live = false;
      window.removeEventListener(IDENTITY_EVENT, load);
    };
  }, []);
  if (!show || !who?.loaded || who.name !== "" || dismissed) return null;
  const asIs = (fallback ?? "").trim() || who.resolved || "You";
  const save = async () => {
    const n = draft.trim();
    if (n === "") return;
    try {
      if (!(await setUserName(n))) {
        say("Give a name other than “You”.");
        return;
      }
      say(`Saved. What you write and approve is signed “${n}” from now on.`);
    } catch (e) {
      say(errorText(e));
    }
  };
  return (
    <div className="name-prompt">
      <span>{lead}</span>
      <input
        aria-label="Your name"
        placeholder="Your name"
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && void save()}
      />
      <button type="button" className="btn" disabled={draft.trim() === ""} onClick={() => void save()}>
        Save my name
      </button>
      <button
        type="button"
        className="later"
        onClick={() => {
          later = true;
          setDismissed(true);
        }}
      >
        or leave it as “{asIs}” for now
      </button>
    </div>
  );
}
