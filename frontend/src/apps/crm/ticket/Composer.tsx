// The conversation box: a note for the room, or an email to the people on the ticket.
import { useEffect, useState, type ReactElement } from "react";
import { bestEffort } from "../../../api/bestEffort";
import { errorText } from "../../../api/bridge";
import { firstName } from "../../frame/pieces/marks";
import { NamePromptBar } from "../../frame/pieces/NamePrompt";
import { AddRecipient } from "../../../ui/AddRecipient";
import { type Crm, byDeclared } from "../crm";
import { reachAddress } from "../reach";
import { type Candidate, candidatesOf, startingRecipients, typedAddresses } from "../ticketReads";

export function Composer(p: {
  crm: Crm;
  values: Record<string, string>;
  closed: boolean;
  me: string;
  post: (body: string, toCustomer: boolean, to: string, cc: string[]) => Promise<string>;
  done: () => void;
  say: (t: string) => void;
}): ReactElement {
  const [text, setText] = useState("");
  const [toThem, setToThem] = useState(false);
  const [cands, setCands] = useState<Candidate[]>([]);
  const [chosen, setChosen] = useState<Candidate[]>([]);
  const [busy, setBusy] = useState(false);
  const customer = p.values["customer_id"] ?? "";
  const contact = p.values["contact_id"] ?? "";
  useEffect(() => {
    let live = true;
    void (async () => {
      const list = (await bestEffort("read who to write to", candidatesOf(p.crm, customer, contact))) ?? [];
      const reply = await reachAddress(p.crm, byDeclared(p.crm, "Tickets")!.t.name, p.values);
      if (!live) return;
      setCands(list);
      setChosen(startingRecipients(list, reply));
    })();
    return () => {
      live = false;
    };
  }, [p.crm, customer, contact]); // eslint-disable-line react-hooks/exhaustive-deps -- the recipients are proposed once per customer and contact, not again after the user picks
  const first = chosen[0];
  const send = async () => {
    if (!text.trim()) return;
    setBusy(true);
    try {
      const said = await p.post(
        text.trim(),
        toThem && !!first,
        first?.email ?? "",
        chosen.slice(1).map((c) => c.email),
      );
      if (said) p.say(said);
      setText("");
      p.done();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const addTyped = (t: string) => {
    const more = typedAddresses(t).filter((e) => !chosen.some((c) => c.email.toLowerCase() === e.toLowerCase()));
    setChosen([...chosen, ...more.map((e) => ({ email: e, name: e, call: "", note: "" }))]);
  };
  const toggle = (c: Candidate) =>
    setChosen(chosen.some((x) => x.email === c.email) ? chosen.filter((x) => x.email !== c.email) : [...chosen, c]);
  return (
    <section className="crm-card crm-said" aria-label="Conversation">
      <textarea
        aria-label="Write back"
        placeholder={
          p.closed
            ? "Closed — a note here reopens nothing, but it's kept."
            : "Write back, or leave a note for the room…"
        }
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => (e.ctrlKey || e.metaKey) && e.key === "Enter" && void send()}
      />
      <NamePromptBar show={text.trim() !== ""} say={p.say} />
      <div className="crm-pills" role="radiogroup" aria-label="Who sees this">
        <button type="button" aria-pressed={!toThem} onClick={() => setToThem(false)}>
          Just us
        </button>
        <button
          type="button"
          aria-pressed={toThem}
          disabled={!cands.length && !first}
          title={!cands.length && !first ? "Nobody on this ticket has an email address" : undefined}
          onClick={() => setToThem(true)}
        >
          Email {first?.call || firstName(first?.name ?? "") || "them"}
          {chosen.length > 1 ? ` +${chosen.length - 1}` : ""}
        </button>
        <small className="muted">Ctrl + Enter</small>
        <button type="button" className="primary" disabled={busy || !text.trim()} onClick={() => void send()}>
          {busy ? "Sending…" : toThem ? "Send" : "Add note"}
        </button>
      </div>
      {toThem && (
        <div className="tk-recipients">
          {cands.map((c) => (
            <button
              type="button"
              key={c.email}
              aria-pressed={chosen.some((x) => x.email === c.email)}
              onClick={() => toggle(c)}
            >
              {c.name} <small className="muted">{c.note}</small>
            </button>
          ))}
          <AddRecipient add={addTyped} addOnBlur />
          <p className="muted">
            {first
              ? `To ${first.name}${
                  chosen.length > 1
                    ? `, copied to ${chosen
                        .slice(1)
                        .map((c) => c.name)
                        .join(", ")}`
                    : ""
                } · from ${p.me || "you"}; their reply lands back here.`
              : "Pick who it goes to — the first is To, the rest are copied."}
          </p>
        </div>
      )}
    </section>
  );
}
