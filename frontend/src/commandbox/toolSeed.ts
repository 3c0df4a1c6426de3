// A command-box pick as the Workbench's seed: tool names, column names and Reshape rules in the tools' own terms.
import { fullRule, type RuleKind } from "../workbench/reshape/rules";
import type { ToolSeed as WorkbenchSeed } from "../workbench/types";
import type { ToolSeed } from "./parse";

const RULES: Record<string, RuleKind> = {
  before: "before",
  beforeFirst: "before",
  after: "after",
  afterFirst: "after",
  afterLast: "afterLast",
};

export function workbenchSeed(s: ToolSeed): WorkbenchSeed {
  const col = (c: string | null) => (c === null ? {} : { col: c });
  switch (s.tool) {
    case "find":
      if (s.mode === "replace")
        return { tool: "fr", mode: "replace", find: s.find, replace: s.replace, ...col(s.column) };
      return { tool: "fr", mode: s.mode, op: s.op, ...col(s.column) };
    case "tidy":
      return { tool: "tidy", ...col(s.column), ...(s.only ? { only: s.only } : {}) };
    case "reshape":
      // Without a column there is nothing to reshape from; the tool opens unseeded.
      if (s.column === null) return { tool: "split", col: "" };
      return {
        tool: "split",
        col: s.column,
        cols: s.outputs.map((o) => ({
          name: o.name,
          rule: fullRule({ kind: RULES[o.rule] ?? "before", sep: o.sep, trim: o.trim }),
        })),
      };
    case "compare":
      return { tool: "compare", ...(s.b ? { tableB: s.b } : {}) };
    case "lookup":
      return { tool: "bulk", text: s.values };
    case "steps":
      return { tool: "recipe" };
  }
}
