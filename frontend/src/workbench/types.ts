// What a Workbench tool receives from the main screen, and the seed it may be opened with.
import type { ToolPreview } from "../grid/preview";
import type { DatasetInfo } from "../base/table";
import type { ReshapeRule } from "./reshape/rules";
import type { Step } from "./recipes/steps";

export type ToolId = "tidy" | "fr" | "split" | "compare" | "bulk" | "recipe";

export type FindMode = "replace" | "case" | "trim" | "add" | "remove" | "position";

/** A seed as a suggestion asks for it: columns by name. */
export type ToolSeed =
  | { tool: "fr"; mode?: FindMode; op?: string; find?: string; replace?: string; text?: string; col?: string }
  | { tool: "tidy"; col?: string; only?: string[] }
  | { tool: "split"; col: string; cols?: { name: string; rule: ReshapeRule }[] }
  | { tool: "compare"; tableB?: string }
  | { tool: "bulk"; text?: string }
  | { tool: "recipe" };

/** A seed as a tool sees it: the column as a position (null: no such column), with its serial. */
export interface ResolvedSeed {
  n: number;
  tool: ToolId;
  col: number | null;
  /** The rest of the seed as given. */
  seed: ToolSeed;
}

/** The Workbench operations every tool is handed. */
export interface ToolOps {
  preview: (p: ToolPreview | null) => void;
  /** Moves the grid's cursor to a cell, by row id and underlying column position. */
  jump: (rid: number, col: number) => void;
  /** A command answered with the table as it now is. */
  changed: (info: DatasetInfo) => void;
  /** Writes a step to this table's steps log. */
  record: (step: Step) => void;
  /** Undoes n times one after another (1 when not given); the table as it then is. */
  undo: (n?: number) => Promise<void>;
  open: (tool: ToolId) => void;
  close: () => void;
  flash: (text: string) => void;
  /** The seed has been applied; the main screen forgets it. */
  seedUsed: (n: number) => void;
}

/** What the Lookup tool hands back to the main screen. */
export interface LookupOps {
  /** The per-table hit sums for the tab badges; an empty map clears them. */
  hitSums: (sums: Map<string, number>) => void;
  /** Opens a hit: the workspace, the table and the value to find. */
  openHit: (workspaceId: string, dsid: string, value: string) => void;
  /** Opens a table filtered to the rows holding any of the values, under a label. */
  openValues: (workspaceId: string, dsid: string, values: string[], label: string) => void;
}

export interface ToolProps {
  table: DatasetInfo;
  /** Underlying position of the grid cursor's column; null without a cursor. */
  cursorCol: number | null;
  /** Column names the grid masks. */
  sensitive: ReadonlySet<string>;
  seed: ResolvedSeed | null;
  ops: ToolOps;
  /** The panel's foot, where a tool draws its main button (through a portal, so its fields stay live). */
  foot: HTMLElement | null;
  /** The cells picked in the grid, by underlying column. */
  picked: () => Promise<{ col: number; rids: number[] }[]>;
  /** The grid's sort, filter and conditions as one text: samples are read again when it changes. */
  viewKey: string;
  /** The first distinct non-blank values of a column in the grid's order. */
  samples: (col: number) => Promise<Sample[]>;
  /** Every table of the workspace (for running steps on another). */
  tables: DatasetInfo[];
  /** Runs steps on a table as the main screen does (paused recording, one undo); the answer text. */
  runSteps: (tableId: string, steps: Step[]) => Promise<string>;
  /** This table's steps log and a way to replace it. */
  log: Step[];
  setLog: (steps: Step[]) => void;
  /** Given to the Lookup tool only. */
  lookup?: LookupOps;
}

export interface Sample {
  rid: number;
  v: string;
}
