// The Mailbox screen: what arrived since the last look, each message judged, and filed only when the user says so.
import { bestEffort } from "../../api/bestEffort";
import { plural, kilobyteSizeText } from "../../base/words";
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import type { Bindings } from "../frame/shapes";
import { type Crm, byDeclared } from "./crm";
import { readContext, streams, type Stream } from "./mailContext";
import { addCustomer, dateText, fileOnto, startTicket } from "./mailFiling";
import { asIncoming, clearMatch, fromStranger, judge, labelOf, type Incoming, type Judgement } from "./mailJudge";
import "./mailbox.css";

export interface MailboxProps {
  crm: Crm;
  bindings: Bindings;
  tables: readonly DatasetInfo[];
  today: string;
  openSettings: () => void;
  open: (table: string, key: string, label: string) => void;
  openPlugin: (app: string, screen: string) => void;
  changed: () => void;
}

/** The messages of a new look added to those already listed, each uid once. */
export function mergeByUid(listed: readonly Incoming[], more: readonly Incoming[]): Incoming[] {
  const seen = new Set(listed.map((m) => m.uid));
  return [...listed, ...more.filter((m) => !seen.has(m.uid) && (seen.add(m.uid), true))];
}

interface Look {
  first: boolean;
  more: boolean;
}

export function Mailbox(p: MailboxProps): ReactElement {
  const [messages, setMessages] = useState<Incoming[] | null>(null);
  const [judged, setJudged] = useState<Map<number, Judgement>>(new Map());
  const [aside, setAside] = useState<Set<number>>(new Set());
  const [pick, setPick] = useState<number | null>(null);
  const [look, setLook] = useState<Look>({ first: false, more: false });
  const [looking, setLooking] = useState(false);
  const [unreadable, setUnreadable] = useState(false);
  const [notice, setNotice] = useState("");
  const [busy, setBusy] = useState("");
  const [whole, setWhole] = useState(false);
  const [headers, setHeaders] = useState(false);
  const ss = useRef<Stream[]>([]);
  ss.current = streams(p.crm, p.bindings, p.tables);
  const own = useRef("");
  const shown = useRef<Incoming[]>([]);

  // Left unjudged on a failure: plain new rows, never "Needs a look".
  const judgements = useCallback(
    async (list: readonly Incoming[]): Promise<Map<number, Judgement>> => {
      try {
        const c = await readContext(p.crm, ss.current, own.current, list);
        return new Map(list.map((m) => [m.uid, judge(m, c)]));
      } catch (e) {
        setNotice(errorText(e));
        return new Map();
      }
    },
    [p.crm],
  );
  const judgeAll = async (list: readonly Incoming[]) => setJudged(await judgements(list));

  const lookNow = useCallback(
    async (again: boolean, fromOldest = false) => {
      setLooking(true);
      setNotice("");
      try {
        if (fromOldest) await api.inboxForgetMark();
        const m = ((await bestEffort("read the mail account", api.mailGet())) ?? null) as {
          from_email?: string;
        } | null;
        own.current = m?.from_email ?? "";
        const a = ((await api.inboxLook()) ?? {}) as {
          messages?: unknown[];
          first_look?: boolean;
          more_waiting?: boolean;
        };
        const got = (a.messages ?? []).map(asIncoming);
        const list = again ? mergeByUid(shown.current, got) : got;
        // The list is drawn once, judged: every drawing while the reads are out holds up their answers.
        const j = await judgements(list);
        shown.current = list;
        setUnreadable(false);
        setLook({ first: a.first_look === true, more: a.more_waiting === true });
        setMessages(list);
        setJudged(j);
        setPick((s) => (s !== null && list.some((x) => x.uid === s) ? s : (list[0]?.uid ?? null)));
      } catch (e) {
        setNotice(errorText(e));
        if (!shown.current.length) setUnreadable(true);
      } finally {
        setLooking(false);
      }
    },
    [judgements],
  );
  useEffect(() => {
    void lookNow(false);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- one look when the mailbox opens; later looks come from the timer and the button

  const listed = messages ?? [];
  const waiting = listed.filter((m) => !aside.has(m.uid) && !judged.get(m.uid)?.filed);
  const clear = listed.filter((m) => clearMatch(judged.get(m.uid), aside.has(m.uid)));
  const toCheck = waiting.filter((m) => judged.get(m.uid)?.confidence === "unverified").length;
  const strangers = waiting.filter((m) => fromStranger(judged.get(m.uid))).length;
  const chosen = listed.find((m) => m.uid === pick) ?? null;

  const fileOne = async (m: Incoming, thread: string, onto: string) => {
    await fileOnto(p.crm, ss.current, thread, onto, m, p.today);
  };
  const act = async (what: string, f: () => Promise<void>) => {
    setBusy(what);
    setNotice("");
    try {
      await f();
    } catch (e) {
      setNotice(errorText(e));
    } finally {
      p.changed();
      await judgeAll(listed);
      setBusy("");
    }
  };
  const fileClear = () =>
    act("Filing…", async () => {
      for (const m of clear) {
        const j = judged.get(m.uid)!;
        await fileOne(m, j.threadId, j.onto);
      }
    });

  const title = (): string => {
    if (looking && !messages) return "Looking in the mailbox…";
    if (unreadable) return "The mailbox couldn't be read.";
    if (!listed.length) return "Nothing new since the last look.";
    if (!waiting.length)
      return `All ${plural(listed.length, "message", "messages")} ${listed.length === 1 ? "is" : "are"} dealt with.`;
    const head = `${waiting.length.toLocaleString("en-US")} ${waiting.length === 1 ? "is waiting" : "are waiting"}.`;
    if (!clear.length) return head;
    const who = clear.length === waiting.length ? "Every one" : clear.length.toLocaleString("en-US");
    return `${head} ${who} ${clear.length === 1 || who === "Every one" ? "is a reply" : "are replies"} to a conversation you started.`;
  };

  return (
    <section className="crm-mailbox" aria-label="Mailbox">
      <div className="mbx-bar">
        <nav className="mbx-crumbs">
          <span>CRM</span> <span>›</span> <span>Mailbox</span>
        </nav>
        <button
          type="button"
          disabled={looking}
          title="Read everything again from the oldest message — nothing is filed twice"
          onClick={() => void lookNow(true, true)}
        >
          Start again from the oldest
        </button>
        <button type="button" onClick={p.openSettings}>
          Mail settings
        </button>
        <button type="button" className="primary" disabled={looking} onClick={() => void lookNow(true)}>
          {looking ? "Looking…" : "Look again"}
        </button>
      </div>
      <p className="rv-kicker">
        Mailbox{messages ? ` · ${plural(listed.length, "message", "messages")} since the last look` : ""}
      </p>
      <h2 className="mbx-title">{title()}</h2>
      <p className="muted">
        Nothing moves on its own — a message reaches a ticket or a quote when you put it there, and nothing here creates
        a customer by itself.
      </p>
      {listed.length > 0 && (
        <div className="crm-figures mbx-figures">
          <span>{plural(clear.length, "clear match", "clear matches")}</span>
          <span>{toCheck.toLocaleString("en-US")} to check</span>
          <span>{plural(strangers, "from a stranger", "from strangers")}</span>
        </div>
      )}
      {look.first && (
        <p className="mbx-notice">
          First look, so this is the last few messages rather than everything you have. From now on you'll only see what
          arrived since.
        </p>
      )}
      {notice && (
        <p className="mbx-notice crm-error" role="status">
          {notice}
        </p>
      )}
      {unreadable ? (
        <div className="crm-card mbx-empty">
          <h3>Nothing to show until the mailbox can be read.</h3>
          <p>
            Replies arrive here once Mail settings has the receiving (IMAP) side filled in — for most providers that is
            just picking yours and giving the password.
          </p>
          <button type="button" className="primary" onClick={p.openSettings}>
            Open Mail settings
          </button>{" "}
          <button type="button" onClick={() => void lookNow(false)}>
            Try again
          </button>
        </div>
      ) : messages && !listed.length ? (
        <div className="crm-card mbx-empty">
          <h3>Nothing new since the last look.</h3>
          <p>Reply to a ticket email from somewhere else and look again to see it arrive.</p>
        </div>
      ) : (
        <div className="mbx-main">
          <div className="mbx-list">
            {clear.length > 0 && (
              <div className="mbx-bulk">
                <span>{plural(clear.length, "reply matches", "replies match")} a conversation you started.</span>
                <button type="button" className="primary" disabled={!!busy} onClick={() => void fileClear()}>
                  {busy === "Filing…"
                    ? "Filing…"
                    : clear.length === 1
                      ? "File it"
                      : `File all ${clear.length.toLocaleString("en-US")}`}
                </button>
              </div>
            )}
            <ul>
              {listed.map((m) => {
                const j = judged.get(m.uid);
                const state = aside.has(m.uid) ? "Set aside" : j?.filed ? `On ${j.threadId}` : j ? labelOf(j) : "";
                return (
                  <li key={m.uid}>
                    <button
                      type="button"
                      className={`mbx-row${m.uid === pick ? " is-open" : ""}`}
                      aria-pressed={m.uid === pick}
                      onClick={() => (setPick(m.uid), setWhole(false))}
                    >
                      <span className="mbx-from">{m.from_name || m.from_email || "(no sender)"}</span>
                      <span className="mbx-date">{dateText(m.date)}</span>
                      <span className="mbx-subject">{m.subject || "(no subject)"}</span>
                      <span className="mbx-tags">
                        {state && <span className={`crm-pill mbx-tag is-${j?.confidence ?? "new"}`}>{state}</span>}
                        {m.automatic && <span className="crm-pill">Automatic</span>}
                        {m.spam_flag.toLowerCase().startsWith("yes") && <span className="crm-pill">Spam</span>}
                        {m.attachments.length > 0 && (
                          <span className="crm-pill">{plural(m.attachments.length, "file", "files")}</span>
                        )}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
            {look.more && (
              <p className="muted">More is waiting than is shown here. Look again to carry on through it.</p>
            )}
          </div>
          {chosen && (
            <Message
              m={chosen}
              j={judged.get(chosen.uid)}
              aside={aside.has(chosen.uid)}
              whole={whole}
              setWhole={setWhole}
              headers={headers}
              setHeaders={setHeaders}
              busy={!!busy}
              streams={ss.current}
              hasCustomers={!!byDeclared(p.crm, "Customers")?.info}
              put={(j) => void act("put", () => fileOne(chosen, j.threadId, j.onto))}
              start={(j) =>
                void act("start", async () => {
                  const key = await startTicket(p.crm, j.customerId, chosen, p.today, j.contactId);
                  await fileOne(chosen, key, "");
                })
              }
              add={() =>
                void act("add", async () => {
                  const who = await addCustomer(p.crm, chosen, p.today);
                  const key = await startTicket(p.crm, who, chosen, p.today);
                  await fileOne(chosen, key, "");
                })
              }
              notForUs={() => setAside((s) => new Set([...s, chosen.uid]))}
              openThread={(j) => {
                const s = ss.current.find((x) => x.onto === j.onto);
                const tickets = byDeclared(p.crm, "Tickets");
                if (!j.onto && tickets) p.open(tickets.t.name, j.threadId, j.threadId);
                else if (s) p.openPlugin(s.app, s.screen);
              }}
            />
          )}
        </div>
      )}
    </section>
  );
}

export interface MessageProps {
  m: Incoming;
  j: Judgement | undefined;
  aside: boolean;
  whole: boolean;
  setWhole: (b: boolean) => void;
  headers: boolean;
  setHeaders: (b: boolean) => void;
  busy: boolean;
  streams: readonly Stream[];
  hasCustomers: boolean;
  put: (j: Judgement) => void;
  start: (j: Judgement) => void;
  add: () => void;
  notForUs: () => void;
  openThread: (j: Judgement) => void;
}

export function Message(p: MessageProps): ReactElement {
  const { m, j } = p;
  const differs = m.full_body.trim() !== "" && m.full_body !== m.body;
  const stream = j ? p.streams.find((s) => s.onto === j.onto) : undefined;
  const open = j && !j.filed && !p.aside && j.confidence !== "refused";
  return (
    <article className="crm-card mbx-message" aria-label="The message">
      <h3>{m.subject || "(no subject)"}</h3>
      <p className="mbx-who">
        {m.from_name ? `${m.from_name} <${m.from_email}>` : m.from_email} · {dateText(m.date)}
      </p>
      {/* Always text: the whole message is shown as it came, never as a page. */}
      <pre className="mbx-body">{p.whole && differs ? m.full_body : m.body || m.full_body}</pre>
      {differs && (
        <button type="button" className="mbx-link" onClick={() => p.setWhole(!p.whole)}>
          {p.whole ? "Show just what they typed" : "Show the whole thing, untouched"}
        </button>
      )}
      <div className="mbx-actions">
        {p.aside ? (
          <p>Set aside for now — it is still in the mailbox.</p>
        ) : j?.filed ? (
          <button type="button" className="mbx-link" onClick={() => p.openThread(j)}>
            {j.onto && stream
              ? `On the ${stream.noun} ${j.threadId} — open ${stream.place}`
              : `On ${j.threadId} — open it`}
          </button>
        ) : (
          <>
            {/* A refused reply is still a reply: filing it is the user's call, with the warning below. */}
            {j?.threadId ? (
              <button type="button" className="primary" disabled={p.busy} onClick={() => p.put(j)}>
                Put it on {j.threadId}
              </button>
            ) : (
              j && <p className="muted">Nothing to attach it to — it isn't a reply to anything we sent.</p>
            )}
            {open && j.customerId && !j.threadId && (
              <button
                type="button"
                disabled={p.busy}
                title="Makes a ticket for them and puts this message on it"
                onClick={() => p.start(j)}
              >
                Start a ticket
              </button>
            )}
            {open && !j.customerId && !j.threadId && p.hasCustomers && (
              <button
                type="button"
                disabled={p.busy}
                title="Adds them as a prospect, opens a ticket, and puts this message on it"
                onClick={p.add}
              >
                Add as a customer
              </button>
            )}
            <button type="button" disabled={p.busy} onClick={p.notForUs}>
              Not for us
            </button>
            {j?.threadId && j.confidence !== "confident" && (
              <p className="mbx-warn">Check who sent it before you do.</p>
            )}
          </>
        )}
      </div>
      {m.attachments.length > 0 && (
        <section aria-label="Files that came with it">
          <h4>Files that came with it</h4>
          <ul>
            {m.attachments.map((a) => (
              <li key={a.path || a.name}>
                <button
                  type="button"
                  className="mbx-link"
                  onClick={() => void bestEffort("show the attachment", api.revealPath(a.path))}
                >
                  {a.name}
                </button>{" "}
                <small>{kilobyteSizeText(a.size)}</small>
                {a.note && <small> · {a.note}</small>}
              </li>
            ))}
          </ul>
        </section>
      )}
      {j && (
        <section aria-label="Why it thinks so">
          <h4>Why it thinks so</h4>
          <ul>
            {j.why.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
          <button type="button" className="mbx-link" onClick={() => p.setHeaders(!p.headers)}>
            Show the threading headers
          </button>
          {p.headers && (
            <dl className="mbx-headers">
              <dt>Message ID</dt>
              <dd>{m.message_id}</dd>
              <dt>In reply to</dt>
              <dd>{m.in_reply_to}</dd>
              <dt>References</dt>
              <dd>{m.references}</dd>
              <dt>Mailbox number</dt>
              <dd>#{m.uid}</dd>
            </dl>
          )}
        </section>
      )}
    </article>
  );
}
