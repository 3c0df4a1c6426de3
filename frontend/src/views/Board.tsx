// The board: one stack of cards per choice of a column, cards dragged between stacks to change that column.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { safeColor } from "../fields/cell";
import type { FieldDef } from "../fields/kinds";
import { dateDisplay, valueDisplay } from "../fields/format";
import { kindOf } from "../fields/kinds";
import { UI_LOCALE } from "../base/locale";
import type { Page } from "../base/page";
import type { DatasetInfo } from "../base/table";
import type { MenuEntry } from "../ui/overlays";
import { menuUnder } from "../ui/overlays";
import {
  BOARD_LIMIT,
  type Defs,
  boardStack,
  cardFields,
  dropWrites,
  isStackKind,
  kindOfColumn,
  stackKey,
  stackOrder,
  stackSum,
  sumText,
  titleColumn,
  toggledFields,
} from "./board";
import { useDragTool } from "./dragTool";
import type { ViewProps } from "./types";

/** Plain columns are titled by their label, else their name. */
export const plainTitle = (defs: Defs, c: string) =>
  (defs[c]?.label ?? "").trim() !== "" ? defs[c]!.label!.trim() : c;

interface Card {
  rid: number;
  row: string[];
}

/** A card field's value as its kind shows it; text and numbers as they are. */
export function cardValue(def: FieldDef | undefined, v: string): string {
  const k = def ? kindOf(def) : "text";
  if (k === "date" || k === "datetime") return dateDisplay(v.trim());
  return valueDisplay(def, v, UI_LOCALE);
}

/** The real rows of a page: section bands and group heads left out. */
export function realRows(p: Page): Card[] {
  const out: Card[] = [];
  p.rids.forEach((rid, i) => {
    if (rid != null && !p.segs[i]) out.push({ rid, row: p.rows[i] ?? [] });
  });
  return out;
}

/** The board's settings pills: "Stacked by …" and "Cards show …". */
export function BoardPills(
  p: ViewProps & { setBoard: (b: { stack?: string; fields?: string[] }) => void },
): ReactElement {
  const defs = p.fields ?? {};
  const columns = p.table.columns.map((c) => c.name);
  const stack = boardStack(columns, defs, p.prefs.board?.stack);
  const title = titleColumn(columns, defs, stack, null);
  const fields = cardFields(columns, p.prefs.board?.fields, stack, title);
  const stackMenu = (el: Element) => p.toggleMenu(menuUnder(el, stackEntries(p, stack), "board-stack"));
  const fieldsMenu = (el: Element) => {
    const entries: MenuEntry[] = [{ kind: "heading", label: "Cards show (up to three)" }];
    for (const c of columns) {
      if (c === stack || c === title) continue;
      entries.push({
        kind: "action",
        label: plainTitle(defs, c),
        checked: fields.includes(c),
        run: () => p.setBoard({ ...p.prefs.board, fields: toggledFields(fields, c) }),
      });
    }
    p.toggleMenu(menuUnder(el, entries, "board-fields"));
  };
  return (
    <>
      <button className={`pill${stack ? " set" : ""}`} onClick={(e) => stackMenu(e.currentTarget)}>
        Stacked by <b>{stack ? plainTitle(defs, stack) : "…"}</b>
      </button>
      <button className="pill" onClick={(e) => fieldsMenu(e.currentTarget)}>
        Cards show <b>{fields.length > 0 ? fields.map((c) => plainTitle(defs, c)).join(", ") : "just the name"}</b>
      </button>
    </>
  );
}

/** The "Stack the board by" menu: the table's choice and yes/no columns, the current one ticked. */
export function stackEntries(
  p: ViewProps & { setBoard: (b: { stack?: string; fields?: string[] }) => void },
  current: string | null,
): MenuEntry[] {
  const defs = p.fields ?? {};
  const entries: MenuEntry[] = [{ kind: "heading", label: "Stack the board by" }];
  const options = p.table.columns.map((c) => c.name).filter((c) => isStackKind(kindOfColumn(defs, c)));
  if (options.length === 0) entries.push({ kind: "heading", label: "No One choice or Yes/No column yet" });
  for (const c of options)
    entries.push({
      kind: "action",
      label: plainTitle(defs, c),
      checked: c === current,
      run: () => p.setBoard({ ...p.prefs.board, stack: c }),
    });
  return entries;
}

export function Board(p: ViewProps & { chooseStack: (el: Element) => void }): ReactElement {
  const defs = p.fields ?? {};
  const columns = p.table.columns.map((c) => c.name);
  const stack = boardStack(columns, defs, p.prefs.board?.stack);
  const [cards, setCards] = useState<{ rows: Card[]; more: boolean } | null>(null);
  const readOnly = p.readOnlyApp !== null;

  const condsKey = JSON.stringify(p.conds);
  useEffect(() => {
    if (!stack) return;
    let live = true;
    // Section bands count in a page's limit on a plain table: ask for that many more.
    const bands = p.table.segments?.length ?? 0;
    api.queryPage({ id: p.table.id, offset: 0, limit: BOARD_LIMIT + 1 + bands, filter: p.filter, conds: p.conds }).then(
      (page: Page) => {
        if (!live) return;
        const rows = realRows(page);
        setCards({ rows: rows.slice(0, BOARD_LIMIT), more: rows.length > BOARD_LIMIT });
      },
      (e: unknown) => {
        if (!live) return;
        p.say(errorText(e));
        setCards({ rows: [], more: false });
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p read as they stand then
  }, [p.table.id, stack, p.filter, condsKey, p.reload]);

  const stackCol = stack ? columns.indexOf(stack) : -1;
  const kind = stack ? kindOfColumn(defs, stack) : "text";
  const drag = useDragTool<Card>((card, target) => {
    if (!target.startsWith("s:") || stackCol < 0) return;
    const key = target.slice(2);
    if (!dropWrites(kind, card.row[stackCol] ?? "", key)) return;
    api.updateCell({ id: p.table.id, rid: card.rid, col: stackCol, value: key }).then(
      (info: DatasetInfo) => p.applyInfo(info),
      (e: unknown) => p.say(errorText(e)),
    );
  }, !readOnly);

  if (!stack) {
    const any = columns.some((c) => isStackKind(kindOfColumn(defs, c)));
    return (
      <div className="board empty-view">
        <h3>Which column should the board stack by?</h3>
        {any ? (
          <>
            <p>A board has a stack for each choice in a One choice or Yes/No column.</p>
            <button className="primary" onClick={(e) => p.chooseStack(e.currentTarget)}>
              Choose a column…
            </button>
          </>
        ) : (
          <p>
            This table has no One choice or Yes/No column yet. Give a column that type (right-click its heading → Column
            type…) and it can stack a board.
          </p>
        )}
      </div>
    );
  }

  const title = titleColumn(columns, defs, stack, null);
  const titleCol = title ? columns.indexOf(title) : -1;
  const shownFields = cardFields(columns, p.prefs.board?.fields, stack, title);
  const sumColumn = Object.entries(p.totals ?? {}).find(([c, op]) => op === "sum" && columns.includes(c))?.[0] ?? null;
  const sumCol = sumColumn ? columns.indexOf(sumColumn) : -1;
  const rows = cards?.rows ?? [];
  const keyed = rows.map((r) => ({ card: r, key: stackKey(kind, r.row[stackCol] ?? "") }));
  const stacks = stackOrder(
    kind,
    defs[stack]?.options,
    keyed.map((k) => k.key),
  );
  const colors = defs[stack]?.colors ?? {};
  const stackTitle = plainTitle(defs, stack).toLowerCase();

  const addHere = async (key: string) => {
    try {
      const row = columns.map((_, i) => (i === stackCol ? key : ""));
      p.applyInfo(await api.appendRows({ id: p.table.id, rows: [row], start_col: 0 }));
      p.say(key === "" ? "Added a row." : `Added a row to “${key}”.`);
    } catch (e) {
      p.say(errorText(e));
    }
  };

  return (
    <div className="board">
      {readOnly && (
        <p className="note">
          This is {p.readOnlyApp}'s table, so the board is for looking — change a card from {p.readOnlyApp}.
        </p>
      )}
      {cards?.more && (
        <p className="note">
          Showing the first {BOARD_LIMIT.toLocaleString(UI_LOCALE)} rows — filter the board to see the rest.
        </p>
      )}
      <div className="stacks">
        {stacks.map((key) => {
          const mine = keyed.filter((k) => k.key === key).map((k) => k.card);
          const total = sumCol >= 0 ? stackSum(mine.map((c) => c.row[sumCol] ?? "")) : null;
          const color = Object.prototype.hasOwnProperty.call(colors, key) ? safeColor(colors[key]) : null;
          return (
            <section
              key={`s:${key}`}
              className={`stack${drag.shown?.over === `s:${key}` ? " drophover" : ""}`}
              data-drop={`s:${key}`}
              aria-label={key || `(no ${stackTitle})`}
            >
              <header>
                {key === "" ? (
                  <span className="chip blank">(no {stackTitle})</span>
                ) : (
                  <span className="chip" style={color ? { background: color } : undefined}>
                    {key}
                  </span>
                )}
                <span className="n">{mine.length.toLocaleString(UI_LOCALE)}</span>
                {total !== null && sumColumn && <span className="sum"> · {sumText(total, defs[sumColumn])}</span>}
              </header>
              {mine.map((c) => (
                <div
                  key={c.rid}
                  className="card"
                  role="button"
                  title={readOnly ? "Click to open" : "Click to open · drag to another stack to change it"}
                  onMouseDown={drag.press(c, (titleCol >= 0 ? c.row[titleCol] : "") || "(untitled)")}
                  onClick={() => p.openRow(c.rid)}
                >
                  <b>{(titleCol >= 0 ? (c.row[titleCol] ?? "").trim() : "") || "(untitled)"}</b>
                  {shownFields.map((f) => {
                    const v = c.row[columns.indexOf(f)] ?? "";
                    if (v.trim() === "") return null;
                    return (
                      <div className="field" key={f}>
                        <span className="k">{plainTitle(defs, f)}</span>{" "}
                        <span className="v">{cardValue(defs[f], v)}</span>
                      </div>
                    );
                  })}
                </div>
              ))}
              {!readOnly && (
                <button className="bare add" onClick={() => void addHere(key)}>
                  + Add a row here
                </button>
              )}
            </section>
          );
        })}
      </div>
      {drag.shown && (
        <div className="drag-label" style={{ left: drag.shown.x, top: drag.shown.y }}>
          {drag.shown.label}
        </div>
      )}
    </div>
  );
}
