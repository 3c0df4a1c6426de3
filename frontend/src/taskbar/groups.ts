// The task bar's groups for cleaning: "Tidy up" and the tools menu.
import type { ToolId } from "../workbench/types";
import type { TaskGroup } from "./TaskBar";

export interface CleanDeps {
  openTool: (id: ToolId) => void;
  tool: ToolId | null;
  quick: (what: "trim" | "dedupe" | "clearBlanks") => void;
  say: (text: string) => void;
  history: () => void;
  historyOpen: boolean;
}

export function historyGroup(d: CleanDeps): TaskGroup {
  return {
    id: "history",
    label: "History & sync",
    buttons: [
      {
        id: "tools",
        label: "Tools",
        on: d.tool === "recipe" || d.historyOpen,
        menu: () => [
          { kind: "action", label: "Steps & recipes", checked: d.tool === "recipe", run: () => d.openTool("recipe") },
          { kind: "action", label: "History", checked: d.historyOpen, run: d.history },
        ],
      },
    ],
  };
}

export function tidyGroup(d: CleanDeps): TaskGroup {
  return {
    id: "tidy",
    label: "Tidy up",
    buttons: [
      {
        id: "clean",
        label: "Clean",
        menu: () => [
          { kind: "action", label: "Trim spaces", run: () => d.quick("trim") },
          { kind: "action", label: "Remove duplicates", run: () => d.quick("dedupe") },
          { kind: "action", label: "Clear blank rows", run: () => d.quick("clearBlanks") },
        ],
      },
      {
        id: "transform",
        label: "Transform",
        on: d.tool === "split",
        menu: () => [
          { kind: "action", label: "New columns by example", run: () => d.openTool("split") },
          { kind: "action", label: "Combine tables into one…", run: () => d.say("Combining tables isn't available yet.") },
        ],
      },
      { id: "find", label: "Find", on: d.tool === "fr", title: "Find & change text — Ctrl+H", run: () => d.openTool("fr") },
    ],
  };
}
