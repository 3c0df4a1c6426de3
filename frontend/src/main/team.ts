// What the main screen knows of team mode: whether it is on, and the marks of a table.
import { type TeamMarks, marksFrom } from "../grid/teammarks";

export interface TeamState {
  on: boolean;
  /** Login → display name. */
  names: Record<string, unknown>;
}

const NONE: TeamMarks = new Map();

/** The `team_status` answer as far as the grid needs it; anything unreadable counts as off. */
export function teamState(answer: unknown): TeamState | null {
  if (!answer || typeof answer !== "object") return null;
  const a = answer as { on?: unknown; names?: unknown };
  const names = a.names && typeof a.names === "object" ? (a.names as Record<string, unknown>) : {};
  return { on: a.on === true, names };
}

/** The marks of one table; none unless team mode is on, and none when they can't be read. */
export async function readTeamMarks(
  read: (id: string) => Promise<unknown>,
  id: string,
  team: TeamState | null,
): Promise<TeamMarks> {
  if (!team?.on) return NONE;
  try {
    return marksFrom(await read(id), team.names);
  } catch {
    return NONE;
  }
}
