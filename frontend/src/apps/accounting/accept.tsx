// Accepting a quote: the options they took, the deposit question, then the invoice in full or the deposit invoice.
import { useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { Books } from "./books";
import { DepositDialog, OptionsDialog, type Choice } from "./CycleDialogs";
import { SHAPE } from "./declaration";
import { readWhere } from "./docs";
import { today } from "./helpers";
import { depositAmount, type QuoteRow } from "./quotes";
import { convertInFull, declineOthers, invoiceDeposit, optionalLines, rateFromQuote, writeChoices, type DocsCtx } from "./quoteWrites";
import { role, tableOf } from "./specs";

export const docsCtx = (books: Books): DocsCtx => ({ decl: books.decl, info: books.info, payDays: String(books.business["pay_days"] ?? ""), today: today() });

export function useAccept(books: Books, say: (t: string) => void, done: (invoice: string) => void) {
  const [choices, setChoices] = useState<{ q: QuoteRow; all: QuoteRow[]; list: Choice[] } | null>(null);
  const [deposit, setDeposit] = useState<{ q: QuoteRow; all: QuoteRow[]; amount: bigint; label: string } | null>(null);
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

  const afterChoices = async (q: QuoteRow, all: QuoteRow[]) => {
    const hasDeposit = books.info(SHAPE.estimate)?.columns.some((c) => c.name === "deposit") && q.deposit.trim();
    if (hasDeposit) {
      const lt = tableOf(books.decl, SHAPE.estimateLine);
      const li = books.info(SHAPE.estimateLine);
      const lines = li ? (await readWhere(li, role(lt, "estimate") || "estimate_no", q.key)).map((l) => l.v) : null;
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
      await afterChoices(q, all);
    } catch (e) {
      say(errorText(e));
    }
  };

  const dialogs: ReactElement | null = choices ? (
    <OptionsDialog
      quote={choices.q.key}
      choices={choices.list}
      close={() => setChoices(null)}
      go={(picked) => {
        const c = choices;
        setChoices(null);
        void (async () => {
          try {
            await writeChoices(ctx, picked.map((x) => ({ rid: x.rid, take: x.take })));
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
