// The one table of keyboard and mouse actions, in the order matching walks it, with
// the default keys and those of the three ready-made layouts. Keys are written as
// people read them ("Ctrl + Shift + ArrowUp", "Middle-click"); see ./keymap.ts.

export type ActionGroup =
  | "Moving around"
  | "Selecting"
  | "Editing cells"
  | "Copying and pasting"
  | "Rows and columns"
  | "Finding and cleaning"
  | "Panels and views"
  | "Tables and tabs"
  | "Files and backups"
  | "The app itself";

/** grid: a grid operation that does nothing on comparisons; table: needs a current data table. */
export type ActionNeeds = "grid" | "table" | null;

export type LayoutId = "airtable" | "excel" | "sheets";

export interface ActionDef {
  id: string;
  group: ActionGroup;
  label: string;
  /** Keys in the default map, Airtable, Excel, Google Sheets; "" for none. */
  keys: { base: string; airtable: string; excel: string; sheets: string };
  needs: ActionNeeds;
  hint?: string;
}

type Row = [
  id: string,
  label: string,
  base: string,
  airtable: string,
  excel: string,
  sheets: string,
  needs?: ActionNeeds,
];

const GROUPS: [ActionGroup, Row[]][] = [
  [
    "Moving around",
    [
      ["navUp", "Move up", "ArrowUp", "ArrowUp", "ArrowUp", "ArrowUp"],
      ["navDown", "Move down", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"],
      ["navLeft", "Move left", "ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft"],
      ["navRight", "Move right", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight"],
      ["navTop", "Go to the first row", "Ctrl + Home", "Ctrl + Home", "Ctrl + Home", "Ctrl + Home"],
      ["navBottom", "Go to the last row", "Ctrl + End", "Ctrl + End", "Ctrl + End", "Ctrl + End"],
      ["navRowStart", "Go to the first cell in the row", "Home", "Home", "Home", "Home"],
      ["navRowEnd", "Go to the last cell in the row", "End", "End", "End", "End"],
      ["gotoRow", "Go to row…", "Ctrl + G", "Ctrl + G", "Ctrl + G", "Ctrl + G", "grid"],
      ["edgeUp", "Run to the top of the table", "", "Ctrl + ArrowUp", "Ctrl + ArrowUp", "Ctrl + ArrowUp"],
      ["edgeDown", "Run to the bottom of the table", "", "Ctrl + ArrowDown", "Ctrl + ArrowDown", "Ctrl + ArrowDown"],
      ["edgeLeft", "Run to the first column", "", "Ctrl + ArrowLeft", "Ctrl + ArrowLeft", "Ctrl + ArrowLeft"],
      ["edgeRight", "Run to the last column", "", "Ctrl + ArrowRight", "Ctrl + ArrowRight", "Ctrl + ArrowRight"],
      ["prevTab", "Previous table tab", "", "Ctrl + Shift + J", "Ctrl + PageUp", "Alt + ArrowUp"],
      ["nextTab", "Next table tab", "", "Ctrl + J", "Ctrl + PageDown", "Alt + ArrowDown"],
      ["panScroll", "Pan-scroll the grid", "Middle-click", "Middle-click", "Middle-click", "Middle-click"],
      [
        "wheelSideways",
        "Scroll sideways with the wheel",
        "Shift + Mouse wheel",
        "Shift + Mouse wheel",
        "Ctrl + Shift + Mouse wheel",
        "Shift + Mouse wheel",
      ],
      ["screenLeft", "Scroll one screen left", "", "Alt + PageUp", "Alt + PageUp", ""],
      ["screenRight", "Scroll one screen right", "", "Alt + PageDown", "Alt + PageDown", ""],
    ],
  ],
  [
    "Selecting",
    [
      ["extUp", "Extend the selection up", "Shift + ArrowUp", "Shift + ArrowUp", "Shift + ArrowUp", "Shift + ArrowUp"],
      [
        "extDown",
        "Extend the selection down",
        "Shift + ArrowDown",
        "Shift + ArrowDown",
        "Shift + ArrowDown",
        "Shift + ArrowDown",
      ],
      [
        "extLeft",
        "Extend the selection left",
        "Shift + ArrowLeft",
        "Shift + ArrowLeft",
        "Shift + ArrowLeft",
        "Shift + ArrowLeft",
      ],
      [
        "extRight",
        "Extend the selection right",
        "Shift + ArrowRight",
        "Shift + ArrowRight",
        "Shift + ArrowRight",
        "Shift + ArrowRight",
      ],
      ["selectRow", "Select the whole row", "Shift + Space", "Shift + Space", "Shift + Space", "Shift + Space", "grid"],
      ["selectCol", "Select the whole column", "Ctrl + Space", "Ctrl + Space", "Ctrl + Space", "Ctrl + Space"],
      [
        "fillDown",
        "Highlight the rows in between",
        "Ctrl + Alt + D",
        "Ctrl + Alt + D",
        "Ctrl + Alt + D",
        "Ctrl + Alt + D",
        "grid",
      ],
      [
        "extEdgeUp",
        "Select up to the top of the table",
        "",
        "Ctrl + Shift + ArrowUp",
        "Ctrl + Shift + ArrowUp",
        "Ctrl + Shift + ArrowUp",
      ],
      [
        "extEdgeDown",
        "Select down to the bottom of the table",
        "",
        "Ctrl + Shift + ArrowDown",
        "Ctrl + Shift + ArrowDown",
        "Ctrl + Shift + ArrowDown",
      ],
      [
        "extEdgeLeft",
        "Select left to the first column",
        "",
        "Ctrl + Shift + ArrowLeft",
        "Ctrl + Shift + ArrowLeft",
        "Ctrl + Shift + ArrowLeft",
      ],
      [
        "extEdgeRight",
        "Select right to the last column",
        "",
        "Ctrl + Shift + ArrowRight",
        "Ctrl + Shift + ArrowRight",
        "Ctrl + Shift + ArrowRight",
      ],
      ["selectAll", "Select everything", "", "", "Ctrl + A", "Ctrl + A", "grid"],
      ["clearSelection", "Clear the selection", "Escape", "Escape", "Escape", "Escape"],
    ],
  ],
  [
    "Editing cells",
    [
      ["editCell", "Edit this cell", "Enter", "Enter", "F2", "Enter", "grid"],
      ["fillColDown", "Copy this cell down the column", "Ctrl + D", "Ctrl + D", "Ctrl + D", "Ctrl + D", "grid"],
      [
        "fillColUp",
        "Copy this cell up the column",
        "Ctrl + Shift + D",
        "Ctrl + Shift + D",
        "Ctrl + Shift + D",
        "Ctrl + Shift + D",
        "grid",
      ],
      ["fillRowRight", "Copy this cell right across the row", "", "", "Ctrl + R", "Ctrl + R", "grid"],
      ["fillRowLeft", "Copy this cell left across the row", "", "", "", "", "grid"],
      ["dateToday", "Put today's date in", "", "Ctrl + ;", "Ctrl + ;", "Ctrl + ;", "grid"],
      ["deleteContents", "Clear cell contents", "Delete", "Delete", "Delete", "Delete", "grid"],
      ["undo", "Undo", "Ctrl + Z", "Ctrl + Z", "Ctrl + Z", "Ctrl + Z"],
      ["undoStep", "Undo one piece at a time", "Ctrl + Alt + Z", "Ctrl + Alt + Z", "Ctrl + Alt + Z", "Ctrl + Alt + Z"],
      ["redo", "Redo", "Ctrl + Shift + Z", "Ctrl + Shift + Z", "Ctrl + Y", "Ctrl + Y"],
      ["toggleHeader", "Use the first row as headings", "", "", "", "", "table"],
    ],
  ],
  [
    "Copying and pasting",
    [
      ["copyCells", "Copy cells", "Ctrl + C", "Ctrl + C", "Ctrl + C", "Ctrl + C"],
      [
        "copyAll",
        "Copy every cell in the table",
        "Ctrl + Shift + A",
        "Ctrl + Shift + A",
        "Ctrl + Shift + A",
        "Ctrl + Shift + A",
      ],
      ["pasteCells", "Paste cells", "Ctrl + V", "Ctrl + V", "Ctrl + V", "Ctrl + V", "grid"],
    ],
  ],
  [
    "Rows and columns",
    [
      ["insertRow", "Insert a row", "Shift + Enter", "Shift + Enter", "Ctrl + Shift + =", "Ctrl + Alt + =", "table"],
      ["insertCol", "Insert a column", "", "", "", "", "table"],
      ["openRow", "Open the row as a form", "Space", "Space", "Ctrl + Enter", "Ctrl + Enter"],
      ["expandCell", "Expand this cell", "Alt + Enter", "Alt + Enter", "Alt + Enter", "Alt + Enter"],
    ],
  ],
  [
    "Finding and cleaning",
    [
      ["search", "Search this table", "Ctrl + F", "Ctrl + F", "Ctrl + F", "Ctrl + F"],
      ["findReplace", "Find & Replace", "Ctrl + H", "Ctrl + H", "Ctrl + H", "Ctrl + H", "table"],
      ["trim", "Trim spaces", "", "", "", "", "table"],
      ["dedupe", "Remove duplicates", "", "", "", "", "table"],
      ["clearBlanks", "Clear blank rows", "", "", "", "", "table"],
      ["split", "Split / Extract", "", "", "", "", "table"],
    ],
  ],
  [
    "Panels and views",
    [
      ["compare", "Compare panel", "", "", "", "", "table"],
      ["nextDiff", "Next difference", "", "", "", ""],
      ["recipe", "Recipe panel", "", "", "", "", "table"],
      ["history", "History panel", "", "", "", ""],
      ["github", "GitHub panel", "", "", "", "", "table"],
      ["bulkLookup", "Bulk Lookup panel", "", "", "", "", "table"],
      ["audit", "Audit log panel", "", "", "", ""],
    ],
  ],
  [
    "Tables and tabs",
    [
      ["newBlank", "New blank table", "", "", "", ""],
      ["sampleData", "Load sample data", "", "", "", ""],
      ["closeTab", "Close this tab", "Ctrl + W", "Ctrl + W", "Ctrl + W", "Ctrl + W"],
      [
        "reopenTable",
        "Reopen the last closed table",
        "Ctrl + Shift + T",
        "Ctrl + Shift + T",
        "Ctrl + Shift + T",
        "Ctrl + Shift + T",
      ],
      [
        "newWindow",
        "Open another Kelvra window",
        "Ctrl + Shift + N",
        "Ctrl + Shift + N",
        "Ctrl + Shift + N",
        "Ctrl + Shift + N",
      ],
      ["renameTable", "Rename this table", "", "", "", ""],
      ["deleteTable", "Delete this table…", "", "", "", "", "table"],
      ["tmplInvoice", "New invoice (template)", "", "", "", ""],
      ["tmplBudget", "New budget (template)", "", "", "", ""],
      ["tmplInventory", "New inventory (template)", "", "", "", ""],
      ["tmplTimesheet", "New timesheet (template)", "", "", "", ""],
      ["tmplExpense", "New expense report (template)", "", "", "", ""],
    ],
  ],
  [
    "Files and backups",
    [
      ["open", "Open file(s)", "Ctrl + O", "Ctrl + O", "Ctrl + O", "Ctrl + O"],
      ["exportCsv", "Export to CSV", "Ctrl + E", "Ctrl + E", "Ctrl + E", "Ctrl + E", "table"],
      ["exportExcel", "Export table to Excel (.xlsx)", "", "", "", "", "table"],
      ["backupWorkspace", "Back up workspace (.xlsx)", "", "", "", ""],
      ["backupDesk", "Back up Desk (.zip)", "", "", "", ""],
      ["restoreBackup", "Restore from backup…", "", "", "", ""],
    ],
  ],
  [
    "The app itself",
    [
      ["themeMenu", "Theme menu", "", "", "", ""],
      ["shortcutsEditor", "Shortcuts editor", "", "", "", ""],
      ["feedback", "Feedback", "", "", "", ""],
      ["newWorkspace", "New workspace", "", "", "", ""],
      ["checkUpdates", "Check for updates", "", "", "", ""],
      ["signOut", "Sign out", "", "", "", ""],
    ],
  ],
];

const HINTS: Record<string, string> = {
  navTop: "The top of what's showing — a sort or a filter is respected.",
  edgeDown:
    "What Ctrl+Arrow does in a spreadsheet. Kelvra's tables are rectangular, so the edge of the data is the edge of the table.",
  fillDown: "Fills the gap between the two ends of the selection. Changes no data.",
  fillColDown:
    "Into every row below it, in the order shown. With several columns selected, each copies from its own cell.",
  dateToday: "Into the cell you're on — just the one, whatever else is highlighted.",
  undo: "Puts back everything the last press did.",
  undoStep:
    "A fill across three columns comes back one column per press. Anything not done in pieces behaves like Undo.",
  copyAll: "Every row and column, not just what's highlighted — for pasting into another app.",
  pasteCells: "Past the last row, pasting adds rows.",
  panScroll: "Hold the button and move the mouse",
  wheelSideways: "Hold it and turn the mouse wheel — the grid moves left and right instead of up and down.",
  newWindow: "A whole Kelvra on the same workspace, named for what it's for. Put it on another screen.",
};

export const ACTIONS: readonly ActionDef[] = GROUPS.flatMap(([group, rows]) =>
  rows.map(([id, label, base, airtable, excel, sheets, needs]) => {
    const a: ActionDef = { id, group, label, keys: { base, airtable, excel, sheets }, needs: needs ?? null };
    const hint = HINTS[id];
    if (hint) a.hint = hint;
    return a;
  }),
);

export interface LayoutDef {
  id: LayoutId;
  name: string;
  blurb: string;
}

export const LAYOUTS: readonly LayoutDef[] = [
  { id: "airtable", name: "Airtable", blurb: "Space opens a row, Shift+Enter adds one, Ctrl+Shift+Z redoes." },
  { id: "excel", name: "Excel", blurb: "F2 edits a cell, Ctrl+Y redoes, Ctrl+Shift+= inserts a row." },
  { id: "sheets", name: "Google Sheets", blurb: "Enter edits, Ctrl+Y redoes, Ctrl+Alt+= inserts a row." },
];

/** Actions the dispatcher matches but leaves to the grid's own listeners. */
export const GRID_LISTENED = new Set(["panScroll", "wheelSideways"]);

/** Actions added after the first key maps were stored; each is given its layout key once. */
export const GIVEN_LATER = ["wheelSideways", "screenLeft", "screenRight"] as const;
