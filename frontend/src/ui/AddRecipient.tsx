// The one way to add a recipient nobody offered: "Someone else…" opens an address field; Enter or a comma adds what's typed.
import { useState, type ReactElement } from "react";

export interface AddRecipientProps {
  /** What was typed, for the caller to read addresses out of. */
  add: (typed: string) => void;
  /** The field stays open, emptied, for another address; else it closes once one is added. */
  keepOpen?: boolean;
  /** Leaving the field adds what's in it. */
  addOnBlur?: boolean;
  /** Escape closes the field and goes no further (the box around it would take Escape too). */
  ownEscape?: boolean;
  buttonClass?: string;
}

export function AddRecipient(p: AddRecipientProps): ReactElement {
  const [typed, setTyped] = useState<string | null>(null);
  const add = (text: string) => {
    p.add(text);
    setTyped(p.keepOpen ? "" : null);
  };
  if (typed === null)
    return (
      <button type="button" {...(p.buttonClass ? { className: p.buttonClass } : {})} onClick={() => setTyped("")}>
        Someone else…
      </button>
    );
  return (
    <input
      aria-label="Someone else"
      autoFocus
      placeholder="name@example.com — Enter adds"
      value={typed}
      onChange={(e) => setTyped(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === ",") {
          e.preventDefault();
          add(typed);
        } else if (e.key === "Escape") {
          if (p.ownEscape) e.stopPropagation();
          setTyped(null);
        }
      }}
      {...(p.addOnBlur ? { onBlur: () => add(typed) } : {})}
    />
  );
}
