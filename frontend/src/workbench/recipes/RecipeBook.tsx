// The recipe book: a full-window view of every ingredient, the ready-made recipes tried on this table, and the user's own.
import { plural } from "../../base/words";
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import type { RecipeTrial } from "../../grid/preview";
import type { DatasetInfo } from "../../base/table";
import {
  GROUPS,
  INGREDIENTS,
  READY_MADE,
  type Item,
  type ReadyMade,
  adaptSteps,
  complete,
  ingredient,
  itemStep,
  matchesSearch,
  newItem,
  stepItem,
} from "./ingredients";
import { type Recipe, describeStep } from "./steps";
import { totals } from "./trial";

export type BookPage = "ingredients" | "recipes" | "mine";

interface Props {
  page: BookPage;
  setPage: (p: BookPage) => void;
  table: DatasetInfo;
  cursorName: string | null;
  items: Item[];
  setItems: (f: (o: Item[]) => Item[]) => void;
  saved: Recipe[];
  importRecipe: () => void;
  exportRecipe: (r: Recipe) => void;
  /** Takes a recipe into the build tab and closes the book. */
  changeIt: (r: { name: string; items: Item[] }) => void;
  /** Makes a recipe the pending run and closes the book. */
  runLater: (r: { name: string; items: Item[] }) => void;
  close: () => void;
  /** One line about what the items do to the table, or null before a trial. */
  yours: string | null;
}

/** What a ready-made recipe would do here, tried on a copy without sample rows. */
function useCard(r: ReadyMade, table: DatasetInfo, turn: boolean, next: () => void): string | null {
  const [said, setSaid] = useState<string | null>(null);
  const cols = table.columns.map((c) => c.name);
  const key = `${table.id}|${table.rows}|${cols.join("\u0000")}`;
  useEffect(() => setSaid(null), [key]);
  useEffect(() => {
    if (!turn || said !== null) return;
    const steps = r.items.filter(complete).map(itemStep);
    const a = adaptSteps(steps, cols);
    const skips = a.skipped.length
      ? ` Skips ${a.skipped.length === 1 ? "a step" : `${a.skipped.length} steps`} — ${a.skipped.map((s) => s.reason).join("; ")}`
      : "";
    let live = true;
    const done = (t: string) => {
      if (!live) return;
      setSaid(t + skips);
      next();
    };
    if (a.steps.length === 0) done("On this table: nothing to change");
    else
      api.recipeTrial(table.id, a.steps, 0).then(
        (t: RecipeTrial) => {
          const bad = t.steps.findIndex((s) => s.error);
          done(
            bad >= 0
              ? `On this table: stops at step ${bad + 1}`
              : totals(t)
                ? `On this table: ${totals(t)}`
                : "On this table: nothing to change",
          );
        },
        () => done("On this table: stops at step 1"),
      );
    return () => {
      live = false;
    };
  }, [turn, said, key]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: cols, next, r.items, table.id are read as they stand then
  return said;
}

function Card(p: {
  r: ReadyMade;
  table: DatasetInfo;
  turn: boolean;
  next: () => void;
  changeIt: Props["changeIt"];
  runLater: Props["runLater"];
}): ReactElement {
  const said = useCard(p.r, p.table, p.turn, p.next);
  return (
    <div className="wb-card" data-ready={p.r.id}>
      <b>{p.r.name}</b>
      <ul>
        {p.r.items.map((it, i) => (
          <li key={i}>
            {ingredient(it.ing)?.name}{" "}
            <small>
              {it.col
                ? `a column called like “${it.col}”`
                : ingredient(it.ing)?.col === "none"
                  ? "the whole row"
                  : "every column"}
            </small>
          </li>
        ))}
      </ul>
      <small>
        {plural(p.r.items.length, "ingredient")} · {p.r.who}
      </small>
      <p className="wb-hint">{said ?? "Trying it on this table…"}</p>
      <button onClick={() => p.changeIt({ name: p.r.name, items: p.r.items })}>Change it</button>
      <button onClick={() => p.runLater({ name: p.r.name, items: p.r.items })}>Run…</button>
    </div>
  );
}

export function RecipeBook(p: Props): ReactElement {
  const [search, setSearch] = useState("");
  const [group, setGroup] = useState<string | null>(null);
  // The ready-made cards are tried one after another.
  const [turn, setTurn] = useState(0);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        p.close();
      }
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [p.close]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p is read as it stands then
  useEffect(() => setTurn(0), [p.table.id, p.table.rows, p.table.columns.length]);

  const columns = p.table.columns.map((c) => c.name);
  const matching = INGREDIENTS.filter((i) => matchesSearch(i, search));
  const sub = {
    ingredients:
      "Every ingredient, with what it does to a value. Add the ones you want — your recipe builds up on the right.",
    recipes: "Ready-made recipes from Kelvra — use one as it is, or take it into your recipe and change it.",
    mine: "The recipes you've saved. Running one shows what it will change first.",
  }[p.page];

  return (
    <div className="backdrop recipe-book" role="dialog">
      <div className="dialog wb-book">
        <div className="wb-head">
          <span>Steps · Recipe book</span>
          <span className="wb-hint">Esc to go back to the grid</span>
          <button className="close" aria-label="Close the recipe book" onClick={p.close}>
            ✕
          </button>
        </div>
        <h3>The recipe book</h3>
        <p className="wb-hint">{sub}</p>
        <div className="wb-tabs">
          {(["ingredients", "recipes", "mine"] as const).map((pg) => (
            <button key={pg} className={"wb-pill" + (p.page === pg ? " on" : "")} onClick={() => p.setPage(pg)}>
              {pg === "ingredients"
                ? "Ingredients"
                : pg === "recipes"
                  ? "Recipes"
                  : `Mine${p.saved.length ? ` · ${p.saved.length}` : ""}`}
            </button>
          ))}
        </div>
        <div className="wb-book-body">
          <div className="wb-book-main">
            {p.page === "ingredients" && (
              <>
                <input
                  placeholder="Find an ingredient — try “phone”, “capitals”, “empty”"
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                />
                <div className="wb-row">
                  <button className={"wb-pill" + (group === null ? " on" : "")} onClick={() => setGroup(null)}>
                    All
                  </button>
                  {GROUPS.map(([g]) => {
                    const n = matching.filter((i) => i.group === g).length;
                    return (
                      <button
                        key={g}
                        className={"wb-pill" + (group === g ? " on" : "")}
                        disabled={n === 0}
                        onClick={() => setGroup(g)}
                      >
                        {g} {n}
                      </button>
                    );
                  })}
                </div>
                {matching.length === 0 && <p className="wb-hint">Nothing in the book matches “{search}”.</p>}
                {GROUPS.filter(([g]) => group === null || g === group).map(([g, subhead]) => {
                  const list = matching.filter((i) => i.group === g);
                  if (!list.length) return null;
                  return (
                    <section key={g}>
                      <h4>{g}</h4>
                      {subhead && <p className="wb-hint">{subhead}</p>}
                      {list.map((i) => {
                        const inIt = p.items.some((x) => x.ing === i.id);
                        return (
                          <div key={i.id} className="wb-card" data-ing-card={i.id}>
                            <b>{i.name}</b>{" "}
                            <button onClick={() => p.setItems((o) => [...o, newItem(i, columns, p.cursorName)])}>
                              {inIt ? "✓ Again" : "+ Add"}
                            </button>
                            <p>{i.what}</p>
                            <p>
                              <s>{i.example[0]}</s> → <ins>{i.example[1]}</ins>
                            </p>
                            <small>
                              {[
                                i.col === "must" || (i.col === "any" && !i.every) ? "asks which column" : null,
                                i.isNew ? "new" : null,
                                i.removes ? "removes data" : null,
                              ]
                                .filter(Boolean)
                                .join(" · ")}
                            </small>
                          </div>
                        );
                      })}
                    </section>
                  );
                })}
              </>
            )}
            {p.page === "recipes" && (
              <>
                <h4>Ready-made</h4>
                <p className="wb-hint">from Kelvra — use one as it is, or take it into “Your recipe” and change it</p>
                {READY_MADE.map((r, k) => (
                  <Card
                    key={r.id}
                    r={r}
                    table={p.table}
                    turn={k <= turn}
                    next={() => setTurn((t) => Math.max(t, k + 1))}
                    changeIt={p.changeIt}
                    runLater={p.runLater}
                  />
                ))}
              </>
            )}
            {p.page === "mine" && (
              <>
                <h4>Mine</h4>
                <p className="wb-hint">
                  {p.saved.length ? plural(p.saved.length, "recipe") + " saved" : "none saved yet"}
                </p>
                <button onClick={p.importRecipe}>Import a recipe…</button>
                {p.saved.length === 0 ? (
                  <p className="wb-hint">
                    Build one on the Ingredients page and save it — or save what you did from the Steps panel. A recipe
                    someone sent you comes in with Import.
                  </p>
                ) : (
                  p.saved.map((r) => {
                    const on = r.steps.filter((s) => s.enabled !== false);
                    return (
                      <div key={r.name} className="wb-card">
                        <b>{r.name}</b>
                        <ul>
                          {on.map((s, i) => (
                            <li key={i}>{describeStep(s)}</li>
                          ))}
                        </ul>
                        <button onClick={() => p.exportRecipe(r)}>Export</button>
                        <button onClick={() => p.changeIt({ name: r.name, items: on.map(stepItem) })}>Change it</button>
                        <button onClick={() => p.runLater({ name: r.name, items: on.map(stepItem) })}>Run…</button>
                      </div>
                    );
                  })
                )}
              </>
            )}
          </div>
          <aside className="wb-book-side">
            <h4>Your recipe</h4>
            <p className="wb-hint">
              {plural(p.items.length, "ingredient")}
              {p.yours !== null && (
                <>
                  {" "}
                  · On {p.table.name}
                  {p.yours}
                </>
              )}
            </p>
            {p.items.length === 0 ? (
              <p className="wb-hint">Press + Add on an ingredient and it lands here, in order.</p>
            ) : (
              <ol>
                {p.items.map((it, i) => (
                  <li key={i}>
                    {it.raw ? "A step from a saved recipe" : ingredient(it.ing)?.name}{" "}
                    <button aria-label="Take out" onClick={() => p.setItems((o) => o.filter((_, k) => k !== i))}>
                      ✕
                    </button>
                  </li>
                ))}
              </ol>
            )}
            <p className="wb-hint">Drag to reorder. Cell fixes should run before rows are removed.</p>
            <button className="primary" disabled={!p.items.some(complete)} onClick={p.close}>
              Back to the table with this recipe
            </button>
          </aside>
        </div>
      </div>
    </div>
  );
}
