// The window chip and its menu of the application's windows.
import { useEffect, useState, type ReactElement } from "react";
import {
  COLOURS,
  chipText,
  closeThisWindow,
  listWindows,
  quitApp,
  readNames,
  rememberName,
  showWindow,
  watchDescriptors,
  type WindowEntry,
} from "../windows/descriptors";

const MENU_REFRESH_MS = 4000;
const MENU_W = 320;

interface Props {
  main: boolean;
  name: string;
  color: string;
  firstShownName: string | undefined;
  windows: WindowEntry[];
  wsName: string;
  setName: (n: string) => void;
  setColor: (c: string) => void;
  newWindow: () => void;
  say: (t: string) => void;
}

function tablesLine(t: string[]): string {
  if (t.length === 0) return "Nothing open yet";
  return t.slice(0, 3).join(", ") + (t.length > 3 ? ` +${t.length - 3}` : "");
}

export function WindowChip(p: Props): ReactElement | null {
  const [open, setOpen] = useState(false);
  const [list, setList] = useState<WindowEntry[]>(p.windows);
  const [naming, setNaming] = useState<string | null>(null);
  const [at, setAt] = useState<{ left: number; top: number }>({ left: 8, top: 52 });

  useEffect(() => setList(p.windows), [p.windows]);
  useEffect(() => {
    if (!open) return;
    const refresh = () => void listWindows().then(setList);
    refresh();
    const t = setInterval(refresh, MENU_REFRESH_MS);
    const stop = watchDescriptors(refresh);
    const esc = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    window.addEventListener("keydown", esc);
    return () => {
      clearInterval(t);
      stop();
      window.removeEventListener("keydown", esc);
    };
  }, [open]);

  // This window's own row follows its name and colour at once, not at the list's next refresh.
  const rows = list.map((w) => (w.me ? { ...w, name: p.name, color: p.color } : w));
  const othersOpen = list.filter((w) => !w.me).length;
  if (p.name.trim() === "" && othersOpen === 0) return null;

  const text = chipText({ name: p.name, color: p.color, shown: null, tables: [] }, p.main, p.firstShownName);
  const groups = new Map<string, WindowEntry[]>();
  for (const w of rows) {
    const g = w.wsName || p.wsName;
    groups.set(g, [...(groups.get(g) ?? []), w]);
  }
  const saveName = () => {
    if (naming === null) return;
    const n = naming.trim();
    p.setName(n);
    rememberName(n);
    setNaming(null);
  };

  return (
    <>
      <button
        className={`wchip wn-c-${p.color}`}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt({ left: Math.max(8, Math.min(r.left, window.innerWidth - MENU_W - 8)), top: r.bottom + 6 });
          setOpen((o) => !o);
        }}
      >
        {text}
      </button>
      {open && (
        <>
          <div className="menu-backdrop" onMouseDown={() => setOpen(false)} />
          <div className="menu wmenu" style={{ left: at.left, top: at.top, width: MENU_W, zIndex: 250 }} role="menu">
            <div className="head">Your Kelvra windows</div>
            <div className="hint" style={{ padding: "0 10px 6px" }}>
              {list.length} open · {groups.size > 1 ? `${groups.size} workspaces` : p.wsName}
            </div>
            {[...groups].map(([g, ws]) => (
              <div key={g}>
                {groups.size > 1 && <div className="head">{g}</div>}
                {ws.map((w) => (
                  <div className={`item wn-c-${w.color}`} key={w.label}>
                    <span className="wrow">
                      <span className="wname">
                        <span className="wdot" /> {chipText(w, w.label === "main", w.tables[0])}
                      </span>
                      <span className="hint">{tablesLine(w.tables)}</span>
                    </span>
                    {w.me ? (
                      <span className="hint wtag">This window</span>
                    ) : (
                      <button
                        className="link wtag"
                        onClick={() =>
                          void showWindow(w.label).then(
                            () => setOpen(false),
                            (e) => p.say(String(e?.message ?? e)),
                          )
                        }
                      >
                        Show →
                      </button>
                    )}
                  </div>
                ))}
              </div>
            ))}
            <hr />
            {naming === null ? (
              <button className="item" onClick={() => setNaming(p.name)}>
                {p.name.trim() ? "Rename this window…" : "Name this window…"}
              </button>
            ) : (
              <div style={{ display: "flex", gap: 6, padding: "4px 10px" }}>
                <input
                  autoFocus
                  maxLength={40}
                  list="kelvra-window-names"
                  placeholder="What's this window for?"
                  value={naming}
                  onChange={(e) => setNaming(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") saveName();
                    if (e.key === "Escape") {
                      e.stopPropagation();
                      setNaming(null);
                    }
                  }}
                />
                <datalist id="kelvra-window-names">
                  {readNames().map((n) => (
                    <option key={n} value={n} />
                  ))}
                </datalist>
                <button onClick={saveName}>Save</button>
              </div>
            )}
            <div className="head">Colour</div>
            <div className="swatches">
              {COLOURS.map((c) => (
                <button
                  key={c.id}
                  title={c.label}
                  className={`swatch wn-c-${c.id}${c.id === p.color ? " on" : ""}`}
                  style={{ background: "var(--wn)" }}
                  onClick={() => p.setColor(c.id)}
                />
              ))}
            </div>
            <hr />
            <button className="item" onClick={() => (setOpen(false), p.newWindow())}>
              <span>New window</span> <span className="hint">Ctrl Shift N</span>
            </button>
            <button className="item" onClick={() => (setOpen(false), p.newWindow())}>
              Open a workspace in a new window…
            </button>
            {othersOpen > 0 && (
              <>
                <button className="item" onClick={() => void closeThisWindow()}>
                  Close this window
                </button>
                <button className="item" onClick={() => void quitApp()}>
                  <span>Quit Kelvra</span> <span className="hint">all {list.length} come back next time</span>
                </button>
              </>
            )}
            <p className="hint" style={{ padding: "6px 10px", whiteSpace: "normal" }}>
              A change shows at once in every window on the same workspace. When Kelvra starts, the windows open when it
              closed come back — named, where they were, each on its workspace.
            </p>
          </div>
        </>
      )}
    </>
  );
}
