// The calendar: rows placed on the day of a date column, dragged to another day to change the date.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { safeColor } from "../fields/cell";
import { UI_LOCALE } from "../base/locale";
import type { Page } from "../base/page";
import type { DatasetInfo } from "../base/table";
import type { MenuEntry } from "../ui/overlays";
import { menuUnder } from "../ui/overlays";
import { plainTitle, realRows } from "./Board";
import type { ViewProps } from "./types";
import { calendarDate, isDateKind, kindOfColumn, CALENDAR_LIMIT, titleColumn, boardStack } from "./board";
import {
  DAY_ENTRIES,
  TRAY_ENTRIES,
  TRAY_READ,
  WEEKDAYS,
  droppedValue,
  localDay,
  monthConds,
  monthTitle,
  monthWeeks,
  rowDay,
  shiftMonth,
  localeMonthDay,
  thisMonth,
} from "./calendar";
import { useDragTool } from "./dragTool";

const AUTO_DATES = new Set(["created_on", "changed_on"]);

export function CalendarPills(p: ViewProps & { setCalendar: (c: { date?: string }) => void }): ReactElement {
  const defs = p.fields ?? {};
  const columns = p.table.columns.map((c) => c.name);
  const date = calendarDate(columns, defs, p.prefs.calendar?.date);
  return (
    <button
      className={`pill${date ? " set" : ""}`}
      onClick={(e) => p.toggleMenu(menuUnder(e.currentTarget, dateEntries(columns, p, date), "calendar-date"))}
    >
      By <b>{date ? plainTitle(defs, date) : "…"}</b>
    </button>
  );
}

export function dateEntries(
  columns: string[],
  p: ViewProps & { setCalendar: (c: { date?: string }) => void },
  current: string | null,
): MenuEntry[] {
  const defs = p.fields ?? {};
  const entries: MenuEntry[] = [{ kind: "heading", label: "Lay the calendar out by" }];
  const options = columns.filter((c) => isDateKind(kindOfColumn(defs, c)));
  if (options.length === 0) entries.push({ kind: "heading", label: "No date column yet" });
  for (const c of options)
    entries.push({
      kind: "action",
      label: plainTitle(defs, c),
      checked: c === current,
      run: () => p.setCalendar({ ...p.prefs.calendar, date: c }),
    });
  return entries;
}

interface Entry {
  rid: number;
  row: string[];
}

export function Calendar(
  p: ViewProps & { month: string | undefined; setMonth: (m: string) => void; chooseDate: (el: Element) => void },
): ReactElement {
  const defs = p.fields ?? {};
  const columns = p.table.columns.map((c) => c.name);
  const date = calendarDate(columns, defs, p.prefs.calendar?.date);
  const month = p.month ?? thisMonth();
  const weeks = monthWeeks(month);
  const [read, setRead] = useState<{ rows: Entry[]; more: boolean; undated: Entry[]; undatedAll: number } | null>(null);
  const kind = date ? kindOfColumn(defs, date) : "date";
  const auto = AUTO_DATES.has(kind);
  const readOnly = p.readOnlyApp !== null || auto;

  const condsKey = JSON.stringify(p.conds);
  useEffect(() => {
    if (!date) return;
    let live = true;
    const inMonth = [...p.conds, ...monthConds(date, weeks)];
    const blank = [...p.conds, { column: date, op: "blank", value: "" }];
    void (async () => {
      try {
        const page = (await api.queryPage({
          id: p.table.id,
          offset: 0,
          limit: CALENDAR_LIMIT + 1,
          filter: p.filter,
          conds: inMonth,
        })) as Page;
        const undated = realRows(
          (await api.queryPage({
            id: p.table.id,
            offset: 0,
            limit: TRAY_READ,
            filter: p.filter,
            conds: blank,
          })) as Page,
        );
        // The tray's read stops at 200: the count of what else there is comes from counting.
        const undatedAll =
          undated.length >= TRAY_READ
            ? Number(await api.countRows({ id: p.table.id, filter: p.filter, conds: blank }))
            : undated.length;
        if (!live) return;
        const rows = realRows(page);
        setRead({ rows: rows.slice(0, CALENDAR_LIMIT), more: rows.length > CALENDAR_LIMIT, undated, undatedAll });
      } catch (e) {
        if (!live) return;
        p.say(errorText(e));
        setRead({ rows: [], more: false, undated: [], undatedAll: 0 });
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p, weeks read as they stand then
  }, [p.table.id, date, month, p.filter, condsKey, p.reload]);

  const dateCol = date ? columns.indexOf(date) : -1;
  const drag = useDragTool<Entry>((entry, target) => {
    if (!target.startsWith("d:") || dateCol < 0) return;
    const day = target.slice(2);
    const old = entry.row[dateCol] ?? "";
    const value = droppedValue(old, day);
    if (value === old.trim()) return;
    api.updateCell({ id: p.table.id, rid: entry.rid, col: dateCol, value }).then(
      (info: DatasetInfo) => p.applyInfo(info),
      (e: unknown) => p.say(errorText(e)),
    );
  }, !readOnly);

  if (!date) {
    const any = columns.some((c) => isDateKind(kindOfColumn(defs, c)));
    return (
      <div className="calendar empty-view">
        <h3>Which date should the calendar use?</h3>
        {any ? (
          <>
            <p>Rows are placed on the day in a Date, Date and time, Created on or Last changed on column.</p>
            <button className="primary" onClick={(e) => p.chooseDate(e.currentTarget)}>
              Choose a column…
            </button>
          </>
        ) : (
          <p>
            This table has no date column yet. Give a column the Date type (right-click its heading → Column type…) and
            it can lay out a calendar.
          </p>
        )}
      </div>
    );
  }

  const stack = boardStack(columns, defs, p.prefs.board?.stack);
  const colorCol = stack && kindOfColumn(defs, stack) === "choice" ? stack : null;
  const colors = colorCol ? (defs[colorCol]?.colors ?? {}) : {};
  const title = titleColumn(columns, defs, stack, date);
  const titleCol = title ? columns.indexOf(title) : -1;
  const titleOf = (e: Entry) => (titleCol >= 0 ? (e.row[titleCol] ?? "").trim() : "") || "(untitled)";
  const colorOf = (e: Entry) => {
    if (!colorCol) return null;
    const v = (e.row[columns.indexOf(colorCol)] ?? "").trim();
    return Object.prototype.hasOwnProperty.call(colors, v) ? safeColor(colors[v]) : null;
  };
  const byDay = new Map<string, Entry[]>();
  for (const e of read?.rows ?? []) {
    const d = rowDay(kind, e.row[dateCol] ?? "");
    if (d) byDay.set(d, [...(byDay.get(d) ?? []), e]);
  }
  const today = localDay(new Date());
  const undated = read?.undated ?? [];
  const dateTitle = plainTitle(defs, date);

  const entry = (e: Entry) => {
    const c = colorOf(e);
    return (
      <button
        key={e.rid}
        className="entry"
        title={titleOf(e)}
        style={c ? { borderLeftColor: c } : undefined}
        onMouseDown={drag.press(e, titleOf(e))}
        onClick={() => p.openRow(e.rid)}
      >
        {titleOf(e)}
      </button>
    );
  };

  return (
    <div className="calendar">
      <div className="cal-bar">
        <button className="bare" aria-label="Previous month" onClick={() => p.setMonth(shiftMonth(month, -1))}>
          ‹
        </button>
        <b className="month">{monthTitle(month)}</b>
        <button className="bare" aria-label="Next month" onClick={() => p.setMonth(shiftMonth(month, 1))}>
          ›
        </button>
        <button onClick={() => p.setMonth(thisMonth())}>Today</button>
        {p.readOnlyApp !== null ? (
          <span className="note">
            This is {p.readOnlyApp}'s table, so the calendar is for looking — change dates from {p.readOnlyApp}.
          </span>
        ) : auto ? (
          <span className="note">“{dateTitle}” is filled in by Kelvra, so rows can't be moved here.</span>
        ) : null}
        {read?.more && (
          <span className="note">
            Showing the first {CALENDAR_LIMIT.toLocaleString(UI_LOCALE)} this month — filter to see the rest.
          </span>
        )}
      </div>
      <div className="weeks" role="grid">
        <div className="week head" role="row">
          {WEEKDAYS.map((w) => (
            <div key={w} className="wd" role="columnheader">
              {w}
            </div>
          ))}
        </div>
        {weeks.map((week) => (
          <div className="week" role="row" key={week[0]}>
            {week.map((d) => {
              const list = byDay.get(d) ?? [];
              const rest = list.slice(DAY_ENTRIES);
              return (
                <div
                  key={d}
                  role="gridcell"
                  data-drop={`d:${d}`}
                  data-day={d}
                  className={`day${d.slice(0, 7) !== month ? " outside" : ""}${d === today ? " today" : ""}${drag.shown?.over === `d:${d}` ? " drophover" : ""}`}
                >
                  <span className="num">{Number(d.slice(8, 10))}</span>
                  {list.slice(0, DAY_ENTRIES).map(entry)}
                  {rest.length > 0 && (
                    <span className="more" title={rest.map(titleOf).join("\n")}>
                      +{rest.length} more on {localeMonthDay(d)}
                    </span>
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      <div className="tray" aria-label="No date">
        <b>No date</b>
        {undated.length === 0 ? (
          <span className="note">Every row showing has one.</span>
        ) : (
          <>
            {undated.slice(0, TRAY_ENTRIES).map(entry)}
            {(read?.undatedAll ?? 0) > TRAY_ENTRIES && (
              <span className="more">
                and {((read?.undatedAll ?? 0) - Math.min(TRAY_ENTRIES, undated.length)).toLocaleString(UI_LOCALE)} more
              </span>
            )}
            {!readOnly && <span className="note">Drag onto a day to give it one.</span>}
          </>
        )}
      </div>
      {drag.shown && (
        <div className="drag-label" style={{ left: drag.shown.x, top: drag.shown.y }}>
          {drag.shown.label}
        </div>
      )}
    </div>
  );
}
