// Bank's statement lines read at the press that goes to it, so the screen the frame holds back draws them in its first render.
import type { DatasetInfo } from "../../main/types";
import { readBankLines } from "./bankActs";
import { type BankLine, statementAccounts } from "./bankLines";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import type { BankSpec } from "./specs";

interface Early {
  id: string;
  rows: number;
  spec: BankSpec;
  account: string;
  read: Promise<BankLine[]>;
  at: number;
}

/** Read at a press, waiting for Bank to take it: one at a time, the newest press's. */
let early: Early | null = null;
/** Longer than the frame ever holds a screen: lines left untaken past it may be old. */
const EARLY_MS = 5000;
const answers = new WeakMap<Promise<BankLine[]>, BankLine[]>();

const baseOf = (screen: string) => screen.split("/")[0] ?? "";

/** Starts the first account's lines for a change to Bank from another screen; null for any other change. */
export function prepareBank(books: Books, screen: string, from: string): Promise<BankLine[]> | null {
  if (baseOf(screen) !== "bank" || baseOf(from) === "bank" || !books.ready) return null;
  const info = books.info(SHAPE.bankTxn);
  const spec = books.bank;
  // Bank opens on the first statement account, as it does without this.
  const account = statementAccounts(books.accounts)[0]?.no ?? "";
  if (!info || !spec || !account) return null;
  const read = readBankLines(info, spec, account);
  void read.then((l) => void answers.set(read, l), () => undefined);
  early = { id: info.id, rows: info.rows, spec, account, read, at: Date.now() };
  return read;
}

/** The lines a press started for these inputs, taken once; null when none fits. */
export function takeBankRead(info: DatasetInfo, spec: BankSpec, account: string): Promise<BankLine[]> | null {
  const e = early;
  if (!e || e.id !== info.id || e.rows !== info.rows || e.spec !== spec || e.account !== account || Date.now() - e.at > EARLY_MS) return null;
  early = null;
  return e.read;
}

/** A read's lines once it has answered. */
export const answeredLines = (read: Promise<BankLine[]> | null): BankLine[] | undefined => (read ? answers.get(read) : undefined);
