// The main screen's shared overlays: toast, paste progress, name prompt, confirm dialog, context menu.
import { useEffect, useLayoutEffect, useRef, useState, type ReactElement } from "react";
import { Icon } from "./icons";
import { UI_LOCALE } from "../base/locale";

export const TOAST_MS = 2600;

/** One toast text at a time; a new text replaces the shown one and starts the time again. */
export function useToast(): [string | null, (text: string) => void] {
  const [toast, setToast] = useState<{ text: string; n: number } | null>(null);
  useEffect(() => {
    if (!toast) return;
    const t = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(t);
  }, [toast]);
  return [toast?.text ?? null, (text: string) => setToast((o) => ({ text, n: (o?.n ?? 0) + 1 }))];
}

export function Toast({ text }: { text: string | null }): ReactElement | null {
  return text ? (
    <div className="toast" role="status">
      {text}
    </div>
  ) : null;
}

export interface Progress {
  done: number;
  total: number;
}

/** A large paste going in blocks; the backdrop keeps the grid still until it is through. */
export function PasteProgress({ p }: { p: Progress | null }): ReactElement | null {
  if (!p) return null;
  const pct = p.total > 0 ? Math.round((p.done / p.total) * 100) : 0;
  return (
    <div className="backdrop paste-progress">
      <div className="dialog base" role="status">
        <p>
          Pasting {p.done.toLocaleString(UI_LOCALE)} / {p.total.toLocaleString(UI_LOCALE)} rows…
        </p>
        <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
          <span style={{ width: `${pct}%` }} />
        </div>
      </div>
    </div>
  );
}

export interface PromptSpec {
  title: string;
  initial?: string;
  ok?: string;
  placeholder?: string;
  onOk: (text: string) => void;
  /** Closed without a text. */
  onCancel?: () => void;
}

export function NamePrompt({ spec, close }: { spec: PromptSpec; close: () => void }): ReactElement {
  const [text, setText] = useState(spec.initial ?? "");
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => ref.current?.select(), []);
  const cancel = () => {
    close();
    spec.onCancel?.();
  };
  const ok = () => {
    const t = text.trim();
    if (t === "") return cancel();
    close();
    spec.onOk(t);
  };
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <div className="dialog" role="dialog" aria-label={spec.title}>
        <h3>{spec.title}</h3>
        <input
          ref={ref}
          autoFocus
          value={text}
          placeholder={spec.placeholder}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") ok();
            if (e.key === "Escape") cancel();
          }}
        />
        <div className="foot">
          <button onClick={cancel}>Cancel</button>
          <button className="primary" onClick={ok}>
            {spec.ok ?? "OK"}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface ConfirmSpec {
  title: string;
  body?: string;
  confirm?: string;
  danger?: boolean;
  onConfirm: () => void;
  /** Cancel, Escape or a press beside the dialog. */
  onCancel?: () => void;
}

export function ConfirmDialog({ spec, close }: { spec: ConfirmSpec; close: () => void }): ReactElement {
  const yes = () => {
    close();
    spec.onConfirm();
  };
  const no = () => {
    close();
    spec.onCancel?.();
  };
  useEffect(() => {
    const k = (e: KeyboardEvent) => {
      if (e.key === "Enter") yes();
      if (e.key === "Escape") no();
    };
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  });
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && no()}>
      <div className="dialog" role="dialog" aria-label={spec.title}>
        <h3>{spec.title}</h3>
        {spec.body && <p>{spec.body}</p>}
        <div className="foot">
          <button onClick={no}>Cancel</button>
          <button className={spec.danger ? "danger" : "primary"} onClick={yes}>
            {spec.confirm ?? "Confirm"}
          </button>
        </div>
      </div>
    </div>
  );
}

export type MenuEntry =
  | { kind: "heading"; label: string }
  | { kind: "divider" }
  | {
      kind: "colours";
      label: string;
      colours: { id: string; css: string; label: string }[];
      current: string;
      pick: (id: string) => void;
    }
  | {
      kind: "action";
      label: string;
      hint?: string;
      icon?: string;
      checked?: boolean;
      danger?: boolean;
      title?: string;
      run: () => void;
    };

export interface MenuSpec {
  x: number;
  y: number;
  entries: MenuEntry[];
  from?: string; // the button that opened it: a second click there closes it
}

/** Where a menu opened from a button goes: under it, its left edge at most 210 px from the right. */
export function menuUnder(el: Element, entries: MenuEntry[], from: string): MenuSpec {
  const r = el.getBoundingClientRect();
  return { x: Math.min(r.left, window.innerWidth - 210), y: r.bottom + 4, entries, from };
}

export function ContextMenu({ spec, close }: { spec: MenuSpec; close: () => void }): ReactElement {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: spec.x, y: spec.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const maxY = Math.min(window.innerHeight, window.screen?.availHeight || window.innerHeight);
    setPos({
      x: Math.max(8, Math.min(spec.x, window.innerWidth - w - 8)),
      y: Math.max(8, Math.min(spec.y, maxY - h - 8)),
    });
  }, [spec]);
  useEffect(() => {
    const shut = () => close();
    window.addEventListener("scroll", shut, true);
    window.addEventListener("resize", shut);
    const key = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("scroll", shut, true);
      window.removeEventListener("resize", shut);
      window.removeEventListener("keydown", key);
    };
  }, [close]);
  return (
    <>
      <div className="menu-backdrop" onMouseDown={close} />
      <div className="menu" ref={ref} style={{ left: pos.x, top: pos.y }} role="menu">
        {spec.entries.map((e, i) => {
          switch (e.kind) {
            case "heading":
              return (
                <div className="head" key={i}>
                  {e.label}
                </div>
              );
            case "divider":
              return <hr key={i} />;
            case "colours":
              return (
                <div key={i}>
                  <div className="head">{e.label}</div>
                  <div className="swatches">
                    {e.colours.map((c) => (
                      <button
                        key={c.id}
                        title={c.label}
                        className={`swatch${c.id === e.current ? " on" : ""}`}
                        style={{ ["--sw" as string]: c.css }}
                        onClick={() => {
                          close();
                          e.pick(c.id);
                        }}
                      />
                    ))}
                  </div>
                </div>
              );
            case "action":
              return (
                <button
                  key={i}
                  role="menuitem"
                  className={`item${e.danger ? " danger" : ""}`}
                  title={e.title}
                  onClick={() => {
                    close();
                    e.run();
                  }}
                >
                  <span>
                    {e.checked !== undefined ? e.checked ? "✓ " : "   " : e.icon ? <Icon name={e.icon} /> : null}{" "}
                    {e.label}
                  </span>
                  {e.hint && <span className="hint">{e.hint}</span>}
                </button>
              );
          }
        })}
      </div>
    </>
  );
}
