// The tables tour: its stops, the shortcuts sentence built from the key map, outcomes, and where the card goes.
import { bindingText, type KeyMap } from "../shortcuts/keymap";

export interface Stop {
  mark: string;
  also?: string;
  opens?: boolean;
  /** The card goes beside the ring rather than below it (an app's sidebar). */
  beside?: boolean;
  title: string;
  body: string;
}

/** The card a tour opens with. */
export interface Welcome {
  count: string;
  title: string;
  body: string;
  start: string;
  later: string;
}

export const TABLES_WELCOME: Welcome = {
  count: "Welcome",
  title: "Welcome to Kelvra",
  body: "Your tables, and the business screens built on them, kept on this computer. Want a one-minute look round?",
  start: "Show me around",
  later: "It's in your account menu for later.",
};

const hasKey = (map: KeyMap, id: string) => !!map[id] && map[id]!.key !== "";

/** "Ctrl + O opens a file, Ctrl + Z undoes and …." from the keys that are assigned; "" when none is. */
export function shortcutsSentence(map: KeyMap): string {
  const parts = (
    [
      ["open", "opens a file"],
      ["undo", "undoes"],
      ["gotoRow", "jumps to a row"],
      ["findReplace", "finds and replaces"],
    ] as const
  )
    .filter(([id]) => hasKey(map, id))
    .map(([id, words]) => `${bindingText(map[id])} ${words}`);
  if (parts.length === 0) return "";
  const joined = parts.length === 1 ? parts[0]! : `${parts.slice(0, -1).join(", ")} and ${parts.at(-1)}`;
  return `${joined.charAt(0).toUpperCase()}${joined.slice(1)}. `;
}

export function tablesTour(map: KeyMap): Stop[] {
  const search = hasKey(map, "search") ? `${bindingText(map["search"])} or this box` : "This box";
  return [
    {
      mark: "data",
      title: "Bring your data in",
      body: "Open a spreadsheet, or drop one on the window: CSV, Excel, TSV, XML or JSON. It all stays on this computer; nothing is uploaded.",
    },
    {
      mark: "tabs",
      title: "Every table is a tab",
      body: "Click one to open it; right-click it to rename or close it. When a plugin sets up its tables, they sit together under its name.",
    },
    {
      mark: "grid",
      title: "It works like a spreadsheet",
      body: "Click a cell and type. Click a column's name to sort by it, right-click it for everything else, and + adds a column.",
    },
    {
      mark: "search",
      title: "Find anything",
      body: `${search} searches every table at once, and says when your other workspaces have a match too.`,
    },
    {
      mark: "shortcuts",
      title: "Keys for nearly everything",
      body: `${shortcutsSentence(map)}Shortcuts lists every action, and you can put any of them on the keys you like, your mouse's side buttons included.`,
    },
    {
      mark: "workspace",
      also: "save",
      title: "Workspaces, and copies",
      body: "A workspace is one set of tables: one business, one project. Switch or start another here. Save ▾ makes copies: a table to Excel or CSV, a back-up of everything, or CSV copies kept in a folder you choose.",
    },
    {
      mark: "plugins",
      opens: true,
      title: "The business screens",
      body: "CRM, Accounting, Payroll, Taxes and Sales are screens built on these same tables. Each has its own sidebar, and Tables at the top of it brings you back here.",
    },
    {
      mark: "account",
      also: "feedback",
      title: "You, and help",
      body: "Put your name in here so what you send is signed by you. “Show me around” is here too, any time, and Feedback comes straight to us.",
    },
  ];
}

/** How a tour ended: before its first stop, at stop i (from 1), or after the last. */
export function outcome(at: number | null, total: number): string {
  if (at === null) return "skipped";
  return at >= total ? "finished" : `stopped:${at + 1}`;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The ring: the spots joined, grown by 6 px on every side. */
export function ring(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  const l = Math.min(...rects.map((r) => r.left)) - 6;
  const t = Math.min(...rects.map((r) => r.top)) - 6;
  const r = Math.max(...rects.map((x) => x.left + x.width)) + 6;
  const b = Math.max(...rects.map((x) => x.top + x.height)) + 6;
  return { left: l, top: t, width: r - l, height: b - t };
}

/** The card beside the ring: at its right edge plus 16 px, its top 8 px above the ring's, kept 12 px inside the window. */
export function cardBeside(
  ring: Rect,
  cardHeight: number,
  win: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.min(ring.left + ring.width + 16, win.width - 352);
  const top = Math.max(12, Math.min(ring.top - 8, win.height - cardHeight - 12));
  return { left, top };
}

/** The 340 px card below the ring when it fits with 12 px to spare, else above it. */
export function cardPlace(
  ring: Rect,
  cardHeight: number,
  win: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(12, Math.min(ring.left, win.width - 352));
  const below = ring.top + ring.height + 14;
  const top = below + cardHeight + 12 <= win.height ? below : Math.max(12, ring.top - 14 - cardHeight);
  return { left, top };
}
