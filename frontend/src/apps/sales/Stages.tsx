// Stages and targets: the stages edited in place, the monthly targets, and each active person's commission rate.
import { useState, type ReactElement } from "react";
import type { Stage } from "./book";
import { addStandardSix, setRate, setStage, setTargetAmount } from "./changes";
import { SHAPES } from "./declaration";
import { Crumbs, personName } from "./pieces";
import { money, monthName, monthOf } from "./rules";
import type { SalesScreen } from "./screen";

/** A text field that writes when it is left, and only when it changed. */
function Edit({ label, value, save }: { label: string; value: string; save: (v: string) => void }): ReactElement {
  const [v, setV] = useState(value);
  return (
    <input aria-label={label} value={v} onChange={(e) => setV(e.target.value)} onBlur={() => v !== value && save(v)} />
  );
}

export function StagesScreen(p: SalesScreen): ReactElement {
  const { book } = p;
  const open = (shape: string) => {
    const t = p.tables.byShape(shape);
    return t ? () => p.host.openTable(t.info.name) : undefined;
  };
  const stageRow = (s: Stage) => (
    <tr key={`${s.name}-${s.rid}`}>
      <td>{s.name}</td>
      <td>
        {book.stagesEmpty ? (
          s.place
        ) : (
          <Edit
            label={`Order of ${s.name}`}
            value={String(s.place)}
            save={(v) => void p.act((ctx) => setStage(ctx, s, "place", v))}
          />
        )}
      </td>
      <td>
        {book.stagesEmpty ? (
          `${s.chance}%`
        ) : (
          <Edit
            label={`Chance of ${s.name}`}
            value={String(s.chance)}
            save={(v) => void p.act((ctx) => setStage(ctx, s, "chance", v))}
          />
        )}
      </td>
      <td>
        {book.stagesEmpty ? (
          s.outcome
        ) : (
          <select
            aria-label={`${s.name} counts as`}
            value={s.outcome}
            onChange={(e) => void p.act((ctx) => setStage(ctx, s, "counts_as", e.target.value))}
          >
            {["Open", "Won", "Lost"].map((o) => (
              <option key={o}>{o}</option>
            ))}
          </select>
        )}
      </td>
    </tr>
  );
  const targets = [...book.targets].sort((a, b) =>
    monthOf(a.month) > monthOf(b.month) ? -1 : monthOf(a.month) < monthOf(b.month) ? 1 : 0,
  );
  const active = book.people.filter((x) => x.active);
  const stagesTable = open(SHAPES.stage);
  return (
    <section className="sales-screen">
      <Crumbs screen="Stages and targets" />
      <div className="sales-card">
        <h3>Stages</h3>
        {book.stagesEmpty && (
          <>
            <p className="muted">
              The Stages table is empty, so the board is using the standard six. Put them in the table to change them.
            </p>
            <button
              type="button"
              className="primary"
              disabled={p.busy || !stagesTable}
              onClick={() => void p.act(addStandardSix)}
            >
              Add the standard six
            </button>
          </>
        )}
        <table className="sales-table" aria-label="Stages">
          <thead>
            <tr>
              <th>Stage</th>
              <th>Order</th>
              <th>Chance %</th>
              <th>Counts as</th>
            </tr>
          </thead>
          <tbody>{book.stages.map(stageRow)}</tbody>
        </table>
        <p className="muted">
          A stage’s name is what deals point at, so rename one in the table, where every deal in it can follow.
        </p>
        <div className="sales-actions">
          <button type="button" onClick={p.newStage}>
            Add a stage
          </button>
          {stagesTable && (
            <button type="button" onClick={stagesTable}>
              Open as a table
            </button>
          )}
        </div>
      </div>
      <div className="sales-card">
        <h3>Targets</h3>
        {targets.length === 0 ? (
          <p className="muted">
            No targets yet. The forecast draws a line at the business’s target for each month that has one.
          </p>
        ) : (
          <table className="sales-table" aria-label="Targets">
            <tbody>
              {targets.map((t) => (
                <tr key={t.rid}>
                  <td>{monthName(monthOf(t.month))}</td>
                  <td>{t.who ? personName(book, t.who) : "The business"}</td>
                  <td>
                    <Edit
                      label={`Target ${t.key}`}
                      value={money(t.cents)}
                      save={(v) => void p.act((ctx) => setTargetAmount(ctx, t.rid, v))}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        <div className="sales-actions">
          <button type="button" onClick={p.newTarget}>
            Add a target
          </button>
          {open(SHAPES.target) && (
            <button type="button" onClick={open(SHAPES.target)}>
              Open as a table
            </button>
          )}
        </div>
      </div>
      <div className="sales-card">
        <h3>Rates</h3>
        <p className="muted">
          A percentage of what each won deal is worth. Blank means that person isn’t paid commission.
        </p>
        {active.length === 0 ? (
          <p className="muted">Nobody on the Employees table yet.</p>
        ) : (
          <table className="sales-table" aria-label="Rates">
            <tbody>
              {active.map((x) => (
                <tr key={x.key}>
                  <td>{x.name}</td>
                  <td>
                    <Edit
                      label={`Commission % of ${x.name}`}
                      value={x.rate === null ? "" : String(x.rate)}
                      save={(v) => void p.act((ctx) => setRate(ctx, x.key, v))}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {open(SHAPES.employee) && (
          <button type="button" onClick={open(SHAPES.employee)}>
            Open people
          </button>
        )}
      </div>
    </section>
  );
}
