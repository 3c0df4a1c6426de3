// The direct-deposit bank file: routing checks, splitting each net over a person's accounts, and the NACHA records.
import { centsGrouped } from "../../money/cents";
import { runCents } from "./decimal";

/** ABA: nine digits whose 3-7-1 weighted sum is a multiple of 10. */
export function routingOk(text: string): boolean {
  const t = text.trim();
  if (!/^\d{9}$/.test(t)) return false;
  const d = [...t].map(Number);
  return (3 * (d[0]! + d[3]! + d[6]!) + 7 * (d[1]! + d[4]! + d[7]!) + (d[2]! + d[5]! + d[8]!)) % 10 === 0;
}

export interface AchSettings {
  companyName: string;
  companyId: string;
  bankName: string;
  bankRouting: string;
}

export interface DepositRow {
  routing: string;
  account: string;
  type: string;
  fixed: bigint;
}

export interface Entry {
  routing: string;
  account: string;
  type: string;
  amount: bigint;
  key: string;
  name: string;
}

export interface PaySlip {
  key: string;
  name: string;
  net: bigint;
  method: string;
}

export interface Deposits {
  entries: Entry[];
  needed: bigint;
  checks: { name: string; amount: bigint }[];
  notes: string[];
  refusal: string;
}

/** The account characters a bank takes; anything else is dropped. */
export const accountDigits = (account: string): string => account.replace(/[^A-Za-z0-9-]/g, "");

/** Each slip's net over the person's deposit rows: fixed amounts in order, then the first open row, any rest by check. */
export function splitDeposits(slips: readonly PaySlip[], rows: ReadonlyMap<string, readonly DepositRow[]>): Deposits {
  const out: Deposits = { entries: [], needed: 0n, checks: [], notes: [], refusal: "" };
  const refuse = (why: string) => ({ ...out, entries: [], refusal: why });
  for (const s of slips) {
    if (s.net <= 0n) continue;
    out.needed += s.net;
    const mine = rows.get(s.key) ?? [];
    if (s.method !== "Direct deposit") {
      out.checks.push({ name: s.name, amount: s.net });
      continue;
    }
    if (mine.length === 0) {
      out.checks.push({ name: s.name, amount: s.net });
      out.notes.push(`${s.name} is marked Direct deposit but has no active Deposit accounts row — a check this time.`);
      continue;
    }
    if (mine.some((r) => !routingOk(r.routing)))
      return refuse(
        `${s.name}'s routing number fails the ABA checksum — nothing was written. Fix the row in Deposit accounts (masked on screen; open the record to see it) and run this again.`,
      );
    // A cut account number would send the money to somebody else's account.
    if (mine.some((r) => accountDigits(r.account) === "" || accountDigits(r.account).length > 17))
      return refuse(`${s.name}'s account number doesn't fit the bank file — nothing was written.`);
    let left = s.net;
    const parts: [DepositRow, bigint][] = [];
    for (const r of mine) {
      if (left <= 0n) break;
      if (r.fixed > 0n) {
        const take = r.fixed < left ? r.fixed : left;
        parts.push([r, take]);
        left -= take;
      }
    }
    const open = mine.find((r) => r.fixed <= 0n);
    if (left > 0n && open) {
      parts.push([open, left]);
      left = 0n;
    }
    for (const [r, amount] of parts)
      out.entries.push({
        routing: r.routing.trim(),
        account: r.account,
        type: r.type,
        amount,
        key: s.key,
        name: s.name,
      });
    if (left > 0n) {
      out.checks.push({ name: s.name, amount: left });
      out.notes.push(
        `${s.name} has only fixed-amount rows, so ${centsGrouped(left)} of their net has no account — a check for the rest.`,
      );
    }
  }
  return out;
}

/** Deposit rows by person, active ones only, trimmed and in table order. */
export function depositRowsOf(rows: readonly Record<string, string>[]): Map<string, DepositRow[]> {
  const out = new Map<string, DepositRow[]>();
  for (const v of rows) {
    if ((v["active"] ?? "").trim().toLowerCase() === "no") continue;
    const who = (v["emp_no"] ?? "").trim();
    if (!who) continue;
    const list = out.get(who) ?? [];
    list.push({
      routing: (v["routing"] ?? "").trim(),
      account: (v["account"] ?? "").trim(),
      type: (v["account_type"] ?? "").trim(),
      fixed: runCents(v["fixed_amount"]),
    });
    out.set(who, list);
  }
  return out;
}

// Every field: printable ASCII only, so the bank's fixed columns stay where they are.
const ascii = (s: string) => s.replace(/[^\x20-\x7e]/g, " ");
const text = (s: string, w: number) => ascii(s).padEnd(w, " ").slice(0, w);
const upper = (s: string, w: number) => text(ascii(s).toUpperCase(), w);
const num = (n: bigint, w: number) => {
  const s = String(n < 0n ? 0n : n).padStart(w, "0");
  return s.slice(s.length - w);
};

export interface AchWhen {
  /** Local date as six digits and time as four. */
  date: string;
  time: string;
  /** The pay date as six digits. */
  effective: string;
}

/** The NACHA file text: header, one credit batch, control records and filler to a multiple of ten, CR LF after each. */
export function achFile(s: AchSettings, entries: readonly Entry[], when: AchWhen, description = "PAYROLL"): string {
  const odfi = s.bankRouting.trim().slice(0, 8);
  const records: string[] = [];
  records.push(
    "1" +
      "01" +
      text(` ${s.bankRouting}`, 10) +
      text(s.companyId, 10) +
      text(when.date, 6) +
      text(when.time, 4) +
      "A" +
      "094" +
      "10" +
      "1" +
      upper(s.bankName, 23) +
      upper(s.companyName, 23) +
      text("", 8),
  );
  records.push(
    "5" +
      "220" +
      upper(s.companyName, 16) +
      text("", 20) +
      text(s.companyId, 10) +
      "PPD" +
      upper(description, 10) +
      text("", 6) +
      text(when.effective, 6) +
      text("", 3) +
      "1" +
      text(odfi, 8) +
      num(1n, 7),
  );
  let hash = 0n;
  let credits = 0n;
  entries.forEach((e, i) => {
    const r = e.routing.trim();
    hash += BigInt(r.slice(0, 8) || "0");
    credits += e.amount;
    records.push(
      "6" +
        (/sav/i.test(e.type) ? "32" : "22") +
        text(r.slice(0, 8), 8) +
        text(r.slice(8, 9), 1) +
        text(accountDigits(e.account), 17) +
        num(e.amount, 10) +
        upper(e.key, 15) +
        upper(e.name, 22) +
        "  " +
        "0" +
        text(odfi, 8) +
        num(BigInt(i + 1), 7),
    );
  });
  hash %= 10_000_000_000n;
  const n = BigInt(entries.length);
  records.push(
    "8" +
      "220" +
      num(n, 6) +
      num(hash, 10) +
      num(0n, 12) +
      num(credits, 12) +
      text(s.companyId, 10) +
      text("", 19) +
      text("", 6) +
      text(odfi, 8) +
      num(1n, 7),
  );
  const blocks = BigInt(Math.ceil((records.length + 1) / 10));
  records.push(
    "9" + num(1n, 6) + num(blocks, 6) + num(n, 8) + num(hash, 10) + num(0n, 12) + num(credits, 12) + text("", 39),
  );
  while (records.length % 10 !== 0) records.push("9".repeat(94));
  return records.map((r) => `${r}\r\n`).join("");
}

/** What the bank-file button says once the file is written. */
export function achMessage(d: Deposits, path: string, payDate: string): string {
  const total = d.entries.reduce((s, e) => s + e.amount, 0n);
  const n = d.entries.length;
  let out = `${n.toLocaleString()} deposit${n === 1 ? "" : "s"} (${centsGrouped(total)}) written to ${path}. You need ${centsGrouped(d.needed)} cleared by ${payDate}`;
  if (d.checks.length) {
    const checks = d.checks.reduce((s, c) => s + c.amount, 0n);
    out += ` — ${centsGrouped(total)} for the deposits, plus ${centsGrouped(checks)} in checks (${[...new Set(d.checks.map((c) => c.name))].join(", ")})`;
  }
  out += ". Kelvra wrote the file; your bank transmits it — nothing was sent anywhere.";
  for (const note of d.notes) out += ` ${note}`;
  return out;
}
