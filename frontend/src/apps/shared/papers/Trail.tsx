// Where a papers screen sits: the trail of screens above it.
import type { ReactElement } from "react";
import "./papers.css";

export function Trail({ parts }: { parts: readonly string[] }): ReactElement {
  return (
    <nav className="papers-trail" aria-label="Where this is">
      {parts.map((p, i) => (
        <span key={i}>
          {i > 0 && <span className="papers-trail-sep"> › </span>}
          {p}
        </span>
      ))}
    </nav>
  );
}
