// The Steps tool: what was done to the table, building a recipe from ingredients, and the saved recipes.
import { plural } from "../../base/words";
import { useEffect, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";
import { api } from "../../api";
import { SHELL, errorText, shellCall } from "../../api/bridge";
import { openDialog } from "../../api/shell";
import { fromRecipeTrial, type RecipeTrial } from "../../grid/preview";
import { isComparison } from "../../base/table";
import type { ToolProps } from "../types";
import { usePreviewRun } from "../usePreviewRun";
import {
  GROUPS,
  INGREDIENTS,
  READY_MADE,
  type Item,
  complete,
  fixOrder,
  ingredient,
  itemStep,
  matchesSearch,
  newItem,
  orderWarning,
  stepItem,
} from "./ingredients";
import {
  type Recipe,
  deleteRecipe,
  describeStep,
  parseRecipeFile,
  readRecipes,
  recipeFile,
  recipeFileName,
  saveRecipe,
} from "./steps";
import { type BookPage, RecipeBook } from "./RecipeBook";
import { type Note, effectText, notesAfter, otherTables, planTrial, stopsAt, totals } from "./trial";

type Tab = "did" | "build" | "saved";
const msg = (e: unknown) => errorText(e).replace(/^Error: /, "");

/** The column phrase of an item. */
function colPhrase(it: Item): string {
  const ing = ingredient(it.ing);
  if (!it.raw && ing?.col === "none") return "the whole row";
  if (!it.col) return it.raw && ["dedupe", "clearBlanks"].includes(it.raw.op) ? "the whole row" : "every column";
  let s = it.like ? `a column called like “${it.col}”` : `“${it.col}”`;
  if (it.ing === "replace") s += ` · “${it.p.find ?? ""}” → “${it.p.replace ?? ""}”`;
  if (it.ing === "rename") s += ` → “${it.p.newName ?? ""}”`;
  return s;
}

export function StepsTool(p: ToolProps): ReactElement {
  const { table, ops, log } = p;
  const columns = table.columns.map((c) => c.name);
  const [tab, setTab] = useState<Tab>(log.length ? "did" : "build");
  const [saved, setSaved] = useState<Recipe[]>(() => readRecipes());
  const [items, setItems] = useState<Item[]>([]);
  const [name, setName] = useState("");
  const [logName, setLogName] = useState("");
  const [search, setSearch] = useState("");
  const [pending, setPending] = useState<{ name: string; items: Item[] } | null>(null);
  const [armed, setArmed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<number | null>(null);
  const [notes, setNotes] = useState<Note[]>([]);
  const [trial, setTrial] = useState<{ key: string; t: RecipeTrial } | null>(null);
  const [other, setOther] = useState<string>("");
  const [book, setBook] = useState<BookPage | null>(null);
  const [dragged, setDragged] = useState<number | null>(null);

  const cursorName = p.cursorCol !== null ? (columns[p.cursorCol] ?? null) : null;
  const tried = pending ? pending.items : tab === "build" ? items : [];
  const plan = planTrial(tried, columns);
  const fresh = trial !== null && trial.key === plan.key + `|${table.rows}|${columns.join("\u0000")}`;
  const trialKey = tried.length ? plan.key + `|${table.rows}|${columns.join("\u0000")}` : null;

  useEffect(() => {
    setNotes(plan.notes);
    if (!trialKey || plan.steps.length === 0) ops.preview(null);
  }, [trialKey]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: ops, plan.notes, plan.steps.length are read as they stand then

  usePreviewRun(trialKey && plan.steps.length ? trialKey : null, 280, (current) => {
    const pl = plan;
    const key = trialKey!;
    api.recipeTrial(table.id, pl.steps, 2000).then(
      (t: RecipeTrial) => {
        if (!current()) return;
        setNotes(notesAfter(pl, t));
        setTrial({ key, t });
        ops.preview(fromRecipeTrial(t, new Set()));
      },
      (e: unknown) => {
        if (!current()) return;
        setNotes(notesAfter(pl, { error: msg(e) }));
        setTrial(null);
        ops.preview(null);
      },
    );
  });
  useEffect(() => () => ops.preview(null), []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: ops is read as it stands then

  const run = async (label: string, list: Item[]) => {
    const steps = list.filter(complete).map(itemStep);
    if (!steps.length) return;
    setBusy(true);
    const answer = await p.runSteps(table.id, steps);
    setBusy(false);
    ops.flash(answer ? `${label} — ${answer}` : `${label} — done. One Undo takes it all back.`);
    setPending(null);
    setTrial(null);
  };

  const save = (r: Recipe) => {
    setSaved(saveRecipe(r));
    ops.flash(`Saved “${r.name}” — ${plural(r.steps.length, "step")}.`);
  };

  const exportRecipe = async (r: Recipe) => {
    try {
      const path: unknown = await shellCall(SHELL.save, {
        title: "Export a recipe",
        defaultPath: recipeFileName(r.name),
        filters: [{ name: "Kelvra recipe", extensions: ["qyr"] }],
      });
      if (typeof path !== "string" || !path) return;
      await api.writeTextFile(path, recipeFile(r));
      ops.flash(`Exported “${r.name}”.`);
    } catch (e) {
      ops.flash(msg(e));
    }
  };
  const importRecipe = async () => {
    try {
      const [path] = await openDialog({
        title: "Import a recipe",
        multiple: false,
        filters: [{ name: "Kelvra recipe", extensions: ["qyr", "json"] }],
      });
      if (!path) return;
      const r = parseRecipeFile(String(await api.readTextFile(path)));
      setSaved(saveRecipe(r));
      ops.flash(`Imported “${r.name}”.`);
    } catch (e) {
      ops.flash(e instanceof Error ? e.message : msg(e));
    }
  };

  const changeIt = (r: { name: string; items: Item[] }) => {
    setItems(r.items);
    setName(r.name);
    setPending(null);
    setTab("build");
  };
  const runLater = (r: { name: string; items: Item[] }) => {
    setPending(r);
    setTab("saved");
  };

  const enabled = log.filter((s) => s.enabled !== false);
  const others = otherTables(
    p.tables.filter((t) => !isComparison(t)),
    table,
  );
  const otherId = others.some((t) => t.id === other) ? other : (others[0]?.id ?? "");

  const move = (i: number, by: -1 | 1) =>
    setItems((o) => {
      const j = i + by;
      if (j < 0 || j >= o.length) return o;
      const next = [...o];
      [next[i], next[j]] = [next[j]!, next[i]!];
      return next;
    });

  // The foot: the tab's main buttons.
  const complete1 = items.some(complete);
  const tot = pending && fresh && trial ? totals(trial.t) : "";
  const foot = pending ? (
    <>
      <button onClick={() => (setPending(null), setTrial(null))}>Cancel</button>
      <button
        className="primary"
        data-apply
        disabled={!fresh || busy}
        onClick={() => void run(`Ran “${pending.name}”`, pending.items)}
      >
        {busy ? "Running…" : !fresh ? "Trying it…" : `Run it${tot ? ` — ${tot}` : ""}`}
      </button>
    </>
  ) : tab === "did" ? (
    <>
      <input placeholder="Name it — “Monthly clean-up”" value={logName} onChange={(e) => setLogName(e.target.value)} />
      <button
        className="primary"
        data-apply
        disabled={!logName.trim() || enabled.length === 0}
        onClick={() => (save({ name: logName.trim(), steps: enabled }), setLogName(""))}
      >
        Save as a recipe
      </button>
    </>
  ) : tab === "build" ? (
    <>
      <input placeholder="Name it — “Monthly clean-up”" value={name} onChange={(e) => setName(e.target.value)} />
      <button
        disabled={!name.trim() || !complete1}
        onClick={() => save({ name: name.trim(), steps: items.filter(complete).map(itemStep) })}
      >
        Save
      </button>
      <button
        className="primary"
        data-apply
        disabled={!complete1 || !fresh || busy}
        onClick={() => void run(name.trim() ? `Ran “${name.trim()}”` : "Ran the recipe", items)}
      >
        {busy ? "Running…" : "Run it here"}
      </button>
    </>
  ) : null;

  const effectOf = (i: number) => {
    const e = notes[i] ? effectText(notes[i]!) : { text: "" };
    return <span className={"wb-effect" + (e.bad ? " bad" : "")}>{e.text}</span>;
  };

  const itemList = (list: Item[], editable: boolean) => (
    <ol className="wb-list" data-items>
      {list.map((it, i) => {
        const ing = ingredient(it.ing);
        const nm = it.raw ? "A step from a saved recipe" : (ing?.name ?? it.ing);
        return (
          <li
            key={i}
            tabIndex={0}
            draggable={editable}
            onDragStart={() => setDragged(i)}
            onDragOver={(e) => editable && e.preventDefault()}
            onDrop={() => {
              if (dragged === null || dragged === i) return;
              setItems((o) => {
                const next = [...o];
                const [moved] = next.splice(dragged, 1);
                next.splice(i, 0, moved!);
                return next;
              });
              setDragged(null);
            }}
            title={
              ing?.asks || ing?.col !== "none"
                ? "Choose the column, and anything else it asks · Alt+↑↓ to move"
                : "Alt+↑↓ to move"
            }
            onKeyDown={(e) => {
              if (!editable || !e.altKey) return;
              if (e.key === "ArrowUp") (e.preventDefault(), move(i, -1));
              if (e.key === "ArrowDown") (e.preventDefault(), move(i, 1));
            }}
          >
            <span>{i + 1}</span>
            <span className="grow" onClick={() => editable && !it.raw && setAsking(asking === i ? null : i)}>
              <b>{nm}</b> <small>{colPhrase(it)}</small>
              <br />
              {effectOf(i)}
            </span>
            {editable && (
              <button
                aria-label={`Take out ${nm}`}
                title={`Take out ${nm}`}
                onClick={() => (setItems((o) => o.filter((_, k) => k !== i)), setAsking(null))}
              >
                ✕
              </button>
            )}
          </li>
        );
      })}
    </ol>
  );

  const questions = (i: number) => {
    const it = items[i];
    const ing = it ? ingredient(it.ing) : undefined;
    if (!it || !ing) return null;
    const patch = (q: Partial<Item>) => setItems((o) => o.map((x, k) => (k === i ? { ...x, ...q } : x)));
    const param = (k: string, label: string, ph = "") => (
      <label className="wb-row">
        {label}{" "}
        <input
          value={it.p[k] ?? ""}
          placeholder={ph}
          onChange={(e) =>
            patch({ p: { ...it.p, [k]: k === "padChar" ? [...e.target.value].slice(-1).join("") : e.target.value } })
          }
        />
      </label>
    );
    return (
      <div className="wb-done">
        {ing.col !== "none" && (
          <>
            <div>Which column?</div>
            {ing.col === "any" && (
              <label className="wb-row">
                <input type="radio" checked={it.col === null} onChange={() => patch({ col: null, like: false })} />{" "}
                Every column
              </label>
            )}
            <label className="wb-row">
              <input
                type="radio"
                checked={it.like && it.col !== null}
                onChange={() => patch({ like: true, col: it.col ?? "" })}
              />{" "}
              Any column called like{" "}
              <input
                placeholder="email"
                value={it.like ? (it.col ?? "") : ""}
                onChange={(e) => patch({ like: true, col: e.target.value })}
              />
            </label>
            <small className="wb-hint">finds “E-mail” for email, “Mobile” for phone</small>
            <label className="wb-row">
              Exactly{" "}
              <select
                value={!it.like && it.col ? it.col : ""}
                onChange={(e) => patch({ like: false, col: e.target.value })}
              >
                <option value="" disabled>
                  a column in this table
                </option>
                {columns.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
            </label>
            <p className="wb-hint">
              Next month's file might call it something slightly different. “Called like” still finds it — and a step
              whose column isn't there is skipped and named.
            </p>
          </>
        )}
        {ing.asks?.includes("side") && (
          <div className="wb-row">
            Where
            {(["prefix", "suffix"] as const).map((sd) => (
              <button
                key={sd}
                className={"wb-pill" + (it.p.side === sd ? " on" : "")}
                onClick={() => patch({ p: { ...it.p, side: sd } })}
              >
                {sd === "prefix" ? "before" : "after"}
              </button>
            ))}
          </div>
        )}
        {ing.asks?.includes("find") && param("find", "Find")}
        {ing.asks?.includes("replace") && param("replace", "With", "nothing — it's removed")}
        {ing.asks?.includes("chars") && param("chars", "Remove", "$ , % #")}
        {ing.asks?.includes("text") && param("text", "Add")}
        {ing.asks?.includes("width") && param("width", "Width")}
        {ing.asks?.includes("padChar") && param("padChar", "With")}
        {ing.asks?.includes("newName") && param("newName", "Call it", "email")}
      </div>
    );
  };

  const warn = orderWarning(items);
  const yours =
    tab === "build" && !pending && fresh && trial
      ? trial.t.cells || trial.t.rows_gone
        ? `: ${plural(trial.t.cells, "cell")} change, ${plural(trial.t.rows_gone, "row")} ${trial.t.rows_gone === 1 ? "goes" : "go"}`
        : ": nothing changes yet"
      : null;
  const readyCount = READY_MADE.length + saved.length;
  const stop = stopsAt(notes);

  return (
    <div className="steps-tool">
      <div className="wb-tabs">
        {(
          [
            ["did", "What I did", log.length],
            ["build", "Build a recipe", items.length],
            ["saved", "Saved", readyCount],
          ] as const
        ).map(([id, l, n]) => (
          <button
            key={id}
            data-tab-id={id}
            className={"wb-pill" + (tab === id && !pending ? " on" : "")}
            onClick={() => (setTab(id), setPending(null))}
          >
            {l}
            {n ? ` ${n}` : ""}
          </button>
        ))}
      </div>

      {pending ? (
        <div data-pending>
          <h4>{pending.name}</h4>
          <p className="wb-hint">
            on {table.name} — tried on a copy first. {fresh ? "The grid shows what it will do." : "Trying it…"}
          </p>
          {itemList(pending.items, false)}
          {stop !== null && (
            <p className="wb-alert">
              Step {stop} can't run on this table, so the run would stop there. What comes before it would still be done
              — and one Undo takes it back.
            </p>
          )}
        </div>
      ) : tab === "did" ? (
        <div data-did>
          <p className="wb-hint">
            Everything you've done to {table.name} with the tools, in order — written down as you go. Save it as a
            recipe to do it all again on next month's file.
          </p>
          {log.length === 0 ? (
            <p>
              <b>Nothing yet</b>
              <br />
              <span className="wb-hint">Tidy, Find, or make new columns, and each step appears here.</span>
            </p>
          ) : (
            <>
              <ol className="wb-list" data-log>
                {log.map((s, i) => (
                  <li key={i}>
                    <span>{i + 1}</span>
                    <span className="grow">{describeStep(s)}</span>
                    <input
                      type="checkbox"
                      title={s.enabled !== false ? "Leave this out of the recipe" : "Put this back in"}
                      checked={s.enabled !== false}
                      onChange={() =>
                        p.setLog(log.map((x, k) => (k === i ? { ...x, enabled: x.enabled === false } : x)))
                      }
                    />
                  </li>
                ))}
              </ol>
              <p className="wb-hint">
                {enabled.length === log.length
                  ? plural(log.length, "step")
                  : `${enabled.length} of ${plural(log.length, "step")} included`}
              </p>
              <button onClick={() => (armed === "clear" ? (p.setLog([]), setArmed(null)) : setArmed("clear"))}>
                {armed === "clear" ? "Press again to clear the list" : "Clear the list"}
              </button>
              {others.length > 0 && (
                <div className="wb-done">
                  <div className="wb-row">
                    Run these on another table
                    <select value={otherId} onChange={(e) => setOther(e.target.value)}>
                      {others.map((t) => (
                        <option key={t.id} value={t.id}>
                          {t.name}
                        </option>
                      ))}
                    </select>
                    <button
                      disabled={enabled.length === 0 || busy}
                      onClick={() => {
                        const t = others.find((x) => x.id === otherId);
                        if (!t) return;
                        setBusy(true);
                        void p.runSteps(t.id, enabled).then((a) => {
                          setBusy(false);
                          ops.flash(
                            a ? `Ran on ${t.name} — ${a}` : `Ran ${plural(enabled.length, "step")} on ${t.name}.`,
                          );
                        });
                      }}
                    >
                      Run
                    </button>
                  </div>
                  <p className="wb-hint">
                    Columns are found by name, so a step for a column that table doesn't have is skipped — and it says
                    which. One Undo takes the run back.
                  </p>
                </div>
              )}
            </>
          )}
        </div>
      ) : tab === "build" ? (
        <div data-build>
          <p className="wb-hint">
            Pick ingredients off the shelf, in the order you want them done. Each one says what it would do to{" "}
            {table.name} — nothing changes until you run it.
          </p>
          {items.length === 0 ? (
            <p className="wb-hint">Click ingredients below to add them, in the order you want them done.</p>
          ) : (
            itemList(items, true)
          )}
          {asking !== null && questions(asking)}
          {warn && (
            <p className="wb-alert">
              {warn.text} <button onClick={() => setItems(fixOrder(items))}>Fix the order</button>
            </p>
          )}
          {fresh && trial && (
            <p className="wb-status">
              {totals(trial.t) ? `All together: ${totals(trial.t)}` : "All together it changes nothing here yet"}, shown
              in the grid
            </p>
          )}
          <div className="wb-row">
            <h4>The shelf</h4>
            <button className="wb-pill" onClick={() => setBook("ingredients")}>
              Open the recipe book
            </button>
          </div>
          <input
            placeholder="Find an ingredient — “email”, “spaces”, “duplicate”"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {INGREDIENTS.some((i) => matchesSearch(i, search)) ? (
            GROUPS.map(([g]) => {
              const list = INGREDIENTS.filter((i) => i.group === g && matchesSearch(i, search));
              if (!list.length) return null;
              return (
                <div key={g}>
                  <h5>{g}</h5>
                  <div className="wb-row">
                    {list.map((i) => (
                      <button
                        key={i.id}
                        className="wb-pill"
                        data-ing={i.id}
                        title={`${i.what} — “${i.example[0]}” → “${i.example[1]}”`}
                        onClick={() => setItems((o) => [...o, newItem(i, columns, cursorName)])}
                      >
                        {items.some((x) => x.ing === i.id) ? "✓" : "+"} {i.name}
                        {i.removes ? " · removes" : ""}
                      </button>
                    ))}
                  </div>
                </div>
              );
            })
          ) : (
            <p className="wb-hint">Nothing on the shelf matches “{search}”.</p>
          )}
          {INGREDIENTS.some((i) => matchesSearch(i, search)) && (
            <button className="wb-pill" onClick={() => setBook("recipes")}>
              Or start from a ready-made recipe →
            </button>
          )}
        </div>
      ) : (
        <div data-saved>
          <h4>Ready-made</h4>
          <ul className="wb-list">
            {READY_MADE.map((r) => (
              <li key={r.id}>
                <span className="grow">
                  <b>{r.name}</b>
                  <br />
                  <small>
                    {plural(r.items.length, "step")} · {r.who}
                  </small>
                </span>
                <button onClick={() => runLater({ name: r.name, items: r.items })}>Run…</button>
                <button onClick={() => changeIt({ name: r.name, items: r.items })}>Change it</button>
              </li>
            ))}
          </ul>
          <h4>Yours</h4>
          <button onClick={() => void importRecipe()}>Import a recipe…</button>
          {saved.length === 0 ? (
            <p className="wb-hint">None saved yet — build one, or save what you did.</p>
          ) : (
            <ul className="wb-list" data-recipes>
              {saved.map((r) => {
                const on = r.steps.filter((x) => x.enabled !== false);
                return (
                  <li key={r.name} data-recipe={r.name}>
                    <span className="grow">
                      <b>{r.name}</b>
                      <br />
                      <small>
                        {plural(on.length, "step")} · {on.slice(0, 2).map(describeStep).join(" · ")}
                        {on.length > 2 ? " …" : ""}
                      </small>
                    </span>
                    <button onClick={() => runLater({ name: r.name, items: on.map(stepItem) })}>Run…</button>
                    <button onClick={() => changeIt({ name: r.name, items: on.map(stepItem) })}>Change it</button>
                    <button onClick={() => void exportRecipe(r)}>Export</button>
                    <button
                      onClick={() =>
                        armed === r.name ? (setSaved(deleteRecipe(r.name)), setArmed(null)) : setArmed(r.name)
                      }
                    >
                      {armed === r.name ? "Press again to delete" : "Delete"}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          <p className="wb-hint">
            Run shows what a recipe will do to this table before it does it. However many steps, one Undo takes it back.
          </p>
        </div>
      )}
      {book && (
        <RecipeBook
          page={book}
          setPage={setBook}
          table={table}
          cursorName={cursorName}
          items={items}
          setItems={setItems}
          saved={saved}
          importRecipe={() => void importRecipe()}
          exportRecipe={(r) => void exportRecipe(r)}
          changeIt={(r) => (setBook(null), changeIt(r))}
          runLater={(r) => (setBook(null), runLater(r))}
          close={() => (setBook(null), setTab("build"))}
          yours={yours}
        />
      )}
      {foot && p.foot && createPortal(foot, p.foot)}
    </div>
  );
}
