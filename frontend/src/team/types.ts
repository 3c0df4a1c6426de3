// What the team screen's files share: the link to the main screen's team handling and the detail a view opens.
import type { ReviewDetail, TeamSync } from "./records";

/** What the screen needs of the main screen's team handling. */
export interface TeamLink {
  gen: () => number;
  apply: (reply: unknown, startedIn: number) => TeamSync | null;
  sync: (mode: string) => Promise<TeamSync | null>;
}

/** A change's detail as read back, or the sentence saying why it could not be. */
export type Detail = ReviewDetail | string;
