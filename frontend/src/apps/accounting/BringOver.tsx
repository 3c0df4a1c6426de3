// The dialog that brings books over from another program's exports: four files, what was understood, one press.
import { useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { openDialog } from "../../api/shell";
import type { DatasetInfo } from "../../base/table";
import { parseCsv } from "./bankLines";
import type { Books } from "./books";
import {
  type ChartAccount,
  type Party,
  type Read,
  type TrialBalance,
  chartSummary,
  equityFor,
  place,
  readChart,
  readParties,
  readTrialBalance,
  ready,
  readyTitle,
  tbSummary,
} from "./bringOver";
import { bringBooksOver } from "./bringOverRun";
import { Dialog } from "./dialogs";

interface Slot<T> {
  file: string;
  read: Read<T>;
}

/** A picked export's rows: a workbook's only sheet, else CSV text. */
export async function readExport(path: string): Promise<string[][]> {
  if (/\.(xlsx|xls)$/i.test(path))
    return ((await api.readSpreadsheet(path)) as string[][]).map((r) => r.map((c) => String(c ?? "")));
  return parseCsv(String(await api.readTextFile(path)));
}

export interface BringOverProps {
  books: Books;
  tables: DatasetInfo[];
  mayReplace: boolean;
  say: (t: string) => void;
  close: (done: boolean) => void;
}

export function BringOverDialog({ mayReplace, say, close }: BringOverProps): ReactElement {
  const [chart, setChart] = useState<Slot<ChartAccount[]> | null>(null);
  const [tb, setTb] = useState<Slot<TrialBalance> | null>(null);
  const [customers, setCustomers] = useState<Slot<Party[]> | null>(null);
  const [vendors, setVendors] = useState<Slot<Party[]> | null>(null);
  const [start, setStart] = useState("");
  const [equity, setEquity] = useState("");
  const [busy, setBusy] = useState(false);

  const choose = async <T,>(
    reader: (rows: string[][]) => Read<T>,
    set: (s: Slot<T>) => void,
    then?: (r: Read<T>) => void,
  ) => {
    try {
      const [path] = await openDialog({
        title: "Choose the export from QuickBooks",
        multiple: false,
        filters: [{ name: "QuickBooks export", extensions: ["csv", "xlsx", "xls"] }],
      });
      if (!path) return;
      const read = reader(await readExport(path));
      set({ file: path.split(/[\\/]/).pop() ?? path, read });
      then?.(read);
    } catch (e) {
      say(errorText(e));
    }
  };
  const accounts = chart?.read.parsed ?? [];
  const equities = accounts.filter((a) => a.kind === "Equity");
  const placement = tb?.read.parsed && accounts.length ? place(tb.read.parsed, accounts) : null;
  const eq = equityFor(accounts, equity);
  const ok = ready(chart?.read ?? null, tb?.read ?? null, start, eq);

  const go = async () => {
    setBusy(true);
    try {
      const sentence = await bringBooksOver({
        chart: accounts,
        customers: customers?.read.parsed ?? null,
        vendors: vendors?.read.parsed ?? null,
        placement,
        each: tb?.read.parsed?.debit ?? 0n,
        start,
        equity: eq,
        mayReplace,
      });
      say(sentence);
      close(true);
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const slot = <T,>(
    title: string,
    note: string,
    s: Slot<T> | null,
    summary: (r: Read<T>) => string,
    pick: () => void,
  ) => (
    <div className="acct-card">
      <h3>
        {title} <small>{note}</small>
      </h3>
      {s && (
        <p>
          {s.file} — {summary(s.read)}
        </p>
      )}
      {s?.read.issues.map((i) => (
        <p key={i} className="acct-warn">
          ⚠ {i}
        </p>
      ))}
      <button type="button" disabled={busy} onClick={pick}>
        {s ? "Change file" : "Choose file"}
      </button>
    </div>
  );
  const count = (kind: string) => (r: Read<Party[]>) =>
    r.parsed ? `${r.parsed.length} ${kind}${r.parsed.length === 1 ? "" : "s"}` : "unreadable";
  return (
    <Dialog title="Bring your books from QuickBooks" onClose={() => close(false)}>
      <p className="muted">
        In QuickBooks, export these — the Excel files it produces are fine as they are: your chart of accounts, a trial
        balance as of the day you're switching, and your customer and vendor lists. Your transaction history stays in
        QuickBooks where you can still look it up — the trial balance carries everything it concluded, and that's what
        your books here start from.
      </p>
      {slot(
        "Chart of accounts",
        "required — it says what each account is",
        chart,
        chartSummary,
        () => void choose(readChart, setChart),
      )}
      {slot(
        "Trial balance",
        "your balances on the switch date",
        tb,
        tbSummary,
        () => void choose(readTrialBalance, setTb, (r) => r.parsed?.asOf && !start && setStart(r.parsed.asOf)),
      )}
      {slot(
        "Customers",
        "optional",
        customers,
        count("customer"),
        () => void choose((rows) => readParties(rows, "customer"), setCustomers),
      )}
      {slot(
        "Vendors",
        "optional",
        vendors,
        count("vendor"),
        () => void choose((rows) => readParties(rows, "vendor"), setVendors),
      )}
      {placement && (
        <div className="acct-card">
          <p>{placement.balances.length} balances cross over as one opening entry.</p>
          {placement.yearToDate.length > 0 && (
            <p className="muted">
              {placement.yearToDate.length} income and expense balances stay behind — that's the year so far, and it
              arrives inside equity instead. Running totals for it stay in QuickBooks, which is what "keep the old books
              for history" means.
            </p>
          )}
          {placement.unplaced.map((u) => (
            <p key={u} className="acct-warn">
              ⚠ Not crossing: {u}
            </p>
          ))}
          <label>
            Books start on{" "}
            <input type="date" aria-label="Books start on" value={start} onChange={(e) => setStart(e.target.value)} />
          </label>
          {equities.length ? (
            <label>
              Difference goes to{" "}
              <select aria-label="Difference goes to" value={eq} onChange={(e) => setEquity(e.target.value)}>
                <option value="">Choose an equity account…</option>
                {equities.map((a) => (
                  <option key={a.number} value={a.number}>
                    {a.number} {a.name}
                  </option>
                ))}
              </select>
            </label>
          ) : (
            <p className="acct-warn">
              ⚠ The chart has no equity account, and an opening entry needs somewhere for the difference to go. Add one
              in QuickBooks' export, or import without the trial balance and enter opening balances later.
            </p>
          )}
        </div>
      )}
      <div className="acct-buttons">
        <button
          type="button"
          className="primary"
          disabled={busy || !ok}
          title={readyTitle(chart?.read ?? null, tb?.read ?? null)}
          onClick={() => void go()}
        >
          {busy ? "Bringing your books over…" : "Bring my books over"}
        </button>
        <button type="button" onClick={() => close(false)}>
          Cancel
        </button>
        <small className="muted">Nothing is written until you press the button.</small>
      </div>
    </Dialog>
  );
}
