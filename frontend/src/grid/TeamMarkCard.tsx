// The card that says who added or changed a cell, shown while the cell is hovered.
import type { ReactElement } from "react";
import { type TeamMark, markCardAt, markLines } from "./teammarks";

export function TeamMarkCard({ mark, cell }: { mark: TeamMark; cell: { left: number; bottom: number } }): ReactElement {
  const { x, y } = markCardAt(cell, { w: window.innerWidth, h: window.innerHeight });
  const [who, when] = markLines(mark);
  return (
    <div className="g-teamcard" role="tooltip" style={{ position: "fixed", left: x, top: y }}>
      <b>{who}</b>
      <div className="hint">{when}</div>
    </div>
  );
}
