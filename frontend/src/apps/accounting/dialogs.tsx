// The dialogs that write to the books directly: a new journal entry, the opening balances, and closing the books.
import { useEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { centsFrom } from "../shared/statements";
import { typedPlain } from "../../money/typed";
import type { Account, Books } from "./books";
import {
  closeAnswer,
  closedOn,
  closedSay,
  emptyLine,
  linesOut,
  postState,
  tally,
  typeIn,
  type DraftLine,
} from "./entry";
import { grouped, plain, today } from "./helpers";
import { newEntryKey } from "./queue";

/** Enter in a one-line field of a dialog: its main action, unless a composition or a button has it. */
export const enterInField = (e: {
  key: string;
  shiftKey: boolean;
  target: EventTarget;
  nativeEvent: { isComposing?: boolean };
}): boolean =>
  e.key === "Enter" &&
  !e.shiftKey &&
  !e.nativeEvent.isComposing &&
  e.target instanceof HTMLInputElement &&
  e.target.type !== "checkbox" &&
  e.target.type !== "radio";

export function Dialog({
  title,
  children,
  onClose,
  onEnter,
}: {
  title: string;
  children: ReactNode;
  onClose: () => void;
  onEnter?: () => void;
}): ReactElement {
  return (
    <div className="acct-veil" onKeyDown={(e) => e.key === "Escape" && onClose()}>
      <div
        className="acct-dialog"
        role="dialog"
        aria-label={title}
        onKeyDown={(e) => {
          if (!onEnter || !enterInField(e)) return;
          e.preventDefault();
          onEnter();
        }}
      >
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}

const abs = (v: bigint) => (v < 0n ? -v : v);

function TallyLine({ items }: { items: [string, string, ("good" | "bad")?][] }): ReactElement {
  return (
    <div className="acct-tally">
      {items.map(([label, value, tone]) => (
        <span key={label} className={tone ? `is-${tone}` : undefined}>
          <small>{label}</small> <b>{value}</b>
        </span>
      ))}
    </div>
  );
}

/** One action of a dialog at a time; a failure is said in the native side's words. */
export function useOneAtATime(say: (t: string) => void) {
  const [busy, setBusy] = useState(false);
  const once = async (f: () => Promise<void>) => {
    setBusy(true);
    try {
      await f();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, once };
}

const AccountOptions = ({ accounts }: { accounts: readonly Account[] }) => (
  <>
    <option value="">Choose an account…</option>
    {accounts.map((a) => (
      <option key={a.no} value={a.no}>
        {a.no} {a.name}
      </option>
    ))}
  </>
);

export interface DialogProps {
  books: Books;
  say: (t: string) => void;
  done: (selected?: string) => void;
  close: () => void;
}

/** Accounts offered on new journal lines: retired ones are left out. */
export const offered = (accounts: readonly Account[]): Account[] =>
  accounts.filter((a) => a.active.trim().toLowerCase() !== "no");

export function EntryDialog({ books, say, done, close }: DialogProps): ReactElement {
  const [date, setDate] = useState(today());
  const [memo, setMemo] = useState("");
  const [lines, setLines] = useState<DraftLine[]>([emptyLine(), emptyLine()]);
  const { busy, once } = useOneAtATime(say);
  const t = tally(lines);
  const closedThrough = books.lock.closed_through;
  const st = postState(t, date, closedThrough);
  const choices = offered(books.accounts);
  // From the lines as they are when the change lands, not as this render saw them: two quick
  // changes before a redraw must both stay.
  const set = (i: number, f: (l: DraftLine) => DraftLine) => setLines((ls) => ls.map((x, j) => (j === i ? f(x) : x)));
  const post = () =>
    once(async () => {
      if (!books.ledger) return;
      const key = await newEntryKey(books.ledger);
      const r = (await api.journalCreate(books.ledger, key, date, memo, linesOut(t))) as {
        debit: unknown;
        lines: number;
      };
      say(`${key} posted — ${plain(centsFrom(r?.debit))} across ${r?.lines ?? t.counted.length} lines.`);
      done(key);
    });
  return (
    <Dialog title="New journal entry" onClose={close} onEnter={() => !busy && st.can && void post()}>
      <label>
        Date <input type="date" autoFocus aria-label="Date" value={date} onChange={(e) => setDate(e.target.value)} />
      </label>
      <label>
        What it's for{" "}
        <input
          aria-label="What it's for"
          placeholder="Bank charges for August"
          value={memo}
          onChange={(e) => setMemo(e.target.value)}
        />
      </label>
      <table className="acct-lines">
        <thead>
          <tr>
            <th>Account</th>
            <th>Debit</th>
            <th>Credit</th>
            <th>Note</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((l, i) => (
            <tr key={i}>
              <td>
                <select
                  aria-label={`Account ${i + 1}`}
                  value={l.account}
                  onChange={(e) => {
                    const v = e.target.value;
                    set(i, (x) => ({ ...x, account: v }));
                  }}
                >
                  <AccountOptions accounts={choices} />
                </select>
              </td>
              <td>
                <input
                  aria-label={`Debit ${i + 1}`}
                  placeholder="0.00"
                  value={l.debit}
                  onChange={(e) => {
                    const v = e.target.value;
                    set(i, (x) => typeIn(x, "debit", v));
                  }}
                />
              </td>
              <td>
                <input
                  aria-label={`Credit ${i + 1}`}
                  placeholder="0.00"
                  value={l.credit}
                  onChange={(e) => {
                    const v = e.target.value;
                    set(i, (x) => typeIn(x, "credit", v));
                  }}
                />
              </td>
              <td>
                <input
                  aria-label={`Note ${i + 1}`}
                  value={l.memo}
                  onChange={(e) => {
                    const v = e.target.value;
                    set(i, (x) => ({ ...x, memo: v }));
                  }}
                />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" onClick={() => setLines((ls) => [...ls, emptyLine()])}>
        Add a line
      </button>
      <TallyLine
        items={[
          ["Debits", grouped(t.debits)],
          ["Credits", grouped(t.credits)],
          t.outBy === 0n ? ["Balanced", "✓", "good"] : ["Out by", grouped(abs(t.outBy)), "bad"],
        ]}
      />
      {closedOn(date, closedThrough) && (
        <p className="acct-warn" role="alert">
          ⚠ The books are closed up to {closedThrough}. Date this after then, or reopen the period.
        </p>
      )}
      <div className="acct-buttons">
        <button
          type="button"
          className="primary"
          disabled={busy || !st.can}
          title={st.title}
          onClick={() => void post()}
        >
          Post entry
        </button>
        {st.hint && <small className="muted">{st.hint}</small>}
        <button type="button" onClick={close}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}

interface Preview {
  debit: bigint;
  credit: bigint;
  toEquity: bigint;
}

export function OpeningDialog({ books, say, done, close }: DialogProps): ReactElement {
  const [date, setDate] = useState(today());
  const [amounts, setAmounts] = useState<Record<string, string>>({});
  const [equity, setEquity] = useState(() => books.accounts.find((a) => /equity/i.test(a.kind))?.no ?? "");
  const [preview, setPreview] = useState<Preview | null>(null);
  const { busy, once } = useOneAtATime(say);
  const shown = books.accounts.filter((a) => !/income|expense/i.test(a.kind));
  const balances = useMemo(
    () =>
      shown
        .filter((a) => (amounts[a.no] ?? "").trim())
        .map((a) => ({ account: a.no, amount: typedPlain(amounts[a.no] ?? "") || "0.00" })),
    [amounts, shown],
  );
  const key = JSON.stringify(balances);
  const asked = useRef(0);
  useEffect(() => {
    if (!books.chart || balances.length === 0) {
      setPreview(null);
      return;
    }
    const n = ++asked.current;
    api.openingPreview(books.chart, balances).then(
      (p: Record<string, unknown>) =>
        n === asked.current &&
        setPreview({
          debit: centsFrom(p?.["debit"]),
          credit: centsFrom(p?.["credit"]),
          toEquity: centsFrom(p?.["to_equity"]),
        }),
      () => n === asked.current && setPreview(null),
    );
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: balances, books.chart are read as they stand then
  const toEquity = preview?.toEquity ?? 0n;
  const can = !busy && balances.length > 0 && (toEquity === 0n || !!equity);
  const post = () =>
    once(async () => {
      if (!books.ledger || !books.chart) return;
      const k = await newEntryKey(books.ledger);
      const r = (await api.openingPost(
        books.ledger,
        books.chart,
        date,
        k,
        toEquity === 0n ? "" : equity,
        balances,
      )) as { debit: unknown };
      say(`Opening balances posted as ${k} — ${grouped(centsFrom(r?.debit))} each side.`);
      done(k);
    });
  return (
    <Dialog title="Where your books start" onClose={close}>
      <p>
        Enter what each account held on the day you're starting from — straight off your last trial balance or your old
        package's balance sheet. Type them as they read there; Kelvra works out which side each one belongs on.
      </p>
      <label>
        Starting from{" "}
        <input type="date" aria-label="Starting from" value={date} onChange={(e) => setDate(e.target.value)} />
      </label>
      <div className="acct-opening">
        {shown.map((a) => (
          <label key={a.no}>
            <span>
              {a.no} {a.name}
            </span>{" "}
            <small className="muted">{a.kind}</small>
            <input
              aria-label={`${a.no} ${a.name}`}
              placeholder="0.00"
              value={amounts[a.no] ?? ""}
              onChange={(e) => setAmounts({ ...amounts, [a.no]: e.target.value })}
            />
          </label>
        ))}
      </div>
      <TallyLine
        items={[
          ["Debits", grouped(preview?.debit ?? 0n)],
          ["Credits", grouped(preview?.credit ?? 0n)],
          toEquity === 0n ? ["To equity", "—", "good"] : ["To equity", grouped(abs(toEquity))],
        ]}
      />
      {toEquity !== 0n && (
        <label>
          These don't balance on their own by {grouped(abs(toEquity))}. That's normal — it's the owner's stake, being
          whatever is left once everything else is accounted for. It goes to:{" "}
          <select aria-label="Equity account" value={equity} onChange={(e) => setEquity(e.target.value)}>
            <AccountOptions accounts={books.accounts.filter((a) => /equity/i.test(a.kind))} />
          </select>
        </label>
      )}
      <div className="acct-buttons">
        <button type="button" className="primary" disabled={!can} onClick={() => void post()}>
          Post opening balances
        </button>
        <button type="button" onClick={close}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}

/** A browser prompt's job on the page: a question, one answer, OK and Cancel. */
function Prompt(p: {
  title: string;
  text: string;
  label: string;
  value: string;
  set: (v: string) => void;
  busy: boolean;
  ok: () => void;
  cancel: () => void;
}): ReactElement {
  return (
    <Dialog title={p.title} onClose={p.cancel}>
      <label>
        {p.text}
        {/* Selected on opening, so typing replaces the suggested value instead of running on after it. */}
        <input
          aria-label={p.label}
          autoFocus
          value={p.value}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => p.set(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && p.ok()}
        />
      </label>
      <div className="acct-buttons">
        <button type="button" className="primary" disabled={p.busy} onClick={p.ok}>
          OK
        </button>
        <button type="button" onClick={p.cancel}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}

/** Closing or reopening the books, as two prompts on the page. */
export function ClosingDialog({ books, say, done, close }: DialogProps): ReactElement {
  const closed = books.lock.closed_through;
  const [answer, setAnswer] = useState(closed || today());
  const [reasonFor, setReasonFor] = useState<string | null>(null);
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const run = async (date: string, why: string) => {
    setBusy(true);
    try {
      const p = (await api.periodClose(date, why)) as { closed_through?: string; history?: unknown[] };
      books.setLock({ closed_through: p?.closed_through ?? date, history: p?.history ?? [] });
      say(closedSay(date));
      done();
    } catch (e) {
      say(errorText(e));
      close();
    } finally {
      setBusy(false);
    }
  };
  const first = () => {
    const step = closeAnswer(answer, closed);
    if (step.kind === "bad") return say(step.say);
    if (step.kind === "reason") return setReasonFor(step.date);
    void run(step.date, "");
  };
  const second = () => {
    if (!reason.trim()) {
      say("Reopening needs a reason.");
      close();
      return;
    }
    void run(reasonFor ?? "", reason.trim());
  };
  const cancelReason = () => {
    say("Reopening needs a reason.");
    close();
  };
  if (reasonFor !== null)
    return (
      <Prompt
        title="Reopening the books"
        text="Reopening a closed period goes on the record. Why?"
        label="Why"
        value={reason}
        set={setReason}
        busy={busy}
        ok={second}
        cancel={cancelReason}
      />
    );
  return (
    <Prompt
      title={closed ? "Change the closing date" : "Close the books"}
      text={
        closed
          ? `The books are closed up to ${closed}. Close them to a new date (YYYY-MM-DD), or clear this to reopen everything.`
          : "Close the books up to which date? (YYYY-MM-DD)"
      }
      label="Closing date"
      value={answer}
      set={setAnswer}
      busy={busy}
      ok={first}
      cancel={close}
    />
  );
}
