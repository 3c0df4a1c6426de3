// The key-map actions the Workbench answers: its tools and the quick clean-ups.
import type { WorkbenchState } from "./useWorkbench";

/** True when the action was the Workbench's. */
export function workbenchAction(
  id: string,
  wb: Pick<WorkbenchState, "open" | "quick">,
  sideClosed: () => void,
): boolean {
  const tool =
    id === "findReplace"
      ? "fr"
      : id === "split"
        ? "split"
        : id === "recipe"
          ? "recipe"
          : id === "bulkLookup"
            ? "bulk"
            : null;
  if (tool) {
    sideClosed();
    wb.open(tool);
    return true;
  }
  if (id === "trim" || id === "dedupe" || id === "clearBlanks") {
    void wb.quick(id);
    return true;
  }
  return false;
}
