// Bank's statement lines ready for the press that goes to it: read ahead while another screen of the app is up, kept on
// the table's data version; else read at the press while the frame holds the old screen.
import type { DatasetInfo } from "../../base/table";
import { ReadAhead } from "../frame/readAhead";
import { bankLinesAsTheyAre, readBankLines } from "./bankActs";
import { type BankLine, statementAccounts } from "./bankLines";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import type { BankSpec } from "./specs";

interface Early {
  key: string;
  read: Promise<BankLine[]>;
  at: number;
}

/** The lines a press made ready, waiting for Bank to take them: one at a time, the newest press's. */
let early: Early | null = null;
/** Longer than the frame ever holds a screen: lines left untaken past it may be old. */
const EARLY_MS = 5000;
const answers = new WeakMap<Promise<BankLine[]>, BankLine[]>();
const ahead = new ReadAhead<BankLine[]>();

const baseOf = (screen: string) => screen.split("/")[0] ?? "";

/** Everything an account's lines depend on; null when the table has no data version to keep them by. */
export function bankKey(info: DatasetInfo, spec: BankSpec, account: string): string | null {
  if (typeof info.version !== "number") return null;
  return JSON.stringify([info.id, info.version, info.rows, info.columns.map((c) => c.name), spec, account]);
}

/** The key a press keeps its lines by: the versioned one, else the table's size alone (lines taken within moments). */
const pressKey = (info: DatasetInfo, spec: BankSpec, account: string) =>
  bankKey(info, spec, account) ?? JSON.stringify([info.id, info.rows, spec, account]);

/** The table, its names and the account Bank opens on (its first statement account); null when Bank can't read. */
function opening(books: Books): { info: DatasetInfo; spec: BankSpec; account: string } | null {
  const info = books.info(SHAPE.bankTxn);
  const spec = books.bank;
  const account = statementAccounts(books.accounts)[0]?.no ?? "";
  return info && spec && account ? { info, spec, account } : null;
}

/**
 * Reads the lines Bank would open on while another screen is up and nothing else is being read, and again only once
 * the table's version has moved. Nothing is written ahead: lines still without keys are left for Bank to fill.
 */
export function readBankAhead(books: Books, screen: string): void {
  const o = books.ready && baseOf(screen) !== "bank" ? opening(books) : null;
  const key = o && bankKey(o.info, o.spec, o.account);
  if (!o || !key) return ahead.cancel();
  ahead.want(key, () => bankLinesAsTheyAre(o.info, o.spec, o.account));
}

/** Forgets the lines read ahead: the app closed. */
export function dropBankAhead(): void {
  ahead.drop();
  early = null;
}

/**
 * For a change to Bank from another screen: null when the lines are on hand (the screen changes at once and draws
 * them), else the read the frame holds the old screen for. Null too for any other change.
 */
export function prepareBank(books: Books, screen: string, from: string): Promise<BankLine[]> | null {
  if (baseOf(screen) !== "bank" || baseOf(from) === "bank" || !books.ready) return null;
  const o = opening(books);
  if (!o) return null;
  const { info, spec, account } = o;
  const versioned = bankKey(info, spec, account);
  const key = pressKey(info, spec, account);
  const kept = versioned ? ahead.for(key) : null;
  if (kept?.answer) {
    const read = Promise.resolve(kept.answer);
    answers.set(read, kept.answer);
    early = { key, read, at: Date.now() };
    return null;
  }
  // A read ahead still out is waited for; one that found lines without keys leaves the read to Bank.
  const read = kept
    ? kept.read.then((l) => l ?? readBankLines(info, spec, account))
    : readBankLines(info, spec, account);
  void read.then(
    (l) => void answers.set(read, l),
    () => undefined,
  );
  if (!kept && versioned) ahead.keep(key, read);
  early = { key, read, at: Date.now() };
  return read;
}

/** The lines a press made ready for these inputs, taken once; null when none fits. */
export function takeBankRead(info: DatasetInfo, spec: BankSpec, account: string): Promise<BankLine[]> | null {
  const e = early;
  if (!e || e.key !== pressKey(info, spec, account) || Date.now() - e.at > EARLY_MS) return null;
  early = null;
  return e.read;
}

/** A read's lines once it has answered. */
export const answeredLines = (read: Promise<BankLine[]> | null): BankLine[] | undefined =>
  read ? answers.get(read) : undefined;
