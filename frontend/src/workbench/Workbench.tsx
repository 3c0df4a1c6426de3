// The Workbench: the side panel that holds the table tools, with its rail, foot and width handle.
import { useState, type ComponentType, type ReactElement, type ReactNode } from "react";
import { LookupTool } from "./lookup/BulkLookup";
import { startSideDrag } from "../theme/sidePanel";
import { FindTool } from "./find/FindTool";
import { ReshapeTool } from "./reshape/ReshapeTool";
import { StepsTool } from "./recipes/StepsTool";
import { TidyTool } from "./tidy/TidyTool";
import { railFor, toolTitle } from "./tools";
import type { ToolId, ToolProps } from "./types";
import "./workbench.css";

function NotYet({ what }: { what: string }): ReactElement {
  return <p className="wb-hint">{what} isn't available yet.</p>;
}
const CompareNotYet = () => <NotYet what="Comparing tables" />;

/** Tools by id; a tool built elsewhere replaces its entry here. */
export const TOOLS: Record<ToolId, ComponentType<ToolProps>> = {
  tidy: TidyTool,
  fr: FindTool,
  split: ReshapeTool,
  compare: CompareNotYet,
  bulk: LookupTool,
  recipe: StepsTool,
};

/** `command` is the command box, drawn above the tools. */
export function Workbench({
  tool,
  props,
  command,
}: {
  tool: ToolId;
  props: Omit<ToolProps, "foot">;
  command?: ReactNode;
}): ReactElement {
  const [foot, setFoot] = useState<HTMLDivElement | null>(null);
  const Tool = TOOLS[tool];
  const rail = railFor(props.table);
  return (
    <aside className="side-panel workbench" data-panel="workbench" data-tool={tool}>
      <div className="handle" title="Drag to resize" onPointerDown={(e) => startSideDrag(e)} />
      <div className="wb-main">
        {command}
        <div className="wb-head">
          <h3>{toolTitle(tool)}</h3>
          <button className="close" aria-label="Close the Workbench" title="Close" onClick={props.ops.close}>
            ✕
          </button>
        </div>
        <div className="wb-body">
          {/* The Lookup looks beyond the shown table: its result outlives a change of tab. */}
          <Tool key={tool === "bulk" ? tool : `${tool}:${props.table.id}`} {...props} foot={foot} />
        </div>
        <div className="wb-foot" ref={setFoot} />
      </div>
      <nav className="wb-rail">
        {rail.map((r) => (
          <button
            key={r.id}
            className={"wb-tool" + (r.id === tool ? " on" : "") + (r.gap ? " gap" : "")}
            data-tool={r.id}
            title={r.hint}
            aria-pressed={r.id === tool}
            onClick={() => props.ops.open(r.id)}
          >
            {r.label}
          </button>
        ))}
      </nav>
    </aside>
  );
}
