// The ledger screen: the entries rail, what the chosen entry adds up to, posting, reversing, amending, and the queue.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { centsFrom } from "../shared/statements";
import { inBooks, isPosted, type Books } from "./books";
import { useDrawn } from "./DocList";
import { grouped, plain, plural, today } from "./helpers";
import { newEntryKey, postAll, postOne, type QueueItem } from "./queue";

interface Block {
  table: string;
  columns: string[];
  rows: string[][];
}
interface Balance {
  debit: bigint;
  credit: bigint;
  lines: number;
}

export const QUEUE_SHOWN = 12;

export interface LedgerProps {
  books: Books;
  selected: string;
  select: (key: string) => void;
  say: (t: string) => void;
  busy: boolean;
  run: (f: () => Promise<void>) => Promise<void>;
  refresh: () => void;
  newEntry: () => void;
}

const abs = (v: bigint) => (v < 0n ? -v : v);

export function ledgerTitle(queued: number, drafts: number): string {
  if (queued)
    return queued === 1 ? "1 document is waiting to be posted." : `${queued} documents are waiting to be posted.`;
  if (drafts)
    return drafts === 1
      ? "Everything raised is posted. 1 entry is still a draft."
      : `Everything raised is posted. ${drafts} entries are still a draft.`;
  return "Everything is posted.";
}

/** Posting from the queue, one or all; shared with the overview's "Post them". */
export function useQueuePosting(p: Pick<LedgerProps, "books" | "say" | "run" | "refresh" | "select">) {
  const one = (item: QueueItem) =>
    p.run(async () => {
      if (!p.books.ledger) return;
      try {
        const entry = await postOne(p.books.ledger, p.books.rules, item);
        p.say(`${item.what} posted as ${entry}.`);
        p.select(entry);
      } catch (e) {
        p.say(errorText(e));
      }
      p.refresh();
    });
  const all = () =>
    p.run(async () => {
      if (!p.books.ledger) return;
      p.say(await postAll(p.books.ledger, p.books.rules, p.books.queue));
      p.refresh();
    });
  return { one, all };
}

export function QueueCard({
  queue,
  busy,
  one,
  all,
}: {
  queue: QueueItem[];
  busy: boolean;
  one: (q: QueueItem) => void;
  all: () => void;
}): ReactElement | null {
  if (queue.length === 0) return null;
  return (
    <section className="acct-card" aria-label="Waiting to be posted">
      <h3>
        Waiting to be posted <small>{queue.length}</small>
      </h3>
      <ul className="acct-queue">
        {queue.slice(0, QUEUE_SHOWN).map((q) => (
          <li key={`${q.rule}|${q.key}`}>
            <span>{q.what}</span>
            <button
              type="button"
              disabled={busy}
              title="Raise the journal entry this calls for, and post it"
              onClick={() => one(q)}
            >
              Post →
            </button>
          </li>
        ))}
      </ul>
      {queue.length > QUEUE_SHOWN && <p className="muted">and {queue.length - QUEUE_SHOWN} more</p>}
      <button type="button" className="primary" disabled={busy} onClick={all}>
        Post all {queue.length}
      </button>
    </section>
  );
}

export function Ledger(p: LedgerProps): ReactElement {
  const { books, selected, busy } = p;
  const spec = books.ledger!;
  const [block, setBlock] = useState<Block | null>(null);
  const [balance, setBalance] = useState<Balance | null>(null);
  const [amending, setAmending] = useState(false);
  const [reason, setReason] = useState("");
  const [gen, setGen] = useState(0);
  const posting = useQueuePosting(p);
  const entryGen = books.entries;
  useEffect(() => {
    if (!selected) {
      setBlock(null);
      setBalance(null);
      return;
    }
    let live = true;
    Promise.all([api.linkBackrefs(spec.entries, selected, 500), api.journalBalance(spec, selected)]).then(
      ([blocks, b]: [Block[], Record<string, unknown>]) => {
        if (!live) return;
        setBlock((Array.isArray(blocks) ? blocks : []).find((x) => x.table === spec.lines) ?? null);
        setBalance({
          debit: centsFrom(b?.["debit"]),
          credit: centsFrom(b?.["credit"]),
          lines: Number(b?.["lines"] ?? 0),
        });
      },
      (e: unknown) => live && p.say(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [selected, spec, gen, entryGen]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p is read as it stands then
  const after = () => {
    setGen((g) => g + 1);
    p.refresh();
  };
  const entry = books.entries.find((e) => e.key === selected);
  const outBy = balance ? balance.debit - balance.credit : 0n;
  const post = () =>
    p.run(async () => {
      try {
        const r = (await api.journalPost(spec, selected)) as Record<string, unknown>;
        p.say(
          `${selected} posted — ${plain(centsFrom(r?.["debit"]))} across ${Number(r?.["lines"] ?? 0)} lines. It's read-only now.`,
        );
      } catch (e) {
        p.say(errorText(e));
      }
      after();
    });
  const reverse = () =>
    p.run(async () => {
      try {
        const fresh = await newEntryKey(spec);
        const n = await api.journalReverse(spec, selected, fresh, today());
        p.say(`${selected} reversed by ${fresh} — ${Number(n)} lines, the other way round. Both stay on the record.`);
        p.select(fresh);
      } catch (e) {
        p.say(errorText(e));
      }
      after();
    });
  const amend = () =>
    p.run(async () => {
      try {
        await api.journalAmend(spec, selected, reason.trim());
        p.say(`${selected} is editable again, and marked as amended. That mark doesn't come off.`);
        setAmending(false);
        setReason("");
      } catch (e) {
        p.say(errorText(e));
      }
      after();
    });
  const c = books.counts;
  const queued = books.queue.length;
  // The rail draws the newest entries a screenful at a time, more as scrolling nears their end, and always down to
  // the chosen one: hundreds of entries drawn at once would slow every change of screen to and from the ledger.
  const [drawnEntries, railMarker] = useDrawn("rail", books.entries.length);
  const railDrawn = Math.max(drawnEntries, books.entries.findIndex((e) => e.key === selected) + 1);
  return (
    <div className="acct-screen">
      <div className="acct-head">
        <small className="crumbs">Kelvra · Accounting › Ledger</small>
        <div className="acct-head-buttons">
          {queued > 0 && (
            <button type="button" disabled={busy} onClick={() => void posting.all()}>
              Post all {queued}
            </button>
          )}
          <button type="button" onClick={p.newEntry}>
            + New entry
          </button>
        </div>
        <small className="kicker">Ledger · {c.entries} entries</small>
        <h1>{ledgerTitle(queued, c.drafts)}</h1>
        <p className="muted">
          Raising a document and recording it are two steps on purpose — nothing reaches your accounts until you post
          it.
        </p>
        <div className="acct-figures">
          <span className={queued > 0 ? "is-bad" : undefined}>
            <b>{queued}</b> waiting to be posted
          </span>
          <span>
            <b>{c.drafts}</b> drafts
          </span>
          <span>
            <b>{c.posted}</b> posted, read-only
          </span>
          {c.amended > 0 && (
            <span className="is-warn">
              <b>{c.amended}</b> amended
            </span>
          )}
        </div>
      </div>
      <div className="acct-cols">
        <nav className="acct-rail" aria-label="Entries">
          <h3>
            Entries <small>{c.entries}</small>
          </h3>
          {books.entries.length === 0 && (
            <p className="muted">Nothing yet. Add a journal entry in the table, give it lines, then post it here.</p>
          )}
          {books.entries.slice(0, railDrawn).map((e, i) => (
            <button
              type="button"
              key={`${e.key}|${i}`}
              className={e.key === selected ? "is-on" : undefined}
              aria-pressed={e.key === selected}
              onClick={() => p.select(e.key)}
            >
              {e.key ? <b>{e.key}</b> : <i className="muted">no number yet</i>}
              <small>
                {e.source.trim() && (
                  <span className="acct-source" title={`Posted from ${e.source}, not written by hand`}>
                    {e.source}{" "}
                  </span>
                )}
                {e.memo || "—"}
                {e.state && ` · ${e.state}`}
                {e.amended.trim() && " · amended"}
              </small>
            </button>
          ))}
          {railDrawn < books.entries.length ? (
            <div ref={railMarker} style={{ height: 1, flex: "none" }} aria-hidden="true" />
          ) : null}
          <button type="button" className="acct-dashed" onClick={p.newEntry}>
            + New entry
          </button>
        </nav>
        <main className="acct-middle">
          {entry || selected ? (
            <>
              <h2>{selected}</h2>
              <small className="muted">in {spec.entries}</small>
              {entry?.amended.trim() && <p className="acct-warn">Amended outside the ledger. {entry.amended}</p>}
              <section className="acct-card" aria-label="What it adds up to">
                <h3>What it adds up to</h3>
                <p>{plural(balance?.lines ?? 0, "line")}</p>
                <div className="acct-tally">
                  <span>
                    <small>Debits</small> <b>{plain(balance?.debit ?? 0n)}</b>
                  </span>
                  <span>
                    <small>Credits</small> <b>{plain(balance?.credit ?? 0n)}</b>
                  </span>
                  {outBy === 0n ? (
                    <span className="is-good">
                      <small>Balanced</small> <b>✓</b>
                    </span>
                  ) : (
                    <span className="is-bad">
                      <small>Out by</small> <b>{plain(abs(outBy))}</b>
                    </span>
                  )}
                </div>
              </section>
              <section className="acct-card" aria-label="Lines">
                <h3>
                  Lines <small>as {spec.lines} keeps them</small>
                </h3>
                {block && block.rows.length > 0 ? (
                  <table className="acct-lines">
                    <thead>
                      <tr>
                        {block.columns.map((n) => (
                          <th key={n}>{n}</th>
                        ))}
                      </tr>
                    </thead>
                    <tbody>
                      {block.rows.map((r, i) => (
                        <tr key={i}>
                          {r.map((v, j) => (
                            <td key={j}>{v}</td>
                          ))}
                        </tr>
                      ))}
                    </tbody>
                  </table>
                ) : (
                  <p className="muted">
                    No lines yet. Add them in {spec.lines} — an entry needs at least two, one each side.
                  </p>
                )}
              </section>
            </>
          ) : (
            <>
              <h2>Pick an entry to see what it adds up to.</h2>
              <p className="muted">
                An entry only posts when its debits equal its credits. That is the rule that keeps the books honest, and
                the only one this screen enforces.
              </p>
            </>
          )}
        </main>
        <aside className="acct-right">
          {selected &&
            (isPosted(entry?.state ?? "") ? (
              <section className="acct-card" aria-label="In the books">
                <h3>In the books</h3>
                <p>
                  Posted entries are read-only. A mistake is corrected by reversing this one and entering the right one,
                  so the books still say what was filed at the time.
                </p>
                <button type="button" disabled={busy} onClick={() => void reverse()}>
                  Reverse it
                </button>
                <button type="button" disabled={busy} onClick={() => setAmending(true)}>
                  Amend it…
                </button>
                {amending && (
                  <div className="acct-amend">
                    <p>
                      You can unlock it — it's your data. It will be marked as amended outside the ledger, permanently,
                      and every report that includes it will say so.
                    </p>
                    <input
                      autoFocus
                      aria-label="Why is this being amended?"
                      placeholder="Why is this being amended?"
                      value={reason}
                      onChange={(e) => setReason(e.target.value)}
                    />
                    <button type="button" disabled={busy || !reason.trim()} onClick={() => void amend()}>
                      Unlock and mark it
                    </button>
                    <button type="button" onClick={() => setAmending(false)}>
                      Leave it alone
                    </button>
                  </div>
                )}
              </section>
            ) : inBooks(entry?.state ?? "") ? null : (
              <section
                className={`acct-card${balance && balance.lines > 0 && outBy === 0n ? " is-good" : ""}`}
                aria-label="What happens next"
              >
                <h3>What happens next</h3>
                <button
                  type="button"
                  className="primary"
                  disabled={busy || !balance || balance.lines === 0 || outBy !== 0n}
                  onClick={() => void post()}
                >
                  Post this entry
                </button>
                <p className="muted">
                  {!balance || balance.lines === 0
                    ? "An entry with no lines has nothing to post. Add them in the lines table — at least two, one each side."
                    : outBy !== 0n
                      ? `Out by ${grouped(abs(outBy))}. An entry has to balance before it can post; that is the one rule the ledger will not bend.`
                      : "Posting checks it balances and makes it read-only. After that a mistake is corrected by reversing it, never by editing it."}
                </p>
              </section>
            ))}
          <QueueCard queue={books.queue} busy={busy} one={(q) => void posting.one(q)} all={() => void posting.all()} />
        </aside>
      </div>
    </div>
  );
}
