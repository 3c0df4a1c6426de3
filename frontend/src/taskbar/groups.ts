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
  /** The audit log side panel, where the window has one. */
  audit?: () => void;
  auditOpen?: boolean;
  /** The sync places in the main area, where the window has them. */
  sync?: () => void;
  syncOpen?: boolean;
  /** "Combine tables into one…", where the window has it. */
  combine?: () => void;
}

export function historyGroup(d: CleanDeps): TaskGroup {
  return {
    id: "history",
    label: "History & sync",
    buttons: [
      {
        id: "tools",
        label: "Tools",
        on: d.tool === "recipe" || d.historyOpen || !!d.auditOpen || !!d.syncOpen,
        menu: () => [
          { kind: "action", label: "Steps & recipes", checked: d.tool === "recipe", run: () => d.openTool("recipe") },
          { kind: "action", label: "History", checked: d.historyOpen, run: d.history },
          ...(d.audit ? [{ kind: "action" as const, label: "Audit log", checked: !!d.auditOpen, run: d.audit }] : []),
          ...(d.sync ? [{ kind: "action" as const, label: "Sync", checked: !!d.syncOpen, run: d.sync }] : []),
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
          { kind: "action", label: "Combine tables into one…", run: () => (d.combine ? d.combine() : d.say("Combining tables isn't available yet.")) },
        ],
      },
      { id: "find", label: "Find", on: d.tool === "fr", title: "Find & change text — Ctrl+H", run: () => d.openTool("fr") },
    ],
  };
}

/** "Check": comparing this table with another, and looking up a list, where the window has it. */
export function checkGroup(d: { compare: () => void; on: boolean; lookup?: () => void; lookupOn?: boolean }): TaskGroup {
  const buttons: TaskGroup["buttons"] = [{ id: "compare", label: "Compare", on: d.on, title: "Compare two tables", run: d.compare }];
  if (d.lookup) buttons.push({ id: "bulk", label: "Bulk Lookup", on: !!d.lookupOn, title: "Look up a list of values", run: d.lookup });
  return { id: "check", label: "Check", buttons };
}
