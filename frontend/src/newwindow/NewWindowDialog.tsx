// "Open another Kelvra window": its purpose, colour, workspace and what it opens on.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../api/bridge";
import { isComparison, type DatasetInfo } from "../base/table";
import type { WorkspaceInfo } from "../base/types";
import {
  COLOURS,
  listWindows,
  nextColour,
  openSideWindow,
  readNames,
  rememberName,
  type OpenWindow,
  type WindowEntry,
} from "../windows/descriptors";
import "./newwindow.css";

export const NAME_MAX = 40;

/** Open windows per workspace id; windows without one count for `current`. */
export function windowsPerWorkspace(
  wins: readonly Pick<WindowEntry, "workspace">[],
  current: string | null,
): Record<string, number> {
  const out: Record<string, number> = {};
  for (const w of wins) {
    const id = w.workspace ?? current ?? "";
    out[id] = (out[id] ?? 0) + 1;
  }
  return out;
}

export type OpensOn = "one" | "same" | "none" | "all";

/** What the new window's `shown` is: null for "as it was left", else the table ids. */
export function shownFor(otherWs: boolean, on: OpensOn, table: string, tabs: readonly string[]): string[] | null {
  if (otherWs) return on === "all" ? null : [];
  if (on === "one") return [table];
  if (on === "same") return [...tabs];
  return [];
}

interface Props {
  tables: DatasetInfo[];
  /** This window's tabs (table ids) and the shown one. */
  tabs: string[];
  shownId: string | null;
  workspaces: WorkspaceInfo[];
  /** Start on another workspace ("Open a workspace in a new window…"): true for the first other one, or its id. */
  otherWorkspace: boolean | string;
  close: () => void;
  flash: (text: string) => void;
  open?: (o: OpenWindow) => Promise<unknown>;
  list?: () => Promise<WindowEntry[]>;
}

export function NewWindowDialog(p: Props): ReactElement {
  const current = p.workspaces.find((w) => w.current) ?? null;
  const data = p.tables.filter((t) => !isComparison(t));
  const [name, setName] = useState("");
  const [color, setColor] = useState("blue");
  const [ws, setWs] = useState<string | null>(() =>
    typeof p.otherWorkspace === "string"
      ? p.otherWorkspace
      : p.otherWorkspace
        ? (p.workspaces.find((w) => !w.current)?.id ?? current?.id ?? null)
        : (current?.id ?? null),
  );
  const [on, setOn] = useState<OpensOn>(p.shownId ? "one" : "none");
  const [onOther, setOnOther] = useState<OpensOn>("all");
  const [table, setTable] = useState(p.shownId ?? data[0]?.id ?? "");
  const [counts, setCounts] = useState<Record<string, number>>({});
  const [busy, setBusy] = useState(false);
  const recent = readNames().slice(0, 4);

  useEffect(() => {
    void (p.list ?? listWindows)().then((wins) => {
      setColor(nextColour(wins.map((w) => w.color)));
      setCounts(windowsPerWorkspace(wins, current?.id ?? null));
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: current?.id, p.list are read as they stand then
  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && p.close();
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  });

  const other = ws !== null && ws !== (current?.id ?? null);
  const target = p.workspaces.find((w) => w.id === ws) ?? current;
  const go = async () => {
    setBusy(true);
    rememberName(name);
    const existing = new Set(p.tables.map((t) => t.id));
    const shown = shownFor(other, other ? onOther : on, table, p.tabs);
    try {
      await (p.open ?? openSideWindow)({
        name,
        color,
        shown,
        tables: (shown ?? []).filter((id) => existing.has(id)).map((id) => p.tables.find((t) => t.id === id)!.name),
        workspace: ws,
        wsName: target?.name ?? "",
      });
      p.close();
    } catch (e) {
      p.flash(errorText(e).replace(/^Error: /, ""));
      setBusy(false);
    }
  };
  const wsNote = !other
    ? "The one this window is on — a change in either window shows in both."
    : (counts[ws ?? ""] ?? 0) > 0
      ? "Already open in another window, and shared with it. Its own tables, apart from this one."
      : "Its own tables, apart from this one's.";

  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div className="dialog new-window" role="dialog" aria-label="Open another Kelvra window">
        <h3>Open another Kelvra window</h3>
        <p className="sub">A whole Kelvra. Put it on any screen.</p>
        <label>
          What's this window for?
          <input
            autoFocus
            maxLength={NAME_MAX}
            placeholder="Invoice items, Customer info, Month-end…"
            value={name}
            onChange={(e) => setName(e.target.value.slice(0, NAME_MAX))}
            onKeyDown={(e) => e.key === "Enter" && !busy && void go()}
          />
        </label>
        {recent.length > 0 && (
          <div className="recent">
            {recent.map((n) => (
              <button key={n} onClick={() => setName(n.slice(0, NAME_MAX))}>
                {n}
              </button>
            ))}
          </div>
        )}
        {p.workspaces.length > 1 && (
          <fieldset>
            <legend>Which workspace?</legend>
            {[...(current ? [current] : []), ...p.workspaces.filter((w) => !w.current)].map((w) => {
              const n = counts[w.id] ?? 0;
              return (
                <label key={w.id}>
                  <input type="radio" checked={ws === w.id} onChange={() => setWs(w.id)} /> {w.name}
                  {w.current ? " — this window's" : n > 0 ? ` — open in ${n} window${n === 1 ? "" : "s"}` : ""}
                </label>
              );
            })}
            <p className="muted">{wsNote}</p>
          </fieldset>
        )}
        <fieldset className="colours">
          <legend>Its colour</legend>
          {COLOURS.map((c) => (
            <button
              key={c.id}
              className={`swatch win-${c.id}${color === c.id ? " on" : ""}`}
              aria-label={c.label}
              aria-pressed={color === c.id}
              title={c.label}
              onClick={() => setColor(c.id)}
            />
          ))}
        </fieldset>
        {other ? (
          <fieldset>
            <legend>It opens on — in {target?.name}</legend>
            <label>
              <input type="radio" checked={onOther === "all"} onChange={() => setOnOther("all")} /> Its tables, as it
              was left
            </label>
            <label>
              <input type="radio" checked={onOther === "none"} onChange={() => setOnOther("none")} /> Nothing yet — I'll
              pick
            </label>
          </fieldset>
        ) : (
          <fieldset>
            <legend>It opens on</legend>
            {data.length > 0 && (
              <label>
                <input type="radio" checked={on === "one"} onChange={() => setOn("one")} /> Just one table{" "}
                <select value={table} onChange={(e) => (setTable(e.target.value), setOn("one"))}>
                  {data.map((t) => (
                    <option key={t.id} value={t.id}>
                      {t.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {p.tabs.length > 1 && (
              <label>
                <input type="radio" checked={on === "same"} onChange={() => setOn("same")} /> The same tabs as this
                window <small>{p.tabs.length} tables</small>
              </label>
            )}
            <label>
              <input type="radio" checked={on === "none"} onChange={() => setOn("none")} /> Nothing yet — I'll pick
            </label>
          </fieldset>
        )}
        <p className="muted">
          {other
            ? `${target?.name} opens in the new window only — this one stays where it is.`
            : "You can rename it later. It opens here — drag it to another screen."}
        </p>
        <div className="foot">
          <button onClick={p.close}>Cancel</button>
          <button className="primary" disabled={busy} onClick={() => void go()}>
            {busy ? "Opening…" : "Open window"}
          </button>
        </div>
      </div>
    </div>
  );
}
