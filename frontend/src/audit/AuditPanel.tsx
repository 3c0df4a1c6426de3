// The side panel "audit": the workspace's changes by day, filtered by who, table and text, with jumps and recovery.
import { useCallback, useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { IDENTITY_EVENT, setUserName } from "../account/identity";
import type { DatasetInfo } from "../base/table";
import { clampSide, setSideWidth, storeSideWidth } from "../theme/sidePanel";
import {
  actionIcon,
  asEntries,
  type AuditEntry,
  byDay,
  canJump,
  cellsLabel,
  emptyText,
  matches,
  notListed,
  shownValue,
  timeOfDay,
  who,
} from "./audit";
import "./audit.css";

interface Props {
  /** The open data tables. */
  tables: DatasetInfo[];
  close: () => void;
  say: (text: string) => void;
  /** Makes a table active and puts the cursor on a row (by id; none for a whole-table change) and column. */
  jump: (id: string, rid: number | null, col: number) => void;
  /** A recovered table joins the list and becomes active. */
  joined: (info: DatasetInfo) => void;
}

function Entry({
  e,
  open,
  jumpTo,
  recover,
}: {
  e: AuditEntry;
  open: ReadonlySet<string>;
  jumpTo: (e: AuditEntry) => void;
  recover: (e: AuditEntry) => void;
}): ReactElement {
  const [cellsOpen, setCellsOpen] = useState(false);
  const jumpable = canJump(e, open);
  const w = who(e);
  const more = notListed(e);
  const time = timeOfDay(e.ts);
  return (
    <li
      className={`audit-entry${jumpable ? " jumpable" : ""}`}
      data-seq={e.seq}
      {...(jumpable ? { title: "Click to jump to this change" } : {})}
    >
      <div className="audit-line">
        <span className="audit-icon">{actionIcon(e.action)}</span>
        <b className="audit-action">{e.action}</b> <span className="audit-table">{e.table}</span>
      </div>
      {e.detail && <div className="audit-detail">{e.detail}</div>}
      {e.changes.length >= 2 && (
        <div className="audit-cells">
          <button className="link" onClick={() => setCellsOpen((o) => !o)}>
            {cellsOpen ? "▾" : "▸"} {cellsLabel(e)}
          </button>
          {cellsOpen && (
            <ul>
              {e.changes.map((c, i) => (
                <li key={i}>
                  {c.col}: {shownValue(c.before)} → {shownValue(c.after)}
                </li>
              ))}
              {more && <li className="muted">{more}</li>}
            </ul>
          )}
        </div>
      )}
      <div className="audit-foot">
        <span className="audit-who">
          {w.name}{" "}
          <span className="tag" title={w.title}>
            {w.tag}
          </span>
        </span>
        <span className="audit-time">{time}</span>
        {jumpable && (
          <button className="link" onClick={() => jumpTo(e)}>
            ↪ jump
          </button>
        )}
        {e.recoverable && (
          <button
            className="link"
            title="Restore this removed/overwritten data into a new tab"
            onClick={() => recover(e)}
          >
            ♻ Recover data
          </button>
        )}
      </div>
    </li>
  );
}

export function AuditPanel(p: Props): ReactElement {
  const { say } = p;
  const [entries, setEntries] = useState<AuditEntry[]>([]);
  const [actors, setActors] = useState<string[]>([]);
  const [actor, setActor] = useState<string | null>(null);
  const [dsids, setDsids] = useState<string[]>([]);
  const [pickTables, setPickTables] = useState(false);
  const [search, setSearch] = useState("");
  const [days, setDays] = useState(30);
  const [resolved, setResolved] = useState<string | null>(null);
  const [naming, setNaming] = useState<string | null>(null);
  const [full, setFull] = useState(false);

  const readIdentity = useCallback(() => {
    api.identityGet().then(
      (v: unknown) =>
        setResolved(
          typeof (v as { resolved?: unknown })?.resolved === "string" ? (v as { resolved: string }).resolved : null,
        ),
      () => undefined,
    );
  }, []);
  const load = useCallback(() => {
    api.auditLog(dsids.length ? dsids : null, actor, null).then(
      (v: unknown) => setEntries(asEntries(v)),
      (e: unknown) => say(errorText(e)),
    );
  }, [dsids, actor, say]);

  useEffect(() => {
    readIdentity();
    api.auditActors().then(
      (v: unknown) => setActors(Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []),
      () => undefined,
    );
    api.recoveryGetDays().then(
      (v: unknown) => typeof v === "number" && setDays(v),
      () => undefined,
    );
    window.addEventListener(IDENTITY_EVENT, readIdentity);
    return () => window.removeEventListener(IDENTITY_EVENT, readIdentity);
  }, [readIdentity]);
  useEffect(load, [load]);

  const open = useMemo(() => new Set(p.tables.map((t) => t.id)), [p.tables]);
  const shown = entries.filter((e) => matches(e, search));

  const jumpTo = (e: AuditEntry) => {
    if (!open.has(e.dsid)) return say("That table isn't open anymore.");
    p.jump(e.dsid, e.rid, e.col ?? 0);
  };
  const recover = (e: AuditEntry) =>
    api.recoveryRestore(e.uid).then(
      (info: DatasetInfo) => {
        p.joined(info);
        const n = Number(info?.rows ?? 0);
        say(`Recovered ${n} row${n === 1 ? "" : "s"} into a new tab`);
      },
      (err: unknown) => say(errorText(err)),
    );
  const keep = (d: number) => {
    const old = days;
    setDays(d);
    api.recoverySetDays(d).catch((err: unknown) => {
      setDays(old);
      say(errorText(err));
    });
  };
  const saveName = async () => {
    const n = (naming ?? "").trim();
    setNaming(null);
    try {
      // A blank name or "you" is stored as it is; any other becomes the user's name (which says so itself).
      if (n === "" || n.toLowerCase() === "you") {
        await api.identitySet(n);
        window.dispatchEvent(new Event(IDENTITY_EVENT));
      } else await setUserName(n);
      const v = (await api.identityGet()) as { resolved?: string } | null;
      setResolved(v?.resolved ?? null);
      say(`Now logging as “${v?.resolved ?? n}”`);
    } catch (err) {
      say(errorText(err));
    }
  };
  const drag = (down: React.PointerEvent) => {
    down.preventDefault();
    let w = 0;
    const move = (e: PointerEvent) => {
      w = clampSide(window.innerWidth, e.clientX);
      setSideWidth(w);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (w) storeSideWidth(w);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const filters = (
    <div className="audit-filters">
      <input
        className="audit-search"
        placeholder="Search activity"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <select title="Filter by who" value={actor ?? ""} onChange={(e) => setActor(e.target.value || null)}>
        <option value="">Everyone</option>
        {actors.map((a) => (
          <option key={a} value={a}>
            {a}
          </option>
        ))}
      </select>
      <span className="audit-tables">
        <button title="Filter by table" onClick={() => setPickTables((o) => !o)}>
          {dsids.length ? `${dsids.length} table${dsids.length === 1 ? "" : "s"}` : "All tables"} ▾
        </button>
        {dsids.length > 0 && (
          <button className="link" onClick={() => setDsids([])}>
            clear
          </button>
        )}
        {pickTables && (
          <div className="audit-table-list">
            {p.tables.length === 0 ? (
              <p className="muted">No tables open.</p>
            ) : (
              p.tables.map((t) => (
                <label key={t.id}>
                  <input
                    type="checkbox"
                    checked={dsids.includes(t.id)}
                    onChange={(e) => setDsids((d) => (e.target.checked ? [...d, t.id] : d.filter((x) => x !== t.id)))}
                  />{" "}
                  {t.name}
                </label>
              ))
            )}
          </div>
        )}
      </span>
      <button title="Refresh" onClick={load}>
        ↻
      </button>
    </div>
  );

  return (
    <aside className={`side-panel audit-panel${full ? " full" : ""}`} data-panel="audit">
      {!full && <div className="handle" onPointerDown={drag} />}
      <div className="panel-head">
        <h3>📜 Audit log{full ? ` · ${entries.length} entries` : ""}</h3>
        <button title={full ? "Collapse" : "Expand to full view"} onClick={() => setFull((f) => !f)}>
          {full ? "⤡" : "⤢"}
        </button>
        <button className="close" title="Close" onClick={p.close}>
          ✕
        </button>
      </div>
      <div className="audit-identity">
        {naming === null ? (
          <>
            Logging as <b>{resolved ?? "You"}</b>{" "}
            <button className="link" onClick={() => setNaming("")}>
              ✎ change
            </button>
          </>
        ) : (
          <input
            autoFocus
            placeholder={resolved ?? ""}
            value={naming}
            onChange={(e) => setNaming(e.target.value)}
            onBlur={() => void saveName()}
            onKeyDown={(e) => e.key === "Enter" && (e.currentTarget as HTMLInputElement).blur()}
          />
        )}
      </div>
      <div className="audit-keep">
        Keep deleted data for{" "}
        <select value={days} onChange={(e) => keep(Number(e.target.value))}>
          {[7, 14, 30].map((d) => (
            <option key={d} value={d}>
              {d} days
            </option>
          ))}
        </select>
      </div>
      {filters}
      {full && (
        <p className="muted">
          Your changes sync to teammates when you push; theirs appear here after you pull. Click a row to jump to that
          change.
        </p>
      )}
      {full ? (
        <table className="audit-full">
          <thead>
            <tr>
              <th>When</th>
              <th>Who</th>
              <th>Table</th>
              <th>Action</th>
              <th>Details</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {shown.map((e) => (
              <tr
                key={e.seq}
                className={canJump(e, open) ? "jumpable" : ""}
                onClick={() => canJump(e, open) && void jumpTo(e)}
              >
                <td>{e.ts === null ? "" : new Date(e.ts * 1000).toLocaleString()}</td>
                <td>{who(e).name}</td>
                <td>{e.table}</td>
                <td>
                  {actionIcon(e.action)} {e.action}
                </td>
                <td>{e.detail}</td>
                <td>
                  {e.recoverable && (
                    <button className="link" onClick={(ev) => (ev.stopPropagation(), void recover(e))}>
                      ♻ Recover
                    </button>
                  )}
                  {canJump(e, open) && (
                    <button className="link" onClick={(ev) => (ev.stopPropagation(), void jumpTo(e))}>
                      ↪
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <>
          <h4>Activity ({shown.length})</h4>
          {shown.length === 0 ? (
            <p className="muted">{emptyText(search)}</p>
          ) : (
            byDay(shown).map((g) => (
              <section key={g.day} className="audit-day">
                <h5>{g.day}</h5>
                <ul>
                  {g.entries.map((e) => (
                    <Entry
                      key={e.seq}
                      e={e}
                      open={open}
                      jumpTo={(x) => void jumpTo(x)}
                      recover={(x) => void recover(x)}
                    />
                  ))}
                </ul>
              </section>
            ))
          )}
        </>
      )}
    </aside>
  );
}
