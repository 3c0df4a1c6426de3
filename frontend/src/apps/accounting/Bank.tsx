// The bank screen: an account's statement lines, their offers and keys, ticking off and reconciling.
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { flushSync } from "react-dom";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { openDialog } from "../../api/shell";
import {
  type BankLine,
  type Figures,
  type Suggestion,
  agrees as agreeing,
  bankTitle,
  finishable,
  firstToSort,
  isReconciled,
  isUnbooked,
  isUnmatchedState,
  keyAction,
  nextUnsorted,
  outBy,
  parseCsv,
  reconcileHint,
  reconciledSentence,
  statementAccounts,
  typing,
} from "./bankLines";
import { readBankLines, takeSuggestion } from "./bankActs";
import { answeredLines, takeBankRead } from "./bankEarly";
import { AccountOptions, CsvMapper, OfxDialog, RulesDialog } from "./bankDialogs";
import { useDrawnRows } from "../frame/pieces/useDrawnRows";
import type { Books } from "./books";
import { useOneAtATime } from "./dialogs";
import { useEarlyRead } from "./earlyRead";
import { SHAPE } from "./declaration";
import { grouped, plain, today } from "./helpers";
import { bestEffort } from "../../api/bestEffort";

export interface BankProps {
  books: Books;
  say: (t: string) => void;
  /** Other windows and the overview read the tables again. */
  changed: () => void;
}

const abs = (n: number) => BigInt(Math.abs(n));
/** Lines drawn at first: a tall window's worth of 28-pixel lines, and more as the list's end nears. */
export const BANK_SCREENFUL = 32;

export function Bank({ books, say, changed }: BankProps): ReactElement {
  const accounts = statementAccounts(books.accounts);
  const [account, setAccount] = useState("");
  const chosen = account || accounts[0]?.no || "";
  const [gen, setGen] = useState(0);
  const info = books.info(SHAPE.bankTxn);
  const spec = books.bank;
  // Until Bank reads for itself, it follows the table's version: lines drawn from a read made ahead are read again if
  // a write the page hadn't heard of yet lands meanwhile.
  const read = useEarlyRead([info?.id, spec, chosen, gen, gen === 0 ? info?.version : null], () =>
    info && spec && chosen ? (takeBankRead(info, spec, chosen) ?? readBankLines(info, spec, chosen)) : null,
  );
  // Lines the press read while the frame held the old screen are drawn in the first render.
  const early = answeredLines(read);
  const [lines, setLines] = useState<BankLine[]>(() => early ?? []);
  // The account whose lines are in `lines`: until the chosen one's arrive, nothing can be said of them.
  const [shown, setShown] = useState<string | null>(() => (early ? chosen : null));
  const [upto, setUpto] = useState(today());
  const [closing, setClosing] = useState("");
  const [figures, setFigures] = useState<Figures | null>(null);
  const [selected, setSelected] = useState("");
  const [cache, setCache] = useState<Map<string, Suggestion[] | null>>(new Map());
  // Moves when the rules change: an offer asked before then lands in a cache that no longer wants it.
  const asked = useRef(0);
  const [rules, setRules] = useState(false);
  const [csv, setCsv] = useState<string[][] | null>(null);
  const [ofx, setOfx] = useState<string | null>(null);
  const reload = useCallback(() => setGen((g) => g + 1), []);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!read) {
      setLines([]);
      return;
    }
    if (early && lines === early) return;
    let live = true;
    read.then(
      (l) => {
        if (live)
          flushSync(() => {
            setLines(l);
            setShown(chosen);
          });
      },
      (e) => {
        if (!live) return;
        setShown(chosen);
        say(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [read]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: chosen, early, lines, say are read as they stand then

  useEffect(() => {
    if (!spec || !chosen || closing.trim() === "") {
      setFigures(null);
      return;
    }
    let live = true;
    // With the ledger, the figures also say what the books hold in the account on that date.
    api.bankReconciliation(spec, chosen, upto, closing, books.ledger ?? null).then(
      (f: Figures) => live && setFigures(f),
      () => live && setFigures(null),
    );
    return () => {
      live = false;
    };
  }, [spec, chosen, upto, closing, lines, books.ledger]);

  // The first line still to sort out is selected when nothing is.
  useEffect(() => {
    if (!selected || !lines.some((l) => l.key === selected)) {
      const first = firstToSort(lines);
      if (first && !selected) setSelected(first.key);
      else if (selected && !lines.some((l) => l.key === selected)) setSelected(first?.key ?? "");
    }
  }, [lines, selected]);

  // The selected line and the two after it get their offers.
  useEffect(() => {
    const at = lines.findIndex((l) => l.key === selected);
    if (at < 0) return;
    for (const l of lines.slice(at, at + 3)) {
      if (cache.has(l.key)) continue;
      const round = asked.current;
      setCache((c) => new Map(c).set(l.key, null));
      api.bankSuggest(l.amount, l.date, l.description, l.memo, books.ar, books.ap, today()).then(
        (s: Suggestion[]) =>
          round === asked.current && setCache((c) => new Map(c).set(l.key, Array.isArray(s) ? s : [])),
        (e) => {
          if (round !== asked.current) return;
          setCache((c) => new Map(c).set(l.key, []));
          say(errorText(e));
        },
      );
    }
  }, [selected, lines, cache, books.ar, books.ap]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: say is read as it stands then

  const { busy, once: act } = useOneAtATime(say);

  const take = (line: BankLine, s: Suggestion) =>
    act(async () => {
      if (!spec) return;
      const period = (await bestEffort("reading the closed period", api.periodGet())) as
        { closed_through?: string } | undefined;
      const recorded = await takeSuggestion({
        ledger: books.ledger,
        bank: spec,
        rules: books.rules,
        payments: books.info(SHAPE.payment),
        account: chosen,
        line,
        s,
        closed: period?.closed_through ?? books.lock.closed_through,
      });
      setSelected(nextUnsorted(lines, line.key));
      reload();
      changed();
      say(`${line.description || "That line"} — recorded as ${recorded}.`);
    });
  const uncategorize = (line: BankLine) =>
    act(async () => {
      if (!spec) return;
      await api.bankMark(spec, line.key, "");
      reload();
      say("Put back as uncategorized. Anything already posted stays posted — reverse it if it was wrong.");
    });
  const tick = (line: BankLine, on: boolean) =>
    act(async () => {
      if (!spec) return;
      await api.bankClear(spec, [line.key], on);
      reload();
      changed();
    });
  const finish = () =>
    act(async () => {
      if (!spec) return;
      const f = (await api.bankReconcileFinish(spec, chosen, upto, closing, books.ledger ?? null)) as Figures;
      setFigures(f);
      say(reconciledSentence(upto, f));
      reload();
      changed();
    });

  const importStatement = () =>
    act(async () => {
      if (!spec) {
        say("Set up a ledger here first — there's nowhere to put a statement yet.");
        return;
      }
      const [path] = await openDialog({
        title: "Import a statement",
        multiple: false,
        filters: [
          { name: "Bank statement", extensions: ["ofx", "qfx", "csv", "txt"] },
          { name: "All files", extensions: ["*"] },
        ],
      });
      if (!path) return;
      if (/\.(csv|tsv|txt)$/i.test(path)) {
        const rows = parseCsv(String(await api.readTextFile(path)));
        if (rows.length < 2) say("There's nothing in that file to import.");
        else setCsv(rows);
      } else setOfx(path);
    });

  // Keys on the window, not while typing, in a dialog or busy. Taken on the way down, before the document's own
  // listeners (the grid's keys among them), which would otherwise swallow the arrows.
  const keyState = useRef({ lines, selected, busy, rules, csv, ofx, cache });
  keyState.current = { lines, selected, busy, rules, csv, ofx, cache };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      if (typing(e.target) || k.rules || k.csv || k.ofx || k.busy || k.lines.length === 0) return;
      if ((e.target as Element | null)?.closest?.("[role=dialog]")) return;
      const line = k.lines.find((l) => l.key === k.selected);
      const what = keyAction(e.key, !!line);
      if (!what) return;
      e.preventDefault();
      e.stopPropagation();
      const at = k.lines.findIndex((l) => l.key === k.selected);
      if (what === "next") setSelected(k.lines[Math.min(k.lines.length - 1, at + 1)]!.key);
      else if (what === "prev") setSelected(k.lines[at < 0 ? 0 : Math.max(0, at - 1)]!.key);
      else if (what === "deselect") setSelected("");
      else if (line && what === "take") {
        const s = k.cache.get(line.key);
        if (s && s.length) void take(line, s[0]!);
      } else if (line && what === "tick") void tick(line, !isReconciled(line));
      else if (line && what === "undo" && line.matched.trim()) void uncategorize(line);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  useEffect(() => {
    listRef.current?.querySelector(".is-on")?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  const unmatched = lines.filter(isUnmatchedState).length;
  const unbooked = lines.filter(isUnbooked).length;
  const sel = lines.find((l) => l.key === selected);
  const { drawn, end } = useDrawnRows(lines.length, sel ? lines.indexOf(sel) : -1, chosen, BANK_SCREENFUL);
  const agrees = agreeing(figures);
  // The screen is drawn while the read runs (that work overlaps it); only what it would say of the lines waits.
  const reading = !!read && shown !== chosen;
  return (
    <div className="acct-screen acct-bank">
      <div className="acct-head">
        <small className="crumbs">Kelvra · Accounting › Bank</small>
        <div className="acct-head-buttons">
          <button type="button" onClick={() => setRules(true)}>
            Rules
          </button>
          <button type="button" disabled={busy} onClick={() => void importStatement()}>
            Import a statement
          </button>
          <label>
            Account{" "}
            <select aria-label="Account" value={chosen} onChange={(e) => (setAccount(e.target.value), setSelected(""))}>
              <AccountOptions accounts={accounts} />
            </select>
          </label>
        </div>
        <small className="kicker">{reading ? "Bank" : `Bank · ${lines.length} transactions imported`}</small>
        <h1 className="acct-bank-title">{reading ? "Reading the statement lines…" : bankTitle(lines, figures)}</h1>
        <div className="acct-figures">
          {!reading && (
            <span className={unmatched > 0 ? "is-bad" : undefined}>
              <b>{unmatched}</b> to sort out
            </span>
          )}
          {!reading && unbooked > 0 && (
            <span className="is-bad acct-unbooked-count">
              <b>{unbooked}</b> on the statement, not in the books
            </span>
          )}
          {figures && (
            <>
              <span>
                <b>{grouped(BigInt(figures.statement))}</b> the bank says
              </span>
              <span>
                <b>{grouped(BigInt(figures.cleared))}</b> ticked off
              </span>
              {figures.books !== undefined && (
                <span>
                  <b>{grouped(BigInt(figures.books))}</b> per the books
                </span>
              )}
              <span className={agrees ? "is-good" : "is-bad"}>
                <b>{agrees ? "✓" : grouped(abs(outBy(figures)))}</b> {agrees ? "agrees" : "out by"}
              </span>
            </>
          )}
        </div>
      </div>
      <div className="acct-cols">
        <div className="acct-middle" ref={listRef}>
          <h3>
            {unmatched > 0 ? "Not accounted for yet" : "Every line"}{" "}
            <small className="muted">
              ↓ ↑ move · Enter take the best match · Space tick it off{sel?.matched.trim() ? " · U undo" : ""}
            </small>
          </h3>
          {lines.length === 0 && !reading && (
            <p className="muted">
              Nothing here for this account yet. Import a statement — most banks offer OFX or QFX under "Download" or
              "Quicken", and a CSV works too.
            </p>
          )}
          {lines.slice(0, drawn).map((l) => (
            <LineRow
              key={l.key || l.rid}
              l={l}
              on={l.key === selected}
              busy={busy}
              offers={cache.get(l.key)}
              select={() => l.key !== selected && setSelected(l.key)}
              tick={tick}
              take={take}
              undo={uncategorize}
            />
          ))}
          {drawn < lines.length && <div ref={end} className="acct-bank-more" aria-hidden="true" />}
        </div>
        <div className="acct-right">
          <div className={`acct-card${agrees ? " is-good" : ""}`}>
            <h3>Reconcile to a statement</h3>
            <label>
              Statement to{" "}
              <input type="date" aria-label="Statement to" value={upto} onChange={(e) => setUpto(e.target.value)} />
            </label>
            <label>
              Closing balance{" "}
              <input
                aria-label="Closing balance"
                placeholder="0.00"
                value={closing}
                onChange={(e) => setClosing(e.target.value)}
              />
            </label>
            <p className="muted">What the bank says on that date, off the statement itself.</p>
            {figures && (
              <div className="acct-tally">
                <span>
                  The bank says <b>{plain(BigInt(figures.statement))}</b>
                </span>
                <span>
                  Ticked off here <b>{plain(BigInt(figures.cleared))}</b>
                </span>
                {figures.books !== undefined && (
                  <span>
                    The books say <b>{plain(BigInt(figures.books))}</b>
                  </span>
                )}
                <span className={agrees ? "is-good" : "is-bad"}>
                  {agrees ? "Agrees" : "Out by"} <b>{agrees ? "✓" : plain(abs(outBy(figures)))}</b>
                </span>
              </div>
            )}
            <button
              type="button"
              className="primary"
              disabled={busy || !finishable(figures)}
              onClick={() => void finish()}
            >
              Finish reconciling
            </button>
            <p className="muted acct-reconcile-hint">{reconcileHint(figures)}</p>
          </div>
          <div className="acct-card">
            <h3>What a match does</h3>
            <p className="muted">
              Matching a line says which document it settles, and posts the payment. Ticking it off says it appeared on
              the statement. They are two different facts, which is why there are two controls — a payment can be
              recorded before the statement arrives, and a line can be on the statement before anybody has said what it
              was.
            </p>
            <p className="muted">
              Uncategorising puts a line back. Anything already posted stays posted; reverse it in the ledger if it was
              wrong.
            </p>
          </div>
        </div>
      </div>
      {rules && (
        <RulesDialog
          accounts={books.accounts}
          say={say}
          close={() => {
            setRules(false);
            asked.current += 1;
            setCache(new Map());
          }}
        />
      )}
      {csv && spec && (
        <CsvMapper
          rows={csv}
          accounts={accounts}
          spec={spec}
          say={say}
          close={(done) => {
            setCsv(null);
            if (done) (reload(), changed());
          }}
        />
      )}
      {ofx && spec && (
        <OfxDialog
          path={ofx}
          accounts={accounts}
          spec={spec}
          say={say}
          close={(done) => {
            setOfx(null);
            if (done) (reload(), changed());
          }}
        />
      )}
    </div>
  );
}

interface RowProps {
  l: BankLine;
  on: boolean;
  busy: boolean;
  offers: Suggestion[] | null | undefined;
  select: () => void;
  tick: (l: BankLine, on: boolean) => void;
  take: (l: BankLine, s: Suggestion) => void;
  undo: (l: BankLine) => void;
}

function LineRow({ l, on, busy, offers, select, tick, take, undo }: RowProps): ReactElement {
  const done = isReconciled(l);
  const matched = l.matched.trim() !== "";
  const unbooked = isUnbooked(l);
  const guess =
    !matched && !on && offers !== undefined && offers !== null
      ? offers.length
        ? `probably ${offers[0]!.key}`
        : "no match"
      : "";
  return (
    <div className={`acct-bank-line${on ? " is-on" : ""}`} data-key={l.key} onClick={select}>
      <div className="acct-bank-row">
        <input
          type="checkbox"
          checked={done}
          disabled={busy}
          title={done ? "On the statement" : "Tick when it's on the statement"}
          aria-label={`Tick ${l.description}`}
          onClick={(e) => e.stopPropagation()}
          onChange={() => tick(l, !done)}
        />
        <span className="acct-date">{l.date}</span>
        <span className="acct-desc">
          {l.description}
          {matched && <small className="muted"> settles {l.matched}</small>}
        </span>
        <span className={`num ${l.cents < 0n ? "is-out" : "is-in"}`}>{grouped(l.cents)}</span>
        {unbooked && <small className="is-bad acct-unbooked">on the statement, not in the books</small>}
        {guess && <small className="muted acct-guess">{guess}</small>}
        {matched && !on && <small className="muted">done</small>}
      </div>
      {on && (
        <div className="acct-offers">
          {unbooked && (
            <p className="muted">
              It's ticked off as on the statement, but nothing in the books says what it was. Take a match to put it in.
            </p>
          )}
          {!matched && offers == null && <p className="muted">Looking…</p>}
          {!matched && offers && offers.length === 0 && (
            <p className="muted">
              Nothing outstanding matches this exactly, and no rule covers it. Post it as a journal entry, or add a rule
              so the next one is recognized.
            </p>
          )}
          {!matched &&
            offers?.map((s, i) => (
              <button
                type="button"
                key={`${s.kind}:${s.key}:${i}`}
                className={i === 0 ? "acct-offer is-best" : "acct-offer"}
                disabled={busy}
                onClick={(e) => (e.stopPropagation(), take(l, s))}
              >
                <b>{s.kind}</b> {s.key} · {s.label} <small className="muted">{s.why}</small>
                {i === 0 && <kbd>Enter</kbd>}
              </button>
            ))}
          {matched && (
            <button
              type="button"
              className="acct-offer"
              disabled={busy}
              onClick={(e) => (e.stopPropagation(), undo(l))}
            >
              <small>undo</small> <b>Uncategorize</b>{" "}
              <small className="muted">anything already posted stays posted — reverse it if it was wrong</small>{" "}
              <kbd>U</kbd>
            </button>
          )}
        </div>
      )}
    </div>
  );
}
