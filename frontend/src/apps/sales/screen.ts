// What every Sales screen is handed: the book, the tables, who the user is, and the ways to change and move.
import type { Host } from "../frame/catalogue";
import type { Book, Deal } from "./book";
import type { Ctx, Mode } from "./changes";
import type { Workspace } from "../frame/workspace";

export interface SalesScreen {
  host: Host;
  book: Book;
  tables: Workspace;
  today: string;
  me: string;
  myKey: string;
  busy: boolean;
  /** Runs a change with the book as it is now: its message shows, then the book is read again. */
  act: (run: (ctx: Ctx) => Promise<string>) => Promise<void>;
  openDeal: (key: string, mode?: Mode) => void;
  go: (screen: string) => void;
  newDeal: (fixed?: Record<string, string>) => void;
  newTarget: () => void;
  newStage: () => void;
  pick: (title: string, then: (d: Deal) => void) => void;
  /** Why quotes can't be made here; "" when they can. */
  quoteBlock: string;
  makeQuote: (d: Deal) => void;
}
