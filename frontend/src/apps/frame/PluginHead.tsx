// Every app's header bar: its place, the find box, status pills, New and Settings menus; and the growth banner.
import { useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { Icon } from "../../ui/icons";
import "./frame.css";
import { findHits, type FindHit, type FindSource } from "./find";
import { bannerText } from "./growth";

export interface HeadItem {
  label: string;
  hint?: string;
  disabled?: boolean;
  /** With `waits`, what onPick answers is waited for before the menu closes: the view it opens reads first,
   *  and the menu's going and that view's coming are then drawn together. */
  onPick: () => void | Promise<unknown>;
  waits?: boolean;
}

export interface StatusPill {
  label: string;
  tone?: string;
  title?: string;
  onPick?: () => void;
}

interface HeadProps {
  icon: string;
  name: string;
  where?: string;
  find?: { placeholder: string; sources: FindSource[]; onPick: (h: FindHit) => void };
  status?: StatusPill[];
  actions?: ReactNode;
  make?: HeadItem[];
  settings?: HeadItem[][];
}

function Menu({
  label,
  caption,
  icon,
  tour,
  groups,
}: {
  label: string;
  caption: string;
  icon: string;
  tour?: string;
  groups: HeadItem[][];
}): ReactElement | null {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  // A picked item that waits leaves the menu up until its view is in; that view's keys are its own by then.
  const leaving = useRef(false);
  useEffect(() => {
    if (!open) return;
    leaving.current = false;
    const press = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || leaving.current) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setOpen(false);
    };
    document.addEventListener("mousedown", press);
    window.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", press);
      window.removeEventListener("keydown", key, true);
    };
  }, [open]);
  if (groups.every((g) => g.length === 0)) return null;
  return (
    <div className="plh-menu" ref={box} data-tour={tour}>
      <button type="button" aria-label={label} aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name={icon} />
        {label === "Make something new" && <span>New</span>}
      </button>
      {open && (
        <div className="plh-pop" role="menu">
          <small className="plh-caption">{caption}</small>
          {groups.map((g, i) => (
            <div key={i} className="plh-group">
              {g.map((it) => (
                <button
                  type="button"
                  role="menuitem"
                  key={it.label}
                  disabled={it.disabled}
                  onClick={() => {
                    const r = it.onPick();
                    const shut = () => setOpen(false);
                    if (it.waits && r instanceof Promise) {
                      leaving.current = true;
                      void r.then(shut, shut);
                    } else shut();
                  }}
                >
                  <span>{it.label}</span>
                  {it.hint && <small>{it.hint}</small>}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export const FIND_WAIT_MS = 160;

function FindBox({ find }: { find: NonNullable<HeadProps["find"]> }): ReactElement {
  const [text, setText] = useState("");
  const [hits, setHits] = useState<FindHit[] | null>(null);
  const [at, setAt] = useState(0);
  const [open, setOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const asked = useRef(0);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "k") {
        e.preventDefault();
        input.current?.focus();
        input.current?.select();
        setOpen(true);
      }
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, []);
  useEffect(() => {
    const q = text.trim();
    const n = ++asked.current;
    if (!q) {
      setHits(null);
      return;
    }
    const t = setTimeout(() => {
      void findHits(q, find.sources).then((h) => {
        if (n !== asked.current) return;
        setHits(h);
        setAt(0);
      });
    }, FIND_WAIT_MS);
    return () => clearTimeout(t);
  }, [text, find.sources]);
  const pick = (h: FindHit) => {
    setText("");
    setHits(null);
    setOpen(false);
    input.current?.blur();
    find.onPick(h);
  };
  return (
    <div className="plh-find" data-tour="plugin-find">
      <input
        ref={input}
        type="search"
        value={text}
        placeholder={find.placeholder}
        aria-label={find.placeholder}
        onFocus={() => setOpen(true)}
        onBlur={() => setTimeout(() => setOpen(false), 150)}
        onChange={(e) => (setText(e.target.value), setOpen(true))}
        onKeyDown={(e) => {
          if (!hits?.length) return;
          if (e.key === "ArrowDown") setAt((i) => Math.min(i + 1, hits.length - 1));
          else if (e.key === "ArrowUp") setAt((i) => Math.max(i - 1, 0));
          else if (e.key === "Enter") pick(hits[at]!);
          else return;
          e.preventDefault();
        }}
      />
      <kbd className="plh-kbd">Ctrl K</kbd>
      {open && hits && (
        <div className="plh-hits" role="listbox">
          {hits.length === 0 ? (
            <p className="muted">Nothing here matches “{text.trim()}”.</p>
          ) : (
            hits.map((h, i) => (
              <div
                key={`${h.table}|${h.key}|${i}`}
                role="option"
                aria-selected={i === at}
                className={i === at ? "on" : undefined}
                onMouseEnter={() => setAt(i)}
                onMouseDown={(e) => (e.preventDefault(), pick(h))}
              >
                <span className="plh-kind">{h.kind}</span> <b>{h.label}</b>
                {(h.key !== h.label || h.sub) && (
                  <small>{[h.key !== h.label ? h.key : "", h.sub].filter(Boolean).join(" · ")}</small>
                )}
              </div>
            ))
          )}
        </div>
      )}
    </div>
  );
}

export function PluginHead(p: HeadProps): ReactElement {
  return (
    <header className="plh">
      <span className="plh-place">
        <Icon name={p.icon} /> <b>{p.name}</b>
        {p.where && <> › {p.where}</>}
      </span>
      {p.find && p.find.sources.length > 0 && <FindBox find={p.find} />}
      <span className="plh-gap" />
      {(p.status ?? []).slice(0, 2).map((s) =>
        s.onPick ? (
          <button
            type="button"
            key={s.label}
            className={`plh-status is-btn${s.tone ? ` is-${s.tone}` : ""}`}
            title={s.title}
            onClick={s.onPick}
          >
            {s.label}
          </button>
        ) : (
          <span key={s.label} className={`plh-status${s.tone ? ` is-${s.tone}` : ""}`} title={s.title}>
            {s.label}
          </span>
        ),
      )}
      {p.actions}
      {p.make && p.make.length > 0 && (
        <Menu label="Make something new" caption="NEW" icon="plus" tour="plugin-new" groups={[p.make]} />
      )}
      {p.settings && <Menu label="Settings" caption="SETTINGS" icon="gear" groups={p.settings} />}
    </header>
  );
}

export function GrowthBanner(p: {
  name: string;
  failed: string[];
  added: string[];
  busy: boolean;
  retry: () => void;
  dismiss?: () => void;
}): ReactElement | null {
  const text = bannerText(p.name, p.failed, p.added, !!p.dismiss);
  if (!text) return null;
  return (
    <div className="crm-offer" role="status">
      <span>{text}</span>
      {p.failed.length ? (
        <button type="button" className="primary" disabled={p.busy} onClick={p.retry}>
          {p.busy ? "Setting up…" : "Try again"}
        </button>
      ) : (
        <button type="button" onClick={p.dismiss}>
          Got it
        </button>
      )}
    </div>
  );
}
