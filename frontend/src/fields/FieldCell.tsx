// A typed value in a grid cell. Every value from data is rendered as text; colours
// from data are used only when they are "#rrggbb", and a link button exists only
// for a value that passed its kind's check.
import type { ReactElement } from "react";
import { openUrl } from "../api/shell";
import { type CellView, cellView, ratingClick, yesnoClick } from "./cell";
import type { FieldDef } from "./kinds";

export function chipStyle(color: string | null): React.CSSProperties | undefined {
  return color ? { color, background: `color-mix(in srgb, ${color} 16%, transparent)` } : undefined;
}

export function FieldCell({
  def,
  value,
  save,
}: {
  def: FieldDef;
  value: string;
  /** Present when the grid may edit: stores a new value (only called when it changes). */
  save?: (v: string) => void;
}): ReactElement | null {
  const view: CellView = cellView(def, value);
  const stop = (e: React.MouseEvent) => e.stopPropagation();
  switch (view.t) {
    case "misfit":
      return (
        <span className="misfit" title={view.title}>
          {view.text}
        </span>
      );
    case "blank":
      return null;
    case "text":
      // The grid's text style keeps spaces as stored; line breaks show as spaces on the cell's one line.
      return (
        <span className={view.auto ? "g-text auto" : "g-text"} title={view.title}>
          {view.text.replace(/\r\n|\r|\n/g, " ")}
        </span>
      );
    case "yesno":
      return (
        <input
          type="checkbox"
          className="tick"
          checked={view.on}
          disabled={!save}
          onMouseDown={stop}
          onChange={() => save?.(yesnoClick(value))}
        />
      );
    case "rating":
      return (
        <span className="stars" aria-label={`${view.lit} of 5`}>
          {[1, 2, 3, 4, 5].map((n) => (
            <button
              key={n}
              type="button"
              className={n <= view.lit ? "star lit" : "star"}
              disabled={!save}
              onMouseDown={stop}
              onClick={() => save?.(ratingClick(value, n))}
            >
              ★
            </button>
          ))}
        </span>
      );
    case "chips":
      return (
        <span className="chips">
          {view.chips.map((c, i) => (
            <span key={i} className="chip" style={chipStyle(c.color)}>
              {c.text}
            </span>
          ))}
        </span>
      );
    case "contact": {
      const link = view.link;
      return (
        <span className="contact">
          {view.text}
          {link && (
            <button
              type="button"
              className="go"
              title={link.title}
              onMouseDown={stop}
              onClick={(e) => {
                e.stopPropagation();
                void openUrl(link.href);
              }}
            >
              ↗
            </button>
          )}
        </span>
      );
    }
  }
}
