// "Start from a list": a products table filled from the starter lists of one or more kinds of business.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import type { DatasetInfo } from "../../../base/table";
import { allRows } from "./read";
import {
  addCaption,
  badPrices,
  nameKey,
  picksFor,
  planSummary,
  STARTER_KINDS,
  starterPlan,
  type Picks,
} from "./starter";
import { Trail } from "./Trail";
import "./papers.css";

export interface StarterColumns {
  key: string;
  name: string;
  price?: string;
  category?: string;
  unit?: string;
  active?: [string, string];
}

interface Props {
  table: DatasetInfo;
  columns: StarterColumns;
  trail: readonly string[];
  done: (added: number, already: string[]) => void;
  cancel: () => void;
}

/** Appends each row with a drawn key; stops at the first failure, saying how many went in. */
export async function addStarterRows(
  table: DatasetInfo,
  cols: StarterColumns,
  rows: { name: string; price: string; unit: string; category: string }[],
): Promise<{ added: number; error: string }> {
  const names = table.columns.map((c) => c.name);
  const has = (c?: string): c is string => !!c && names.includes(c);
  let added = 0;
  for (const r of rows) {
    try {
      const key = String(await api.nextKey(table.name, cols.key, null, null));
      const v: Record<string, string> = { [cols.key]: key, [cols.name]: r.name };
      if (has(cols.price)) v[cols.price] = r.price;
      if (has(cols.category)) v[cols.category] = r.category;
      if (has(cols.unit)) v[cols.unit] = r.unit;
      if (cols.active && has(cols.active[0])) v[cols.active[0]] = cols.active[1];
      await api.appendRows({ id: table.id, rows: [names.map((c) => v[c] ?? "")] });
      added++;
    } catch (e) {
      return { added, error: added ? `Added ${added}, then stopped: ${errorText(e)}` : errorText(e) };
    }
  }
  return { added, error: "" };
}

export function StarterProducts({ table, columns, trail, done, cancel }: Props): ReactElement {
  const [have, setHave] = useState<Set<string> | null>(null);
  const [kinds, setKinds] = useState<string[]>([]);
  const [picks, setPicks] = useState<Picks>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    allRows(table).then(
      (rows) => live && setHave(new Set(rows.map((r) => nameKey(r[columns.name] ?? "")).filter((n) => n !== ""))),
      (e: unknown) => live && (setHave(new Set()), setError(errorText(e))),
    );
    return () => {
      live = false;
    };
  }, [table, columns.name]);
  const known = useMemo(() => have ?? new Set<string>(), [have]);
  const plan = useMemo(() => starterPlan(kinds, picks, known), [kinds, picks, known]);
  const toggleKind = (id: string) => {
    if (kinds.includes(id)) {
      setKinds(kinds.filter((k) => k !== id));
      return;
    }
    const kind = STARTER_KINDS.find((k) => k.id === id)!;
    setKinds([...kinds, id]);
    if (!picks[id]) setPicks({ ...picks, [id]: picksFor(kind, known) });
  };
  const setPick = (kind: string, item: string, change: Partial<{ ticked: boolean; price: string }>) =>
    setPicks((p) => ({ ...p, [kind]: { ...p[kind], [item]: { ...p[kind]![item]!, ...change } } }));
  const add = async () => {
    setBusy(true);
    setError("");
    const r = await addStarterRows(table, columns, plan.add);
    setBusy(false);
    if (r.error) setError(r.error);
    else done(r.added, plan.already);
  };
  const bad = badPrices(plan);
  return (
    <section className="papers-starter">
      <Trail parts={trail} />
      <div className="papers-kicker">{table.name} · start from a list</div>
      <h2>What kind of business is this?</h2>
      <p className="muted">
        Pick one — or several, if you do more than one kind of work. Nothing is added until you press the button.
      </p>
      <div className="papers-kinds" role="group" aria-label="Kinds of business">
        {STARTER_KINDS.map((k) => (
          <button
            key={k.id}
            type="button"
            className="papers-kind"
            aria-pressed={kinds.includes(k.id)}
            disabled={have === null}
            onClick={() => toggleKind(k.id)}
          >
            <b>{k.name}</b>
            <small>{k.blurb}</small>
          </button>
        ))}
      </div>
      {kinds.length === 0 ? (
        <>
          <p>Pick a kind of business above to see what it usually sells.</p>
          <p className="muted">Or close this and add products one at a time — the list is only a head start.</p>
        </>
      ) : (
        <>
          <p className="muted">
            The prices are typical US figures, there to save you typing — change any of them before you add. A blank
            price is for something you price each time. Every item becomes an ordinary row in {table.name}, which you
            can change or retire later.
          </p>
          {kinds.map((id) => {
            const kind = STARTER_KINDS.find((k) => k.id === id)!;
            return (
              <table key={id} className="papers-starter-list" aria-label={kind.name}>
                <caption>{kind.name}</caption>
                <thead>
                  <tr>
                    <th />
                    <th>Item</th>
                    <th>Charged per</th>
                    <th>Your price</th>
                  </tr>
                </thead>
                <tbody>
                  {kind.items.map((item) => {
                    const p = picks[id]?.[item.name] ?? { ticked: false, price: item.price };
                    const there = known.has(nameKey(item.name));
                    return (
                      <tr key={item.name}>
                        <td>
                          <input
                            type="checkbox"
                            aria-label={`Add ${item.name}`}
                            checked={p.ticked}
                            onChange={(e) => setPick(id, item.name, { ticked: e.target.checked })}
                          />
                        </td>
                        <td>
                          {item.name}
                          <small className="muted">{there ? `already in ${table.name}` : item.hint}</small>
                        </td>
                        <td>{item.unit}</td>
                        <td>
                          <input
                            aria-label={`Price of ${item.name}`}
                            placeholder="priced each time"
                            value={p.price}
                            onChange={(e) => setPick(id, item.name, { price: e.target.value })}
                          />
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            );
          })}
        </>
      )}
      {bad && <p className="papers-error">{bad}</p>}
      {error && <p className="papers-error">{error}</p>}
      <div className="papers-bar">
        <span className="muted">{planSummary(plan, table.name)}</span>
        <button type="button" className="btn" onClick={cancel}>
          Cancel
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={busy || plan.add.length === 0 || bad !== "" || have === null}
          onClick={() => void add()}
        >
          {busy ? "Adding…" : addCaption(plan.add.length)}
        </button>
      </div>
    </section>
  );
}
