// The task bar's groups: "Get data in", "History & sync", the undo cluster, "Tidy up", "Check" and "Plugins".
import type { ToolId } from "../workbench/types";
import type { TaskGroup } from "./types";
import { TEMPLATE_ENTRIES } from "../templates/templateMenu";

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
          {
            kind: "action",
            label: "Combine tables into one…",
            run: () => (d.combine ? d.combine() : d.say("Combining tables isn't available yet.")),
          },
        ],
      },
      {
        id: "find",
        label: "Find",
        on: d.tool === "fr",
        title: "Find & change text — Ctrl+H",
        run: () => d.openTool("fr"),
      },
    ],
  };
}

/** "Check": comparing this table with another, and looking up a list, where the window has it. */
export function checkGroup(d: {
  compare: () => void;
  on: boolean;
  lookup?: () => void;
  lookupOn?: boolean;
}): TaskGroup {
  const buttons: TaskGroup["buttons"] = [
    { id: "compare", label: "Compare", on: d.on, title: "Compare two tables", run: d.compare },
  ];
  if (d.lookup)
    buttons.push({
      id: "bulk",
      label: "Bulk Lookup",
      on: !!d.lookupOn,
      title: "Look up a list of values",
      run: d.lookup,
    });
  return { id: "check", label: "Check", buttons };
}

export interface DataDeps {
  open: () => void;
  newBlank: () => void;
  sample: () => void;
  /** Opens the templates gallery. */
  gallery: () => void;
  /** Makes a spreadsheet template of that kind ("invoice", "budget", …). */
  template: (kind: string) => void;
  insertRow: () => void;
  insertColumn: () => void;
  combine: () => void;
}

/** "Get data in": opening files, the Add menu and combining tables. */
export function dataGroup(d: DataDeps): TaskGroup {
  return {
    id: "data",
    label: "Get data in",
    buttons: [
      { id: "open", label: "Open", title: "Open a CSV, Excel or other file", run: d.open },
      {
        id: "add",
        label: "Add",
        title: "Add a table, row, or column",
        menu: () => [
          { kind: "action", label: "New blank table", run: d.newBlank },
          { kind: "action", label: "Sample data", run: d.sample },
          { kind: "action", label: "Templates…", hint: "twelve starting points, one table or several", run: d.gallery },
          { kind: "heading", label: "Templates (auto-totals)" },
          ...TEMPLATE_ENTRIES.map((e) => ({ kind: "action" as const, label: e.label, run: () => d.template(e.kind) })),
          { kind: "divider" },
          { kind: "action", label: "Insert row", run: d.insertRow },
          { kind: "action", label: "Insert column", run: d.insertColumn },
        ],
      },
      { id: "combine", label: "Combine", title: "Combine tables into one", run: d.combine },
    ],
  };
}

export interface UndoDeps {
  canUndo: boolean;
  canRedo: boolean;
  header: boolean;
  undo: () => void;
  redo: () => void;
  toggleHeader: () => void;
}

/** The undo cluster: undo and redo say what they put back; between them the header-row switch. */
export function undoGroup(d: UndoDeps): TaskGroup {
  return {
    id: "undo",
    label: "",
    buttons: [
      {
        id: "undo",
        label: "Undo (Ctrl+Z)",
        title: "Puts back everything the last press did.",
        disabled: !d.canUndo,
        run: d.undo,
      },
      {
        id: "header",
        label: "Use the first row as headings",
        title: d.header
          ? "The first row is the column names — press to make it a row of data"
          : "The first row is data — press to use it as the column names",
        on: d.header,
        toggle: true,
        run: d.toggleHeader,
      },
      {
        id: "redo",
        label: "Redo (Ctrl+Y)",
        title: "Does again what the last undo took back.",
        disabled: !d.canRedo,
        run: d.redo,
      },
    ],
  };
}

/** "Plugins": one checkable entry per app, the open one checked; a pick opens or closes it. */
export function pluginsGroup(d: {
  apps: { id: string; name: string; blurb: string }[];
  open: string;
  toggle: (id: string) => void;
}): TaskGroup {
  return {
    id: "plugins",
    label: "",
    tour: "plugins",
    buttons: [
      {
        id: "plugins",
        label: "Plugins",
        on: d.open !== "",
        menu: () =>
          d.apps.map((a) => ({
            kind: "action" as const,
            label: a.name,
            title: a.blurb,
            checked: a.id === d.open,
            run: () => d.toggle(a.id),
          })),
      },
    ],
  };
}
