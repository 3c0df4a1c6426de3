// Accepting a quote: the options they took, the deposit question, then the invoice in full or the deposit invoice.
import { useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { Books } from "./books";
import { DepositDialog, OptionsDialog, type Choice } from "./CycleDialogs";
import { YesDialog } from "./YesDialog";
import { setCell } from "./writes";
import { SHAPE } from "./declaration";
import { readWhere } from "./docs";
import { today } from "./helpers";
import { depositAmount, type QuoteRow } from "./quotes";
import {
  convertInFull,
  declineOthers,
  invoiceDeposit,
  optionalLines,
  rateFromQuote,
  writeChoices,
  type DocsCtx,
} from "./quoteWrites";
import { role, tableOf } from "./specs";

export const docsCtx = (books: Books): DocsCtx => ({
  decl: books.decl,
  info: books.info,
  payDays: String(books.business["pay_days"] ?? ""),
  today: today(),
});

export function useAccept(books: Books, say: (t: string) => void, done: (invoice: string) => void) {
  const [choices, setChoices] = useState<{ q: QuoteRow; all: QuoteRow[]; list: Choice[]; every?: boolean } | null>(
    null,
  );
  const [deposit, setDeposit] = useState<{ q: QuoteRow; all: QuoteRow[]; amount: bigint; label: string } | null>(null);
  const [yes, setYes] = useState<{
    q: QuoteRow;
    all: QuoteRow[];
    every: Choice[];
    lines: Record<string, string>[] | null;
    rate: string;
    canDeposit: boolean;
  } | null>(null);
  const ctx = docsCtx(books);

  const full = async (q: QuoteRow, all: QuoteRow[]) => {
    try {
      const r = await convertInFull(ctx, q.key);
      say(r.said);
      const more = await declineOthers(ctx, q, all);
      if (more) say(more);
      done(r.invoice);
    } catch (e) {
      say(errorText(e));
      done("");
    }
  };

  const depositColumn = () => !!books.info(SHAPE.estimate)?.columns.some((c) => c.name === "deposit");
  const linesOf = async (q: QuoteRow) => {
    const lt = tableOf(books.decl, SHAPE.estimateLine);
    const li = books.info(SHAPE.estimateLine);
    return li ? (await readWhere(li, role(lt, "estimate") || "estimate_no", q.key)).map((l) => l.v) : null;
  };
  const afterChoices = async (q: QuoteRow, all: QuoteRow[]) => {
    if (depositColumn() && q.deposit.trim()) {
      const lines = await linesOf(q);
      const rate = await rateFromQuote(ctx, q.key);
      const amount = depositAmount(q.deposit, q.total, lines, rate || "0");
      if (amount && amount > 0n) return setDeposit({ q, all, amount, label: q.deposit.trim() });
    }
    await full(q, all);
  };

  const start = async (q: QuoteRow, all: QuoteRow[]) => {
    try {
      const list = await optionalLines(ctx, q.key);
      if (list.length) return setChoices({ q, all, list });
      // A quote that asks for nothing in particular still offers every way of taking it on.
      if (!q.deposit.trim()) {
        const every = await optionalLines(ctx, q.key, true);
        const canDeposit = depositColumn();
        if (every.length > 1 || canDeposit)
          return setYes({
            q,
            all,
            every,
            lines: await linesOf(q),
            rate: (await rateFromQuote(ctx, q.key)) || "0",
            canDeposit,
          });
      }
      await afterChoices(q, all);
    } catch (e) {
      say(errorText(e));
    }
  };

  const dialogs: ReactElement | null = yes ? (
    <YesDialog
      quote={yes.q.key}
      total={yes.q.total}
      lines={yes.every.length}
      canDeposit={yes.canDeposit}
      amountOf={(text) => depositAmount(text, yes.q.total, yes.lines, yes.rate)}
      close={() => setYes(null)}
      full={() => {
        const y = yes;
        setYes(null);
        void full(y.q, y.all);
      }}
      someLines={() => {
        const y = yes;
        setYes(null);
        setChoices({ q: y.q, all: y.all, list: y.every, every: true });
      }}
      deposit={(text, amount) => {
        const y = yes;
        setYes(null);
        void (async () => {
          try {
            // Kept on the quote, so its page and the balance invoice know what was asked for.
            const qi = books.info(SHAPE.estimate);
            if (qi) await setCell(qi, y.q.rid, "deposit", text);
            setDeposit({ q: { ...y.q, deposit: text }, all: y.all, amount, label: text });
          } catch (e) {
            say(errorText(e));
          }
        })();
      }}
    />
  ) : choices ? (
    <OptionsDialog
      quote={choices.q.key}
      choices={choices.list}
      every={!!choices.every}
      close={() => setChoices(null)}
      go={(picked) => {
        const c = choices;
        setChoices(null);
        void (async () => {
          try {
            await writeChoices(
              ctx,
              picked.map((x) => ({ rid: x.rid, take: x.take })),
            );
            await afterChoices(c.q, c.all);
          } catch (e) {
            say(errorText(e));
          }
        })();
      }}
    />
  ) : deposit ? (
    <DepositDialog
      quote={deposit.q.key}
      label={deposit.label}
      amount={deposit.amount}
      payDays={ctx.payDays}
      close={() => setDeposit(null)}
      full={() => {
        const d = deposit;
        setDeposit(null);
        void full(d.q, d.all);
      }}
      deposit={(due, when) => {
        const d = deposit;
        setDeposit(null);
        void (async () => {
          try {
            say(await invoiceDeposit(ctx, d.q, { amount: d.amount, label: d.label, due, when }));
            const more = await declineOthers(ctx, d.q, d.all);
            if (more) say(more);
            done("");
          } catch (e) {
            say(errorText(e));
          }
        })();
      }}
    />
  ) : null;

  return { start, dialogs };
}
