// The list every document tab shares: state pills, a search box, rows in coloured bands, and the side column.
import { useCallback, useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { initials, personColor } from "../frame/pieces/marks";
import { useDrawnRows } from "../frame/pieces/useDrawnRows";
import { grouped } from "./helpers";

export interface ListAction {
  label: string;
  title?: string;
  primary?: boolean;
  disabled?: boolean;
  onClick: () => void;
}

export interface ListRow {
  key: string;
  party: string;
  colour?: string;
  headline: string;
  tier?: string;
  fact?: { text: string; tone: string } | null;
  meta?: string;
  total?: bigint | null;
  owed?: bigint | null;
  group: string;
  actions?: ListAction[];
}

/** What only a drawn row shows: worked out for the rows on screen, not for every row of the tab. */
export type RowDetail = Pick<ListRow, "fact" | "meta" | "actions">;

export interface Group {
  id: string;
  label: string;
  colour?: string;
  quiet?: boolean;
}
export interface ListState {
  id: string;
  label: string;
  groups?: string[];
}
export interface Figure {
  value: string;
  caption: string;
  bad?: boolean;
  good?: boolean;
}

export interface DocListProps {
  crumbs: string[];
  kicker: string;
  title: string;
  figures: Figure[];
  actions: ListAction[];
  rows: ListRow[];
  groups: Group[];
  states: ListState[];
  open: (key: string) => void;
  under?: (key: string) => ReactNode;
  side?: ReactNode;
  above?: ReactNode;
  empty: ReactNode;
  noun: string;
  resetKey: string;
  seek?: { q: string; n: number } | null;
  owedWord?: string;
  filter?: (key: string) => boolean;
  /** A drawn row's fact, meta and buttons, when the rows don't carry them. */
  detail?: (r: ListRow) => RowDetail;
}

const COLOURS: Record<string, string> = { red: "#b42318", amber: "#b45309", blue: "#2b6cb0", green: "#1a7f4b" };

export function HeadFigures({ figures }: { figures: Figure[] }): ReactElement {
  return (
    <div className="acct-figures">
      {figures.map((f) => (
        <span key={f.caption} className={f.bad ? "is-bad" : f.good ? "is-good" : ""}>
          <b>{f.value}</b>
          <small>{f.caption}</small>
        </span>
      ))}
    </div>
  );
}

export function Buttons({ actions }: { actions: ListAction[] }): ReactElement {
  return (
    <>
      {actions.map((a) => (
        <button
          key={a.label}
          type="button"
          className={a.primary ? "primary" : ""}
          title={a.title}
          disabled={a.disabled}
          onClick={a.onClick}
        >
          {a.label}
        </button>
      ))}
    </>
  );
}

/** Rows drawn at first (more than a screen holds), and how many more each time the end of them nears the view. */
export const FIRST_DRAWN = 16;
const MORE_DRAWN = 80;

const scroller = (e: HTMLElement): HTMLElement | null => {
  for (let p = e.parentElement; p; p = p.parentElement)
    if (/(auto|scroll)/.test(getComputedStyle(p).overflowY)) return p;
  return null;
};

/**
 * How many rows of a view to draw: the first screenful and a margin, growing as the marker after them nears
 * the view. Without IntersectionObserver (tests) every row is drawn. A new view starts again from the first.
 */
export function useDrawn(view: string, total: number): [number, (e: HTMLElement | null) => void] {
  const [drawn, setDrawn] = useState({ view, n: FIRST_DRAWN });
  const n = typeof IntersectionObserver === "undefined" ? total : drawn.view === view ? drawn.n : FIRST_DRAWN;
  // Held in a ref, not state: the marker's arrival would otherwise draw the whole list a second time.
  const at = useRef<HTMLElement | null>(null);
  const setMarker = useCallback((e: HTMLElement | null) => void (at.current = e), []);
  useEffect(() => {
    const marker = at.current;
    if (!marker || n >= total) return;
    // A fresh observer reports at once, so a marker still in reach after growing grows again.
    const io = new IntersectionObserver(
      (es) => es.some((e) => e.isIntersecting) && setDrawn({ view, n: n + MORE_DRAWN }),
      { root: scroller(marker), rootMargin: "800px 0px" },
    );
    io.observe(marker);
    return () => io.disconnect();
  }, [n, total, view]);
  return [n, setMarker];
}

export function DocList(props: DocListProps): ReactElement {
  // A row without a key can't be opened or told apart.
  const p = { ...props, rows: props.rows.filter((r) => r.key) };
  const [state, setState] = useState(p.states[0]?.id ?? "all");
  const [q, setQ] = useState("");
  useEffect(() => {
    setState(p.states[0]?.id ?? "all");
    setQ("");
  }, [p.resetKey]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p.states is read as it stands then
  useEffect(() => {
    if (!p.seek) return;
    setQ(p.seek.q);
    setState(p.states.find((s) => s.id.toLowerCase() === "all" || s.label.toLowerCase() === "all")?.id ?? state);
  }, [p.seek?.n]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p.seek, p.states, state are read as they stand then

  const inState = (s: ListState) => (r: ListRow) => !s.groups || s.groups.includes(r.group);
  const chosen = p.states.find((s) => s.id === state) ?? p.states[0];
  const needle = q.trim().toLowerCase();
  const shown = p.rows
    .filter(chosen ? inState(chosen) : () => true)
    .filter((r) => !needle || [r.key, r.party, r.headline].some((x) => x.toLowerCase().includes(needle)))
    .filter((r) => !p.filter || p.filter(r.key));
  const [drawn, marker] = useDrawn(`${p.resetKey}|${chosen?.id ?? ""}|${needle}`, shown.length);
  let left = drawn;
  // Rows counted and banded by group in one pass each, not once per pill and per band.
  const counts = new Map<string, number>();
  for (const r of p.rows) counts.set(r.group, (counts.get(r.group) ?? 0) + 1);
  const count = (s: ListState) => (s.groups ? s.groups.reduce((n, g) => n + (counts.get(g) ?? 0), 0) : p.rows.length);
  const bands = new Map<string, ListRow[]>();
  for (const r of shown) {
    const b = bands.get(r.group);
    if (b) b.push(r);
    else bands.set(r.group, [r]);
  }

  return (
    <div className="acct-screen acct-doclist">
      <div className="acct-head">
        <div className="acct-head-buttons">
          <Buttons actions={p.actions} />
        </div>
        <nav className="acct-crumbs" aria-label="Where">
          {p.crumbs.join(" › ")}
        </nav>
        <div className="muted">{p.kicker}</div>
        <h1>{p.title}</h1>
        <p className="muted">Written from the records, every time you open this.</p>
        <HeadFigures figures={p.figures} />
      </div>
      {p.above}
      <div className="acct-cols">
        <div className="acct-middle">
          {p.rows.length === 0 ? (
            p.empty
          ) : (
            <>
              <div className="acct-buttons acct-pills" role="tablist" aria-label="Which">
                {p.states.map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    role="tab"
                    aria-selected={s.id === state}
                    className={s.id === state ? "is-on" : ""}
                    onClick={() => setState(s.id)}
                  >
                    {s.label} {count(s)}
                  </button>
                ))}
                <input
                  type="search"
                  aria-label="Search"
                  placeholder={`Search ${p.noun}…`}
                  value={q}
                  onChange={(e) => setQ(e.target.value)}
                />
              </div>
              {shown.length === 0 ? (
                <p className="muted">{needle ? "Nothing here answers that." : "Nothing in this one."}</p>
              ) : (
                <>
                  {p.groups.map((g) => {
                    const all = bands.get(g.id) ?? [];
                    // Bands below what is drawn wait until scrolling brings them near.
                    if (!all.length || left <= 0) return null;
                    const rows = all.slice(0, left);
                    left -= rows.length;
                    return (
                      <section key={g.id} className={`acct-band${g.quiet ? " is-quiet" : ""}`} aria-label={g.label}>
                        <h4 style={g.colour ? { color: COLOURS[g.colour] } : undefined}>
                          {g.label} · {all.length}
                        </h4>
                        {rows.map((row) => {
                          const r = p.detail ? { ...row, ...p.detail(row) } : row;
                          return (
                            <div key={r.key} className="acct-docrow" data-key={r.key}>
                              <div
                                className="acct-docline"
                                role="button"
                                tabIndex={0}
                                onClick={() => p.open(r.key)}
                                onKeyDown={(e) => e.key === "Enter" && p.open(r.key)}
                              >
                                <span
                                  className="acct-initials"
                                  style={{ background: r.colour || personColor(r.party || r.key) }}
                                >
                                  {initials(r.party || r.key)}
                                </span>
                                <span className="acct-docwords">
                                  <b>{r.headline || r.key}</b>
                                  {r.tier ? <span className="acct-tag">{r.tier}</span> : null}
                                  {r.fact ? (
                                    <span className={`acct-fact is-${r.fact.tone || "plain"}`}> {r.fact.text}</span>
                                  ) : null}
                                  <small className="muted">{r.meta ?? ""}</small>
                                </span>
                                {r.total != null ? (
                                  <span className="acct-docmoney">
                                    {grouped(r.total)}
                                    {r.owed != null && r.owed > 0n && r.owed !== r.total ? (
                                      <small>{`${grouped(r.owed)} ${p.owedWord ?? "still owed"}`}</small>
                                    ) : null}
                                  </span>
                                ) : null}
                                <span className="acct-buttons" onClick={(e) => e.stopPropagation()}>
                                  <Buttons actions={r.actions ?? []} />
                                </span>
                              </div>
                              {p.under?.(r.key)}
                            </div>
                          );
                        })}
                      </section>
                    );
                  })}
                  {drawn < shown.length ? (
                    <div className="acct-more" ref={marker} style={{ height: 1 }} aria-hidden="true" />
                  ) : null}
                </>
              )}
            </>
          )}
        </div>
        {p.side ? <div className="acct-right">{p.side}</div> : null}
      </div>
    </div>
  );
}

/** A ring of a percentage, "—" when unknown. */
export function Ring({ percent }: { percent: number | null }): ReactElement {
  const r = 26;
  const c = 2 * Math.PI * r;
  const p = percent ?? 0;
  return (
    <svg
      className="acct-ring"
      width="64"
      height="64"
      viewBox="0 0 64 64"
      role="img"
      aria-label={percent === null ? "—" : `${percent}%`}
    >
      <circle cx="32" cy="32" r={r} fill="none" stroke="#e5e7eb" strokeWidth="7" />
      {percent !== null ? (
        <circle
          cx="32"
          cy="32"
          r={r}
          fill="none"
          stroke="#1a7f4b"
          strokeWidth="7"
          strokeDasharray={`${(c * Math.min(100, Math.max(0, p))) / 100} ${c}`}
          transform="rotate(-90 32 32)"
        />
      ) : null}
      <text x="32" y="36" textAnchor="middle" fontSize="13">
        {percent === null ? "—" : `${percent}%`}
      </text>
    </svg>
  );
}

export function WindowPills({ value, set }: { value: number; set: (n: number) => void }): ReactElement {
  return (
    <div className="acct-buttons">
      {(
        [
          [30, "30 days"],
          [90, "90 days"],
          [365, "A year"],
        ] as const
      ).map(([n, label]) => (
        <button key={n} type="button" className={n === value ? "is-on" : ""} onClick={() => set(n)}>
          {label}
        </button>
      ))}
    </div>
  );
}

/** A card of the side column: a heading with its small note, and what it holds. */
export function Card({
  title,
  note,
  label,
  children,
  className = "",
}: {
  title: ReactNode;
  note?: ReactNode;
  label?: string;
  children?: ReactNode;
  className?: string;
}): ReactElement {
  return (
    <section
      className={`acct-card ${className}`.trim()}
      aria-label={label ?? (typeof title === "string" ? title : undefined)}
    >
      <h3>
        {title}
        {note !== undefined && note !== "" ? <small>{note}</small> : null}
      </h3>
      {children}
    </section>
  );
}

/** Rows of a side list drawn at first when it is long (a customer per row, say). */
const SIDE_SCREENFUL = 12;

/**
 * Rows of a label and an amount; a row may carry its tone ("is-bad", "is-good"). A long list names what it
 * was made from (`list`, kept while it stays the same) and draws a screenful first, the rest as its end nears.
 */
export function Sums({
  rows,
  list,
}: {
  rows: ([ReactNode, ReactNode, string?] | null | false)[];
  list?: unknown;
}): ReactElement {
  const shown = rows.filter((r): r is [ReactNode, ReactNode, string?] => !!r);
  const { drawn, end } = useDrawnRows(
    shown.length,
    -1,
    list ?? null,
    list === undefined ? Number.MAX_SAFE_INTEGER : SIDE_SCREENFUL,
  );
  return (
    <ul className="acct-queue">
      {shown.slice(0, drawn).map(([label, value, tone], i) => (
        <li key={i} className={tone ?? ""}>
          <span>{label}</span>
          <span>{value}</span>
        </li>
      ))}
      {drawn < shown.length ? (
        <li ref={end} className="acct-more" style={{ height: 1, padding: 0 }} aria-hidden="true" />
      ) : null}
    </ul>
  );
}
