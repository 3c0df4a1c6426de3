// The grid's own editors for five kinds; every other column edits in a text area.
// Each editor answers once: the value to save, or null to leave without saving.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { chipStyle } from "./FieldCell";
import { safeColor } from "./cell";
import { fitsKind } from "./check";
import { type FieldDef, type FieldKind, kindOf } from "./kinds";
import { readParts } from "./parts";

export const EDITOR_KINDS: ReadonlySet<FieldKind> = new Set(["choice", "choices", "date", "datetime", "longtext"]);

type Done = (v: string | null) => void;

function useOnce(done: Done): Done {
  const finished = useRef(false);
  return (v) => {
    if (finished.current) return;
    finished.current = true;
    done(v);
  };
}

function ChoiceEditor({ def, value, done }: { def: FieldDef; value: string; done: Done }): ReactElement {
  const many = kindOf(def) === "choices";
  const options = def.options ?? [];
  const [ticked, setTicked] = useState<string[]>(() =>
    many ? readParts(value).filter((p) => options.includes(p)) : [],
  );
  const finish = useOnce(done);
  const box = useRef<HTMLDivElement>(null);
  const joined = () => ticked.join("; ");
  useEffect(() => {
    box.current?.focus();
    // A press anywhere outside the list saves the ticks.
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) finish(many ? joined() : null);
    };
    document.addEventListener("mousedown", outside, true);
    return () => document.removeEventListener("mousedown", outside, true);
  });
  const color = (o: string) =>
    safeColor(Object.prototype.hasOwnProperty.call(def.colors ?? {}, o) ? def.colors![o] : null);
  return (
    <div
      ref={box}
      className="choice-list"
      tabIndex={-1}
      onMouseDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finish(many ? joined() : value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(null);
        }
      }}
    >
      {options.length === 0 && <div className="hint">No choices yet — add them from the column's type.</div>}
      {!many && value !== "" && (
        <button type="button" className="opt" onClick={() => finish("")}>
          Clear
        </button>
      )}
      {options.map((o) =>
        many ? (
          <label key={o} className="opt">
            <input
              type="checkbox"
              checked={ticked.includes(o)}
              onChange={() => setTicked((t) => (t.includes(o) ? t.filter((x) => x !== o) : [...t, o]))}
            />
            <span className="chip" style={chipStyle(color(o))}>
              {o}
            </span>
          </label>
        ) : (
          <button key={o} type="button" className="opt" onClick={() => finish(o)}>
            <span className="chip" style={chipStyle(color(o))}>
              {o}
            </span>
          </button>
        ),
      )}
      {many && (
        <button type="button" className="primary" onClick={() => finish(joined())}>
          Done
        </button>
      )}
    </div>
  );
}

function LongTextEditor({ value, done }: { value: string; done: Done }): ReactElement {
  const [text, setText] = useState(value);
  const finish = useOnce(done);
  return (
    <div className="long-editor" onMouseDown={(e) => e.stopPropagation()}>
      <textarea
        autoFocus
        rows={6}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => finish(text)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            finish(text);
          } else if (e.key === "Escape") {
            e.preventDefault();
            finish(null);
          }
        }}
      />
      <div className="hint">Enter saves · Shift+Enter for a new line · Esc leaves it</div>
    </div>
  );
}

/** What a date-and-time picker shows for a stored value, and what it stores back. */
export function pickerValue(kind: "date" | "datetime", value: string): string {
  return kind === "date" ? value : value.slice(0, 16).replace(" ", "T");
}
export function fromPicker(text: string): string {
  return text.replace("T", " ");
}

function DateEditor({ kind, value, done }: { kind: "date" | "datetime"; value: string; done: Done }): ReactElement {
  const picker = value.trim() === "" || fitsKind(kind, value);
  const [text, setText] = useState(picker ? pickerValue(kind, value) : value);
  const finish = useOnce(done);
  const out = () => (picker ? fromPicker(text) : text);
  return (
    <input
      className="g-editor"
      autoFocus
      type={picker ? (kind === "date" ? "date" : "datetime-local") : "text"}
      value={text}
      onMouseDown={(e) => e.stopPropagation()}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => finish(out())}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finish(out());
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(null);
        }
      }}
    />
  );
}

/** The editor of a kind that has one of its own, or null. */
export function kindEditor(def: FieldDef, value: string, done: Done): ReactElement | null {
  const kind = kindOf(def);
  switch (kind) {
    case "choice":
    case "choices":
      return <ChoiceEditor def={def} value={value} done={done} />;
    case "longtext":
      return <LongTextEditor value={value} done={done} />;
    case "date":
    case "datetime":
      return <DateEditor kind={kind} value={value} done={done} />;
    default:
      return null;
  }
}
