// The back-up history viewer: a place's back-ups day by day, what each changed, and bringing one back.
import { loginInitials } from "../base/words";
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { Ask } from "../ui/ask";
import type { DatasetInfo } from "../base/table";
import { asList } from "../base/types";
import "./backups.css";
import {
  type Against,
  badgeColor,
  byDay,
  changedColumns,
  clock,
  COLUMNS_SHOWN,
  type Counts,
  countedInBackground,
  countsOf,
  dayLabel,
  dayTime,
  type Detail,
  detailNote,
  detailTitle,
  type Diff,
  type Entry,
  entryChips,
  failureText,
  LIMIT,
  listTitle,
  more,
  newWorkspaceName,
  type Place,
  readDetail,
  readEntries,
  ROWS_SHOWN,
  shown,
  tableChips,
  whenOf,
} from "./backups";

interface Props {
  places: Place[];
  /** The place to open on (index into places). */
  start?: number;
  /** The current workspace's name. */
  workspace: string;
  close: () => void;
  askYesNo: (a: Ask) => Promise<boolean>;
  /** A back-up was brought into a new workspace of that name; its tables. */
  broughtIntoNew: (list: DatasetInfo[], name: string) => void;
  /** A back-up replaced the current workspace's tables. */
  restoredHere: (list: DatasetInfo[]) => void;
}

type Counted = Record<string, Record<string, Counts>>;

export function BackupHistory({
  places,
  start = 0,
  workspace,
  close,
  askYesNo,
  broughtIntoNew,
  restoredHere,
}: Props): ReactElement {
  const [at, setAt] = useState(Math.min(Math.max(start, 0), Math.max(places.length - 1, 0)));
  const [mine, setMine] = useState(false);
  const [entries, setEntries] = useState<Entry[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [counted, setCounted] = useState<Counted>({});
  const [open, setOpen] = useState<Entry | null>(null);
  const gen = useRef(0);
  const place = places[at] ?? null;

  useEffect(() => {
    const mine = ++gen.current;
    setEntries(null);
    setFailed(null);
    setCounted({});
    setOpen(null);
    if (!place) return;
    api.syncHistory(place.kind, LIMIT).then(
      (v: unknown) => mine === gen.current && setEntries(readEntries(v)),
      (e: unknown) => mine === gen.current && setFailed(failureText(errorText(e))),
    );
  }, [place?.kind, at]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: place is read as it stands then

  // Counts of the first entries, two requests at a time, while the list is on screen.
  useEffect(() => {
    if (!place || !entries || open) return;
    const mine = gen.current;
    let live = true;
    const todo = countedInBackground(entries).filter((e) => !counted[e.id]);
    let next = 0;
    const lane = async () => {
      while (live && mine === gen.current && next < todo.length) {
        const e = todo[next++]!;
        try {
          const d = readDetail(await api.syncHistoryDetail(place.kind, e.id, e.parent, "previous"));
          if (!live || mine !== gen.current) return;
          const by: Record<string, Counts> = {};
          for (const t of d.tables) by[t.name] = countsOf(t.diff);
          // A touched table the detail does not list moved rows only.
          for (const t of e.tables)
            if (t.how === "changed" && !by[t.name]) by[t.name] = { added: 0, removed: 0, changed: 0 };
          setCounted((c) => ({ ...c, [e.id]: by }));
        } catch {
          // A failed count leaves the chip as "changed".
        }
      }
    };
    void lane();
    void lane();
    return () => {
      live = false;
    };
  }, [entries, open]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: counted, place are read as they stand then

  const label = place?.label ?? "";
  const branch = place?.branch || "main";
  const split = place?.kind === "relay" && !!place.me;
  const listed = entries ? (split && mine ? entries.filter((e) => e.author === place!.me) : entries) : null;

  if (open && place && listed) {
    const i = listed.findIndex((e) => e.id === open.id);
    const before = i >= 0 ? (listed[i + 1] ?? null) : null;
    return (
      <EntryDetail
        key={open.id}
        place={place}
        entry={open}
        before={before}
        workspace={workspace}
        back={() => setOpen(null)}
        close={close}
        askYesNo={askYesNo}
        broughtIntoNew={broughtIntoNew}
        restoredHere={restoredHere}
      />
    );
  }

  let title = "Reading the history…";
  if (failed !== null) title = "Couldn't read the history.";
  else if (listed) title = listTitle(listed);

  return (
    <section className="backup-history" data-view="backups">
      <header className="bh-head">
        <div>
          <h3>
            Back-up history · {label} · {branch}
          </h3>
          <p className="bh-title">{title}</p>
          <p className="bh-note">
            {failed ?? "Pick one to see what changed in it, compare it with now, or bring it back."}
          </p>
        </div>
        <button onClick={close}>Close</button>
      </header>
      {places.length > 1 && (
        <div className="bh-tabs" role="tablist">
          {places.map((p, n) => (
            <button
              key={`${p.kind}-${n}`}
              role="tab"
              aria-selected={n === at}
              className={n === at ? "on" : ""}
              onClick={() => n !== at && setAt(n)}
            >
              {p.label}
            </button>
          ))}
        </div>
      )}
      {split && (
        <div className="bh-tabs" role="tablist">
          <button role="tab" aria-selected={!mine} className={!mine ? "on" : ""} onClick={() => setMine(false)}>
            Everyone
          </button>
          <button role="tab" aria-selected={mine} className={mine ? "on" : ""} onClick={() => setMine(true)}>
            This computer
          </button>
        </div>
      )}
      {!listed && failed === null && <p className="bh-loading">Reading {label}’s history…</p>}
      {listed &&
        byDay(listed).map((g, n) => (
          <div key={`${g.day}-${n}`} className="bh-day">
            <h4>{g.day}</h4>
            <ul>
              {g.entries.map((e) => {
                const d = whenOf(e.date);
                return (
                  <li key={e.id} data-entry={e.id} onClick={() => setOpen(e)}>
                    <span className="bh-badge" style={{ background: badgeColor(e.author) }}>
                      {loginInitials(e.author)}
                    </span>
                    <span className="bh-author">{e.author}</span>
                    <span className="bh-chips">
                      {entryChips(e, counted[e.id]).map((c, k) => (
                        <span key={k} className="bh-chip">
                          {c}
                        </span>
                      ))}
                    </span>
                    <span className="bh-time">{d ? clock(d) : ""}</span>
                    <span className="bh-message">{e.message}</span>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
    </section>
  );
}

interface DetailProps {
  place: Place;
  entry: Entry;
  before: Entry | null;
  workspace: string;
  back: () => void;
  close: () => void;
  askYesNo: (a: Ask) => Promise<boolean>;
  broughtIntoNew: (list: DatasetInfo[], name: string) => void;
  restoredHere: (list: DatasetInfo[]) => void;
}

function EntryDetail({
  place,
  entry,
  before,
  workspace,
  back,
  close,
  askYesNo,
  broughtIntoNew,
  restoredHere,
}: DetailProps): ReactElement {
  const [against, setAgainst] = useState<Against>("previous");
  const [detail, setDetail] = useState<Detail | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [busy, setBusy] = useState<"new" | "here" | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [restoreFailed, setRestoreFailed] = useState<string | null>(null);
  const gen = useRef(0);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  useEffect(() => {
    const mine = ++gen.current;
    setDetail(null);
    setFailed(null);
    api.syncHistoryDetail(place.kind, entry.id, entry.parent, against).then(
      (v: unknown) => live.current && mine === gen.current && setDetail(readDetail(v)),
      (e: unknown) => live.current && mine === gen.current && setFailed(failureText(errorText(e))),
    );
  }, [place.kind, entry.id, entry.parent, against]);

  const when = dayTime(entry.date);
  const d = whenOf(entry.date);

  const restore = useCallback(
    async (into: "new" | "here") => {
      if (into === "here") {
        const yes = await askYesNo({
          title: "Bring this back-up back",
          body: `Replace what's in “${workspace}” with the back-up from ${when}?\n\nWhat's here now is saved as a version first, so you can go back to it from History.`,
          ok: "Bring it back",
          danger: true,
        });
        if (!yes) return;
      }
      const name = into === "new" ? newWorkspaceName(workspace, entry.date) : null;
      setBusy(into);
      setRestoreFailed(null);
      setSaid(null);
      try {
        const list = asList<DatasetInfo>(await api.syncHistoryRestore(place.kind, entry.id, into, name));
        if (!live.current) return;
        if (name !== null) {
          broughtIntoNew(list, name);
          setSaid(`“${name}” has the back-up from ${when}. “${workspace}” wasn't touched.`);
        } else {
          restoredHere(list);
          setSaid(`“${workspace}” is back to ${when}. What was here is saved in History.`);
        }
      } catch (e) {
        if (live.current) setRestoreFailed(failureText(errorText(e)));
      }
      if (live.current) setBusy(null);
    },
    [askYesNo, broughtIntoNew, restoredHere, entry.date, entry.id, place.kind, when, workspace],
  );

  let title = "Reading the tables…";
  if (failed !== null) title = "Couldn't read this back-up.";
  else if (detail) title = detailTitle(detail, against);

  return (
    <section className="backup-history bh-detail" data-view="backup">
      <header className="bh-head">
        <div>
          <h3>{[entry.author, d ? `${dayLabel(d)} ${clock(d)}` : entry.date, place.label].join(" · ")}</h3>
          <p className="bh-title">{title}</p>
          <p className="bh-note">{failed ?? detailNote(against, entry, before)}</p>
        </div>
        <span>
          <button disabled={busy !== null} onClick={back}>
            Back
          </button>
          <button disabled={busy !== null} onClick={close}>
            Close
          </button>
        </span>
      </header>
      <div className="bh-tabs" role="tablist">
        {(
          [
            ["previous", "Against the back-up before it"],
            ["here", "Compare with this computer"],
          ] as const
        ).map(([a, text]) => (
          <button
            key={a}
            role="tab"
            aria-selected={against === a}
            className={against === a ? "on" : ""}
            onClick={() => setAgainst(a)}
          >
            {text}
          </button>
        ))}
      </div>
      {detail && (
        <div className="bh-body">
          <p className="bh-chips">
            {detail.tables.flatMap((t) =>
              tableChips({ name: t.name, how: "changed", file: "" }, countsOf(t.diff)).map((c, k) => (
                <span key={`${t.name}-${k}`} className="bh-chip">
                  {c}
                </span>
              )),
            )}
            {detail.unchanged > 0 && (
              <span className="bh-chip quiet">
                {detail.unchanged} table{detail.unchanged === 1 ? "" : "s"} unchanged
              </span>
            )}
          </p>
          {detail.tables.map((t) => (
            <TableChanges key={t.name} name={t.name} diff={t.diff} />
          ))}
        </div>
      )}
      <div className="bh-actions">
        <button disabled={busy !== null} onClick={() => void restore("new")}>
          {busy === "new" ? "Bringing it back…" : "Bring this version into a new workspace"}
        </button>
        <button className="danger" disabled={busy !== null} onClick={() => void restore("here")}>
          {busy === "here" ? "Bringing it back…" : `Restore it over “${workspace}”`}
        </button>
      </div>
      {said && <p className="bh-said">{said}</p>}
      {restoreFailed && <p className="bh-error">{restoreFailed}</p>}
    </section>
  );
}

/** One table's changes; headings and changed cells of `guarded` columns carry the guarded style. */
export function TableChanges({
  name,
  diff,
  guarded = [],
}: {
  name: string;
  diff: Diff;
  guarded?: readonly string[];
}): ReactElement {
  const guard = (c: string | undefined) => (c !== undefined && guarded.includes(c) ? "hs-guard" : undefined);
  const cols = changedColumns(diff);
  const firstCols = diff.columns.slice(0, COLUMNS_SHOWN);
  const changedRows = diff.changed.slice(0, ROWS_SHOWN);
  const addedRows = diff.added.slice(0, ROWS_SHOWN);
  const removedRows = diff.removed.slice(0, ROWS_SHOWN);
  const moreChanged = more(diff.changed_count, diff.changed.length);
  const moreAdded = more(diff.added_count, diff.added.length);
  const moreRemoved = more(diff.removed_count, diff.removed.length);
  return (
    <div className="bh-table" data-table={name}>
      <h5>{name}</h5>
      {changedRows.length > 0 && (
        <table className="bh-changed">
          <thead>
            <tr>
              <th>{diff.columns[0] ?? "Row"}</th>
              {cols.map((c) => (
                <th key={c} className={guard(c)}>
                  {c}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {changedRows.map((r, i) => (
              <tr key={i}>
                <td>{r.key}</td>
                {cols.map((c) => {
                  const cell = r.cells.find((x) => x.column === c);
                  return (
                    <td key={c} className={cell ? guard(c) : undefined}>
                      {cell && (
                        <>
                          <s className="old">{shown(cell.old)}</s> → <span className="new">{shown(cell.new)}</span>
                        </>
                      )}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {moreChanged && <p className="bh-more">{moreChanged}</p>}
      {(addedRows.length > 0 || removedRows.length > 0) && (
        <table className="bh-rows">
          <thead>
            <tr>
              <th />
              {firstCols.map((c, i) => (
                <th key={i} className={guard(c)}>
                  {c}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {addedRows.map((r, i) => (
              <tr key={`a${i}`} className="added">
                <td>added</td>
                {firstCols.map((_, k) => (
                  <td key={k}>{r[k] ?? ""}</td>
                ))}
              </tr>
            ))}
            {moreAdded && (
              <tr className="added">
                <td colSpan={firstCols.length + 1}>{moreAdded}</td>
              </tr>
            )}
            {removedRows.map((r, i) => (
              <tr key={`r${i}`} className="removed">
                <td>removed</td>
                {firstCols.map((_, k) => (
                  <td key={k}>{r[k] ?? ""}</td>
                ))}
              </tr>
            ))}
            {moreRemoved && (
              <tr className="removed">
                <td colSpan={firstCols.length + 1}>{moreRemoved}</td>
              </tr>
            )}
          </tbody>
        </table>
      )}
    </div>
  );
}
