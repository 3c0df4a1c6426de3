// The general-ledger CSV writer on 1,000,000 rows beside a bare join of the same cells (target: at most 2×).
// Prints both times and their ratio; never fails on a time.
//
//     cd frontend && npx vite-node --root .. ../bench/statements.ts [--rows N] [--runs N]
import { centsText } from "../frontend/src/money/cents";
import { generalLedgerCsv } from "../frontend/src/apps/shared/statements/csv";
import type { LedgerAccount } from "../frontend/src/apps/shared/statements/ledger";

const arg = (name: string, dflt: number) => Number(process.argv[process.argv.indexOf(name) + 1]) || dflt;
const rows = arg("--rows", 1_000_000);
const runs = arg("--runs", 3);

function ledger(): LedgerAccount[] {
  const per = 1000;
  const out: LedgerAccount[] = [];
  for (let a = 0; a * per < rows; a++) {
    const list = [];
    let running = 0n;
    for (let i = 0; i < per && a * per + i < rows; i++) {
      const debit = BigInt((i * 7919) % 100000);
      const credit = i % 3 === 0 ? BigInt((i * 104729) % 50000) : 0n;
      running += debit - credit;
      list.push({ entry: `JE-${a}-${i}`, date: `2026-${String((i % 12) + 1).padStart(2, "0")}-15`, memo: i % 50 === 0 ? `Invoice, "rush" ${i}` : `Sale ${i}`, source: "Invoice", debit, credit, running });
    }
    out.push({ account: String(1000 + a), name: `Account ${a}`, kind: a % 2 ? "Income" : "Asset", opening: 0n, closing: running, rows: list });
  }
  return out;
}

// The least the writer must do: every cell as text, joined.
function bare(accounts: LedgerAccount[]): number {
  const lines: string[] = [];
  for (const a of accounts)
    for (const r of a.rows)
      lines.push([r.date, r.entry, a.account, a.name, a.kind, r.memo, r.source, centsText(r.debit), centsText(r.credit), centsText(r.running)].join(","));
  return lines.join("\r\n").length;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const time = (f: () => unknown) => {
  const t = performance.now();
  f();
  return performance.now() - t;
};

const data = ledger();
const w: number[] = [];
const b: number[] = [];
for (let i = 0; i < runs; i++) {
  b.push(time(() => bare(data)));
  w.push(time(() => generalLedgerCsv(data)));
}
const [mw, mb] = [median(w), median(b)];
console.log(`general-ledger CSV, ${rows.toLocaleString("en-US")} rows: writer ${mw.toFixed(0)} ms, bare join ${mb.toFixed(0)} ms, ratio ${(mw / mb).toFixed(2)} (target ≤ 2.00)`);
