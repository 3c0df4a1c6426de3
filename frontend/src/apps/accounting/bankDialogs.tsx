// The bank screen's dialogs: matching rules, the CSV column mapper and the OFX import.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import {
  type BankRule,
  type CsvChoice,
  type Imported,
  columnLabel,
  csvMap,
  guessColumns,
  importSentence,
  noDateWarning,
  previewRows,
  ruleAmount,
  ruleDirection,
  statementRange,
} from "./bankLines";
import type { Account } from "./books";
import { Dialog } from "./dialogs";
import type { BankSpec } from "./specs";

/** Accounts as select options: "{no} {name}". */
export function AccountOptions({ accounts }: { accounts: readonly Account[] }): ReactElement {
  return (
    <>
      {accounts.map((a) => (
        <option key={a.no} value={a.no}>
          {a.no} {a.name}
        </option>
      ))}
    </>
  );
}

/** Statement lines as a file gives them: date, description, amount. */
function LinesPreview({
  rows,
}: {
  rows: { date: string | null; description: string; amount: string }[];
}): ReactElement {
  return (
    <table className="acct-lines">
      <thead>
        <tr>
          <th>Date</th>
          <th>Description</th>
          <th>Amount</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={i}>
            <td className={r.date ? undefined : "acct-warn"}>{r.date ?? "not a date"}</td>
            <td>{r.description}</td>
            <td className="num">{r.amount || "—"}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const rulesOf = (v: unknown): BankRule[] =>
  ((v as { rules?: BankRule[] } | null)?.rules ?? []).filter((r) => r && typeof r === "object");

export function RulesDialog({
  accounts,
  say,
  close,
}: {
  accounts: readonly Account[];
  say: (t: string) => void;
  close: () => void;
}): ReactElement {
  const [rules, setRules] = useState<BankRule[]>([]);
  const [contains, setContains] = useState("");
  const [account, setAccount] = useState(accounts[0]?.no ?? "");
  const [direction, setDirection] = useState("");
  const [min, setMin] = useState("");
  const [max, setMax] = useState("");
  useEffect(() => {
    api.bankRulesGet().then(
      (r: unknown) => setRules(rulesOf(r)),
      (e) => say(errorText(e)),
    );
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: say is read as it stands then
  const name = (no: string) => accounts.find((a) => a.no === no)?.name ?? "";
  const add = async () => {
    try {
      setRules(rulesOf(await api.bankRuleSet({ id: "", contains, min, max, account, memo: "", direction })));
      setContains("");
      setMin("");
      setMax("");
      setDirection("");
    } catch (e) {
      say(errorText(e));
    }
  };
  const forget = async (id: string) => {
    try {
      setRules(rulesOf(await api.bankRuleForget(id)));
    } catch (e) {
      say(errorText(e));
    }
  };
  return (
    <Dialog title="Rules for bank lines" onClose={close}>
      <p className="muted">
        When a statement line matches, the account below is offered first. Nothing is posted automatically — you still
        pick it, so a rule that stops being right can't quietly miscategorize a year of payments.
      </p>
      {rules.length > 0 && (
        <table className="acct-lines">
          <thead>
            <tr>
              <th>When it mentions</th>
              <th>Amount</th>
              <th>Direction</th>
              <th>Offer</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rules.map((r) => (
              <tr key={r.id}>
                <td>{r.contains}</td>
                <td>{ruleAmount(r)}</td>
                <td>{ruleDirection(r.direction)}</td>
                <td>
                  {r.account} {name(r.account)}
                </td>
                <td>
                  <button type="button" onClick={() => void forget(r.id)}>
                    Remove
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <h3>Add a rule</h3>
      <div className="acct-opening">
        <label>
          When the line mentions{" "}
          <input
            aria-label="When the line mentions"
            placeholder="STRIPE"
            value={contains}
            onChange={(e) => setContains(e.target.value)}
          />
        </label>
        <label>
          Offer this account
          <select aria-label="Offer this account" value={account} onChange={(e) => setAccount(e.target.value)}>
            <AccountOptions accounts={accounts} />
          </select>
        </label>
        <label>
          Only for
          <select aria-label="Only for" value={direction} onChange={(e) => setDirection(e.target.value)}>
            <option value="">either way</option>
            <option value="out">money out</option>
            <option value="in">money in</option>
          </select>
        </label>
        <label>
          Over <input aria-label="Over" placeholder="any" value={min} onChange={(e) => setMin(e.target.value)} />
        </label>
        <label>
          Under <input aria-label="Under" placeholder="any" value={max} onChange={(e) => setMax(e.target.value)} />
        </label>
      </div>
      <div className="acct-buttons">
        <button type="button" className="primary" disabled={!contains.trim() || !account} onClick={() => void add()}>
          Add rule
        </button>
        <button type="button" onClick={close}>
          Done
        </button>
      </div>
    </Dialog>
  );
}

function AccountPick({
  accounts,
  value,
  set,
}: {
  accounts: readonly Account[];
  value: string;
  set: (v: string) => void;
}): ReactElement {
  return (
    <label>
      Which of your accounts is this?{" "}
      <select aria-label="Which of your accounts is this?" value={value} onChange={(e) => set(e.target.value)}>
        <option value="">Choose an account…</option>
        <AccountOptions accounts={accounts} />
      </select>
    </label>
  );
}

function ImportFoot({ off, go, cancel }: { off: boolean; go: () => Promise<void>; cancel: () => void }): ReactElement {
  return (
    <div className="acct-buttons">
      <button type="button" className="primary" disabled={off} onClick={() => void go()}>
        Import
      </button>
      <button type="button" onClick={cancel}>
        Cancel
      </button>
    </div>
  );
}

interface ImportProps {
  accounts: readonly Account[];
  spec: BankSpec;
  say: (t: string) => void;
  /** true once something was imported. */
  close: (done: boolean) => void;
}

export function CsvMapper({ rows, accounts, spec, say, close }: ImportProps & { rows: string[][] }): ReactElement {
  const header = rows[0] ?? [];
  const [c, setC] = useState<CsvChoice>(() => guessColumns(header));
  const [account, setAccount] = useState(accounts[0]?.no ?? "");
  const [busy, setBusy] = useState(false);
  const set = (p: Partial<CsvChoice>) => setC((x) => ({ ...x, ...p }));
  const preview = previewRows(rows, c);
  const undated = preview.filter((r) => r.date === null).length;
  const pick = (label: string, v: number, k: keyof CsvChoice) => (
    <label>
      {label}{" "}
      <select aria-label={label} value={v} onChange={(e) => set({ [k]: Number(e.target.value) } as Partial<CsvChoice>)}>
        {header.map((h, i) => (
          <option key={i} value={i}>
            {columnLabel(h, i)}
          </option>
        ))}
      </select>
    </label>
  );
  const go = async () => {
    setBusy(true);
    try {
      const r = (await api.bankImportCsv(spec, rows, csvMap(c), account)) as Imported;
      say(importSentence(r));
      close(true);
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="Which column is which?" onClose={() => close(false)}>
      <p className="muted">
        Every bank exports a different CSV and none of them says what its columns mean. Check the preview below — it
        shows the first rows as Kelvra will read them.
      </p>
      <div className="acct-opening">
        {pick("Date", c.date, "date")}
        {pick("Description", c.description, "description")}
        <label>
          <input type="checkbox" checked={c.separate} onChange={(e) => set({ separate: e.target.checked })} /> Money in
          and out are separate columns
        </label>
        {c.separate ? (
          <>
            {pick("Money in", c.paidIn, "paidIn")}
            {pick("Money out", c.paidOut, "paidOut")}
          </>
        ) : (
          pick("Amount", c.amount, "amount")
        )}
        <label>
          <input type="checkbox" checked={c.dayFirst} onChange={(e) => set({ dayFirst: e.target.checked })} /> Dates are
          day first (31/12), not month first (12/31)
        </label>
        <label>
          Skip the first{" "}
          <input
            type="number"
            min={0}
            aria-label="Skip the first rows"
            value={c.skip}
            onChange={(e) => set({ skip: Math.max(0, Number(e.target.value) || 0) })}
          />{" "}
          rows
        </label>
        <AccountPick accounts={accounts} value={account} set={setAccount} />
      </div>
      <h3>As Kelvra will read it</h3>
      <LinesPreview rows={preview} />
      {undated > 0 && <p className="acct-warn">{noDateWarning(undated)}</p>}
      <ImportFoot off={busy || !account} go={go} cancel={() => close(false)} />
    </Dialog>
  );
}

interface Txn {
  posted_on: string;
  description: string;
  amount: string;
}
interface Preview {
  account: string;
  transactions: Txn[];
  count: number;
  last: Txn | null;
}

export function OfxDialog({ path, accounts, spec, say, close }: ImportProps & { path: string }): ReactElement {
  const [preview, setPreview] = useState<Preview | null>(null);
  const [error, setError] = useState("");
  const [account, setAccount] = useState(accounts[0]?.no ?? "");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    api.bankPreview(path).then(
      (p: Preview) => {
        // The preview holds the first page only: the count and the last line come apart.
        const transactions = Array.isArray(p?.transactions) ? p.transactions : [];
        const count = typeof p?.count === "number" ? p.count : transactions.length;
        setPreview({
          account: p?.account ?? "",
          transactions,
          count,
          last: p?.last ?? transactions[transactions.length - 1] ?? null,
        });
      },
      (e) => setError(errorText(e)),
    );
  }, [path]);
  const go = async () => {
    setBusy(true);
    setError("");
    try {
      const r = (await api.bankImportOfx(spec, path, account)) as Imported;
      say(importSentence(r));
      close(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const t = preview?.transactions ?? [];
  return (
    <Dialog title="Import a statement" onClose={() => close(false)}>
      {!preview && !error && <p className="muted">Reading the file…</p>}
      {preview && (
        <>
          <p>
            {/* The preview holds the first page and the last line; the count is the whole file's. */}
            {statementRange([...t.map((x) => x.posted_on), preview.last?.posted_on ?? ""], preview.count)}
            {preview.account ? ` · the bank calls this account ${preview.account}` : ""}
          </p>
          <LinesPreview
            rows={t.slice(0, 8).map((x) => ({ date: x.posted_on, description: x.description, amount: x.amount }))}
          />
        </>
      )}
      {error && <p className="acct-warn">{error}</p>}
      <AccountPick accounts={accounts} value={account} set={setAccount} />
      <p className="muted">
        Importing the same month again is safe — anything already here is recognized and skipped, so you can download an
        overlapping range without doubling it.
      </p>
      <ImportFoot off={busy || !preview || !account} go={go} cancel={() => close(false)} />
    </Dialog>
  );
}
