// The shortcut editor: record a key or mouse button for any action, switch layouts and saved sets, take the usual key.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { ACTIONS, type ActionGroup, LAYOUTS } from "./actions";
import {
  type Binding,
  bindingText,
  defaultMap,
  type KeyMap,
  type KeysState,
  layoutMap,
  readKeysState,
  removeClashes,
  saveKeysState,
} from "./keymap";
import { HeldButtons, keyBinding, mouseBinding } from "./shortcuts";
import {
  assign,
  currentOf,
  footer,
  forgetSet,
  giveOffer,
  nextSetName,
  nothingMatches,
  offerOf,
  saveSet,
  shownActions,
  switchTo,
  TOO_MANY,
  tooManyModifiers,
} from "./editor";
import "./shortcuts.css";

const MODIFIERS = new Set(["Control", "Alt", "Shift", "Meta"]);

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
function readState(): KeysState {
  const s = storage();
  return s ? readKeysState(s) : { preset: "", sets: {}, asked: true };
}
function writeState(st: KeysState): void {
  const s = storage();
  if (s) saveKeysState(s, st);
}
function flag(key: string, dflt: boolean): boolean {
  try {
    const v = localStorage.getItem(key);
    return v === null ? dflt : v === "1";
  } catch {
    return dflt;
  }
}
function setFlag(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? "1" : "0");
  } catch {
    /* ignored */
  }
}

interface Props {
  keymap: () => KeyMap;
  replace: (m: KeyMap) => void;
  close: () => void;
  /** The system's prompt for a set's name. */
  askText: (title: string, ok: string, initial?: string) => Promise<string | null>;
}

export function ShortcutEditor(p: Props): ReactElement {
  const [map, setMap] = useState<KeyMap>(() => p.keymap());
  const [state, setState] = useState<KeysState>(readState);
  const [recording, setRecording] = useState<string | null>(null);
  const [message, setMessage] = useState("");
  const [note, setNote] = useState("");
  const [search, setSearch] = useState("");
  const [unassigned, setUnassigned] = useState(false);
  const [sticky, setSticky] = useState(() => flag("kelvra_sticky", false));
  const [confirmDel, setConfirmDel] = useState(() => flag("kelvra_confirmdelete", true));
  const held = useRef(new HeldButtons());

  const applyMap = (m: KeyMap) => {
    setMap(m);
    p.replace(m);
  };
  const take = (id: string, b: Binding) => {
    if (tooManyModifiers(b)) return setMessage(TOO_MANY);
    const r = assign(map, id, b);
    applyMap(r.map);
    setRecording(null);
    setMessage("");
    setNote(r.note);
  };

  // While recording, the editor hears the document first.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (!recording) {
        if (e.key === "Escape") p.close();
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        setRecording(null);
        setMessage("");
        return;
      }
      if (MODIFIERS.has(e.key)) return;
      if (recording === "wheelSideways") return setMessage("Hold Ctrl, Alt or Shift and turn the mouse wheel");
      take(recording, keyBinding(e, held.current.list()));
    };
    const down = (e: MouseEvent) => {
      held.current.press(e.button);
      if (!recording || recording === "wheelSideways") return;
      if ((e.target as Element | null)?.closest?.("[data-record-button]")) return;
      e.preventDefault();
      e.stopPropagation();
      take(recording, mouseBinding(e, held.current.list(e.button)));
    };
    const up = (e: MouseEvent) => held.current.release(e.button);
    const menu = (e: MouseEvent) => recording && e.preventDefault();
    const wheel = (e: WheelEvent) => {
      if (recording !== "wheelSideways") return;
      e.preventDefault();
      const b: Binding = {
        buttons: held.current.list(),
        ctrl: e.ctrlKey || e.metaKey,
        alt: e.altKey,
        shift: e.shiftKey,
        key: "Wheel",
      };
      if (b.buttons.length === 0 && !b.ctrl && !b.alt && !b.shift)
        return setMessage("Hold a key while you turn it — the wheel on its own scrolls up and down");
      take("wheelSideways", b);
    };
    document.addEventListener("keydown", key, true);
    document.addEventListener("mousedown", down, true);
    document.addEventListener("mouseup", up, true);
    document.addEventListener("contextmenu", menu, true);
    document.addEventListener("wheel", wheel, { capture: true, passive: false });
    return () => {
      document.removeEventListener("keydown", key, true);
      document.removeEventListener("mousedown", down, true);
      document.removeEventListener("mouseup", up, true);
      document.removeEventListener("contextmenu", menu, true);
      document.removeEventListener("wheel", wheel, true);
    };
  });

  const current = currentOf(map, state);
  const switchOn = (t: NonNullable<typeof current>) => {
    const r = switchTo(map, state, t);
    setState(r.state);
    writeState(r.state);
    applyMap(r.map);
    setNote(r.note);
  };
  const save = async () => {
    const name = (await p.askText("Save these keys as", "Save", nextSetName(state.sets)))?.trim();
    if (!name) return;
    const r = saveSet(map, state, name);
    setState(r.state);
    writeState(r.state);
    setNote(r.note);
  };
  const offer = offerOf(map);
  const shown = shownActions(map, search, unassigned);
  const unassignedCount = ACTIONS.filter((a) => !map[a.id] || map[a.id]!.key === "").length;
  const groups = [...new Set(shown.map((a) => a.group))] as ActionGroup[];
  const [foot1, foot2] = footer(current);

  return (
    <div className="backdrop">
      <div className="dialog shortcut-editor" role="dialog" aria-label="Shortcuts">
        <div className="path">
          Kelvra › Settings › Shortcuts
          <button className="close" title="Close" onClick={p.close}>
            ✕
          </button>
        </div>
        <h3>Keyboard &amp; mouse</h3>
        <p>Every key here is yours to change.</p>
        <p className="muted">
          Press <b>Set</b> on any line, then hit the keys you want — or a mouse button, side buttons included, with up
          to two modifiers. <b>Esc</b> cancels. Saved as you go, and a combo belongs to one action at a time.
        </p>
        <div className="start-from">
          Start from{" "}
          {LAYOUTS.map((l) => (
            <button
              key={l.id}
              className={`chip${current?.kind === "layout" && current.id === l.id ? " on" : ""}`}
              title={l.blurb}
              onClick={() => switchOn({ kind: "layout", id: l.id })}
            >
              {l.name}
            </button>
          ))}
          {Object.keys(state.sets).map((name) => (
            <span key={name} className={`chip${current?.kind === "set" && current.name === name ? " on" : ""}`}>
              <button onClick={() => switchOn({ kind: "set", name })}>{name}</button>
              <button
                title={`Forget “${name}”`}
                onClick={() => {
                  const st = forgetSet(state, name);
                  setState(st);
                  writeState(st);
                }}
              >
                ×
              </button>
            </span>
          ))}
          <button className="chip" onClick={() => void save()}>
            + Save these as mine
          </button>
        </div>
        {note && (
          <p className="note" role="status">
            {note}
          </p>
        )}
        {offer && (
          <p className="offer">
            {offer.text}{" "}
            <button
              onClick={() => {
                const r = giveOffer(map, offer);
                applyMap(r.map);
                setNote(r.note);
              }}
            >
              {offer.button}
            </button>
          </p>
        )}
        <div className="search-row">
          <input
            placeholder="Search — a name, or the keys themselves (try “copy”, or “ctrl + d”)"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <button
            className={`pill${unassigned ? " on" : ""}`}
            aria-pressed={unassigned}
            onClick={() => setUnassigned((u) => !u)}
          >
            Unassigned only
          </button>
          <span className="count">
            {shown.length} shown · {unassignedCount} unassigned
          </span>
        </div>
        <div className="editor-body">
          <nav className="rail">
            {groups.map((g) => (
              <button key={g} onClick={() => document.getElementById(`keys-${g}`)?.scrollIntoView()}>
                {g} <span>{shown.filter((a) => a.group === g).length}</span>
              </button>
            ))}
          </nav>
          <div className="cards">
            {shown.length === 0 && <p className="muted">{nothingMatches(search, unassigned)}</p>}
            {groups.map((g) => (
              <section key={g} id={`keys-${g}`} className="card">
                <h4>{g}</h4>
                {shown
                  .filter((a) => a.group === g)
                  .map((a) => (
                    <div key={a.id} className="key-line" data-action={a.id}>
                      <span className="label">{a.label}</span>
                      {a.hint && <small>{a.hint}</small>}
                      <span className="binding">
                        {recording === a.id
                          ? a.id === "wheelSideways"
                            ? "Hold a key and turn the wheel…"
                            : "Press it now…"
                          : bindingText(map[a.id])}
                      </span>
                      <button
                        data-record-button=""
                        onClick={() => {
                          setRecording(recording === a.id ? null : a.id);
                          setMessage("");
                        }}
                      >
                        {recording === a.id ? "Cancel" : "Set"}
                      </button>
                      {recording === a.id && message && <div className="message">{message}</div>}
                    </div>
                  ))}
              </section>
            ))}
            <section className="card">
              <h4>How the grid behaves</h4>
              <label>
                <input
                  type="checkbox"
                  checked={sticky}
                  onChange={(e) => (setSticky(e.target.checked), setFlag("kelvra_sticky", e.target.checked))}
                />{" "}
                <b>Keep highlights until cleared.</b> On: drag-selections stay and build up until you press Clear or
                Esc. Off: a plain click drops them, like Excel and Google Sheets.
              </label>
              <label>
                <input
                  type="checkbox"
                  checked={confirmDel}
                  onChange={(e) => (setConfirmDel(e.target.checked), setFlag("kelvra_confirmdelete", e.target.checked))}
                />{" "}
                <b>Ask before deleting staged rows or columns.</b> Right-drag the gutter or the headers to stage them,
                then Delete, or right-click to remove.
              </label>
            </section>
          </div>
        </div>
        <div className="foot">
          <span className="muted">
            <b>{foot1}</b> {foot2}
          </span>
          <button
            onClick={() => {
              applyMap(defaultMap());
              setNote("");
            }}
          >
            Reset to {LAYOUTS[0]!.name}
          </button>
          <button className="primary" onClick={p.close}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}

/** The first-run question: which ready-made keys to start from. */
export function KeysQuestion({ replace, close }: { replace: (m: KeyMap) => void; close: () => void }): ReactElement {
  const pick = (id: (typeof LAYOUTS)[number]["id"] | null) => {
    const st = readState();
    if (id) replace(removeClashes(layoutMap(id)));
    writeState({ ...st, preset: id ?? "airtable", asked: true });
    close();
  };
  return (
    <div className="backdrop">
      <div className="dialog keys-question" role="dialog" aria-label="Which keys should Kelvra use?">
        <h3>Which keys should Kelvra use?</h3>
        <p>
          So the shortcuts you already know work here from the start. You can change any of them later, one at a time,
          in Shortcuts.
        </p>
        <div className="layouts">
          {LAYOUTS.map((l) => (
            <button key={l.id} onClick={() => pick(l.id)}>
              <b>{l.name}</b>
              <small>{l.blurb}</small>
            </button>
          ))}
        </div>
        <p className="muted">Not sure? Airtable's keys are on already.</p>
        <div className="foot">
          <button onClick={() => pick(null)}>Decide later</button>
        </div>
      </div>
    </div>
  );
}

/** Whether the first-run question is still to be asked. */
export function keysQuestionDue(): boolean {
  const s = storage();
  return s ? !readKeysState(s).asked : false;
}
