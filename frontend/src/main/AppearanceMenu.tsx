// The appearance menu: theme, accent, highlight strength and two grid colours.
import { useEffect, useState, type ReactElement } from "react";
import { ACCENTS, readAppearance, setAppearance, type Appearance, type Mode, type Strength } from "../theme/appearance";

const MODES: [Mode, string][] = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["system", "System"],
  ["hacker", "Hacker"],
];
const STRENGTHS: [Strength, string][] = [
  ["subtle", "Subtle"],
  ["medium", "Medium"],
  ["bold", "Bold"],
];

export function AppearanceMenu({ anchor, close }: { anchor: HTMLElement | null; close: () => void }): ReactElement {
  const [a, setA] = useState<Appearance>(readAppearance);
  const change = (patch: Partial<Appearance>) => {
    const next = { ...a, ...patch };
    setA(next);
    setAppearance(next);
  };
  useEffect(() => {
    const esc = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("keydown", esc);
    return () => window.removeEventListener("keydown", esc);
  }, [close]);

  const r = anchor?.getBoundingClientRect();
  const left = Math.max(8, Math.min((r ? r.right : window.innerWidth) - 250, window.innerWidth - 258));
  const top = Math.min((r ? r.bottom : 44) + 6, window.innerHeight - 300);

  return (
    <>
      <div className="menu-backdrop" style={{ zIndex: 119 }} onMouseDown={close} />
      <div className="appearance" style={{ left, top }} role="dialog" aria-label="Appearance">
        <h4>Appearance</h4>
        <div className="opts">
          {MODES.map(([m, label]) => (
            <button key={m} className={a.mode === m ? "on" : ""} onClick={() => change({ mode: m })}>
              {label}
            </button>
          ))}
        </div>
        {a.mode !== "hacker" && (
          <>
            <h4>Accent</h4>
            <div className="opts">
              {ACCENTS.map((c) => (
                <button
                  key={c.color}
                  title={c.name}
                  className={`swatch${a.accent.toLowerCase() === c.color ? " on" : ""}`}
                  style={{ ["--sw" as string]: c.color }}
                  onClick={() => change({ accent: c.color })}
                />
              ))}
              <label className="colorpick" title="Custom colour" style={{ ["--sw" as string]: a.accent }}>
                <input
                  type="color"
                  aria-label="Custom colour"
                  value={a.accent}
                  onChange={(e) => change({ accent: e.target.value })}
                />
              </label>
            </div>
          </>
        )}
        <h4>Highlight strength</h4>
        <div className="opts">
          {STRENGTHS.map(([s, label]) => (
            <button key={s} className={a.strength === s ? "on" : ""} onClick={() => change({ strength: s })}>
              {label}
            </button>
          ))}
        </div>
        <h4>Row hover colour</h4>
        <div className="opts">
          <label
            className="colorpick"
            title="Hovered-row colour"
            style={{ ["--sw" as string]: a.rowHover ?? a.accent }}
          >
            <input
              type="color"
              aria-label="Hovered-row colour"
              value={a.rowHover ?? a.accent}
              onChange={(e) => change({ rowHover: e.target.value })}
            />
          </label>
          {a.rowHover && (
            <button className="link" onClick={() => change({ rowHover: null })}>
              Reset to default
            </button>
          )}
        </div>
        <h4>Staged-for-deletion colour</h4>
        <div className="opts">
          <label
            className="colorpick"
            title="Rows / columns staged to delete"
            style={{ ["--sw" as string]: a.stage ?? "#ff4d4f" }}
          >
            <input
              type="color"
              aria-label="Rows / columns staged to delete"
              value={a.stage ?? "#ff4d4f"}
              onChange={(e) => change({ stage: e.target.value })}
            />
          </label>
          {a.stage && (
            <button className="link" onClick={() => change({ stage: null })}>
              Reset to default
            </button>
          )}
        </div>
      </div>
    </>
  );
}
