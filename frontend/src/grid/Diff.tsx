// A cell a tool would change, drawn as what goes and what comes.
import type { ReactElement } from "react";
import { diffPieces, diffTitle, visibleBlanks } from "./diff";

export function DiffView({ before, after }: { before: string; after: string }): ReactElement {
  const pieces = diffPieces(before, after);
  return (
    <span className="pv-diff" title={diffTitle(before, after)}>
      {pieces.length === 0
        ? "(empty)"
        : pieces.map((p, i) =>
            p.kind === "removed" ? (
              <s key={i} className="pv-del">
                {visibleBlanks(p.text)}
              </s>
            ) : p.kind === "inserted" ? (
              <u key={i} className="pv-ins">
                {p.text}
              </u>
            ) : (
              <span key={i}>{p.text}</span>
            ),
          )}
    </span>
  );
}
